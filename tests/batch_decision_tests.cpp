// How repoint decides a reference's new target: a map row, else the longest --replace prefix,
// else a search by file name for a target that is missing; without regard to case, and never on
// part of a folder name.

#include "doubles/batch_session.hpp"
#include "doubles/session.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace bm::fakes {
namespace {

using ::testing::HasSubstr;

const std::u16string Doc = u"C:\\Vault\\Top.iam";

struct DecisionCase {
    std::string name;
    std::vector<std::u16string> rules; // the rule options, e.g. {u"--replace", u"C:\\A=D:\\B"}
    std::string map;                   // a map file's text, given as --map when not empty
    std::u16string target;             // the reference's target
    std::vector<std::u16string> files; // files that exist besides the document
    std::string action;
    std::u16string neu;
    std::string detail; // a part of the row's detail
};

// Files that the cases' rules point at, so that the fake server accepts them.
const std::vector<std::u16string> Targets = {
    u"D:\\Map\\a.ipt",    u"D:\\MapDir\\a.ipt",   u"D:\\MapDir\\Sub\\a.ipt", u"D:\\Deep\\a.ipt",
    u"D:\\Rep\\a.ipt",    u"D:\\Rep\\Sub\\a.ipt", u"D:\\Rep2\\a.ipt",        u"D:\\Rep\\OLD\\a.ipt",
    u"D:\\New\\x\\a.ipt", u"D:\\Rep\\Sub\\A.IPT", u"E:\\W\\a.ipt",           u"D:\\Rep\\b\\a.ipt"};

void PrintTo(const DecisionCase& c, std::ostream* os) {
    *os << c.name;
}

class Decisions : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(Decisions, GiveTheExpectedActionAndTarget) {
    const auto& c = GetParam();
    BatchSession s;
    s.vault.document(Doc, {c.target});
    for (const auto& t : Targets)
        s.vault.document(t, {});
    for (const auto& f : c.files)
        s.vault.file(f);
    std::vector<std::u16string> args{u"repoint"};
    args.insert(args.end(), c.rules.begin(), c.rules.end());
    if (!c.map.empty()) {
        s.vault.file(u"C:\\Work\\map.csv", c.map);
        args.insert(args.end(), {u"--map", u"map.csv"});
    }
    args.push_back(Doc);
    s.run(args);

    const auto rows = s.rows();
    ASSERT_EQ(rows.size(), 1u) << s.con.stderrText();
    const auto& row = rows[0];
    EXPECT_EQ(row[4], c.action);
    EXPECT_EQ(row[3], narrow(c.neu));
    EXPECT_THAT(row[5], HasSubstr(c.detail));
    const bool changes = c.action == "changed";
    EXPECT_EQ(s.vault.refsOf(Doc), std::vector<std::u16string>{changes ? c.neu : c.target});
    EXPECT_EQ(s.vault.saves.count(Doc), changes ? 1u : 0u);
    const bool fine =
        c.action == "changed" || c.action == "unchanged" || c.action == "would-change";
    EXPECT_EQ(s.exitCode, fine ? 0 : 1);
}

const std::string MapHeader = "old,new\r\n";

INSTANTIATE_TEST_SUITE_P(
    Rules, Decisions,
    ::testing::Values(
        DecisionCase{"MapExactRowBeatsReplace",
                     {u"--replace", u"C:\\Old=D:\\Rep"},
                     MapHeader + "C:\\Old\\a.ipt,D:\\Map\\a.ipt\r\n",
                     u"C:\\Old\\a.ipt",
                     {},
                     "changed",
                     u"D:\\Map\\a.ipt",
                     ""},
        DecisionCase{"MapFolderRowBeatsALongerReplace",
                     {u"--replace", u"C:\\Old\\Sub=D:\\Rep"},
                     MapHeader + "C:\\Old\\,D:\\MapDir\\\n",
                     u"C:\\Old\\Sub\\a.ipt",
                     {},
                     "changed",
                     u"D:\\MapDir\\Sub\\a.ipt",
                     ""},
        DecisionCase{"LongestMapFolderWins",
                     {},
                     MapHeader + "C:\\Old\\,D:\\MapDir\\\nC:\\Old\\Sub\\Deeper\\,D:\\Deep\\\n",
                     u"C:\\Old\\Sub\\Deeper\\a.ipt",
                     {},
                     "changed",
                     u"D:\\Deep\\a.ipt",
                     ""},
        DecisionCase{"LongestReplaceWins",
                     {u"--replace", u"C:\\Old=D:\\Rep2", u"--replace", u"C:\\Old\\Sub=D:\\Rep"},
                     "",
                     u"C:\\Old\\Sub\\a.ipt",
                     {},
                     "changed",
                     u"D:\\Rep\\a.ipt",
                     ""},
        DecisionCase{"ReplaceIgnoresCaseAndKeepsTheRest",
                     {u"--replace", u"c:\\old=D:\\Rep"},
                     "",
                     u"C:\\OLD\\Sub\\A.IPT",
                     {},
                     "changed",
                     u"D:\\Rep\\Sub\\A.IPT",
                     ""},
        DecisionCase{"MapIgnoresCase",
                     {},
                     MapHeader + "c:\\OLD\\A.ipt,D:\\Map\\a.ipt\n",
                     u"C:\\old\\a.IPT",
                     {},
                     "changed",
                     u"D:\\Map\\a.ipt",
                     ""},
        DecisionCase{"ReplaceTakesEitherSeparatorAndATrailingOne",
                     {u"--replace", u"C:/Old/=D:\\Rep\\"},
                     "",
                     u"C:\\Old\\b\\a.ipt",
                     {},
                     "changed",
                     u"D:\\Rep\\b\\a.ipt",
                     ""},
        DecisionCase{"ReplaceNeverMatchesPartOfAFolderName",
                     {u"--replace", u"C:\\Work=E:\\W"},
                     "",
                     u"C:\\Workshop\\a.ipt",
                     {u"C:\\Workshop\\a.ipt"},
                     "unchanged",
                     u"",
                     ""},
        DecisionCase{"MapFolderNeverMatchesPartOfAFolderName",
                     {},
                     MapHeader + "C:\\Work\\,E:\\W\\\n",
                     u"C:\\Workshop\\a.ipt",
                     {},
                     "missing",
                     u"",
                     ""},
        DecisionCase{"MapExactRowIsNoPrefix",
                     {},
                     MapHeader + "C:\\Old,D:\\Map\n",
                     u"C:\\Old\\a.ipt",
                     {},
                     "missing",
                     u"",
                     ""},
        DecisionCase{"ReplaceMatchesAWholeUncShare",
                     {u"--replace", u"\\\\old-srv\\cad=D:\\New"},
                     "",
                     u"\\\\OLD-SRV\\cad\\x\\a.ipt",
                     {},
                     "changed",
                     u"D:\\New\\x\\a.ipt",
                     ""},
        DecisionCase{"SearchFindsAMissingFileByItsName",
                     {u"--search", u"D:\\New"},
                     "",
                     u"C:\\Gone\\A.ipt",
                     {},
                     "changed",
                     u"D:\\New\\x\\a.ipt",
                     ""},
        DecisionCase{"SearchLeavesAFileThatExists",
                     {u"--search", u"D:\\New"},
                     "",
                     u"C:\\Here\\a.ipt",
                     {u"C:\\Here\\a.ipt"},
                     "unchanged",
                     u"",
                     ""},
        DecisionCase{"SearchFindingTheNameTwiceIsAmbiguous",
                     {u"--search", u"D:\\Rep"},
                     "",
                     u"C:\\Gone\\a.ipt",
                     {},
                     "ambiguous",
                     u"",
                     "files have that name: "},
        DecisionCase{"SearchFindingNothingIsMissing",
                     {u"--search", u"D:\\New"},
                     "",
                     u"C:\\Gone\\other.ipt",
                     {},
                     "missing",
                     u"",
                     ""},
        DecisionCase{"ReplaceComesBeforeSearch",
                     {u"--search", u"D:\\New", u"--replace", u"C:\\Gone=D:\\Rep"},
                     "",
                     u"C:\\Gone\\a.ipt",
                     {},
                     "changed",
                     u"D:\\Rep\\a.ipt",
                     ""},
        DecisionCase{"UnmatchedExistingIsUnchanged",
                     {u"--replace", u"C:\\Elsewhere=D:\\Rep"},
                     "",
                     u"C:\\Here\\a.ipt",
                     {u"C:\\Here\\a.ipt"},
                     "unchanged",
                     u"",
                     ""},
        DecisionCase{"UnmatchedMissingIsMissing",
                     {u"--replace", u"C:\\Elsewhere=D:\\Rep"},
                     "",
                     u"C:\\Gone\\a.ipt",
                     {},
                     "missing",
                     u"",
                     ""},
        DecisionCase{"ARuleGivingTheSameTargetChangesNothing",
                     {u"--replace", u"C:\\Here=C:\\Here"},
                     "",
                     u"C:\\Here\\a.ipt",
                     {u"C:\\Here\\a.ipt"},
                     "unchanged",
                     u"",
                     ""},
        DecisionCase{"DryRunWouldChange",
                     {u"--replace", u"C:\\Old=D:\\Rep", u"--dry-run"},
                     "",
                     u"C:\\Old\\a.ipt",
                     {},
                     "would-change",
                     u"D:\\Rep\\a.ipt",
                     ""},
        DecisionCase{"TheServerRefusingTheTargetFails",
                     {u"--replace", u"C:\\Old=D:\\Nowhere"},
                     "",
                     u"C:\\Old\\a.ipt",
                     {},
                     "failed",
                     u"D:\\Nowhere\\a.ipt",
                     "does not exist"}),
    CaseName());

TEST(Decisions, AFileWhoseExistenceCantBeToldIsLeftAloneAsUnknownAndFailsTheRun) {
    BatchSession s;
    s.vault.document(Doc, {u"C:\\Locked\\a.ipt"});
    s.vault.document(u"D:\\New\\a.ipt", {});
    s.vault.uncheckable.insert(u"C:\\Locked\\a.ipt");
    EXPECT_EQ(s.run({u"repoint", u"--search", u"D:\\New", Doc}), 1);
    const auto rows = s.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][3], "");
    EXPECT_EQ(rows[0][4], "unknown");
    EXPECT_THAT(rows[0][5], HasSubstr("denied"));
}

} // namespace
} // namespace bm::fakes
