// where-used: which references point at a file or into a folder, by the path rules (whole
// names, case, either separator, "." and "..", the long form); its report, its exit codes, and
// the same answer from several processes or shards.

#include "doubles/batch_session.hpp"
#include "doubles/session.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace bm::fakes {
namespace {

using ::testing::HasSubstr;
using Records = std::vector<std::vector<std::string>>;

// Runs the `where-used` command in-process against a fake vault and compares its report rows,
// stderr text and exit code with expected values. A test fills the vault first, then calls `run`,
// then reads the results from the same session. Expected rows name references by their one-based
// position in `vault`, so that list, the match table and the summary counts must change together.
// The later tests build a larger set of documents and check that splitting the work over processes
// or shards changes nothing in the rows.
const std::u16string A = u"C:\\V\\a.iam", B = u"C:\\V\\b.iam";

// References written in every way a document may hold them.
void vault(FakeVault& v) {
    // Positions matter: `{0, A, 3}` in the tables below means the third entry here. Append new
    // references at the end, and correct the summary test's total of 9 as well.
    v.document(A, {u"C:\\Work\\Parts\\p.ipt",            // 1
                   u"C:\\Workshop\\p.ipt",               // 2: a look-alike folder
                   u"c:\\work\\PARTS\\Q.IPT",            // 3: another case
                   u"C:/Work/Parts/r.ipt",               // 4: slashes
                   u"C:\\Work\\Other\\..\\Parts\\s.ipt", // 5: ".."
                   u"\\\\?\\C:\\Work\\Parts\\t.ipt",     // 6: the long form
                   u"Sub\\u.ipt",                        // 7: relative to its document
                   u"C:\\Work\\Parts.ipt"});             // 8: a look-alike file
    v.document(B, {u"C:\\Work\\Parts\\p.ipt"});
    // Makes the folder exist, so that `C:\Work\Parts` without a final separator is taken as a
    // folder. `C:\Work\Part` is not registered and is expected to match nothing.
    v.folder(u"C:\\Work\\Parts");
}

struct MatchCase {
    std::string name;
    std::vector<std::u16string> targets;
    // The rows: the TARGET's position in targets, the document, the reference's index.
    std::vector<std::tuple<int, std::u16string, int>> rows;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `MatchCase`; a failure then prints the case's name.
void PrintTo(const MatchCase& c, std::ostream* os) {
    *os << c.name;
}

class Matching : public ::testing::TestWithParam<MatchCase> {};

TEST_P(Matching, ListsTheReferencesToTheTargets) {
    const auto& c = GetParam();
    BatchSession s;
    vault(s.vault);
    std::vector<std::u16string> args{u"where-used", u"--in", u"C:\\V"};
    args.insert(args.end(), c.targets.begin(), c.targets.end());
    EXPECT_EQ(s.run(args), 0) << s.con.stderrText();
    Records want{{"target", "document", "index", "reference"}};
    // The target is expected as it was typed and the reference as the document stores it, neither
    // one normalized. For example, `{0, A, 3}` under the target `C:/Work/Parts/` expects that text
    // beside `c:\work\PARTS\Q.IPT`. The index is one-based, hence the `- 1` into `refsOf`.
    for (const auto& [t, doc, index] : c.rows)
        want.push_back({narrow(c.targets[static_cast<std::size_t>(t)]), narrow(doc),
                        std::to_string(index),
                        narrow(s.vault.refsOf(doc)[static_cast<std::size_t>(index - 1)])});
    // Compares whole reports, so row order counts: by document, then by reference index, then by
    // the target's position on the command line.
    EXPECT_EQ(s.report(), want);
    // A search only reads; a saved document would fail here.
    EXPECT_TRUE(s.vault.saves.empty());
}

const std::vector<std::tuple<int, std::u16string, int>> InParts = {{0, A, 1}, {0, A, 3}, {0, A, 4},
                                                                   {0, A, 5}, {0, A, 6}, {0, B, 1}};

// The wider target `C:\Work\` also takes in reference 8, `C:\Work\Parts.ipt`, but still not 2
// under `C:\Workshop`. In the last case a reference matched by two targets yields two rows, and
// `D:\Unused` yields none.
INSTANTIATE_TEST_SUITE_P(
    Targets, Matching,
    ::testing::Values(
        MatchCase{"AFile", {u"C:\\Work\\Parts\\p.ipt"}, {{0, A, 1}, {0, B, 1}}},
        MatchCase{"AFileWithoutRegardToCase", {u"c:\\WORK\\parts\\P.IPT"}, {{0, A, 1}, {0, B, 1}}},
        MatchCase{"AFolderEndingInASeparator", {u"C:\\Work\\Parts\\"}, InParts},
        MatchCase{"AnExistingFolder", {u"C:\\Work\\Parts"}, InParts},
        MatchCase{"AFolderWithSlashes", {u"C:/Work/Parts/"}, InParts},
        MatchCase{"AFolderNeverMatchesALookAlike",
                  {u"C:\\Work\\"},
                  {{0, A, 1}, {0, A, 3}, {0, A, 4}, {0, A, 5}, {0, A, 6}, {0, A, 8}, {0, B, 1}}},
        MatchCase{"AMissingPathIsAFileAndNoPrefix", {u"C:\\Work\\Part"}, {}},
        MatchCase{"AFileIsNotAFolder", {u"C:\\Work\\Parts.ipt"}, {{0, A, 8}}},
        MatchCase{
            "DotDotInTheTarget", {u"C:\\Work\\X\\..\\Parts\\.\\p.ipt"}, {{0, A, 1}, {0, B, 1}}},
        MatchCase{"ARelativeTargetIsTakenFromTheCurrentFolder",
                  {u"Parts\\p.ipt"},
                  {{0, A, 1}, {0, B, 1}}},
        MatchCase{"ATargetInTheLongForm", {u"\\\\?\\C:\\Work\\Parts\\t.ipt"}, {{0, A, 6}}},
        MatchCase{"AReferenceInTheLongForm", {u"C:\\Work\\Parts\\T.ipt"}, {{0, A, 6}}},
        MatchCase{"ARelativeReferenceIsTakenFromItsDocument", {u"C:\\V\\Sub\\"}, {{0, A, 7}}},
        MatchCase{"EachTargetThatMatchesARowInTheirOrder",
                  {u"C:\\Work\\Parts\\p.ipt", u"C:\\Work\\Parts\\", u"D:\\Unused"},
                  {{0, A, 1},
                   {1, A, 1},
                   {1, A, 3},
                   {1, A, 4},
                   {1, A, 5},
                   {1, A, 6},
                   {0, B, 1},
                   {1, B, 1}}}),
    [](const auto& p) { return p.param.name; });

TEST(WhereUsed, SaysOnStandardErrorWhatItFound) {
    BatchSession s;
    vault(s.vault);
    EXPECT_EQ(s.run({u"where-used", u"--in", u"C:\\V", u"C:\\Work\\Parts\\p.ipt"}), 0);
    // 8 references in `A` plus 1 in `B` make 9. The comparison is exact, so other output on stderr
    // fails the test.
    EXPECT_EQ(s.con.stderrText(), "Summary: 2 documents; 9 references, 2 of them to the target.\n");
}

TEST(WhereUsed, ADocumentThatDidNotOpenLeavesTheAnswerIncomplete) {
    for (const char16_t* jobs : {u"1", u"2"}) {
        BatchSession s;
        vault(s.vault);
        s.vault.unopenable.insert(A);
        EXPECT_EQ(
            s.run({u"where-used", u"--jobs", jobs, u"--in", u"C:\\V", u"C:\\Work\\Parts\\p.ipt"}),
            1);
        EXPECT_THAT(s.con.stderrText(), HasSubstr("Error: \"C:\\V\\a.iam\" did not open: "));
        // The rows of the document that did open are still reported, although the exit code is 1.
        EXPECT_EQ(s.rows(), (Records{{"C:\\Work\\Parts\\p.ipt", "C:\\V\\b.iam", "1",
                                      "C:\\Work\\Parts\\p.ipt"}}));
    }
}

TEST(WhereUsed, WithoutADocumentServerTheRunStopsWithExitCode3) {
    BatchSession s;
    vault(s.vault);
    s.au.serverRegistered = false;
    for (const char16_t* jobs : {u"1", u"3"})
        EXPECT_EQ(s.run({u"where-used", u"--jobs", jobs, u"--in", u"C:\\V", u"C:\\Work\\"}), 3);
}

TEST(WhereUsed, NeverWritesItsReportOverADocument) {
    BatchSession s;
    vault(s.vault);
    // The report path is `A` in another case and with slashes, so a plain string comparison would
    // not notice the clash.
    EXPECT_EQ(s.run({u"where-used", u"--report", u"c:/v/A.IAM", u"--in", u"C:\\V", u"C:\\Work\\"}),
              2);
    EXPECT_THAT(s.con.stderrText(), HasSubstr("writing the report would destroy it."));
    EXPECT_EQ(s.vault.refsOf(A).size(), 8u);
}

// Many documents, each with references inside and outside the target folder.
std::vector<std::vector<std::string>> manyDocumentRun(std::vector<std::u16string> extra) {
    BatchSession s;
    // Numbers divisible by 3 go into `Sub`, so the search must descend. `d4` lies directly in
    // `C:\V`, where it is marked unopenable below.
    for (int i = 0; i < 13; ++i) {
        const std::u16string n = u16(std::to_string(i));
        s.vault.document(
            u"C:\\V\\" + std::u16string(i % 3 ? u"" : u"Sub\\") + u"d" + n + u".iam",
            {u"C:\\Lib\\p" + n + u".ipt", u"C:\\Other\\q.ipt", u"C:\\Lib\\Std\\s.ipt"});
    }
    s.vault.unopenable.insert(u"C:\\V\\d4.iam");
    std::vector<std::u16string> args{u"where-used"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {u"--in", u"C:\\V", u"C:\\Lib\\"});
    s.run(args);
    auto report = s.report();
    // The exit code travels as an extra last row, so comparing two results compares it too;
    // callers that want only the report must pop it.
    report.push_back({std::to_string(s.exitCode)});
    return report;
}

TEST(WhereUsed, SeveralProcessesGiveTheSameReportAsOne) {
    const auto one = manyDocumentRun({});
    // Fixes the size first, so that equally empty reports cannot pass: 1 + 24 + 1 = 26 rows.
    ASSERT_EQ(one.size(), 1u + 12u * 2u + 1u); // the header, two rows of each opened document
    for (const char16_t* jobs : {u"2", u"4", u"8"})
        EXPECT_EQ(manyDocumentRun({u"--jobs", jobs}), one) << narrow(jobs);
}

TEST(WhereUsed, ShardsTogetherGiveTheWholeRunsRows) {
    auto whole = manyDocumentRun({});
    // Drops the exit code, which may differ between shards because `d4` fails only where it is
    // tried.
    whole.pop_back();
    // A multiset ignores the order of rows but counts repeats, so a document handled by two shards
    // fails as surely as one handled by none.
    std::multiset<std::vector<std::string>> joined;
    for (const char16_t* shard : {u"0/3", u"1/3", u"2/3"}) {
        auto part = manyDocumentRun({u"--shard", shard});
        part.pop_back();
        // Every shard writes the header, which is checked here and then skipped when the rows are
        // joined.
        EXPECT_EQ(part.front(), whole.front());
        joined.insert(part.begin() + 1, part.end());
    }
    EXPECT_EQ(joined, std::multiset<std::vector<std::string>>(whole.begin() + 1, whole.end()));
}

struct UsageCase {
    std::string name;
    std::vector<std::u16string> args;
    // The start of the message after the program's name; the rest of the text is left open.
    std::string reason;
};

class WhereUsedUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(WhereUsedUsage, IsRefusedBeforeAnyDocumentIsOpened) {
    const auto& c = GetParam();
    BatchSession s;
    vault(s.vault);
    EXPECT_EQ(s.run(c.args), 2);
    EXPECT_THAT(s.con.stderrText(), ::testing::StartsWith("brindlemark-batch: " + c.reason));
    EXPECT_EQ(s.con.stdoutText(), "");
    // No document server may have been started by the time the command line is refused, even when
    // the fault is a folder that does not exist.
    EXPECT_EQ(s.vault.servers, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, WhereUsedUsage,
    ::testing::Values(
        UsageCase{"NoIn", {u"where-used", u"C:\\Work\\"}, "where-used needs at least one --in"},
        UsageCase{"NoTarget", {u"where-used", u"--in", u"C:\\V"}, "No TARGET was given."},
        UsageCase{"AnEmptyTarget", {u"where-used", u"--in", u"C:\\V", u""}, "A TARGET is empty."},
        UsageCase{
            "InWithoutAValue", {u"where-used", u"C:\\Work\\", u"--in"}, "--in needs a value."},
        UsageCase{"InOnList", {u"list", u"--in", u"C:\\V", u"C:\\V"}, "--in is an option of"},
        UsageCase{"ARepointOption",
                  {u"where-used", u"--dry-run", u"--in", u"C:\\V", u"C:\\Work\\"},
                  "--dry-run is an option of repoint and move only."},
        UsageCase{"InMissing",
                  {u"where-used", u"--in", u"C:\\Nowhere", u"C:\\Work\\"},
                  "\"C:\\Nowhere\" does not exist."}),
    [](const auto& p) { return p.param.name; });

} // namespace
} // namespace bm::fakes
