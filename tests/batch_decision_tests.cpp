// How repoint decides a reference's new target: a map row, else the longest --replace prefix,
// else a search by file name for a target that is missing; without regard to case, and never on
// part of a folder name.

#include "batch/rules.hpp"
#include "batch/usage_error.hpp"
#include "doubles/batch_session.hpp"
#include "doubles/session.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace bm::fakes {
namespace {

using ::testing::HasSubstr;

// Runs the repoint command, or its rule parser alone, against an in-memory vault and compares the
// reported rows, the references left in the documents, the saves, the exit code and the warnings
// with what each case expects. The tables of cases feed parameterised tests, and a new session is
// built for each case, so that no case sees another's files. Most runs work on this one document,
// which lies outside the folders that the cases search or replace.
const std::u16string Doc = u"C:\\Vault\\Top.iam";

// One reference, the rules applied to it and the row expected for it. The cases below fill the
// members by position, so a member added or moved here shifts their values; two neighbouring
// strings swapped would still compile.
struct DecisionCase {
    std::string name;
    std::vector<std::u16string> rules; // the rule options, e.g. {u"--replace", u"C:\\A=D:\\B"}
    std::string map;                   // a map file's text, given as --map when not empty
    std::u16string target;             // the reference's target
    std::vector<std::u16string> files; // files that exist besides the document
    // Besides being compared with the row, this word settles what the test expects of the
    // document, of its saves and of the exit code, so a new kind of action has to be sorted there
    // too.
    std::string action;
    // The target shown in the row, which need not be the one the document ends with: a
    // would-change or failed case names a new target here while the document keeps its old one.
    std::u16string newTarget;
    // Only a part is compared, so that a case pins the reason without the names or counts around
    // it.
    std::string detail; // a part of the row's detail
};

// Files that the cases' rules point at, so that the fake server accepts them.
const std::vector<std::u16string> Targets = {
    u"D:\\Map\\a.ipt",      u"D:\\MapDir\\a.ipt",   u"D:\\MapDir\\Sub\\a.ipt",
    u"D:\\Deep\\a.ipt",     u"D:\\Rep\\a.ipt",      u"D:\\Rep\\Sub\\a.ipt",
    u"D:\\Rep2\\a.ipt",     u"D:\\Rep\\OLD\\a.ipt", u"D:\\New\\x\\a.ipt",
    u"D:\\Rep\\Sub\\A.IPT", u"E:\\W\\a.ipt",        u"D:\\Rep\\b\\a.ipt",
    u"C:\\Work\\Rep\\a.ipt"};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DecisionCase. Without it a failing case would be printed as raw bytes instead of by its name.
void PrintTo(const DecisionCase& c, std::ostream* os) {
    *os << c.name;
}

class Decisions : public ::testing::TestWithParam<DecisionCase> {};

// Builds the vault, puts the command line together, runs it once and then checks the outcome from
// two sides: what the row says and what was really done to the document. Either alone could be
// right while the other is wrong, as when a dry run reports correctly but saves.
TEST_P(Decisions, GiveTheExpectedActionAndTarget) {
    const auto& c = GetParam();
    BatchSession s;
    s.vault.document(Doc, {c.target});
    // These exist in each case, so they are also what a search finds. D:\New holds a single a.ipt,
    // which gives the search its one answer, while D:\Rep holds several, which makes it ambiguous.
    // Another a.ipt added under D:\New would turn SearchFindsAMissingFileByItsName ambiguous.
    for (const auto& t : Targets)
        s.vault.document(t, {});
    // The old targets that are still there. They separate unchanged from missing: with no rule
    // matching, C:\Here\a.ipt is listed here and stays unchanged, while C:\Gone\a.ipt isn't and is
    // reported missing.
    for (const auto& f : c.files)
        s.vault.file(f);
    std::vector<std::u16string> args{u"repoint"};
    args.insert(args.end(), c.rules.begin(), c.rules.end());
    // The map is stored under its full path but named on the command line by its file name alone,
    // which works because the session's current folder is C:\Work.
    if (!c.map.empty()) {
        s.vault.file(u"C:\\Work\\map.csv", c.map);
        args.insert(args.end(), {u"--map", u"map.csv"});
    }
    args.push_back(Doc);
    s.run(args);

    const auto rows = s.rows();
    // One reference gives one row. The test stops here otherwise, since the next line would read a
    // row that isn't there, and the error output tells why the run gave none.
    ASSERT_EQ(rows.size(), 1u) << s.con.stderrText();
    const auto& row = rows[0];
    // The columns are read by position: 3 is the new target, 4 the action and 5 the detail. A
    // change to the report's columns has to be followed here and in the last test.
    EXPECT_EQ(row[4], c.action);
    EXPECT_EQ(row[3], narrow(c.newTarget));
    EXPECT_THAT(row[5], HasSubstr(c.detail));
    // Only a changed row may touch the document. A dry run's would-change and a failed row both
    // name a new target, yet must leave the old reference in place and the document unsaved.
    const bool changes = c.action == "changed";
    EXPECT_EQ(s.vault.refsOf(Doc), std::vector<std::u16string>{changes ? c.newTarget : c.target});
    EXPECT_EQ(s.vault.saves.count(Doc), changes ? 1u : 0u);
    // A dry run that would change something counts as success. Missing, ambiguous and failed
    // references give exit code 1, though the run itself went through to its report.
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
        // The rules' paths and the references are compared in normal form.
        DecisionCase{"ReplaceOldInTheLongForm",
                     {u"--replace", u"\\\\?\\C:\\Old=D:\\Rep"},
                     "",
                     u"C:\\Old\\a.ipt",
                     {},
                     "changed",
                     u"D:\\Rep\\a.ipt",
                     ""},
        DecisionCase{"ReplaceOldWithDotsAndDoubledSeparators",
                     {u"--replace", u"C:\\X\\..\\\\Old\\.=D:\\Rep"},
                     "",
                     u"C:\\Old\\a.ipt",
                     {},
                     "changed",
                     u"D:\\Rep\\a.ipt",
                     ""},
        DecisionCase{"ReplaceOldWithATrailingSpace",
                     {u"--replace", u"C:\\Old =D:\\Rep"},
                     "",
                     u"C:\\Old\\a.ipt",
                     {},
                     "changed",
                     u"D:\\Rep\\a.ipt",
                     ""},
        DecisionCase{"ASpaceBeforeTheSeparatorNamesAnotherFolder",
                     {u"--replace", u"C:\\Old \\=D:\\Rep"},
                     "",
                     u"C:\\Old\\a.ipt",
                     {},
                     "missing",
                     u"",
                     ""},
        DecisionCase{"AReferenceWithSlashesAndDotsIsMadeNormal",
                     {u"--replace", u"C:\\Old=D:\\Rep"},
                     "",
                     u"C:/Old/x/../Sub/a.ipt",
                     {},
                     "changed",
                     u"D:\\Rep\\Sub\\a.ipt",
                     ""},
        DecisionCase{"ARelativeNewIsTakenFromTheCurrentFolder",
                     {u"--replace", u"C:\\Old=Rep"},
                     "",
                     u"C:\\Old\\a.ipt",
                     {},
                     "changed",
                     u"C:\\Work\\Rep\\a.ipt",
                     ""},
        DecisionCase{"AMapFolderRowInAnotherSpelling",
                     {},
                     MapHeader + "C:/Old/./,D:\\MapDir\n",
                     u"C:\\Old\\a.ipt",
                     {},
                     "changed",
                     u"D:\\MapDir\\a.ipt",
                     ""},
        DecisionCase{"AMapFileRowWithATrailingSpace",
                     {},
                     MapHeader + "C:\\Old\\a.ipt ,D:\\Map\\a.ipt\n",
                     u"C:\\Old\\a.ipt",
                     {},
                     "changed",
                     u"D:\\Map\\a.ipt",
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

// --- the rules' paths, made full and normal ---

struct RuleFormCase {
    // Becomes a part of the test's name, so it has to be unique in the table and made of letters,
    // digits or underscores.
    std::string name;
    // When this is filled, mapRow is not read; a case sets one of the two.
    std::u16string replace; // --replace OLD=NEW, or
    std::string mapRow;     // a map file's row
    // Replace comes from the option, Prefix from a map row for a folder and Exact from a map row
    // for a file.
    batch::RuleRow::Kind kind;
    std::u16string old, newPath; // the rule as it is applied and shown
};

void PrintTo(const RuleFormCase& c, std::ostream* os) {
    *os << c.name;
}

class RuleForms : public ::testing::TestWithParam<RuleFormCase> {};

TEST_P(RuleForms, AreFullAndNormal) {
    const auto& c = GetParam();
    BatchSession s; // its current folder is C:\Work
    batch::Rules rules(s.vault);
    // The map's text is handed over directly, so no file has to exist in the vault; the second
    // argument is only the name the map goes by.
    if (!c.replace.empty())
        rules.addReplace(c.replace);
    else
        rules.addMap(MapHeader + c.mapRow, u"map.csv");
    // Stops the test before the first row is read if the input gave no rule, or more than one.
    ASSERT_EQ(rules.rows().size(), 1u);
    const auto& row = rules.rows()[0];
    EXPECT_EQ(row.kind, c.kind);
    // Both sides are narrowed so that a failure prints readable paths.
    EXPECT_EQ(narrow(row.old), narrow(c.old));
    EXPECT_EQ(narrow(row.newPath), narrow(c.newPath));
}

using Kind = batch::RuleRow::Kind;

// A trailing space or dot goes from the last name, as Win32 takes it away when it opens the
// path; before a separator it stays, since only there can it be part of a folder's name.
INSTANTIATE_TEST_SUITE_P(
    Paths, RuleForms,
    ::testing::Values(RuleFormCase{"Slashes", u"C:/Old/=D:/New", "", Kind::Replace, u"C:\\Old\\",
                                   u"D:\\New\\"},
                      RuleFormCase{"DoubledSeparators", u"C:\\\\Old\\\\Sub=D:\\New", "",
                                   Kind::Replace, u"C:\\Old\\Sub\\", u"D:\\New\\"},
                      RuleFormCase{"Dot", u"C:\\Old\\.\\Sub=D:\\New\\.", "", Kind::Replace,
                                   u"C:\\Old\\Sub\\", u"D:\\New\\"},
                      RuleFormCase{"DotDot", u"C:\\Old\\X\\..\\Sub=D:\\New\\..\\Other", "",
                                   Kind::Replace, u"C:\\Old\\Sub\\", u"D:\\Other\\"},
                      RuleFormCase{"LongForms", u"\\\\?\\C:\\Old=\\\\?\\UNC\\srv\\share\\New", "",
                                   Kind::Replace, u"C:\\Old\\", u"\\\\srv\\share\\New\\"},
                      RuleFormCase{"TrailingSpaces", u"C:\\Old =D:\\New. ", "", Kind::Replace,
                                   u"C:\\Old\\", u"D:\\New\\"},
                      RuleFormCase{"ASpaceBeforeASeparatorStays", u"C:\\Old \\=D:\\New", "",
                                   Kind::Replace, u"C:\\Old \\", u"D:\\New\\"},
                      RuleFormCase{"RelativeFromTheCurrentFolder", u"Old=..\\New", "",
                                   Kind::Replace, u"C:\\Work\\Old\\", u"C:\\New\\"},
                      RuleFormCase{"FromTheCurrentDrivesRoot", u"\\Old=D:New", "", Kind::Replace,
                                   u"C:\\Old\\", u"D:\\New\\"},
                      RuleFormCase{"AMapFolderRow", u"", "C:/Old/./,D:/New\n", Kind::Prefix,
                                   u"C:\\Old\\", u"D:\\New\\"},
                      RuleFormCase{"AMapFileRow", u"", "C:\\Old\\..\\a.ipt ,New\\a.ipt\n",
                                   Kind::Exact, u"C:\\a.ipt", u"C:\\Work\\New\\a.ipt"},
                      RuleFormCase{"AMapRowEndingInADotIsAFile", u"", "C:\\Old\\.,D:\\New\\a.ipt\n",
                                   Kind::Exact, u"C:\\Old", u"D:\\New\\a.ipt"}),
    [](const auto& p) { return p.param.name; });

// Rules are told apart by their old path in normal form and without regard to case, not by the
// text that was typed.
TEST(RuleForms, TwoSpellingsOfOneFolderAreOneRule) {
    BatchSession s;
    batch::Rules rules(s.vault);
    rules.addReplace(u"C:\\Old=D:\\New");
    rules.addReplace(u"c:/old/./=D:\\New\\");
    EXPECT_EQ(rules.rows().size(), 1u);
    // The same old folder once more, in the long form, but with another new one. Two answers for
    // one reference can't both hold, so this is an error in the command line rather than a rule
    // that replaces the first.
    EXPECT_THROW(rules.addReplace(u"\\\\?\\C:\\OLD=D:\\Other"), batch::UsageError);
}

// --- rules that matched no reference ---

struct UnusedRuleRun {
    // Public, since the tests read the vault, the error output and the exit code from it after the
    // constructor has done the whole run.
    BatchSession s;
    explicit UnusedRuleRun(int jobs) {
        // Documents d0 to d5 each refer to one part under C:\Old, and each part has its
        // counterpart under C:\New for the server to accept. Part p1 is taken by the map's exact
        // row and the other five by the replace rule for C:\Old.
        for (int i = 0; i < 6; ++i) {
            const std::u16string n = u16(std::to_string(i));
            s.vault.document(u"C:\\V\\d" + n + u".iam", {u"C:\\Old\\p" + n + u".ipt"});
            s.vault.document(u"C:\\New\\p" + n + u".ipt", {});
        }
        // Only the last document, which a later worker gets, uses these: a deeper folder, which
        // wins over C:\Old, and a rule of its own.
        s.vault.document(u"C:\\V\\d6.iam", {u"C:\\Old\\Deep\\q.ipt", u"C:\\Late\\r.ipt"});
        // Both rules that match q.ipt lead to this same path: C:\Old gives C:\New plus Deep\q.ipt,
        // and C:\Old\Deep gives C:\New\Deep plus q.ipt. The target therefore can't show which rule
        // won; the count of warnings does, since the deeper rule would be reported as unused if
        // the shorter one were taken.
        s.vault.document(u"C:\\New\\Deep\\q.ipt", {}).document(u"C:\\New\\r.ipt", {});
        s.vault.file(u"C:\\Work\\map.csv", "old,new\nC:\\Old\\p1.ipt,C:\\New\\p1.ipt\n"
                                           "C:\\Nowhere\\z.ipt,C:\\New\\z.ipt\n");
        // Six rules in all, of which C:/Typo/ and C:\Nowhere\z.ipt match nothing. Only the folder
        // C:\V is given, so the parts under C:\New are targets and not documents to repoint.
        s.run({u"repoint", u"--replace", u"C:\\Old=C:\\New", u"--replace", u"C:/Typo/=C:\\New",
               u"--replace", u"C:\\Old\\Deep=C:\\New\\Deep", u"--map", u"map.csv", u"--replace",
               u"C:\\Late=C:\\New", u"--jobs", u16(std::to_string(jobs)), u"C:\\V"});
    }
};

// The parameter is the number of jobs passed to the run.
class UnusedRules : public ::testing::TestWithParam<int> {};

// What the workers used has to be brought together before anything is reported: a rule used by one
// worker only is a used rule, and a rule that none used is named once, not once for each worker.
TEST_P(UnusedRules, AreNamedOnceEachAndCountedInTheSummary) {
    UnusedRuleRun r(GetParam());
    const std::string err = r.s.con.stderrText();
    // An unused rule is a warning and doesn't fail the run.
    EXPECT_EQ(r.s.exitCode, 0) << err;
    std::size_t warnings = 0;
    // The search goes on one character past the last hit, so that the same warning isn't found
    // again and the loop ends.
    for (std::size_t at = err.find("Warning: rule"); at != std::string::npos;
         at = err.find("Warning: rule", at + 1))
        ++warnings;
    // An exact count catches both a warning repeated by several workers and one for a rule that
    // only the last document used, such as C:\Late.
    EXPECT_EQ(warnings, 2u) << err;
    // The rule was typed as C:/Typo/=C:\New and is shown in its normal form, followed by the
    // option it came from.
    EXPECT_THAT(err, HasSubstr("Warning: rule C:\\Typo\\=C:\\New\\ matched no reference "
                               "(--replace).\n"));
    // A rule from a map is traced by its line and the map's name as given, since a map can hold
    // many rows.
    EXPECT_THAT(err, HasSubstr("Warning: rule C:\\Nowhere\\z.ipt=C:\\New\\z.ipt matched no "
                               "reference (line 3 of the map file \"map.csv\").\n"));
    EXPECT_THAT(err, HasSubstr("Rules that matched no reference: 2.\n"));
    // Both references of the document are changed and stay in their order.
    EXPECT_EQ(r.s.vault.refsOf(u"C:\\V\\d6.iam"),
              (std::vector<std::u16string>{u"C:\\New\\Deep\\q.ipt", u"C:\\New\\r.ipt"}));
}

// One job is the plain case without sharing. With two and four, the seven documents are spread
// over several workers, and the outcome must be the same.
INSTANTIATE_TEST_SUITE_P(Jobs, UnusedRules, ::testing::Values(1, 2, 4));

// The counterpart of the test above: its one rule matches the one reference, so there is nothing
// to warn of.
TEST(UnusedRules, EveryRuleUsedSaysNothing) {
    BatchSession s;
    s.vault.document(Doc, {u"C:\\Old\\a.ipt"}).document(u"D:\\Rep\\a.ipt", {});
    EXPECT_EQ(s.run({u"repoint", u"--replace", u"C:\\Old=D:\\Rep", Doc}), 0);
    EXPECT_THAT(s.con.stderrText(), ::testing::Not(HasSubstr("rule")));
}

// A plain TEST beside the parameterised suite of the same name: GoogleTest lists that one as
// Rules/Decisions, so the two don't clash. A failed check is an answer of its own here, neither
// existing nor missing.
TEST(Decisions, AFileWhoseExistenceCantBeToldIsLeftAloneAsUnknownAndFailsTheRun) {
    BatchSession s;
    s.vault.document(Doc, {u"C:\\Locked\\a.ipt"});
    // This is what the search would find for a.ipt. It is there so that treating the unreadable
    // file as missing would show up as a changed row.
    s.vault.document(u"D:\\New\\a.ipt", {});
    s.vault.uncheckable.insert(u"C:\\Locked\\a.ipt");
    // The run fails although nothing was changed, so that a reference left undecided isn't taken
    // for one in order.
    EXPECT_EQ(s.run({u"repoint", u"--search", u"D:\\New", Doc}), 1);
    const auto rows = s.rows();
    ASSERT_EQ(rows.size(), 1u);
    // No new target may be offered, even though the search folder holds a file of that name.
    EXPECT_EQ(rows[0][3], "");
    EXPECT_EQ(rows[0][4], "unknown");
    // The reason the check failed is passed on in the detail, which tells this row from a missing
    // file.
    EXPECT_THAT(rows[0][5], HasSubstr("denied"));
}

} // namespace
} // namespace bm::fakes
