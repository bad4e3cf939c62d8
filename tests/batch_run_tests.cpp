// The batch program's runs: what it opens, in which order, what it saves, its report and its
// exit code, with one process or several, whole or in shards.

#include "batch/document_worker.hpp"
#include "batch/progress.hpp"
#include "doubles/batch_session.hpp"
#include "doubles/session.hpp"

#include <algorithm>
#include <map>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace bm::fakes {
namespace {

using ::testing::ElementsAre;
using Records = std::vector<std::vector<std::string>>;

// A small vault: two assemblies and a drawing under C:\V, their parts partly moved to C:\New.
void smallVault(FakeVault& v) {
    // b.iam has one target that moved and one in place. c.IDW has its extension in capitals, and
    // here.ipt is a document without references: it counts in the summary but gives no row. C:\New
    // lies outside the folder that the runs are given.
    v.document(u"C:\\V\\b.iam", {u"C:\\Old\\p1.ipt", u"C:\\V\\here.ipt"})
        .document(u"C:\\V\\Sub\\A.iam", {u"C:\\Old\\p2.ipt"})
        .document(u"C:\\V\\c.IDW", {u"C:\\V\\b.iam"})
        .file(u"C:\\V\\notes.txt")
        .document(u"C:\\V\\here.ipt", {})
        .document(u"C:\\New\\p1.ipt", {})
        .document(u"C:\\New\\p2.ipt", {});
}

TEST(BatchRun, ListsEveryReferenceOfEveryDocumentInPathOrderRegardlessOfCase) {
    BatchSession s;
    smallVault(s.vault);
    EXPECT_EQ(s.run({u"list", u"C:\\V"}), 1); // C:\Old is gone: some targets are missing
    // Rows go by path with case folded: b, c, Sub. By plain character value the capital S would
    // come first.
    EXPECT_EQ(s.report(), (Records{{"document", "index", "target", "exists"},
                                   {"C:\\V\\b.iam", "1", "C:\\Old\\p1.ipt", "no"},
                                   {"C:\\V\\b.iam", "2", "C:\\V\\here.ipt", "yes"},
                                   {"C:\\V\\c.IDW", "1", "C:\\V\\b.iam", "yes"},
                                   {"C:\\V\\Sub\\A.iam", "1", "C:\\Old\\p2.ipt", "no"}}));
    EXPECT_EQ(s.con.stderrText(), "Summary: 4 documents; 4 references: 2 exist, 2 missing.\n");
    EXPECT_TRUE(s.vault.saves.empty());
}

TEST(BatchRun, APathGivenTwiceOrInsideAGivenFolderIsDoneOnce) {
    BatchSession s;
    smallVault(s.vault);
    // A.iam is given before its folder and again after it in another spelling, and must give one
    // row. b.iam shows twice because it has two references.
    s.run({u"list", u"C:\\V\\Sub\\A.iam", u"C:\\V", u"c:\\v\\sub\\a.iam"});
    std::vector<std::string> documents;
    for (const auto& r : s.rows())
        documents.push_back(r[0]);
    EXPECT_EQ(documents, (std::vector<std::string>{"C:\\V\\b.iam", "C:\\V\\b.iam", "C:\\V\\c.IDW",
                                                   "C:\\V\\Sub\\A.iam"}));
}

TEST(BatchRun, RepointSavesOnlyDocumentsInWhichSomethingChanged) {
    BatchSession s;
    smallVault(s.vault);
    EXPECT_EQ(s.run({u"repoint", u"--replace", u"C:\\Old=C:\\New", u"C:\\V"}), 0);
    EXPECT_EQ(
        s.report(),
        (Records{{"document", "index", "old", "new", "action", "detail"},
                 {"C:\\V\\b.iam", "1", "C:\\Old\\p1.ipt", "C:\\New\\p1.ipt", "changed", ""},
                 {"C:\\V\\b.iam", "2", "C:\\V\\here.ipt", "", "unchanged", ""},
                 {"C:\\V\\c.IDW", "1", "C:\\V\\b.iam", "", "unchanged", ""},
                 {"C:\\V\\Sub\\A.iam", "1", "C:\\Old\\p2.ipt", "C:\\New\\p2.ipt", "changed", ""}}));
    // c.IDW and here.ipt lie in the folder too, but nothing in them changed, so they must not be
    // written.
    EXPECT_EQ(s.vault.saves,
              (std::map<std::u16string, int>{{u"C:\\V\\b.iam", 1}, {u"C:\\V\\Sub\\A.iam", 1}}));
    EXPECT_EQ(s.vault.refsOf(u"C:\\V\\b.iam"),
              (std::vector<std::u16string>{u"C:\\New\\p1.ipt", u"C:\\V\\here.ipt"}));
    // The summary names the journal that undo takes.
    EXPECT_EQ(
        s.con.stderrText(),
        "Summary: 4 documents (2 saved); 4 references: 2 unchanged, 2 changed; journal "
        "\"C:\\Users\\me\\AppData\\Local\\Brindlemark\\journal\\20261219T003733.000Z-4242\".\n");
}

TEST(BatchRun, DryRunMakesTheSameReplaceTargetCallsButNeverSavesAndDropsThem) {
    BatchSession s;
    smallVault(s.vault);
    const auto before = s.vault.snapshot();
    EXPECT_EQ(s.run({u"repoint", u"--replace", u"C:\\Old=C:\\New", u"--dry-run", u"C:\\V"}), 0);
    EXPECT_EQ(s.vault.snapshot(), before);
    int replaced = 0;
    for (const auto& call : s.au.calls()) {
        // The comparison yields a bool, so each matching call adds 1: one for p1 and one for p2
        // make the 2 expected below.
        replaced += call == "ref.ReplaceTarget(str)";
        EXPECT_NE(call, "saveset.PerformSave()");
        EXPECT_NE(call, "saveset.AddDocument(obj,str&)");
    }
    EXPECT_EQ(replaced, 2);
    EXPECT_EQ(s.rows()[0][4], "would-change");
    EXPECT_EQ(s.rows()[3][4], "would-change");
    // Each server that held a re-pointed document was closed with it, unsaved.
    EXPECT_EQ(s.vault.servers, s.vault.closes);
    // Two documents were re-pointed, and neither may stay in a server that goes on to open others,
    // so at least two servers were needed.
    EXPECT_GE(s.vault.servers, 2);
}

TEST(BatchRun, ADryRunReportsATargetThatTheServerRefusesAsTheRealRunWould) {
    const std::vector<std::u16string> args = {u"repoint", u"--replace", u"C:\\Old=C:\\New",
                                              u"C:\\V\\b.iam"};
    std::vector<std::vector<std::string>> dry, real;
    // Each round has a fresh session, so the first run can't leave its mark on the second.
    for (bool dryRun : {true, false}) {
        BatchSession s;
        smallVault(s.vault);
        s.vault.refusedTargets[u"C:\\New\\p1.ipt"] = u"It is not a similar part.";
        auto a = args;
        if (dryRun) a.insert(a.begin() + 1, u"--dry-run");
        EXPECT_EQ(s.run(a), 1);
        (dryRun ? dry : real) = s.rows();
    }
    ASSERT_EQ(dry.size(), 2u);
    EXPECT_EQ(dry[0],
              (std::vector<std::string>{"C:\\V\\b.iam", "1", "C:\\Old\\p1.ipt", "C:\\New\\p1.ipt",
                                        "failed", "It is not a similar part."}));
    // Whole rows can be equal although would-change and changed are different words, because no
    // reference of b.iam changes: one is refused and the other stays as it is.
    EXPECT_EQ(dry, real);
}

TEST(BatchRun, AfterADryRunTheNextOpenSeesTheOldTargets) {
    BatchSession s;
    smallVault(s.vault);
    // Both runs share one session: a server kept from the dry run would still hold b.iam with its
    // new targets in memory.
    s.run({u"repoint", u"--replace", u"C:\\Old=C:\\New", u"--dry-run", u"C:\\V\\b.iam"});
    // Standard output gathers the text of both runs, so the second report is cut out from this
    // point.
    const std::size_t before = s.con.stdoutText().size();
    s.run({u"list", u"C:\\V\\b.iam"});
    const auto listed = BatchSession::records(s.con.stdoutText().substr(before));
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[1][2], "C:\\Old\\p1.ipt");
}

TEST(BatchRun, TheSaveGoesThroughTheServerAsSetAndCloseDoesIt) {
    BatchSession s;
    s.vault.document(u"C:\\V\\a.iam", {u"C:\\Old\\p.ipt"}).document(u"C:\\New\\p.ipt", {});
    s.run({u"repoint", u"--replace", u"C:\\Old=C:\\New", u"C:\\V\\a.iam"});
    const auto calls = s.au.calls();
    // Starts at the creation of the server, which leaves out the work before it. File and output
    // calls are dropped next, so that what is left is the talk with the server.
    const std::vector<std::string> server(
        std::find(calls.begin(), calls.end(), "create {C343ED84-A129-11D3-B799-0060B0F159EF}"),
        calls.end());
    std::vector<std::string> outside;
    for (const auto& c : server)
        if (!c.starts_with("files.") && !c.starts_with("stdout.")) outside.push_back(c);
    // AddDocument puts the document in the save set and PerformSave writes the set, so their order
    // matters; SaveSet is fetched anew for each. CloseServer comes last.
    EXPECT_EQ(outside, (std::vector<std::string>{"create {C343ED84-A129-11D3-B799-0060B0F159EF}",
                                                 "server.OpenDocument(str&)", "doc.ReferencedFiles",
                                                 "list.Count", "list.Item(i4)", "ref.FilePath",
                                                 "ref.ReplaceTarget(str)", "server.SaveSet",
                                                 "saveset.AddDocument(obj,str&)", "server.SaveSet",
                                                 "saveset.PerformSave()", "server.CloseServer()"}));
}

// The batch stops a document's save at a failed AddDocument: PerformSave would save whatever
// else the server's save set holds, and the document would pass for saved.
TEST(BatchRun, AFailedAddDocumentEndsTheDocumentsSave) {
    BatchSession s;
    s.vault.document(u"C:\\V\\a.iam", {u"C:\\Old\\p.ipt"}).document(u"C:\\New\\p.ipt", {});
    // Fails AddDocument alone. PerformSave itself would work, so it is the batch that must refrain
    // from calling it.
    s.au.failWhen = [](const Call& call) { return call.member == "AddDocument"; };
    EXPECT_EQ(s.run({u"repoint", u"--replace", u"C:\\Old=C:\\New", u"C:\\V\\a.iam"}), 1);
    const auto rows = s.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][4], "save-failed");
    EXPECT_THAT(rows[0][5], ::testing::HasSubstr("Injected failure of"));
    const auto calls = s.au.calls();
    EXPECT_THAT(calls, ::testing::Contains("saveset.AddDocument(obj,str&)"));
    EXPECT_THAT(calls, ::testing::Not(::testing::Contains("saveset.PerformSave()")));
    EXPECT_TRUE(s.vault.saves.empty());
}

TEST(BatchRun, AReadOnlyDocumentFailsToSaveAndTheNextOneIsStillSavedAlone) {
    BatchSession s;
    s.vault.document(u"C:\\V\\a.iam", {u"C:\\Old\\p.ipt", u"C:\\V\\a.iam"})
        .document(u"C:\\V\\b.iam", {u"C:\\Old\\p.ipt"})
        .document(u"C:\\New\\p.ipt", {});
    s.vault.edit(u"C:\\V\\a.iam")->readOnly = true;
    EXPECT_EQ(s.run({u"repoint", u"--replace", u"C:\\Old=C:\\New", u"C:\\V"}), 1);
    const auto rows = s.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][4], "save-failed");
    EXPECT_THAT(rows[0][5], ::testing::HasSubstr("read-only"));
    // The failed save changes the action of the re-pointed reference; this one, to a file that
    // exists, had nothing to save and keeps its own.
    EXPECT_EQ(rows[1][4], "unchanged");
    // The failed save must not be tried again, and reported again, with b.iam's.
    EXPECT_EQ(rows[2][4], "changed");
    EXPECT_EQ(rows[2][5], "");
    // The server held the new target in memory, but the file still has the old one.
    EXPECT_EQ(s.vault.refsOf(u"C:\\V\\a.iam")[0], u"C:\\Old\\p.ipt");
    EXPECT_EQ(s.vault.saves, (std::map<std::u16string, int>{{u"C:\\V\\b.iam", 1}}));
    EXPECT_THAT(s.con.stderrText(), ::testing::HasSubstr("(1 saved, 1 save-failed)"));
}

TEST(BatchRun, ADocumentThatDoesNotOpenIsReportedAndTheRunGoesOn) {
    BatchSession s;
    smallVault(s.vault);
    s.vault.unopenable.insert(u"C:\\V\\b.iam");
    EXPECT_EQ(s.run({u"repoint", u"--replace", u"C:\\Old=C:\\New", u"C:\\V"}), 1);
    const auto rows = s.rows();
    // One row for b.iam, whose two references were never read, and one each for c.IDW and A.iam.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"C:\\V\\b.iam", "", "", "", "open-failed",
                                                 "The file \"C:\\V\\b.iam\" is not a document."}));
    EXPECT_EQ(rows[2][4], "changed");
}

TEST(BatchRun, ListSaysOnStandardErrorWhichDocumentDidNotOpen) {
    BatchSession s;
    smallVault(s.vault);
    s.vault.unopenable.insert(u"C:\\V\\c.IDW");
    EXPECT_EQ(s.run({u"list", u"C:\\V\\c.IDW"}), 1);
    EXPECT_EQ(s.rows(),
              (std::vector<std::vector<std::string>>{{"C:\\V\\c.IDW", "", "", "open-failed"}}));
    // The list report has no detail column, so the reason goes to standard error.
    EXPECT_THAT(s.con.stderrText(),
                ::testing::StartsWith("Error: \"C:\\V\\c.IDW\" did not open: The file"));
}

TEST(BatchRun, WithoutADocumentServerTheRunStopsWithExitCode3) {
    BatchSession s;
    smallVault(s.vault);
    s.au.serverRegistered = false;
    // One job works in this process and three use workers; the missing server must end both with
    // the same code and words.
    for (const char16_t* jobs : {u"1", u"3"}) {
        EXPECT_EQ(s.run({u"list", u"--jobs", jobs, u"C:\\V"}), 3);
        EXPECT_THAT(s.con.stderrText(),
                    ::testing::HasSubstr("brindlemark-batch: the document server can't be created: "
                                         "Class not registered\n"));
    }
}

TEST(BatchRun, AFolderThatCantBeReadIsReportedAndFailsTheRun) {
    BatchSession s;
    smallVault(s.vault);
    s.vault.unreadableFolders.insert(u"C:\\V\\Sub");
    EXPECT_EQ(s.run({u"list", u"C:\\V"}), 1);
    EXPECT_THAT(s.con.stderrText(),
                ::testing::HasSubstr("Warning: the folder \"C:\\V\\Sub\" could not be searched: "));
    // Two rows of b.iam and one of c.IDW: the rest of the folder is still listed.
    EXPECT_EQ(s.rows().size(), 3u);
}

TEST(BatchRun, TheServerIsMadeAnewNowAndThenSoItHoldsFewDocumentsOpen) {
    BatchSession s;
    for (int i = 0; i < 150; ++i)
        s.vault.document(u"C:\\V\\d" + u16(std::to_string(1000 + i)) + u".ipt", {});
    s.run({u"list", u"C:\\V"});
    EXPECT_EQ(s.vault.mostOpen, batch::DocumentsPerServer);
    // Rounds up: if a server took 64 documents, (150 + 63) / 64 would give 3 servers, the last of
    // them partly filled.
    const int servers =
        static_cast<int>((150 + batch::DocumentsPerServer - 1) / batch::DocumentsPerServer);
    EXPECT_EQ(s.vault.servers, servers);
    EXPECT_EQ(s.vault.closes, servers);
}

// One answer for one target, in list and repoint, in one process or in workers.
struct AnswerCase {
    const char* name;
    std::u16string target;
    // The word in list's last column. For unreachable and unknown it is also the action in
    // repoint's row.
    std::string listed;
    int listExit;
    std::string detail; // of repoint's row
};

class OneAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(OneAnswer, ListAndRepointGiveTheSameAnswerForATarget) {
    const AnswerCase& c = GetParam();
    for (const char16_t* jobs : {u"1", u"2"}) {
        BatchSession s;
        s.vault.document(u"C:\\V\\a.iam", {c.target});
        s.vault.document(u"C:\\Lib\\Bolt.ipt", {});
        // The share is written in capitals here and in small letters in the target, so the match
        // has to ignore case.
        s.vault.unreachableRoots.insert(u"\\\\DEAD\\SHARE");
        s.vault.uncheckable.insert(u"C:\\Locked\\Bolt.ipt");
        EXPECT_EQ(s.run({u"list", u"--jobs", jobs, u"C:\\V"}), c.listExit) << s.con.stderrText();
        ASSERT_EQ(s.rows().size(), 1u);
        EXPECT_EQ(s.rows()[0][3], c.listed);
        // These answers are neither exist nor missing, so the summary counts them under their own
        // word, such as 1 unreachable.
        if (c.listed != "yes" && c.listed != "no") {
            EXPECT_NE(s.con.stderrText().find("1 " + c.listed), std::string::npos)
                << s.con.stderrText();
        }

        BatchSession r;
        r.vault.document(u"C:\\V\\a.iam", {c.target});
        r.vault.document(u"C:\\Lib\\Bolt.ipt", {});
        r.vault.unreachableRoots.insert(u"\\\\DEAD\\SHARE");
        r.vault.uncheckable.insert(u"C:\\Locked\\Bolt.ipt");
        if (c.listed == "no") continue; // repoint's own matter: missing
        // A target that may or may not be there is left alone, with the same answer, and fails.
        const bool told = c.listed == "yes";
        // C:\Lib holds a Bolt.ipt that the search would offer. For an unreachable or unknown
        // target it must not be taken: the old file may well be there.
        EXPECT_EQ(r.run({u"repoint", u"--jobs", jobs, u"--search", u"C:\\Lib", u"C:\\V"}),
                  told ? 0 : 1);
        ASSERT_EQ(r.rows().size(), 1u);
        EXPECT_EQ(r.rows()[0][4], told ? "unchanged" : c.listed);
        EXPECT_NE(r.rows()[0][5].find(c.detail), std::string::npos) << r.rows()[0][5];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, OneAnswer,
    ::testing::Values(AnswerCase{"Exists", u"C:\\Lib\\Bolt.ipt", "yes", 0, ""},
                      AnswerCase{"Missing", u"C:\\Gone\\Bolt.ipt", "no", 1, ""},
                      AnswerCase{"Unreachable", u"\\\\dead\\share\\Bolt.ipt", "unreachable", 1,
                                 "network path"},
                      AnswerCase{"CantTell", u"C:\\Locked\\Bolt.ipt", "unknown", 1, "denied"}),
    CaseName());

TEST(BatchRun, AFileThatManyDocumentsReferenceIsCheckedOnce) {
    BatchSession s;
    // Ten references, five documents with two spellings each, all to one file. To ask just once,
    // the answer has to be kept in a way that ignores case.
    for (int i = 0; i < 5; ++i)
        s.vault.document(u"C:\\V\\d" + u16(std::to_string(i)) + u".iam",
                         {u"C:\\Lib\\Bolt.ipt", u"C:\\Lib\\bolt.IPT"});
    s.vault.document(u"C:\\Lib\\Bolt.ipt", {});
    s.run({u"list", u"C:\\V"});
    std::size_t checks = 0;
    // Counts the questions to the file system about a path's type, apart from those about the
    // folder given on the command line.
    for (const auto& c : s.au.log)
        if (c.target == "files" && c.member == "type" &&
            std::get<std::u16string>(c.args[0].value) != u"C:\\V")
            ++checks;
    EXPECT_EQ(checks, 1u);
    EXPECT_EQ(s.exitCode, 0);
}

TEST(BatchRun, TheReportGoesToTheFileGiven) {
    BatchSession s;
    smallVault(s.vault);
    // A relative report path starts from C:\Work, so the folder is made there.
    s.vault.folder(u"C:\\Work\\out");
    s.run({u"list", u"--report", u"out\\r.csv", u"C:\\V\\c.IDW"});
    EXPECT_EQ(s.con.stdoutText(), "");
    ASSERT_NE(s.vault.find(u"C:\\Work\\out\\r.csv"), nullptr);
    EXPECT_EQ(s.vault.find(u"C:\\Work\\out\\r.csv")->bytes,
              "document,index,target,exists\r\nC:\\V\\c.IDW,1,C:\\V\\b.iam,yes\r\n");
}

TEST(BatchRun, AReportThatCantBeWrittenStopsTheRunBeforeMoreIsChanged) {
    BatchSession s;
    smallVault(s.vault);
    int writes = 0;
    // Lets the first write to standard output through and fails the second, so the report breaks
    // in the middle of the run.
    s.au.failWhen = [&](const Call& c) { return c.target == "stdout" && ++writes == 2; };
    EXPECT_EQ(s.run({u"repoint", u"--replace", u"C:\\Old=C:\\New", u"C:\\V"}), 1);
    EXPECT_THAT(s.con.stderrText(), ::testing::HasSubstr("the report could not be written"));
    // b.iam was changed before its rows failed to go out; A.iam, later, was left alone.
    EXPECT_EQ(s.vault.saves.count(u"C:\\V\\Sub\\A.iam"), 0u);
}

// --- progress ---

TEST(BatchRun, ProgressShowsOnAnInteractiveConsoleOnly) {
    for (const bool interactive : {true, false}) {
        for (const bool quiet : {true, false}) {
            BatchSession s;
            smallVault(s.vault);
            s.con.interactive = interactive;
            std::vector<std::u16string> args{u"list", u"C:\\V"};
            if (quiet) args.insert(args.begin() + 1, u"--quiet");
            s.run(args);
            const bool shown =
                s.con.stderrText().find("[4/4] C:\\V\\Sub\\A.iam") != std::string::npos;
            // Progress needs an interactive console and no --quiet, so one of the four pairs shows
            // it. The summary is printed in all four.
            EXPECT_EQ(shown, interactive && !quiet) << interactive << quiet;
            EXPECT_THAT(s.con.stderrText(), ::testing::HasSubstr("Summary: "));
        }
    }
}

TEST(BatchRun, AProgressLineHasARateAndAnEtaAndFitsTheConsole) {
    // 10 documents in 5.0 s are 2.0 a second, and the 30 left take 15 s more.
    EXPECT_EQ(batch::Progress::line(10, 40, u"C:\\V\\a.iam", 5.0),
              "[10/40] C:\\V\\a.iam  2.0/s  ETA 0:15");
    // This path has 211 characters. It is cut at the front, with three dots in place of the lost
    // part, so the file name at its end stays readable.
    const std::u16string longPath = u"C:\\" + std::u16string(200, u'x') + u"\\end.iam";
    const std::string line = batch::Progress::line(1, 2, longPath, 1.0);
    EXPECT_EQ(line.size(), batch::ProgressWidth);
    EXPECT_THAT(line, ::testing::StartsWith("[1/2] ...xxx"));
    EXPECT_THAT(line, ::testing::EndsWith("xxx\\end.iam  1.0/s  ETA 0:01"));
}

// --- shards and jobs ---

std::vector<std::u16string> vaultOf(FakeVault& v, int documents) {
    std::vector<std::u16string> paths;
    for (int i = 0; i < documents; ++i) {
        // Every third document goes into Sub and every other one has a capital D: i = 3 gives
        // C:\V\Sub\D3.iam. The order of creation thus differs from the order in which a run takes
        // them.
        const std::u16string n = u16(std::to_string(i));
        const std::u16string doc = u"C:\\V\\" + std::u16string(i % 3 == 0 ? u"Sub\\" : u"") +
                                   (i % 2 ? u"D" : u"d") + n + u".iam";
        // Each document has two targets that --replace moves and one that is gone and must be
        // searched for.
        v.document(doc, {u"C:\\Old\\p" + n + u".ipt", u"C:\\Old\\shared.ipt",
                         u"C:\\Gone\\q" + n + u".ipt"});
        v.document(u"C:\\New\\p" + n + u".ipt", {});
        paths.push_back(doc);
    }
    v.document(u"C:\\New\\shared.ipt", {});
    // The search finds q3 once, so its reference is changed, and q4 twice, so that one is
    // ambiguous; the other q files stay missing.
    v.document(u"C:\\Found\\q3.ipt", {});
    v.document(u"C:\\Found\\a\\q4.ipt", {}).document(u"C:\\Found\\b\\q4.ipt", {});
    // Indexes 5 and 7 need at least 8 documents; the callers make 12 or 13.
    v.edit(paths[5])->readOnly = true;
    v.unopenable.insert(paths[7]);
    return paths;
}

// The folder comes last because the tests insert their options right before the last argument.
const std::vector<std::u16string> RepointArgs = {u"repoint",  u"--replace", u"C:\\Old=C:\\New",
                                                 u"--search", u"C:\\Found", u"C:\\V"};

struct Outcome {
    Records report;
    std::map<std::u16string, std::vector<std::u16string>> vault;
    int exitCode;
};

// Builds a fresh vault for each call, so runs that change documents can be compared with each
// other.
Outcome runWith(std::vector<std::u16string> extra, int documents = 12) {
    BatchSession s;
    vaultOf(s.vault, documents);
    auto args = RepointArgs;
    args.insert(args.end() - 1, extra.begin(), extra.end());
    s.run(args);
    return {s.report(), s.vault.snapshot(), s.exitCode};
}

class Jobs : public ::testing::TestWithParam<int> {};

TEST_P(Jobs, GiveTheSameReportExitCodeAndDocumentsAsOneProcess) {
    const Outcome one = runWith({});
    const Outcome many = runWith({u"--jobs", u16(std::to_string(GetParam()))});
    EXPECT_EQ(many.report, one.report);
    // Reports could agree while the files don't, so the documents are compared as well.
    EXPECT_EQ(many.vault, one.vault);
    EXPECT_EQ(many.exitCode, one.exitCode);
    EXPECT_EQ(one.exitCode, 1); // the read-only, the unopenable and the ambiguous ones
}

// 20 is more than the 12 documents, so having more jobs than work is covered too.
INSTANTIATE_TEST_SUITE_P(Counts, Jobs, ::testing::Values(2, 3, 4, 8, 20));

TEST(Jobs, EachWorkerHasItsOwnServerAndEndsCleanly) {
    BatchSession s;
    vaultOf(s.vault, 12);
    auto args = RepointArgs;
    args.insert(args.end() - 1, {u"--jobs", u"4"});
    s.run(args);
    EXPECT_EQ(s.launcher.started, 4);
    // One more for the worker whose save failed: it starts again with a new server.
    EXPECT_EQ(s.vault.servers, 5);
    EXPECT_EQ(s.vault.closes, 5);
    const auto calls = s.au.calls();
    // Each worker has its input closed and is waited for once. The new server after the failed
    // save belongs to a worker that is already running, so no fifth process starts.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "worker.closeInput()"), 4);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "worker.wait()"), 4);
}

TEST(Jobs, AWorkerThatEndsFailsItsDocumentAndANewOneTakesTheRest) {
    BatchSession s;
    const auto paths = vaultOf(s.vault, 12);
    // Shard 0 of 1 is the whole list, so this is a copy in the order of creation.
    std::vector<std::u16string> sorted = batch::shardOf(paths, 0, 1);
    // Sorts with case folded, as the run does: d1, D10 and D11 in any case come before d2, so
    // sorted[2] is D11.iam, which is neither the read-only nor the unopenable one.
    std::sort(sorted.begin(), sorted.end(),
              [&](const auto& a, const auto& b) { return s.vault.fold(a) < s.vault.fold(b); });
    s.launcher.crashOn.insert(sorted[2]);
    auto args = RepointArgs;
    args.insert(args.end() - 1, {u"--jobs", u"2"});
    EXPECT_EQ(s.run(args), 1);
    const Outcome one = runWith({});
    auto expected = one.report;
    // The document that the worker ended on has one row; every other is as in one process.
    Records got = s.report();
    Records without;
    for (const auto& r : got) {
        // The lost document has one row here and three in the one-process report. Its rows are
        // taken out of both, and the rest must match row for row, in order.
        if (r[0] == narrow(sorted[2])) {
            EXPECT_EQ(r[4], "open-failed");
            EXPECT_THAT(r[5], ::testing::HasSubstr("worker process ended"));
        } else {
            without.push_back(r);
        }
    }
    Records expectedWithout;
    for (const auto& r : expected)
        if (r[0] != narrow(sorted[2])) expectedWithout.push_back(r);
    EXPECT_EQ(without, expectedWithout);
    // Two workers at first and one in place of the one that ended.
    EXPECT_EQ(s.launcher.started, 3);
}

class Shards : public ::testing::TestWithParam<int> {};

TEST_P(Shards, TogetherCoverEveryDocumentOnceAndJoinIntoOneRunsReport) {
    const int n = GetParam();
    const Outcome whole = runWith({u"--dry-run"}, 13);
    std::map<std::string, int> seen;
    Records joined;
    std::vector<Records> parts;
    for (int k = 0; k < n; ++k) {
        const Outcome part = runWith(
            {u"--dry-run", u"--shard", u16(std::to_string(k) + "/" + std::to_string(n))}, 13);
        ASSERT_EQ(part.report.front(), whole.report.front()); // each has the header
        // A document may have several rows but must count once for each shard, so its rows are
        // first reduced to a set.
        std::set<std::string> documents;
        for (std::size_t i = 1; i < part.report.size(); ++i)
            documents.insert(part.report[i][0]);
        for (const auto& d : documents)
            ++seen[d];
        parts.push_back(part.report);
    }
    std::set<std::string> all;
    for (std::size_t i = 1; i < whole.report.size(); ++i)
        all.insert(whole.report[i][0]);
    // Equal counts, together with the check that each document seen is in the whole run, mean that
    // none was left out.
    EXPECT_EQ(seen.size(), all.size());
    for (const auto& [d, times] : seen) {
        EXPECT_TRUE(all.count(d)) << d;
        EXPECT_EQ(times, 1) << d;
    }
    // Put in document order (each shard's documents are every n-th), the shards' rows are the
    // whole run's rows.
    std::vector<std::size_t> at(parts.size(), 1);
    joined.push_back(whole.report.front());
    // Position p belongs to shard p % n: with 3 shards, positions 0, 3 and 6 come from the first.
    // This counts on each document having at least one row, be it a single open-failed one. The
    // indexes in at start at 1, past each shard's header.
    for (std::size_t position = 0; joined.size() < whole.report.size(); ++position) {
        Records& part = parts[position % parts.size()];
        std::size_t& i = at[position % parts.size()];
        // Stops before a read past the shard's last row, which would mean that a document is
        // lacking.
        ASSERT_LT(i, part.size());
        const std::string document = part[i][0];
        while (i < part.size() && part[i][0] == document)
            joined.push_back(part[i++]);
    }
    EXPECT_EQ(joined, whole.report);
}

// 13 gives one document to each shard, and with 20 some shards have nothing but the header.
INSTANTIATE_TEST_SUITE_P(Counts, Shards, ::testing::Values(1, 2, 3, 5, 13, 20));

TEST(Shards, ShardOfTakesEveryNthCountedFromZero) {
    const std::vector<std::u16string> docs = {u"a", u"b", u"c", u"d", u"e"};
    // Shard 1 of 2 takes positions 1 and 3.
    EXPECT_EQ(batch::shardOf(docs, 1, 2), (std::vector<std::u16string>{u"b", u"d"}));
    EXPECT_EQ(batch::shardOf(docs, 0, 2), (std::vector<std::u16string>{u"a", u"c", u"e"}));
    // With more shards than documents, shard 4 of 7 gets position 4 alone and shard 6 gets an
    // empty list, which is no error.
    EXPECT_EQ(batch::shardOf(docs, 4, 7), (std::vector<std::u16string>{u"e"}));
    EXPECT_EQ(batch::shardOf(docs, 6, 7), (std::vector<std::u16string>{}));
}

} // namespace
} // namespace bm::fakes
