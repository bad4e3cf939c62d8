// brindlemark-batch tree: the order of its rows, what it opens, cycles, its summary and exit
// code, and the same bytes with any number of processes.

#include "batch/tree.hpp"
#include "doubles/batch_session.hpp"
#include "doubles/session.hpp"

#include <algorithm>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace bm::fakes {
namespace {

using ::testing::HasSubstr;
using Records = std::vector<std::vector<std::string>>;

// Top uses Sub twice and Plate; Sub uses Inner, whose Gone.ipt is missing three levels down;
// Top also uses Loop\A, and A and B use each other.
void project(FakeVault& v) {
    // Gone.ipt is named by Inner but never added, which is what makes it missing. The other seven
    // are added, and their lists hold 4 + 2 + 2 + 1 + 1 = 10 references. The summaries, row counts
    // and numbers of opened documents expected below rest on these figures, so a document or
    // reference added here changes them all.
    v.document(u"C:\\P\\Top.iam",
               {u"C:\\P\\Sub.iam", u"C:\\P\\Plate.ipt", u"c:\\p\\SUB.iam", u"C:\\P\\Loop\\A.iam"})
        .document(u"C:\\P\\Sub.iam", {u"C:\\P\\Inner.iam", u"C:\\P\\Plate.ipt"})
        .document(u"C:\\P\\Inner.iam", {u"C:\\P\\Gone.ipt", u"C:\\P\\Bolt.ipt"})
        .document(u"C:\\P\\Loop\\A.iam", {u"C:\\P\\Loop\\B.iam"})
        .document(u"C:\\P\\Loop\\B.iam", {u"C:\\P\\Loop\\A.iam"})
        .document(u"C:\\P\\Plate.ipt", {})
        .document(u"C:\\P\\Bolt.ipt", {});
}

// Keeps the order of the log, the spelling passed to the call and any repeats, so that a caller
// can both count the opens and look for a document opened twice.
std::vector<std::u16string> opened(const BatchSession& s) {
    std::vector<std::u16string> out;
    for (const auto& c : s.au.log)
        if (c.member == "OpenDocument") out.push_back(std::get<std::u16string>(c.args[0].value));
    return out;
}

TEST(Tree, ListsDepthFirstInReferenceOrderOpeningEachDocumentOnce) {
    BatchSession s;
    project(s.vault);
    // The cycle alone is enough for exit code 1; the case of a document that references itself,
    // further down, has nothing missing and ends with 1 too.
    EXPECT_EQ(s.run({u"tree", u"C:\\P\\Top.iam"}), 1);
    // The depth is that of the document holding the reference, not of the target: Gone.ipt stands
    // at 2 because Inner.iam does. The rows of a sub-document come straight after the reference
    // that leads to it, so Sub.iam's second reference waits until both of Inner.iam's are listed.
    // Plate.ipt and Bolt.ipt have no references and so no rows of their own.
    EXPECT_EQ(s.report(),
              (Records{{"depth", "document", "index", "target", "exists"},
                       {"0", "C:\\P\\Top.iam", "1", "C:\\P\\Sub.iam", "yes"},
                       {"1", "C:\\P\\Sub.iam", "1", "C:\\P\\Inner.iam", "yes"},
                       {"2", "C:\\P\\Inner.iam", "1", "C:\\P\\Gone.ipt", "no"},
                       {"2", "C:\\P\\Inner.iam", "2", "C:\\P\\Bolt.ipt", "yes"},
                       {"1", "C:\\P\\Sub.iam", "2", "C:\\P\\Plate.ipt", "yes"},
                       {"0", "C:\\P\\Top.iam", "2", "C:\\P\\Plate.ipt", "yes"},
                       // A later use, spelled otherwise: listed, not descended again.
                       {"0", "C:\\P\\Top.iam", "3", "c:\\p\\SUB.iam", "yes"},
                       {"0", "C:\\P\\Top.iam", "4", "C:\\P\\Loop\\A.iam", "yes"},
                       {"1", "C:\\P\\Loop\\A.iam", "1", "C:\\P\\Loop\\B.iam", "yes"},
                       // The reference that closes the cycle is listed and not followed.
                       {"2", "C:\\P\\Loop\\B.iam", "1", "C:\\P\\Loop\\A.iam", "yes"}}));
    auto docs = opened(s);
    // The two parts are among the seven, since only opening a part shows that it references
    // nothing. Gone.ipt is not.
    EXPECT_EQ(docs.size(), 7u);
    // Sorting puts equal paths side by side, which adjacent_find needs. It compares exact
    // spellings; a second open of Sub.iam as c:\p\SUB.iam would show in the count above instead,
    // as an eighth.
    std::sort(docs.begin(), docs.end());
    EXPECT_EQ(std::adjacent_find(docs.begin(), docs.end()), docs.end()) << "opened twice";
    // The whole text is compared, so a cycle named twice or a stray progress line would fail here.
    EXPECT_EQ(s.con.stderrText(),
              "cycle: C:\\P\\Loop\\A.iam -> C:\\P\\Loop\\B.iam -> C:\\P\\Loop\\A.iam\n"
              "Summary: 7 documents; 10 references: 1 missing, 0 unreachable; 1 cycle.\n");
    EXPECT_TRUE(s.vault.saves.empty());
}

// Another run saves Sub.iam while the walk goes on: the save's new file has a new id. The walk
// found Sub.iam under its first id, and the report still descends into it.
TEST(Tree, ADocumentSavedByAnotherRunDuringTheWalkIsStillDescended) {
    BatchSession s;
    s.vault.document(u"C:\\P\\Top.iam", {u"C:\\P\\Sub.iam"})
        .document(u"C:\\P\\Sub.iam", {u"C:\\P\\Bolt.ipt"})
        .document(u"C:\\P\\Bolt.ipt", {});
    // A known first id, so that the change made by the hook below is certain to be a change.
    s.vault.fileIds = {{u"C:\\P\\Sub.iam", 5}};
    int asked = 0;
    s.vault.beforeIdentity = [&](std::u16string_view path) {
        // The path is tested first, so only questions about Sub.iam are counted. The first leaves
        // the id at 5; the second turns it into 6, where it stays.
        if (path == u"C:\\P\\Sub.iam" && ++asked == 2) s.vault.fileIds[u"C:\\P\\Sub.iam"] = 6;
    };
    // The changed id must count neither as a missing target nor as a cycle; either would spoil the
    // 0.
    EXPECT_EQ(s.run({u"tree", u"C:\\P\\Top.iam"}), 0);
    // The row at depth 1 is the proof, as it can only come from Sub.iam's own references.
    EXPECT_EQ(s.report(), (Records{{"depth", "document", "index", "target", "exists"},
                                   {"0", "C:\\P\\Top.iam", "1", "C:\\P\\Sub.iam", "yes"},
                                   {"1", "C:\\P\\Sub.iam", "1", "C:\\P\\Bolt.ipt", "yes"}}));
}

TEST(Tree, EveryDocumentGivenIsListedAtDepthZeroOnce) {
    BatchSession s;
    project(s.vault);
    // Sub is used by Top, and given itself; Plate is given twice.
    EXPECT_EQ(s.run({u"tree", u"C:\\P\\Plate.ipt", u"C:\\P\\Top.iam", u"C:\\P\\Sub.iam",
                     u"c:\\p\\plate.IPT"}),
              1);
    std::vector<std::string> lines;
    for (const auto& r : s.rows())
        lines.push_back(r[0] + " " + r[1] + " " + r[2]);
    // Plate.ipt is given first but has no references, so the rows begin with Top.iam. Sub.iam is
    // not descended into under Top.iam, because it has its own place at depth 0 later; Loop\A.iam
    // was not given, so it is.
    EXPECT_EQ(lines, (std::vector<std::string>{"0 C:\\P\\Top.iam 1", "0 C:\\P\\Top.iam 2",
                                               "0 C:\\P\\Top.iam 3", "0 C:\\P\\Top.iam 4",
                                               "1 C:\\P\\Loop\\A.iam 1", "2 C:\\P\\Loop\\B.iam 1",
                                               "0 C:\\P\\Sub.iam 1", "1 C:\\P\\Inner.iam 1",
                                               "1 C:\\P\\Inner.iam 2", "0 C:\\P\\Sub.iam 2"}));
    // Plate.ipt leaves no row, so this count is what shows that giving it twice, in two spellings,
    // and using it from Top.iam and Sub.iam opens it once.
    EXPECT_EQ(opened(s).size(), 7u);
}

TEST(Tree, ACycleThroughTwoDocumentsGivenIsStillNamed) {
    BatchSession s;
    project(s.vault);
    EXPECT_EQ(s.run({u"tree", u"C:\\P\\Loop\\A.iam", u"C:\\P\\Loop\\B.iam"}), 1);
    // Each document is given, so neither is descended into from the other and no row gets past
    // depth 0.
    EXPECT_EQ(s.rows(), (Records{{"0", "C:\\P\\Loop\\A.iam", "1", "C:\\P\\Loop\\B.iam", "yes"},
                                 {"0", "C:\\P\\Loop\\B.iam", "1", "C:\\P\\Loop\\A.iam", "yes"}}));
    // The cycle has to be found from the references themselves, since no descent here ever comes
    // back to a document it started from.
    EXPECT_THAT(
        s.con.stderrText(),
        HasSubstr("cycle: C:\\P\\Loop\\A.iam -> C:\\P\\Loop\\B.iam -> C:\\P\\Loop\\A.iam\n"));
}

// --- what makes the exit code, and what the summary says ---

struct OutcomeCase {
    std::string name;
    // Fills the case's own empty vault, before the run.
    std::function<void(FakeVault&)> vault;
    std::vector<std::u16string> args;
    int exitCode;
    std::string lastRow; // the report's last row, fields joined by '|'
    // Only the end is matched, so a case can pin a whole summary, or just its tail, or the cycle
    // line before it as well.
    std::string stderrEnd;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type. A failure then shows the case's name instead of the bytes of the struct.
void PrintTo(const OutcomeCase& c, std::ostream* os) {
    *os << c.name;
}

class TreeOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(TreeOutcome, FollowsTheWholeTree) {
    const auto& c = GetParam();
    BatchSession s;
    c.vault(s.vault);
    EXPECT_EQ(s.run(c.args), c.exitCode) << s.con.stderrText();
    const auto rows = s.rows();
    // Must stop the test: back() on an empty vector is undefined.
    ASSERT_FALSE(rows.empty());
    // Empty fields keep their separators, so a row without index and target reads
    // "1|C:\T\S.iam|||open-failed". The depth comes first and is never empty, so the test for an
    // empty string only leaves out a leading '|'.
    std::string last;
    for (const auto& f : rows.back())
        last += (last.empty() ? "" : "|") + f;
    EXPECT_EQ(last, c.lastRow);
    EXPECT_THAT(s.con.stderrText(), ::testing::EndsWith(c.stderrEnd));
}

INSTANTIATE_TEST_SUITE_P(
    Trees, TreeOutcome,
    ::testing::Values(
        OutcomeCase{
            "AllThere",
            [](FakeVault& v) {
                v.document(u"C:\\T\\A.iam", {u"C:\\T\\b.ipt"}).document(u"C:\\T\\b.ipt", {});
            },
            {u"tree", u"C:\\T\\A.iam"},
            0,
            "0|C:\\T\\A.iam|1|C:\\T\\b.ipt|yes",
            "Summary: 2 documents; 1 reference: 0 missing, 0 unreachable; 0 cycles.\n"},
        OutcomeCase{
            "ASubDocumentThatDoesNotOpen",
            [](FakeVault& v) {
                v.document(u"C:\\T\\A.iam", {u"C:\\T\\S.iam"}).document(u"C:\\T\\S.iam", {});
                // The file exists, so the reference to it is not missing; the failed open alone
                // makes the exit code 1. It still counts among the 2 documents.
                v.unopenable.insert(u"C:\\T\\S.iam");
            },
            {u"tree", u"C:\\T\\A.iam"},
            1,
            "1|C:\\T\\S.iam|||open-failed",
            "Summary: 2 documents (1 open-failed); 1 reference: 0 missing, 0 "
            "unreachable; 0 cycles.\n"},
        OutcomeCase{"ATargetThatCantBeChecked",
                    [](FakeVault& v) {
                        // The target is never added as a document. Being uncheckable is what turns
                        // its answer from "no" into "unknown" and counts it as unreachable, not
                        // missing.
                        v.document(u"C:\\T\\A.iam", {u"\\\\dead\\share\\p.ipt"});
                        v.uncheckable.insert(u"\\\\dead\\share\\p.ipt");
                    },
                    {u"tree", u"C:\\T\\A.iam"},
                    1,
                    "0|C:\\T\\A.iam|1|\\\\dead\\share\\p.ipt|unknown",
                    "1 reference: 0 missing, 1 unreachable; 0 cycles.\n"},
        OutcomeCase{"ADocumentThatReferencesItself",
                    [](FakeVault& v) { v.document(u"C:\\T\\A.iam", {u"C:\\T\\a.IAM"}); },
                    {u"tree", u"C:\\T\\A.iam"},
                    1,
                    "0|C:\\T\\A.iam|1|C:\\T\\a.IAM|yes",
                    "cycle: C:\\T\\A.iam -> C:\\T\\A.iam\nSummary: 1 document; 1 reference: 0 "
                    "missing, 0 unreachable; 1 cycle.\n"},
        OutcomeCase{
            "AnExistingFileThatIsNoDocumentIsNotOpened",
            [](FakeVault& v) {
                // The target counts as a reference that exists but not as a document, hence 1
                // document in the summary.
                v.document(u"C:\\T\\A.iam", {u"C:\\T\\notes.txt"}).file(u"C:\\T\\notes.txt");
            },
            {u"tree", u"C:\\T\\A.iam"},
            0,
            "0|C:\\T\\A.iam|1|C:\\T\\notes.txt|yes",
            "Summary: 1 document; 1 reference: 0 missing, 0 unreachable; 0 cycles.\n"}),
    CaseName());

// --- refused before anything is opened ---

struct RefusalCase {
    std::string name;
    std::vector<std::u16string> args;
    // The start of the message after the program's name; it may stop short of the full sentence.
    std::string reason;
    // False for a refusal that needs the walk first. Such a case skips only the check that no
    // server was created; the exit code, the empty output and the untouched vault are still
    // required.
    bool beforeOpening = true; // refused before any document is opened
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class TreeRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(TreeRefusal, ExitsWith2AndLeavesEveryFileAlone) {
    const auto& c = GetParam();
    BatchSession s;
    project(s.vault);
    // Gives the NotADocument case a file that does exist, so that it isn't refused as missing. It
    // has to be added before the snapshot.
    s.vault.file(u"C:\\P\\notes.txt", "notes");
    const auto before = s.vault.snapshot();
    EXPECT_EQ(s.run(c.args), 2);
    EXPECT_THAT(s.con.stderrText(), ::testing::StartsWith("brindlemark-batch: " + c.reason));
    EXPECT_EQ(s.con.stdoutText(), "");
    EXPECT_EQ(s.vault.snapshot(), before);
    EXPECT_EQ(s.vault.find(u"C:\\P\\notes.txt")->bytes, "notes");
    if (c.beforeOpening) {
        for (const auto& call : s.au.calls())
            EXPECT_THAT(call, ::testing::Not(::testing::StartsWith("create "))) << "a server";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TreeRefusal,
    ::testing::Values(
        RefusalCase{"NoDocument", {u"tree"}, "No DOCUMENT was given."},
        RefusalCase{
            "Missing", {u"tree", u"C:\\P\\Nope.iam"}, "\"C:\\P\\Nope.iam\" does not exist."},
        RefusalCase{"AFolder", {u"tree", u"C:\\P"}, "\"C:\\P\" is a folder"},
        RefusalCase{"NotADocument", {u"tree", u"C:\\P\\notes.txt"}, "\"C:\\P\\notes.txt\" is not"},
        RefusalCase{"Shard", {u"tree", u"--shard", u"0/2", u"C:\\P\\Top.iam"}, "--shard is not"},
        RefusalCase{"ARepointOption",
                    {u"tree", u"--dry-run", u"C:\\P\\Top.iam"},
                    "--dry-run is an option of repoint and move only."},
        RefusalCase{"AReportThatIsADocumentGiven",
                    {u"tree", u"--report", u"c:\\p\\TOP.iam", u"C:\\P\\Top.iam"},
                    "The report \"c:\\p\\TOP.iam\" is a document of the tree"},
        // Found only by the walk, three levels down: still never overwritten.
        RefusalCase{"AReportThatIsADocumentOfTheTree",
                    {u"tree", u"--report", u"C:\\P\\bolt.ipt", u"C:\\P\\Top.iam"},
                    "The report \"C:\\P\\bolt.ipt\" is a document of the tree",
                    false}),
    CaseName());

// --- several processes ---

// A project of a few hundred documents: assemblies of sub-assemblies of parts, with shared
// parts, missing parts, a cycle and a document that does not open.
void bigProject(FakeVault& v) {
    std::vector<std::u16string> tops;
    for (int t = 0; t < 6; ++t) {
        const std::u16string top = u"C:\\B\\T" + u16(std::to_string(t)) + u".iam";
        std::vector<std::u16string> subs;
        for (int s = 0; s < 5; ++s) {
            // T0 uses S0 to S4, T1 S3 to S7, and so on up to T5 with S15 to S19: neighbouring tops
            // share two sub-assemblies, and the index never reaches the modulus.
            const std::u16string sub =
                u"C:\\B\\S" + u16(std::to_string((t * 3 + s) % 20)) + u".iam";
            subs.push_back(sub);
            std::vector<std::u16string> parts;
            for (int p = 0; p < 6; ++p)
                parts.push_back(u"C:\\B\\P" + u16(std::to_string((t * 7 + s * 5 + p) % 60)) +
                                u".ipt");
            // The number follows s alone, so the same five missing parts turn up under every top.
            parts.push_back(u"C:\\B\\Gone" + u16(std::to_string(s)) + u".ipt");
            v.document(sub, parts);
        }
        v.document(top, subs);
        tops.push_back(top);
    }
    // Covers each index that the modulus 60 above can give, so the Gone parts are the only missing
    // targets.
    for (int p = 0; p < 60; ++p)
        v.document(u"C:\\B\\P" + u16(std::to_string(p)) + u".ipt", {});
    // T1 uses S3 because 1 * 3 + 0 = 3, which closes the loop.
    v.document(u"C:\\B\\S3.iam", {u"C:\\B\\T1.iam", u"C:\\B\\P1.ipt"}); // a cycle: T1 -> S3 -> T1
    // S5 belongs to T1 alone (1 * 3 + 2), so the failed open is reached through that top.
    v.unopenable.insert(u"C:\\B\\S5.iam");
}

struct TreeRun {
    std::string out, err;
    int exitCode;
};

// Each call builds a session and a vault of its own, so two runs can differ only by the options in
// `extra`, which go between the command and the documents.
TreeRun treeWith(std::vector<std::u16string> extra) {
    BatchSession s;
    bigProject(s.vault);
    std::vector<std::u16string> args{u"tree"};
    args.insert(args.end(), extra.begin(), extra.end());
    for (int t = 0; t < 6; ++t)
        args.push_back(u"C:\\B\\T" + u16(std::to_string(t)) + u".iam");
    s.run(args);
    return {s.con.stdoutText(), s.con.stderrText(), s.exitCode};
}

class TreeJobs : public ::testing::TestWithParam<int> {};

// The parameter is the number given to --jobs. Comparing whole outputs means that the order in
// which workers finish must not show in rows, cycles or summary.
TEST_P(TreeJobs, GiveTheSameBytesAsOneProcess) {
    const TreeRun one = treeWith({});
    const TreeRun many = treeWith({u"--jobs", u16(std::to_string(GetParam()))});
    EXPECT_EQ(many.out, one.out);
    EXPECT_EQ(many.err, one.err);
    EXPECT_EQ(many.exitCode, one.exitCode);
    // Pins the single-process run itself; otherwise two runs that failed alike would pass as
    // equal.
    EXPECT_EQ(one.exitCode, 1);
    // T0 uses S3 first, and S3 uses T1, which uses S3 again.
    EXPECT_THAT(one.err, HasSubstr("cycle: C:\\B\\S3.iam -> C:\\B\\T1.iam -> C:\\B\\S3.iam\n"));
    // Makes sure that the compared report includes a failed document.
    EXPECT_THAT(one.out, HasSubstr("C:\\B\\S5.iam,,,open-failed\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Counts, TreeJobs, ::testing::Values(2, 3, 8, 64));

TEST(TreeJobs, EachDocumentIsOpenedOnceAcrossTheWorkers) {
    BatchSession s;
    bigProject(s.vault);
    s.run({u"tree", u"--jobs", u"4", u"C:\\B\\T0.iam", u"C:\\B\\T1.iam"});
    auto docs = opened(s);
    // Sorted and compared by folded path, so two spellings of one document stand together and
    // count as the same. Both calls must use the same folding, or equal documents might not be
    // neighbours.
    std::sort(docs.begin(), docs.end(),
              [&](const auto& a, const auto& b) { return s.vault.fold(a) < s.vault.fold(b); });
    const auto twice =
        std::adjacent_find(docs.begin(), docs.end(), [&](const auto& a, const auto& b) {
            return s.vault.fold(a) == s.vault.fold(b);
        });
    // The message is evaluated only when the check fails, so `twice` is not dereferenced when it
    // is the end.
    EXPECT_EQ(twice, docs.end()) << narrow(*twice) << " was opened twice";
    // Without this the test could pass with fewer workers than asked for, and would say little
    // about sharing the work.
    EXPECT_EQ(s.launcher.started, 4);
}

TEST(TreeJobs, AWorkerThatEndsFailsOnlyItsDocumentAndTheWalkGoesOn) {
    BatchSession s;
    project(s.vault);
    s.launcher.crashOn.insert(u"C:\\P\\Inner.iam");
    EXPECT_EQ(s.run({u"tree", u"--jobs", u"2", u"C:\\P\\Top.iam"}), 1);
    const auto rows = s.rows();
    // The project's 10 rows lose Inner.iam's two and gain one for its failure: 9. The check must
    // stop the test, as the lines below index into the rows.
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[2], (std::vector<std::string>{"2", "C:\\P\\Inner.iam", "", "", "open-failed"}));
    EXPECT_EQ(rows[3],
              (std::vector<std::string>{"1", "C:\\P\\Sub.iam", "2", "C:\\P\\Plate.ipt", "yes"}));
    // The last row is still that of the loop, so the walk went on to its end after the worker was
    // lost.
    EXPECT_EQ(rows[8][1], "C:\\P\\Loop\\B.iam");
    EXPECT_THAT(s.con.stderrText(), HasSubstr("worker process ended"));
}

TEST(Tree, ProgressCountsTheDocumentsFoundSoFar) {
    BatchSession s;
    project(s.vault);
    s.con.interactive = true;
    s.con.tick = 1; // every line is drawn
    s.run({u"tree", u"C:\\P\\Top.iam"});
    const std::string err = s.con.stderrText();
    // The total is Top.iam itself with Sub.iam, Plate.ipt and Loop\A.iam; the second spelling of
    // Sub.iam adds nothing.
    EXPECT_THAT(err, HasSubstr("[1/4] C:\\P\\Top.iam")); // Top names three more
    // Sub.iam adds only Inner.iam, as Plate.ipt is already counted.
    EXPECT_THAT(err, HasSubstr("[2/5] C:\\P\\Sub.iam"));
    // Inner.iam brings Bolt.ipt and Loop\A.iam brings Loop\B.iam, which makes 7; Gone.ipt is never
    // counted. Bolt.ipt comes last here though its row is the fourth of the report: documents are
    // not opened in the order of the rows.
    EXPECT_THAT(err, HasSubstr("[7/7] C:\\P\\Bolt.ipt"));
}

TEST(Tree, WithoutADocumentServerTheRunStopsWithExitCode3) {
    // Once with a single job and once with several, since the failure has to end the run in the
    // same way for both.
    for (const char16_t* jobs : {u"1", u"3"}) {
        BatchSession s;
        project(s.vault);
        s.au.serverRegistered = false;
        // Unlike the one failed document above, which costs a row and gives 1, a server that can't
        // be created ends the whole run, with a code of its own.
        EXPECT_EQ(s.run({u"tree", u"--jobs", jobs, u"C:\\P\\Top.iam"}), 3);
        EXPECT_THAT(s.con.stderrText(), HasSubstr("the document server can't be created"));
    }
}

} // namespace
} // namespace bm::fakes
