// Saving through the save set: a save either replaces the whole file or leaves the old one as it
// was, and what is saved opens again with the same references.

#include "docserver/document.hpp"
#include "docserver_test_support.hpp"

#include <csignal>
#include <functional>
#include <optional>

namespace bm::docserver::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Starts each test with a document that is re-pointed in memory but not yet saved, so the file on
// disk still holds the text in original. Hardware/Bolt.ipt is never created: saving must not
// depend on the untouched reference being found.
class SaveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Four backslashes in this literal are two in the JSON text and one in the parsed path,
        // Hardware\Bolt.ipt. When the reference is resolved, the backslash counts as a folder
        // separator.
        original = documentText("assembly", "Frame A",
                                {{"Bracket.ipt", "Bracket A"}, {"Hardware\\\\Bolt.ipt", "Bolt A"}});
        folder.write("Frame.iam", original);
        folder.write("Moved/Bracket.ipt", documentText("part", "Bracket A"));
        auto opened = server.open(widen(folder / "Frame.iam"));
        ASSERT_TRUE(opened.ok()) << narrow(opened.error().description);
        document = opened.value();
        ASSERT_TRUE(document->replaceTarget(0, widen(folder / "Moved/Bracket.ipt")).ok());
    }

    // Adds the document and saves at once, returning the first failure of the two steps. Saving
    // takes the entry out of the set whether it succeeds or fails, so a retry has to go through
    // the add again, as it does here.
    Status saveInPlace() {
        if (Status s = server.addToSaveSet(document, document->fullPath()); !s.ok()) return s;
        return server.performSave();
    }

    // What a fresh server reads back from a file.
    std::vector<std::string> targetsIn(const fs::path& file) {
        // The fixture's server would return its open document with the targets held in memory; a
        // new one has to read the file.
        Server reader;
        auto opened = reader.open(widen(file));
        EXPECT_TRUE(opened.ok()) << narrow(opened.error().description);
        std::vector<std::string> targets;
        // ASSERT can't be used in a function that returns a value, so a failed open is recorded
        // above and left here, before value() is called on it. The empty list then fails the
        // caller's comparison as well.
        if (!opened.ok()) return targets;
        for (std::size_t i = 0;
             i < static_cast<std::size_t>(opened.value()->referenceCount().value()); ++i)
            targets.push_back(narrow(opened.value()->referencePath(i).value()));
        return targets;
    }

    std::string full(const fs::path& relative) const { return narrow(widen(folder / relative)); }

    // Declared first and so destroyed last, after the server and the document that work on its
    // files.
    TempFolder folder;
    Server server;
    std::shared_ptr<OpenedDocument> document;
    std::string original;
};

TEST_F(SaveTest, SavedDocumentOpensWithTheNewTargets) {
    const Status status = saveInPlace();
    ASSERT_TRUE(status.ok()) << narrow(status.error().description);
    EXPECT_THAT(targetsIn(folder / "Frame.iam"),
                ElementsAre(full("Moved/Bracket.ipt"), full("Hardware/Bolt.ipt")));
    // The full listing also shows that no temporary file remains after a successful save.
    EXPECT_THAT(folder.fileNames(), ElementsAre("Frame.iam", "Moved/Bracket.ipt"));
    EXPECT_EQ(server.saveSetSize(), 0u);
}

TEST_F(SaveTest, WritesRelativePathsAndKeepsUntouchedOnesAsWritten) {
    ASSERT_TRUE(saveInPlace().ok());
    // The raw text is parsed instead of opened through a server, because opening resolves the
    // references and would hide how the paths are written.
    const auto saved = parseDocument(folder.read("Frame.iam"));
    ASSERT_TRUE(saved.ok()) << narrow(saved.error().description);
    EXPECT_EQ(saved.value().identity, "Frame A");
    EXPECT_EQ(saved.value().kind, Kind::Assembly);
    ASSERT_EQ(saved.value().references.size(), 2u);
    // The target was given as a full path and is written relative to the document's folder, with
    // forward slashes.
    EXPECT_EQ(saved.value().references[0].path, "Moved/Bracket.ipt");
    EXPECT_EQ(saved.value().references[0].expects, "Bracket A");
    // Slot 1 was not re-pointed, so its backslash stays, although the path resolves to
    // Hardware/Bolt.ipt.
    EXPECT_EQ(saved.value().references[1].path, "Hardware\\Bolt.ipt");
}

TEST_F(SaveTest, SecondSaveKeepsTheSameText) {
    ASSERT_TRUE(saveInPlace().ok());
    const std::string first = folder.read("Frame.iam");
    // The first save changed the file, so the server has to take its own result as the known state
    // on disk; otherwise this save would be refused as a change made by someone else.
    ASSERT_TRUE(saveInPlace().ok());
    EXPECT_EQ(folder.read("Frame.iam"), first);
}

TEST_F(SaveTest, SavingElsewhereRebasesRelativeReferences) {
    fs::create_directories(folder / "Copies/Deep");
    // Relative paths count from the new folder, two levels further down. Left as written,
    // Hardware\Bolt.ipt would point to Copies/Deep/Hardware/Bolt.ipt, so untouched references need
    // rewriting here too.
    ASSERT_TRUE(server.addToSaveSet(document, widen(folder / "Copies/Deep/Frame-Copy.iam")).ok());
    ASSERT_TRUE(server.performSave().ok());
    EXPECT_THAT(targetsIn(folder / "Copies/Deep/Frame-Copy.iam"),
                ElementsAre(full("Moved/Bracket.ipt"), full("Hardware/Bolt.ipt")));
    // Saving under another path must leave the file the document was opened from as it was.
    EXPECT_EQ(folder.read("Frame.iam"), original);
}

TEST_F(SaveTest, EmptySaveSetSavesNothing) {
    EXPECT_TRUE(server.performSave().ok());
    // The document was re-pointed in SetUp but never added, so the change stays in memory.
    EXPECT_EQ(folder.read("Frame.iam"), original);
}

TEST_F(SaveTest, SameDocumentAndPathAreAddedOnce) {
    ASSERT_TRUE(server.addToSaveSet(document, document->fullPath()).ok());
    // The second path has an extra "." in it, so the paths have to be normalised before they are
    // compared; comparing the text would give two entries.
    ASSERT_TRUE(server.addToSaveSet(document, widen(folder.root() / "." / "Frame.iam")).ok());
    EXPECT_EQ(server.saveSetSize(), 1u);
}

// One path that addToSaveSet refuses for the assembly Frame.iam.
struct AddFailure {
    std::string name;
    std::string path; // relative to the scratch folder; "" passes an empty path
    std::int32_t code;
    std::string fragment;
};

class AddFailureTest : public SaveTest, public ::testing::WithParamInterface<AddFailure> {};

// The name is checked when the document is added, before any save, and a refused entry must not
// wait in the set for the next performSave.
TEST_P(AddFailureTest, IsRefusedAndAddsNothing) {
    const auto& c = GetParam();
    const Status status =
        server.addToSaveSet(document, c.path.empty() ? u"" : widen(folder / c.path));
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, c.code);
    EXPECT_THAT(narrow(status.error().description), HasSubstr(c.fragment));
    EXPECT_EQ(server.saveSetSize(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Server, AddFailureTest,
    ::testing::Values(AddFailure{"EmptyPath", "", code::InvalidArg,
                                 "No path to save under was given: the path is empty."},
                      AddFailure{"ExtensionOfAnotherKind", "Frame.ipt", code::WrongExtension,
                                 "cannot be saved as"},
                      AddFailure{"NoExtension", "Frame", code::WrongExtension,
                                 "the name must end in the extension of an assembly."}),
    CaseName{});

TEST_F(SaveTest, NoDocumentIsRefused) {
    const Status status = server.addToSaveSet(nullptr, document->fullPath());
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, code::InvalidArg);
}

TEST_F(SaveTest, ClosedDocumentIsRefusedAndCloseEmptiesTheSaveSet) {
    ASSERT_TRUE(server.addToSaveSet(document, document->fullPath()).ok());
    // The fixture still holds the shared pointer, so the object outlives the close and can be
    // offered again. The server has to recognise it as closed and refuse it.
    server.close();
    EXPECT_EQ(server.saveSetSize(), 0u);
    const Status status = server.addToSaveSet(document, document->fullPath());
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, code::Closed);
    // With the set emptied by the close, this save has nothing to do and counts as a success.
    EXPECT_TRUE(server.performSave().ok());
    EXPECT_EQ(folder.read("Frame.iam"), original);
}

// A failing save, whatever the cause, leaves the old file byte for byte and no temporary file.
struct SaveFailure {
    std::string name;
    // The stage at which the save is made to fail; nullopt installs no hook, so the cause must
    // come from the file itself.
    std::optional<SaveStage> failingStage;
    bool readOnly;
    std::int32_t code;
    std::string fragment;
};

class SaveFailureTest : public SaveTest, public ::testing::WithParamInterface<SaveFailure> {};

// Runs a save that fails and checks the message, the bytes on disk, the folder listing and the
// state in memory. The listing matters most for RenameFails, where the temporary file has been
// written by the time the replace fails and must be removed again.
TEST_P(SaveFailureTest, LeavesTheOldDocumentWhole) {
    const auto& c = GetParam();
    // The hook is asked at each stage it is called for, and returning true makes that stage fail.
    // The stage is captured by value, so the stored hook doesn't depend on the row.
    if (c.failingStage)
        server.setSaveFaultForTesting(
            [stage = *c.failingStage](SaveStage s) { return s == stage; });
    // On POSIX systems a rename over a read-only file succeeds if the folder is writable, so the
    // refusal has to come from a check of the file's own permissions.
    if (c.readOnly)
        fs::permissions(folder / "Frame.iam",
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);

    const Status status = saveInPlace();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, c.code);
    // The message has three parts to match: which file failed, the cause from the row, and the
    // assurance about the file on disk.
    const std::string description = narrow(status.error().description);
    EXPECT_THAT(description, HasSubstr("Saving \"" + full("Frame.iam") + "\" failed: "));
    EXPECT_THAT(description, HasSubstr(c.fragment));
    EXPECT_THAT(description, HasSubstr("The file on disk was left as it was."));

    EXPECT_EQ(folder.read("Frame.iam"), original);
    EXPECT_THAT(folder.fileNames(), ElementsAre("Frame.iam", "Moved/Bracket.ipt"));
    // The document keeps its new target and stays in the save set, so saving can be retried.
    EXPECT_EQ(narrow(document->referencePath(0).value()), full("Moved/Bracket.ipt"));
    EXPECT_EQ(server.saveSetSize(), 0u); // a failed entry leaves the set too
}

INSTANTIATE_TEST_SUITE_P(
    Server, SaveFailureTest,
    ::testing::Values(SaveFailure{"WriteFails", SaveStage::WriteTemporary, false, code::SaveFailed,
                                  "(simulated write failure)"},
                      SaveFailure{"RenameFails", SaveStage::ReplaceOriginal, false,
                                  code::SaveFailed, "(simulated rename failure)"},
                      SaveFailure{"ReadOnlyFile", std::nullopt, true, code::AccessDenied,
                                  "the file is read-only"}),
    CaseName{});

// A failed entry leaves the save set with the rest: the next save, for another document, must
// not write it again and report its failure again. Added again, it is saved.
TEST_F(SaveTest, AFailedSaveLeavesTheSetAndIsSavedWhenAddedAgain) {
    // Captured by reference, so setting it to false later ends the fault without installing
    // another hook.
    bool failing = true;
    server.setSaveFaultForTesting(
        [&](SaveStage s) { return failing && s == SaveStage::ReplaceOriginal; });
    ASSERT_FALSE(saveInPlace().ok());
    EXPECT_EQ(server.saveSetSize(), 0u);
    failing = false;

    folder.write("Plate.ipt", documentText("part", "Plate A"));
    const auto other = server.open(widen(folder / "Plate.ipt")).value();
    ASSERT_TRUE(server.addToSaveSet(other, other->fullPath()).ok());
    const Status alone = server.performSave();
    ASSERT_TRUE(alone.ok()) << narrow(alone.error().description);
    // The fault is already off here, so a leftover entry for Frame.iam would have been written by
    // this save. The unchanged text shows that the set held just the plate.
    EXPECT_EQ(folder.read("Frame.iam"), original);

    // The document kept its new target through the failure, so adding and saving it again is
    // enough; it need not be re-pointed.
    const Status retried = saveInPlace();
    ASSERT_TRUE(retried.ok()) << narrow(retried.error().description);
    EXPECT_THAT(targetsIn(folder / "Frame.iam"),
                ElementsAre(full("Moved/Bracket.ipt"), full("Hardware/Bolt.ipt")));
    EXPECT_EQ(server.saveSetSize(), 0u);
}

TEST_F(SaveTest, MissingFolderWritesNothing) {
    // Adding succeeds because the name has the right extension. The missing folder comes out when
    // the save runs, and it must not be created on the way.
    ASSERT_TRUE(server.addToSaveSet(document, widen(folder / "Gone/Frame.iam")).ok());
    const Status status = server.performSave();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, code::SaveFailed);
    EXPECT_THAT(narrow(status.error().description),
                HasSubstr("does not exist. No file was written."));
    EXPECT_FALSE(fs::exists(folder / "Gone"));
}

TEST_F(SaveTest, SaveOverAFolderIsRefused) {
    // The folder has the extension of an assembly, so it passes the check on adding and is refused
    // by the save itself.
    fs::create_directories(folder / "Taken.iam");
    ASSERT_TRUE(server.addToSaveSet(document, widen(folder / "Taken.iam")).ok());
    const Status status = server.performSave();
    ASSERT_FALSE(status.ok());
    EXPECT_THAT(narrow(status.error().description), HasSubstr("failed: it is a folder."));
    EXPECT_TRUE(fs::is_directory(folder / "Taken.iam"));
}

// A document as someone may have written it by hand, with members this server doesn't use.
const std::string HandWritten =
    "\xEF\xBB\xBF{ \"format\" : \"brindlemark-document\", \"version\": 1,\n"
    "  \"author\": \"K. Ott\", \"kind\": \"assembly\", \"tolerance\": 1.50,\n"
    "  \"identity\": \"Frame A\",\n"
    "  \"references\": [\n"
    "    {\"note\": \"welded\", \"path\": \"Bracket.ipt\", \"expects\": \"Bracket A\", \"qty\": "
    "4},\n"
    "    {\"path\": \"Hardware\\\\Bolt.ipt\", \"expects\": \"Bolt A\", \"note\": {\"din\": "
    "[933]}}\n"
    "  ],\n"
    "  \"revision\": {\"by\": \"\\u00c5sa\", \"at\": \"2026-03-01\"}\n"
    "}\n";

// Works on a text with a byte order mark, uneven spacing and unknown members, to show that a save
// edits the text and doesn't write it out anew. Unlike in SaveTest, the files behind both
// references exist, so a reference can be re-pointed to its own path without being refused.
class HandWrittenSaveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder.write("Frame.iam", HandWritten);
        folder.write("Moved/Bracket.ipt", documentText("part", "Bracket A"));
        folder.write("Bracket.ipt", documentText("part", "Bracket A"));
        folder.write("Hardware/Bolt.ipt", documentText("part", "Bolt A"));
        auto opened = server.open(widen(folder / "Frame.iam"));
        ASSERT_TRUE(opened.ok()) << narrow(opened.error().description);
        document = opened.value();
    }
    // Re-points slot i to targets[i], counted from zero, then saves. The first refusal is returned
    // before anything is added, so no partly re-pointed document reaches the disk.
    Status replaceAndSave(const std::vector<std::string>& targets) {
        for (std::size_t i = 0; i < targets.size(); ++i)
            if (Status s = document->replaceTarget(i, widen(folder / targets[i])); !s.ok())
                return s;
        if (Status s = server.addToSaveSet(document, document->fullPath()); !s.ok()) return s;
        return server.performSave();
    }

    TempFolder folder;
    Server server;
    std::shared_ptr<OpenedDocument> document;
};

TEST_F(HandWrittenSaveTest, NothingChangedGivesTheSameBytes) {
    // The program re-points every row, also those the user left alone.
    const Status status = replaceAndSave({"Bracket.ipt", "Hardware/Bolt.ipt"});
    ASSERT_TRUE(status.ok()) << narrow(status.error().description);
    EXPECT_EQ(folder.read("Frame.iam"), HandWritten);
}

TEST_F(HandWrittenSaveTest, OnlyTheChangedPathIsRewritten) {
    const Status status = replaceAndSave({"Moved/Bracket.ipt", "Hardware/Bolt.ipt"});
    ASSERT_TRUE(status.ok()) << narrow(status.error().description);
    std::string expected = HandWritten;
    // The key is part of the search text so that it hits just the first reference's path. The
    // expected text is then the old one with this single piece replaced, which covers all other
    // bytes.
    const std::string before = "\"path\": \"Bracket.ipt\"";
    expected.replace(expected.find(before), before.size(), "\"path\": \"Moved/Bracket.ipt\"");
    EXPECT_EQ(folder.read("Frame.iam"), expected);
    // And a second save of the same document changes nothing more.
    ASSERT_TRUE(replaceAndSave({"Moved/Bracket.ipt", "Hardware/Bolt.ipt"}).ok());
    // The second round passes the same targets, so the path already rewritten must be left alone,
    // and the first save must not be taken for someone else's change.
    EXPECT_EQ(folder.read("Frame.iam"), expected);
}

// Someone else changed the file while the window was open: the save is refused, and their
// version stays on disk as they left it.
struct DiskChange {
    std::string name;
    // Runs after SetUp has opened the document, in the role of another program that writes to the
    // same folder.
    std::function<void(const TempFolder&)> change;
    // The reason the message gives in parentheses, which tells which comparison found the change.
    std::string what;
};

class ChangedOnDiskTest : public SaveTest, public ::testing::WithParamInterface<DiskChange> {};

TEST_P(ChangedOnDiskTest, IsRefusedAndTheirVersionStays) {
    GetParam().change(folder);
    // Read after the change, so the comparison at the end is with the other program's version and
    // not with the text that was opened.
    const std::string theirs = folder.read("Frame.iam");

    const Status status = saveInPlace();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, code::ChangedOnDisk);
    const std::string description = narrow(status.error().description);
    EXPECT_THAT(description, HasSubstr("Saving \"" + full("Frame.iam") +
                                       "\" failed: the file was "
                                       "changed on disk after it was opened (" +
                                       GetParam().what + ")"));
    EXPECT_EQ(folder.read("Frame.iam"), theirs);
    // Checks for leftovers by ending instead of by a full listing, because the Removed row has no
    // Frame.iam in the folder.
    EXPECT_THAT(folder.fileNames(), ::testing::Each(::testing::Not(::testing::EndsWith(".tmp"))));
    EXPECT_EQ(server.saveSetSize(), 0u); // a failed entry leaves the set too
}

// The same size and modification time, so only the content tells.
void sameSizeAndTime(const TempFolder& folder) {
    const fs::path file = folder / "Frame.iam";
    // Taken before the write, which would otherwise move the time forward, and put back
    // afterwards.
    const auto time = fs::last_write_time(file);
    std::string text = folder.read("Frame.iam");
    // Turns "Frame A" into "Grame A": one letter for another, so the length stays the same and the
    // text is still a valid document.
    text[text.find("Frame A")] = 'G';
    folder.write("Frame.iam", text);
    fs::last_write_time(file, time);
}

// The rows fix which difference is named. Appended changes the content as well as the size, and
// the size is reported. Touched leaves size and content alone, so a new modification time is
// enough for a refusal even when the bytes are equal.
INSTANTIATE_TEST_SUITE_P(
    Server, ChangedOnDiskTest,
    ::testing::Values(
        DiskChange{"Appended",
                   [](const TempFolder& f) { f.write("Frame.iam", f.read("Frame.iam") + " "); },
                   "its size differs"},
        DiskChange{"Touched",
                   [](const TempFolder& f) {
                       const fs::path file = f / "Frame.iam";
                       // A step of five seconds is large enough to show on file systems that store
                       // times coarsely.
                       fs::last_write_time(file,
                                           fs::last_write_time(file) + std::chrono::seconds(5));
                   },
                   "its modification time differs"},
        DiskChange{"SameSizeAndTime", sameSizeAndTime, "its content differs"},
        DiskChange{"Removed", [](const TempFolder& f) { fs::remove(f / "Frame.iam"); },
                   "it was removed"}),
    CaseName{});

TEST_F(SaveTest, ReopeningAfterAChangeOnDiskSaves) {
    // A trailing newline changes the size but leaves the JSON valid, so the file can be opened
    // again.
    folder.write("Frame.iam", folder.read("Frame.iam") + "\n");
    ASSERT_FALSE(saveInPlace().ok());
    // The first server still has the old document open and would return that one. A new server
    // reads the changed file, and the reference has to be re-pointed again because the earlier
    // change existed only in the first document.
    Server again;
    auto opened = again.open(widen(folder / "Frame.iam"));
    ASSERT_TRUE(opened.ok());
    ASSERT_TRUE(opened.value()->replaceTarget(0, widen(folder / "Moved/Bracket.ipt")).ok());
    ASSERT_TRUE(again.addToSaveSet(opened.value(), opened.value()->fullPath()).ok());
    const Status status = again.performSave();
    ASSERT_TRUE(status.ok()) << narrow(status.error().description);
    EXPECT_THAT(targetsIn(folder / "Frame.iam"),
                ElementsAre(full("Moved/Bracket.ipt"), full("Hardware/Bolt.ipt")));
}

TEST(LinkSaveTest, SavesThroughASymbolicLinkAndKeepsIt) {
    TempFolder folder;
    // Real and Links are sibling folders, so ../Parts/Bracket.ipt leads to the same file from
    // either of them.
    folder.write("Real/Frame.iam",
                 documentText("assembly", "Frame A", {{"../Parts/Bracket.ipt", "Bracket A"}}));
    folder.write("Parts/Bracket.ipt", documentText("part", "Bracket A"));
    folder.write("Moved/Bracket.ipt", documentText("part", "Bracket A"));
    fs::create_directories(folder / "Links");
    // The link's target is relative and is resolved from Links, so ../Real/Frame.iam reaches the
    // real document.
    fs::create_symlink("../Real/Frame.iam", folder / "Links/Frame.iam");

    Server server;
    // Opened through the link, references count from the link's folder, as the user sees it.
    auto opened = server.open(widen(folder / "Links/Frame.iam"));
    ASSERT_TRUE(opened.ok()) << narrow(opened.error().description);
    const auto& document = opened.value();
    ASSERT_TRUE(document->replaceTarget(0, widen(folder / "Moved/Bracket.ipt")).ok());
    ASSERT_TRUE(server.addToSaveSet(document, document->fullPath()).ok());
    const Status status = server.performSave();
    ASSERT_TRUE(status.ok()) << narrow(status.error().description);

    // A rename onto the link's own path would replace the link with an ordinary file, so the save
    // has to put the new text in place at the file behind it.
    EXPECT_TRUE(fs::is_symlink(folder / "Links/Frame.iam"));
    EXPECT_EQ(fs::read_symlink(folder / "Links/Frame.iam"), fs::path("../Real/Frame.iam"));
    EXPECT_THAT(folder.read("Real/Frame.iam"), HasSubstr("\"path\": \"../Moved/Bracket.ipt\""));
    // The listing covers both folders, so a temporary file left beside the link or beside the real
    // document would show.
    EXPECT_THAT(folder.fileNames(), ElementsAre("Links/Frame.iam", "Moved/Bracket.ipt",
                                                "Parts/Bracket.ipt", "Real/Frame.iam"));
}

// Two servers save the same document at once. The first holds the file from its check to its
// replace; the second, coming in between, is refused and changes nothing, so only one save is
// ever on disk, and the one refused says so.
TEST_F(SaveTest, ASaveThatComesBetweenAnotherSavesCheckAndReplaceIsRefused) {
    folder.write("Other/Bracket.ipt", documentText("part", "Bracket A"));
    Server other;
    auto theirs = other.open(widen(folder / "Frame.iam"));
    ASSERT_TRUE(theirs.ok());
    ASSERT_TRUE(theirs.value()->replaceTarget(0, widen(folder / "Other/Bracket.ipt")).ok());
    ASSERT_TRUE(other.addToSaveSet(theirs.value(), theirs.value()->fullPath()).ok());

    // Holds the result of the other save. While it is empty the hook has not run, which keeps the
    // inner save to one attempt and lets the test prove afterwards that it took place.
    std::optional<Status> between;
    // The hook runs inside our performSave, so the second save starts exactly between check and
    // replace without threads or timing. It returns false so that our own save continues.
    server.setSaveFaultForTesting([&](SaveStage stage) {
        if (stage == SaveStage::Checked && !between) between = other.performSave();
        return false;
    });
    const Status ours = saveInPlace();
    ASSERT_TRUE(ours.ok()) << narrow(ours.error().description);
    ASSERT_TRUE(between.has_value());
    ASSERT_FALSE(between->ok());
    // At this moment our save has not replaced anything, so the file is still as the other server
    // opened it; what refuses it is that the file is held.
    EXPECT_EQ(between->error().code, code::SharingViolation);
    EXPECT_THAT(narrow(between->error().description),
                HasSubstr("failed: another program is saving it. The file on disk was left as it "
                          "was."));
    EXPECT_THAT(targetsIn(folder / "Frame.iam"),
                ElementsAre(full("Moved/Bracket.ipt"), full("Hardware/Bolt.ipt")));

    // Tried again (a failed entry leaves the save set, so it is added again), the other save
    // finds our save on disk and leaves it alone.
    ASSERT_TRUE(other.addToSaveSet(theirs.value(), theirs.value()->fullPath()).ok());
    const Status again = other.performSave();
    ASSERT_FALSE(again.ok());
    // The code differs from the first attempt: the file is free again, but its content is now ours
    // and no longer what the other server opened.
    EXPECT_EQ(again.error().code, code::ChangedOnDisk);
    EXPECT_THAT(targetsIn(folder / "Frame.iam"),
                ElementsAre(full("Moved/Bracket.ipt"), full("Hardware/Bolt.ipt")));
    EXPECT_THAT(folder.fileNames(), ::testing::Each(::testing::Not(::testing::EndsWith(".tmp"))));
}

// The server has no call that closes one document: closing the server is how a client drops
// what it re-pointed without saving it.
TEST_F(SaveTest, ClosingTheServerUnsavedDropsTheChangeAndTheNextOpenReadsTheFile) {
    // Still open, the document is given again as it was re-pointed.
    auto same = server.open(widen(folder / "Frame.iam"));
    ASSERT_TRUE(same.ok());
    EXPECT_EQ(narrow(same.value()->referencePath(0).value()), full("Moved/Bracket.ipt"));

    // Closing neither saves nor asks, so the file keeps its text, and the next open starts from
    // that instead of the document in memory.
    server.close();
    EXPECT_EQ(folder.read("Frame.iam"), original);
    auto reopened = server.open(widen(folder / "Frame.iam"));
    ASSERT_TRUE(reopened.ok());
    // The path comes back as the file has it, Bracket.ipt resolved to a full path, although no
    // such file exists.
    EXPECT_EQ(narrow(reopened.value()->referencePath(0).value()), full("Bracket.ipt"));
    EXPECT_THAT(folder.fileNames(), ElementsAre("Frame.iam", "Moved/Bracket.ipt"));
}

// A save killed between writing its temporary file and putting it in place leaves that file
// behind, and the document as it was; the next save clears it away.
TEST_F(SaveTest, KilledSaveLeavesTheDocumentAndTheNextSaveRemovesItsLeftover) {
    // The block runs in a child process, so the kill spares the test itself. The hook and the save
    // set entry made there don't reach this process, but the files the child wrote do.
    EXPECT_EXIT(
        {
            server.setSaveFaultForTesting([](SaveStage stage) {
                // By this stage the temporary file is written. SIGKILL can't be caught, so no
                // destructor or clean-up code of the child runs and the file stays behind.
                if (stage == SaveStage::ReplaceOriginal) std::raise(SIGKILL);
                return false;
            });
            (void)saveInPlace();
        },
        ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(folder.read("Frame.iam"), original);
    const auto names = folder.fileNames();
    ASSERT_EQ(names.size(), 3u);
    // The leftover carries the document's name, then a number between ".~" and ".tmp". In the
    // listing it comes right after Frame.iam, hence index 1.
    EXPECT_THAT(names[1], ::testing::MatchesRegex("Frame\\.iam\\.~[0-9]+\\.tmp"));
    EXPECT_EQ(folder.read(names[1]).size(), fs::file_size(folder / names[1]));

    // No hook is set in this process, so the save runs through. It has to accept the document as
    // unchanged despite the leftover, and remove a file that another process created.
    const Status status = saveInPlace();
    ASSERT_TRUE(status.ok()) << narrow(status.error().description);
    EXPECT_THAT(folder.fileNames(), ElementsAre("Frame.iam", "Moved/Bracket.ipt"));
}

} // namespace
} // namespace bm::docserver::testing
