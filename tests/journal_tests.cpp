// The journal of a run that saves, and undo: what is kept before each save, the rule that puts a
// document back only where it still holds what the run wrote, and the window's one save.

#include "doubles/batch_session.hpp"
#include "doubles/session.hpp"
#include "journal/journal.hpp"
#include "journal/sha256.hpp"
#include "window/design.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace bm::fakes {
namespace {

using ::testing::HasSubstr;

// ---- SHA-256 --------------------------------------------------------------------------------

struct HashCase {
    std::string name;
    // Lengths 55 and 56 part at the padding: 55 bytes, the 0x80 byte and the 8-byte length fill 64
    // exactly, while 56 bytes need a second block.
    std::string bytes;
    std::string digest;
};

class Sha256 : public ::testing::TestWithParam<HashCase> {};

TEST_P(Sha256, GivesTheStandardDigest) {
    EXPECT_EQ(journal::sha256(GetParam().bytes), GetParam().digest);
}

// The FIPS 180-4 examples, a million "a", and the lengths around the end of a block, where the
// padding takes one block or two.
INSTANTIATE_TEST_SUITE_P(
    Vectors, Sha256,
    ::testing::Values(
        HashCase{"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        HashCase{"Abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        HashCase{"TwoBlocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                 "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        HashCase{"Bytes55", std::string(55, 'a'),
                 "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        HashCase{"Bytes56", std::string(56, 'a'),
                 "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        HashCase{"Bytes63", std::string(63, 'a'),
                 "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        HashCase{"Bytes64", std::string(64, 'a'),
                 "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        HashCase{"MillionA", std::string(1000000, 'a'),
                 "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}),
    CaseName());

// ---- the batch program's journal ----------------------------------------------------------

const std::u16string DocA = u"C:\\V\\a.iam";
const std::u16string DocB = u"C:\\V\\b.iam";
// Just C:\Old\p.ipt falls under the prefix that repoint() replaces, so a run changes one reference
// of a.iam and must leave keep.ipt as it is.
const std::vector<std::u16string> OldA = {u"C:\\Old\\p.ipt", u"C:\\V\\keep.ipt"};
const std::vector<std::u16string> OldB = {u"C:\\Old\\p.ipt"};
// The default place, below the fake profile's folder. A run that keeps a journal gets a subfolder
// of its own here.
const std::u16string Root = u"C:\\Users\\me\\AppData\\Local\\Brindlemark\\journal";

// keep.ipt and C:\New\p.ipt are put in the vault too, so that the references lead to files that
// exist both before and after a run.
void twoDocuments(BatchSession& s) {
    s.vault.document(DocA, OldA)
        .document(DocB, OldB)
        .document(u"C:\\V\\keep.ipt", {})
        .document(u"C:\\New\\p.ipt", {});
}

// Extra options go in before C:\V, which stays the last argument.
std::vector<std::u16string> repoint(std::vector<std::u16string> more = {}) {
    std::vector<std::u16string> args = {u"repoint", u"--replace", u"C:\\Old=C:\\New"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(u"C:\\V");
    return args;
}

// The undo report's rows, document and action, without the header.
std::vector<std::pair<std::string, std::string>> outcomes(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    const auto records = BatchSession::records(text);
    // at() throws on a row with fewer than two columns, so a malformed report fails the test
    // instead of being read past its end.
    for (std::size_t i = 1; i < records.size(); ++i)
        out.emplace_back(records[i].at(0), records[i].at(1));
    return out;
}

// Empty when the journal folder does not exist, which the tests read as no journal kept. Plain
// files in it are passed over.
std::vector<std::u16string> journalsIn(FakeVault& vault) {
    std::vector<std::u16string> out;
    if (vault.type(Root) != files::Type::Folder) return out;
    for (const auto& e : vault.list(Root))
        if (e.folder) out.push_back(e.name);
    // The names begin with a time stamp of fixed width, so sorted order is also the order in time.
    std::sort(out.begin(), out.end());
    return out;
}

// The entries stand in the order of the documents, and the copies are numbered 000001 and 000002
// with the document's own extension. The before value is the hash of the kept copy, and written is
// the hash of the file as it stands after the save; undo later compares a document with both.
TEST(Journal, KeepsEachSavedDocumentAsItWasAndTheHashOfWhatTheSaveWrote) {
    BatchSession s;
    twoDocuments(s);
    ASSERT_EQ(s.run(repoint()), 0);
    const auto journals = journalsIn(s.vault);
    ASSERT_EQ(journals.size(), 1u);
    const std::u16string folder = Root + u"\\" + journals[0];
    EXPECT_EQ(journals[0], u"20261219T003733.000Z-4242");
    const auto c = journal::read(s.vault, folder);
    ASSERT_EQ(c.entries.size(), 2u);
    // repoint edits documents where they are, so no folder move is recorded.
    EXPECT_FALSE(c.move);
    EXPECT_EQ(c.entries[0].document, DocA);
    EXPECT_EQ(c.entries[0].copy, u"000001.iam");
    EXPECT_EQ(s.vault.read(folder + u"\\000001.iam"), documentBytes(OldA));
    EXPECT_EQ(c.entries[0].before, journal::sha256(documentBytes(OldA)));
    EXPECT_EQ(c.entries[0].written, journal::sha256(s.vault.read(DocA)));
    EXPECT_EQ(c.entries[1].document, DocB);
    EXPECT_EQ(c.entries[1].copy, u"000002.iam");
    EXPECT_THAT(s.con.stderrText(), HasSubstr("; journal \"" + narrow(folder) + "\"."));
}

// The run with two jobs must leave the same entries, in the same order and with the same copy
// numbers, as the run without them. The sessions have separate vaults, so both journals can lie
// under Root. Undo must then work from the shared journal as from any other.
TEST(Journal, WorkerProcessesKeepTheCopiesOfTheirSavesInTheSameJournal) {
    BatchSession one, four;
    twoDocuments(one);
    twoDocuments(four);
    ASSERT_EQ(one.run(repoint()), 0);
    ASSERT_EQ(four.run(repoint({u"--jobs", u"2"})), 0);
    const std::u16string folder = Root + u"\\" + journalsIn(four.vault).at(0);
    EXPECT_EQ(journal::read(four.vault, folder).entries,
              journal::read(one.vault, Root + u"\\" + journalsIn(one.vault).at(0)).entries);
    ASSERT_EQ(four.run({u"undo", u"--last"}), 0);
    EXPECT_EQ(four.vault.refsOf(DocA), OldA);
    EXPECT_EQ(four.vault.refsOf(DocB), OldB);
}

struct NoJournalCase {
    std::string name;
    std::vector<std::u16string> args;
};

class NoJournal : public ::testing::TestWithParam<NoJournalCase> {};

// A run that writes nothing leaves no journal, so that undo --last still finds the run before.
TEST_P(NoJournal, IsKept) {
    BatchSession s;
    twoDocuments(s);
    s.run(GetParam().args);
    EXPECT_TRUE(journalsIn(s.vault).empty());
    // The message that names the journal's folder must be absent as well, or it would point to a
    // folder that is not there.
    EXPECT_THAT(s.con.stderrText(), ::testing::Not(HasSubstr("journal")));
}

// NothingChanges replaces a prefix that neither document uses, so the run finds nothing to save.
// List has no save to begin with.
INSTANTIATE_TEST_SUITE_P(Runs, NoJournal,
                         ::testing::Values(NoJournalCase{"DryRun", repoint({u"--dry-run"})},
                                           NoJournalCase{"TurnedOff", repoint({u"--no-journal"})},
                                           NoJournalCase{"NothingChanges",
                                                         {u"repoint", u"--replace",
                                                          u"C:\\Elsewhere=C:\\New", u"C:\\V"}},
                                           NoJournalCase{"List", {u"list", u"C:\\V"}}),
                         CaseName());

// The second run replaces C:\Elsewhere, which no document refers to. If it left an empty journal,
// undo --last would take that one and a.iam would stay on C:\New.
TEST(Journal, ARunThatSavesNothingLeavesTheLastJournalTheOneBefore) {
    BatchSession s;
    twoDocuments(s);
    ASSERT_EQ(s.run(repoint()), 0);
    ASSERT_EQ(s.run({u"repoint", u"--replace", u"C:\\Elsewhere=C:\\New", u"C:\\V"}), 0);
    EXPECT_EQ(journalsIn(s.vault).size(), 1u);
    EXPECT_EQ(s.run({u"undo", u"--last"}), 0);
    EXPECT_EQ(s.vault.refsOf(DocA), OldA);
}

// A folder given with --journal holds the manifest itself, without a dated subfolder, and nothing
// is put under Root. The same path is then what undo takes.
TEST(Journal, GoesWhereJournalSaysAndIsTheJournalThatUndoTakes) {
    BatchSession s;
    twoDocuments(s);
    ASSERT_EQ(s.run(repoint({u"--journal", u"D:\\Undo\\run1"})), 0);
    EXPECT_TRUE(journalsIn(s.vault).empty());
    EXPECT_EQ(journal::read(s.vault, u"D:\\Undo\\run1").entries.size(), 2u);
    EXPECT_EQ(s.run({u"undo", u"D:\\Undo\\run1"}), 0);
    EXPECT_EQ(s.vault.refsOf(DocA), OldA);
    EXPECT_EQ(s.vault.refsOf(DocB), OldB);
}

struct RefusedCase {
    std::string name;
    std::vector<std::u16string> args;
    // A part of the expected stderr text. It tells the refusals apart, since they share exit code
    // 2.
    std::string reason;
};

class Refused : public ::testing::TestWithParam<RefusedCase> {};

// Refused before any document is opened, with exit code 2 and the reason.
TEST_P(Refused, BeforeAnyDocumentIsOpened) {
    BatchSession s;
    twoDocuments(s);
    // A folder with a manifest counts as a journal, so a new run must not write into it.
    s.vault.file(u"D:\\Undo\\taken\\manifest.jsonl", "{\"journal\":1}\n");
    s.vault.file(u"D:\\Undo\\plain.txt", "x");
    const auto before = s.vault.snapshot();
    // Without a profile folder there is no default place, which NoProfileFolder and
    // UndoLastWithoutProfile need. The other cases must be refused for their own reason all the
    // same.
    s.profile.appData.clear();
    EXPECT_EQ(s.run(GetParam().args), 2);
    EXPECT_THAT(s.con.stderrText(), HasSubstr(GetParam().reason));
    // No document server may have been started, and the equal snapshot below shows that nothing
    // was written, not even a journal folder.
    EXPECT_EQ(s.vault.servers, 0);
    EXPECT_EQ(s.vault.snapshot(), before);
}

// D:\Undo exists but has no manifest directly in it, so UndoOfNoJournal gets another reason than
// UndoOfAFile. ReportIntoTheJournal is refused because D:\J\r.csv would land among the journal's
// own files.
INSTANTIATE_TEST_SUITE_P(
    Journals, Refused,
    ::testing::Values(
        RefusedCase{"NoProfileFolder", repoint(), "There is no place for the journal"},
        RefusedCase{"AJournalAlready", repoint({u"--journal", u"D:\\Undo\\taken"}),
                    "holds a journal already"},
        RefusedCase{"AFile", repoint({u"--journal", u"D:\\Undo\\plain.txt"}),
                    "is a file, not a folder"},
        RefusedCase{"BothOptions", repoint({u"--journal", u"D:\\J", u"--no-journal"}),
                    "can't be given together"},
        RefusedCase{"ReportIntoTheJournal",
                    repoint({u"--journal", u"D:\\J", u"--report", u"D:\\J\\r.csv"}),
                    "would be written into the journal"},
        RefusedCase{"JournalOfList",
                    {u"list", u"--journal", u"D:\\J", u"C:\\V"},
                    "--journal is an option of repoint and move only"},
        RefusedCase{"UndoOfNothing", {u"undo"}, "undo needs a JOURNAL folder or --last"},
        RefusedCase{"UndoOfTwo", {u"undo", u"D:\\A", u"D:\\B"}, "undo takes one JOURNAL"},
        RefusedCase{"UndoBoth", {u"undo", u"--last", u"D:\\A"}, "not both"},
        RefusedCase{"UndoWithJobs",
                    {u"undo", u"--jobs", u"2", u"--last"},
                    "--jobs is not an option of undo"},
        RefusedCase{"UndoLastWithoutProfile",
                    {u"undo", u"--last"},
                    "There is no default place for journals"},
        RefusedCase{"UndoOfNoJournal", {u"undo", u"D:\\Undo"}, "is not a journal"},
        RefusedCase{"UndoOfAFile", {u"undo", u"D:\\Undo\\plain.txt"}, "is not a folder"}),
    CaseName());

// A save without a copy could not be undone, so a.iam is left alone and reported, while b.iam goes
// on as usual and the exit code is 1.
TEST(Journal, ADocumentWhoseCopyCantBeKeptIsNotSavedAndTheOthersAre) {
    BatchSession s;
    twoDocuments(s);
    // 000001.iam is the copy of a.iam, the first document. Creating a file of another name still
    // works.
    s.au.failWhen = [](const Call& c) {
        return c.member == "create" && !c.args.empty() &&
               std::get<std::u16string>(c.args[0].value).ends_with(u"000001.iam");
    };
    EXPECT_EQ(s.run(repoint()), 1);
    EXPECT_EQ(s.vault.refsOf(DocA), OldA);
    EXPECT_EQ(s.vault.refsOf(DocB), std::vector<std::u16string>{u"C:\\New\\p.ipt"});
    const auto rows = s.rows();
    // There is one row for each reference: a.iam has two, at 0 and 1, so b.iam is at 2.
    EXPECT_EQ(rows[0][4], "save-failed");
    EXPECT_THAT(rows[0][5], HasSubstr("Not saved: the journal could not keep a copy of it"));
    EXPECT_EQ(rows[2][4], "changed");
    // With the failure switched off, the document that was not saved must not stop undo from
    // putting b.iam back.
    s.au.failWhen = nullptr;
    EXPECT_EQ(s.run({u"undo", u"--last"}), 0);
    EXPECT_EQ(s.vault.refsOf(DocB), OldB);
}

// ---- undo -----------------------------------------------------------------------------------

struct SinceCase {
    std::string name;
    // Runs between the save and the undo. It gets the journal's folder, so it can alter the
    // document, the copy or the manifest.
    std::function<void(BatchSession&, const std::u16string& journal)> meanwhile;
    std::string outcome; // for DocA; DocB is always restored
    int exitCode;
    // Empty means that a.iam must not exist afterwards.
    std::vector<std::u16string> docAAfter;
};

// What the run leaves in a.iam, and so the content that its written hash belongs to.
const std::vector<std::u16string> NewA = {u"C:\\New\\p.ipt", u"C:\\V\\keep.ipt"};

class ChangedSince : public ::testing::TestWithParam<SinceCase> {};

// Undo decides by the bytes the document has now. If they hash to written, the copy goes back and
// the outcome is restored; if they hash to before, it is unchanged; otherwise it is changed-since
// and the document is left as it is. Exit code 0 goes with restored and unchanged, 1 with
// changed-since and failed.
TEST_P(ChangedSince, PutsBackOnlyWhatStillHoldsTheRunsBytes) {
    const auto& c = GetParam();
    BatchSession s;
    twoDocuments(s);
    ASSERT_EQ(s.run(repoint()), 0);
    const std::u16string folder = Root + u"\\" + journalsIn(s.vault).at(0);
    c.meanwhile(s, folder);
    EXPECT_EQ(s.run({u"undo", u"--report", u"undo.csv", u"--last"}), c.exitCode)
        << s.con.stderrText();
    // The report path was given as a bare name and resolves against C:\Work.
    const auto rows = outcomes(s.vault.read(u"C:\\Work\\undo.csv"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], std::make_pair(narrow(DocA), c.outcome));
    // b.iam comes after a.iam and must be restored in each case, so trouble with one document does
    // not end the undo.
    EXPECT_EQ(rows[1], std::make_pair(narrow(DocB), std::string("restored")));
    if (!c.docAAfter.empty()) {
        EXPECT_EQ(s.vault.refsOf(DocA), c.docAAfter);
    } else {
        // Undo must not bring back a document that was deleted after the run.
        EXPECT_EQ(s.vault.find(DocA), nullptr);
    }
    EXPECT_EQ(s.vault.refsOf(DocB), OldB);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChangedSince,
    ::testing::Values(
        SinceCase{"Untouched", [](BatchSession&, const std::u16string&) {}, "restored", 0, OldA},
        SinceCase{"EditedSince",
                  [](BatchSession& s, const std::u16string&) {
                      s.vault.edit(DocA)->refs = {u"C:\\Later\\p.ipt", u"C:\\V\\keep.ipt"};
                  },
                  "changed-since",
                  1,
                  {u"C:\\Later\\p.ipt", u"C:\\V\\keep.ipt"}},
        SinceCase{"PutBackByHand",
                  [](BatchSession& s, const std::u16string&) { s.vault.edit(DocA)->refs = OldA; },
                  "unchanged", 0, OldA},
        SinceCase{"DeletedSince",
                  [](BatchSession& s, const std::u16string&) { s.vault.remove(DocA); },
                  "changed-since",
                  1,
                  {}},
        SinceCase{"CopyDamaged",
                  [](BatchSession& s, const std::u16string& j) {
                      // One added byte is enough for the copy to miss its before hash, and undo
                      // must not write a copy that does not match.
                      s.vault.edit(j + u"\\000001.iam")->bytes += "x";
                  },
                  "failed", 1, NewA},
        SinceCase{"WrittenNotKnown",
                  [](BatchSession& s, const std::u16string& j) {
                      // The run could not read the document back after its save.
                      std::string m = s.vault.read(j + u"\\manifest.jsonl");
                      // The new bytes of a.iam and b.iam hash differently, so this text picks out
                      // a.iam's line and b.iam keeps its written value.
                      const std::string written =
                          "\"written\":\"" + journal::sha256(documentBytes(NewA)) + "\"";
                      // With no written hash, undo can't tell the run's bytes from a later edit,
                      // so it has to leave the document alone.
                      m.replace(m.find(written), written.size(), "\"written\":\"\"");
                      s.vault.file(j + u"\\manifest.jsonl", m);
                  },
                  "changed-since", 1, NewA},
        SinceCase{
            "ReadOnlyNow",
            [](BatchSession& s, const std::u16string&) { s.vault.edit(DocA)->readOnly = true; },
            "failed", 1, NewA}),
    CaseName());

// After the first undo both documents match their before hash, so the second finds nothing to do,
// reports unchanged and exits with 0.
TEST(Undo, ASecondUndoChangesNothingAndSucceeds) {
    BatchSession s;
    twoDocuments(s);
    ASSERT_EQ(s.run(repoint()), 0);
    ASSERT_EQ(s.run({u"undo", u"--last"}), 0);
    const auto disk = s.vault.disk();
    // The log keeps growing over the session, so the calls of the second undo are those from this
    // index on.
    const std::size_t start = s.au.log.size();
    EXPECT_EQ(s.run({u"undo", u"--report", u"again.csv", u"--last"}), 0);
    EXPECT_EQ(outcomes(s.vault.read(u"C:\\Work\\again.csv")),
              (std::vector<std::pair<std::string, std::string>>{{narrow(DocA), "unchanged"},
                                                                {narrow(DocB), "unchanged"}}));
    for (std::size_t i = start; i < s.au.log.size(); ++i)
        EXPECT_NE(s.au.log[i].member, "replace") << "the second undo wrote a document";
    auto now = s.vault.disk();
    // The report is the one file that the second undo is meant to add. Without it the disk must
    // equal the state after the first.
    now.erase(u"C:\\Work\\again.csv");
    EXPECT_EQ(now, disk);
}

// For each document the path is resolved first, then a temporary file is created, and then it
// replaces the document. The document is thus not touched until the new bytes are there.
TEST(Undo, WritesThroughATemporaryFileBesideTheDocument) {
    BatchSession fresh;
    twoDocuments(fresh);
    ASSERT_EQ(fresh.run(repoint()), 0);
    const std::size_t start = fresh.au.log.size();
    ASSERT_EQ(fresh.run({u"undo", u"--last"}), 0);
    std::vector<std::string> writes;
    for (std::size_t i = start; i < fresh.au.log.size(); ++i) {
        const Call& c = fresh.au.log[i];
        if (c.member != "create" && c.member != "replace" && c.member != "finalPath") continue;
        std::u16string path = std::get<std::u16string>(c.args.at(0).value);
        // Keeps just the folder of the path, since the test is about where the temporary file lies
        // and not about its name.
        writes.push_back(c.member + " " + narrow(path.substr(0, path.find_last_of(u'\\'))));
    }
    EXPECT_EQ(writes,
              (std::vector<std::string>{"finalPath C:\\V", "create C:\\V", "replace C:\\V",
                                        "finalPath C:\\V", "create C:\\V", "replace C:\\V"}));
}

// The fake holds separate bytes for the link's path and for its target. If safeWrite replaced the
// link itself, the file in C:\V would read "new" and the one in D:\Real would stay "old".
TEST(Undo, SafeWriteGoesToALinksTargetAndLeavesTheLinkALink) {
    FakeAutomation au;
    FakeVault disk(au, false);
    disk.file(u"C:\\V\\a.iam", "link").file(u"D:\\Real\\a.iam", "old");
    disk.links[u"C:\\V\\a.iam"] = u"D:\\Real\\a.iam";
    journal::safeWrite(disk, u"C:\\V\\a.iam", "new");
    EXPECT_EQ(disk.read(u"D:\\Real\\a.iam"), "new");
    EXPECT_EQ(disk.read(u"C:\\V\\a.iam"), "link");
    EXPECT_EQ(disk.list(u"D:\\Real").size(), 1u); // no temporary file left
}

// The unfinished last line is dropped: a.iam is restored, and b.iam, whose entry it was, stays as
// the run left it. This still counts as success, with exit code 0.
TEST(Undo, AManifestCutShortInItsLastLineStillUndoesTheLinesBefore) {
    BatchSession s;
    twoDocuments(s);
    ASSERT_EQ(s.run(repoint()), 0);
    const std::u16string folder = Root + u"\\" + journalsIn(s.vault).at(0);
    std::string m = s.vault.read(folder + u"\\manifest.jsonl");
    m.resize(m.size() - 20); // the last line lost its end
    s.vault.file(folder + u"\\manifest.jsonl", m);
    EXPECT_EQ(s.run({u"undo", folder}), 0);
    EXPECT_EQ(s.vault.refsOf(DocA), OldA);
    EXPECT_EQ(s.vault.refsOf(DocB), std::vector<std::u16string>{u"C:\\New\\p.ipt"});

    m.insert(m.find('\n') + 1, "{not json}\n");
    s.vault.file(folder + u"\\manifest.jsonl", m);
    EXPECT_EQ(s.run({u"undo", folder}), 2);
    EXPECT_THAT(s.con.stderrText(), HasSubstr("is damaged at line 2"));
}

// The two runs take the references from Old to New and from New to Newer. Ending at NewA shows
// that the second run was undone and the first was not.
TEST(Undo, LastSkipsFoldersThatAreNoJournalAndTakesTheNewest) {
    BatchSession s;
    twoDocuments(s);
    ASSERT_EQ(s.run(repoint()), 0); // a, b: Old -> New
    s.vault.document(u"C:\\Newer\\p.ipt", {});
    ASSERT_EQ(s.run({u"repoint", u"--replace", u"C:\\New=C:\\Newer", u"C:\\V"}), 0);
    // This name sorts after both journals, so going by the last name alone would choose it. Having
    // no manifest rules it out.
    s.vault.folder(Root + u"\\99991231T000000.000Z-1"); // no manifest
    ASSERT_EQ(s.run({u"undo", u"--last"}), 0);
    EXPECT_EQ(s.vault.refsOf(DocA), NewA);
}

// Sets up the state after a move: x.iam already lies in D:\To\Sub and refers to y.ipt there, while
// the journal has the earlier bytes. The entry names the document by its new path, which exists
// just until the folder goes back, so undo has to restore documents first and move the folder
// second.
TEST(Undo, PutsAMoveBackAfterTheDocuments) {
    FakeAutomation au;
    FakeVault disk(au, false);
    FakeProfile profile;
    disk.document(u"D:\\To\\Sub\\x.iam", {u"D:\\To\\Sub\\y.ipt"});
    {
        // The inner block ends the Manifest's life before the journal is read back.
        journal::Manifest m(disk, u"C:\\J", "brindlemark-batch", &profile);
        m.add(journal::Move{u"C:\\From\\Sub", u"D:\\To\\Sub", true, true});
        // This test writes the copy itself, under the name that the entry gives and with the bytes
        // that its before hash is taken from.
        disk.file(u"C:\\J\\000001.iam", documentBytes({u"C:\\From\\Sub\\y.ipt"}));
        m.add(journal::Entry{u"D:\\To\\Sub\\x.iam", u"000001.iam",
                             journal::sha256(documentBytes({u"C:\\From\\Sub\\y.ipt"})),
                             journal::sha256(documentBytes({u"D:\\To\\Sub\\y.ipt"}))});
        m.finish();
    }
    const auto c = journal::read(disk, u"C:\\J");
    ASSERT_TRUE(c.move);
    EXPECT_EQ(*c.move, (journal::Move{u"C:\\From\\Sub", u"D:\\To\\Sub", true, true}));
    const auto rows = journal::undo(disk, u"C:\\J", c);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].outcome, journal::Outcome::Restored);
    // The move is reported after the documents, under the folder's original path.
    EXPECT_EQ(rows[1].document, u"C:\\From\\Sub");
    EXPECT_EQ(rows[1].outcome, journal::Outcome::Restored);
    EXPECT_EQ(disk.refsOf(u"C:\\From\\Sub\\x.iam"),
              std::vector<std::u16string>{u"C:\\From\\Sub\\y.ipt"});
    EXPECT_EQ(disk.find(u"D:\\To\\Sub\\x.iam"), nullptr);
    // Again: the move is undone already.
    EXPECT_EQ(journal::undo(disk, u"C:\\J", c)[1].outcome, journal::Outcome::Unchanged);
}

// 0xD800 is a high surrogate with no low one after it, so the path has no valid UTF-8 form and a
// plain conversion would lose it. Undo must find the document under the very same code units.
TEST(Undo, APathThatIsNoWellFormedUtf16SurvivesTheManifest) {
    FakeAutomation au;
    FakeVault disk(au, false);
    const std::u16string odd = std::u16string(u"C:\\V\\a") + char16_t(0xD800) + u".iam";
    {
        journal::Manifest m(disk, u"C:\\J", "brindlemark-batch", nullptr);
        // The strings for the hashes are arbitrary, since just the path is compared.
        m.add(journal::Entry{odd, u"000001.iam", "b", "w"});
        m.finish();
    }
    EXPECT_EQ(journal::read(disk, u"C:\\J").entries.at(0).document, odd);
}

struct InsideCase {
    std::string name;
    std::u16string path;
    bool inside;
};

class Inside : public ::testing::TestWithParam<InsideCase> {};

TEST_P(Inside, TheJournalsFolder) {
    FakeAutomation au;
    FakeVault disk(au, false);
    EXPECT_EQ(journal::inside(disk, u"C:\\J\\Run", GetParam().path), GetParam().inside);
}

INSTANTIATE_TEST_SUITE_P(Paths, Inside,
                         ::testing::Values(InsideCase{"Itself", u"C:\\J\\Run", true},
                                           InsideCase{"AFileInIt", u"C:\\J\\Run\\r.csv", true},
                                           InsideCase{"Deeper", u"C:\\J\\Run\\a\\r.csv", true},
                                           InsideCase{"OtherCase", u"c:\\j\\run\\R.CSV", true},
                                           InsideCase{"Slashes", u"C:/J/Run/r.csv", true},
                                           InsideCase{"TrailingSeparator", u"C:\\J\\Run\\", true},
                                           InsideCase{"LookAlike", u"C:\\J\\Runs\\r.csv", false},
                                           InsideCase{"Parent", u"C:\\J\\r.csv", false}),
                         CaseName());

// ---- the window's journal ---------------------------------------------------------------

const std::u16string WindowDoc = u"C:\\D\\F.iam";
const std::vector<std::u16string> WindowRefs = {u"C:\\P\\1.ipt", u"C:\\P\\2.ipt"};

// "Set And Close" with row 1 re-pointed; the save writes the document on the session's disk.
void setAndClose(Session& s) {
    // Switches the journal on for this session; windowCallsWithoutJournal() leaves the setting
    // alone.
    s.journal = true;
    s.au.referencePaths = WindowRefs;
    s.disk.document(WindowDoc, WindowRefs);
    // Puts the re-pointed references on the disk at the moment of the save, so that the journal
    // finds other bytes after it than before. The lambda holds s by reference, so the session must
    // outlive the run.
    s.au.onSave = [&s] {
        std::vector<std::u16string> refs = WindowRefs;
        // Row numbers start at 1 and the vector at 0, hence k - 1; at() throws on a number outside
        // the list.
        for (const auto& [k, target] : s.au.replaced)
            refs.at(static_cast<std::size_t>(k - 1)) = target;
        s.disk.edit(WindowDoc)->refs = refs;
    };
    s.tk.type(window::NewFileBox, 1, u"D:\\New\\1.ipt");
    s.tk.click(window::SetButton);
}

// The calls of a run but the journal's file operations.
std::vector<std::string> withoutFiles(const std::vector<std::string>& calls) {
    std::vector<std::string> out;
    for (const auto& c : calls)
        if (!c.starts_with("files.")) out.push_back(c);
    return out;
}

// The baseline for the comparisons below: the same target typed and the same button clicked on the
// same document, run without a journal.
std::vector<std::string> windowCallsWithoutJournal() {
    Session plain(WindowDoc, WindowRefs);
    plain.tk.type(window::NewFileBox, 1, u"D:\\New\\1.ipt");
    plain.tk.click(window::SetButton);
    plain.run();
    return plain.au.calls();
}

TEST(WindowJournal, TheCopyIsTakenBeforePerformSaveAndTheWindowsCallsStayTheSame) {
    Session s(WindowDoc, WindowRefs);
    setAndClose(s);
    EXPECT_EQ(s.run(), 0);
    const auto calls = s.au.calls();
    // With the journal's own file calls left out, the sequence must equal the baseline, so the
    // journal adds no automation call and reorders none.
    EXPECT_EQ(withoutFiles(calls), windowCallsWithoutJournal());
    EXPECT_TRUE(s.tk.messages.empty());

    // The document is read and its copy written before the save; read back after it.
    const auto save = std::find(calls.begin(), calls.end(), "saveset.PerformSave()");
    const auto add = std::find(calls.begin(), calls.end(), "saveset.AddDocument(obj,str&)");
    const auto copy = std::find(calls.begin(), calls.end(), "files.create(str)");
    ASSERT_NE(save, calls.end());
    // If no file was created, copy is end() and this comparison fails.
    EXPECT_LT(copy, add);
    EXPECT_GT(std::find(save, calls.end(), "files.read(str)"), save);

    const auto journals = journalsIn(s.disk);
    ASSERT_EQ(journals.size(), 1u);
    const auto c = journal::read(s.disk, Root + u"\\" + journals[0]);
    ASSERT_EQ(c.entries.size(), 1u);
    EXPECT_EQ(c.entries[0].document, WindowDoc);
    EXPECT_EQ(s.disk.read(Root + u"\\" + journals[0] + u"\\" + c.entries[0].copy),
              documentBytes(WindowRefs));
    // Row 1 now points to D:\New\1.ipt, so this hash belongs to the bytes after the save and not
    // to the kept copy.
    EXPECT_EQ(c.entries[0].written,
              journal::sha256(documentBytes({u"D:\\New\\1.ipt", u"C:\\P\\2.ipt"})));
}

TEST(WindowJournal, BatchUndoLastPutsTheWindowsSaveBack) {
    Session s(WindowDoc, WindowRefs);
    setAndClose(s);
    ASSERT_EQ(s.run(), 0);
    // Makes sure that the save changed the document; otherwise the equality after the undo would
    // prove nothing.
    ASSERT_NE(s.disk.refsOf(WindowDoc), WindowRefs);
    FakeConsole con(s.au);
    FakeLauncher launcher(s.au, s.disk);
    // The batch program works on the session's own disk and profile, so undo --last looks in the
    // place where the window put its journal.
    batch::Environment env{
        s.au, s.disk, s.disk, con, launcher, s.disk, std::chrono::milliseconds(5000), &s.profile};
    EXPECT_EQ(batch::run({u"undo", u"--last"}, env), 0) << con.stderrText();
    EXPECT_EQ(s.disk.refsOf(WindowDoc), WindowRefs);
    EXPECT_THAT(con.stdoutText(), HasSubstr("C:\\D\\F.iam,restored,"));
    EXPECT_EQ(batch::run({u"undo", u"--last"}, env), 0);
    EXPECT_THAT(con.stdoutText(), HasSubstr("C:\\D\\F.iam,unchanged,"));
}

// The copy is made before PerformSave fails, so the journal has to be taken away again. Left
// behind, it would be what undo --last picks, for a run that saved nothing.
TEST(WindowJournal, AFailedSaveLeavesNoJournal) {
    Session s(WindowDoc, WindowRefs);
    setAndClose(s);
    s.au.failWhen = [](const Call& c) { return c.member == "PerformSave"; };
    s.run();
    EXPECT_EQ(s.messageTexts().size(), 1u);
    EXPECT_TRUE(journalsIn(s.disk).empty());
}

// Every file operation of the journal fails in turn; the save goes ahead all the same, with the
// window's calls and messages exactly as without a journal.
std::vector<std::size_t> journalCallPositions() {
    // A trial run with no failure gives the index of each journal call in the log. The indexes
    // hold for the later runs, which make the same calls up to the one that fails.
    Session s(WindowDoc, WindowRefs);
    setAndClose(s);
    s.run();
    std::vector<std::size_t> out;
    const auto calls = s.au.calls();
    for (std::size_t p = 0; p < calls.size(); ++p)
        if (calls[p].starts_with("files.")) out.push_back(p);
    return out;
}

class WindowJournalFault : public ::testing::TestWithParam<std::size_t> {};

// Trouble with the journal may cost the undo but not the save: the run exits with 0, shows no
// message, saves once and leaves the new references on the disk.
TEST_P(WindowJournalFault, NeverStopsTheSave) {
    Session s(WindowDoc, WindowRefs);
    setAndClose(s);
    s.au.failPosition = GetParam();
    EXPECT_EQ(s.run(), 0);
    // Confirms that the call at this index was one of the journal's and not an automation call, so
    // the test fails the operation it means to.
    EXPECT_TRUE(s.au.calls().at(GetParam()).starts_with("files."));
    EXPECT_EQ(withoutFiles(s.au.calls()), windowCallsWithoutJournal());
    EXPECT_TRUE(s.tk.messages.empty());
    EXPECT_EQ(s.au.saves, 1);
    EXPECT_EQ(s.disk.refsOf(WindowDoc),
              (std::vector<std::u16string>{u"D:\\New\\1.ipt", u"C:\\P\\2.ipt"}));
}

// The trial run takes place while the tests are being registered, and each position it finds
// becomes a test of its own.
INSTANTIATE_TEST_SUITE_P(EveryFileCall, WindowJournalFault,
                         ::testing::ValuesIn(journalCallPositions()));

// With no profile folder there is no default place for a journal. The batch program refuses to run
// then, but the window saves without one.
TEST(WindowJournal, WithoutAProfileFolderTheSaveGoesAheadWithoutOne) {
    Session s(WindowDoc, WindowRefs);
    setAndClose(s);
    s.profile.appData.clear();
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(withoutFiles(s.au.calls()), windowCallsWithoutJournal());
    EXPECT_EQ(s.au.saves, 1);
    EXPECT_TRUE(journalsIn(s.disk).empty());
    // journalsIn() looks under Root alone, so this also rules out a file created anywhere else.
    for (const auto& c : s.au.calls())
        EXPECT_NE(c, "files.create(str)");
}

} // namespace
} // namespace bm::fakes
