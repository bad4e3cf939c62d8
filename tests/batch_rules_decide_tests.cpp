// Rules::decide on its own, without a document server: a map row first, then a --replace
// prefix, then the old target's existence, then a search by file name. Existence is asked only
// where no rule matched, and the search only for a target known to be missing.

#include "batch/rules.hpp"
#include "doubles/fake_automation.hpp"
#include "doubles/fake_vault.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace bm::batch {
namespace {

using probe::Answer;

struct DecideCase {
    std::string name;
    // An old path that ends in a backslash is a folder row and moves what lies below it; a row
    // without one stands for a single file.
    std::vector<std::pair<std::u16string, std::u16string>> map; // old, new
    std::vector<std::u16string> replaces;                       // OLD=NEW
    std::vector<std::u16string> found;                          // files under the search folders
    std::optional<probe::Result> existence; // the probe's answer; none: must not be asked
    bool dryRun = false;
    // newTarget stays empty where nothing is to change, and exists is CantTell where nothing was
    // asked.
    Decision expected;
};

// GoogleTest finds this by argument lookup, so a failure shows the case's name and not a dump of
// bytes.
void PrintTo(const DecideCase& c, std::ostream* os) {
    *os << c.name;
}

// Two folders deep, so that a rule for C:\Old has a rest to carry over: C:\Old=D:\Rep gives
// D:\Rep\Sub\a.ipt.
const std::u16string Old = u"C:\\Old\\Sub\\a.ipt";

class Decide : public ::testing::TestWithParam<DecideCase> {};

TEST_P(Decide, TakesMapThenReplaceThenExistenceThenSearch) {
    const DecideCase& c = GetParam();
    fakes::FakeAutomation au;
    fakes::FakeVault vault(au, false);
    // The rules are filled directly, without a command line or a map file, so the order of
    // precedence is tested alone.
    Rules rules(vault);
    for (const auto& [from, to] : c.map)
        rules.addMapRow(from, to, u"map.csv", 0);
    for (const auto& r : c.replaces)
        rules.addReplace(r);
    for (const auto& f : c.found)
        rules.addFound(f);

    std::vector<std::u16string> asked;
    // Each question is noted for the check at the end. value_or below keeps an unexpected question
    // from throwing; the list of questions then fails the test instead.
    const ExistsCheck exists = [&](const std::u16string& path) {
        asked.push_back(path);
        return c.existence.value_or(probe::Result{});
    };
    const Decision d = rules.decide(Old, exists, c.dryRun);
    EXPECT_EQ(d.action, c.expected.action);
    EXPECT_EQ(d.newTarget, c.expected.newTarget);
    EXPECT_EQ(d.exists, c.expected.exists);
    EXPECT_EQ(d.detail, c.expected.detail);
    // At most one question, and about Old: a second one would fail here, and so would a question
    // where a rule had matched already.
    EXPECT_EQ(asked,
              c.existence ? std::vector<std::u16string>{Old} : std::vector<std::u16string>{});
}

const probe::Result Exists{Answer::Exists, {}};
const probe::Result Missing{Answer::Missing, {}};
// The same file name in two folders and in different case, so the search must ignore case to see
// two files.
const std::u16string Found1 = u"E:\\Lib\\a.ipt", Found2 = u"F:\\Lib\\A.ipt";

// In the first two cases a --replace rule fits as well, in the second even with the longer prefix
// (C:\Old\Sub against C:\Old\), yet the map wins. A rule that leads to the same target gives
// Unchanged without a look at the disk. Found1 is also on offer where the old target exists, is
// unreachable or gave no answer, and must not be taken there. MissingTargetNotFound offers b.ipt:
// another name is no match.
INSTANTIATE_TEST_SUITE_P(
    Rules, Decide,
    ::testing::Values(
        DecideCase{"MapFileRowBeforeReplace",
                   {{Old, u"D:\\Map\\a.ipt"}},
                   {u"C:\\Old=D:\\Rep"},
                   {Found1},
                   std::nullopt,
                   false,
                   {Action::Changed, u"D:\\Map\\a.ipt", Answer::CantTell, {}}},
        DecideCase{"MapFolderRowBeforeReplace",
                   {{u"C:\\Old\\", u"D:\\MapDir\\"}},
                   {u"C:\\Old\\Sub=D:\\Rep"},
                   {},
                   std::nullopt,
                   false,
                   {Action::Changed, u"D:\\MapDir\\Sub\\a.ipt", Answer::CantTell, {}}},
        DecideCase{"ReplaceBeforeExistenceAndSearch",
                   {},
                   {u"C:\\Old=D:\\Rep"},
                   {Found1},
                   std::nullopt,
                   false,
                   {Action::Changed, u"D:\\Rep\\Sub\\a.ipt", Answer::CantTell, {}}},
        DecideCase{"RuleToTheSameTargetChangesNothing",
                   {{Old, Old}},
                   {},
                   {},
                   std::nullopt,
                   false,
                   {Action::Unchanged, {}, Answer::CantTell, {}}},
        DecideCase{"DryRunWouldChange",
                   {},
                   {u"C:\\Old=D:\\Rep"},
                   {},
                   std::nullopt,
                   true,
                   {Action::WouldChange, u"D:\\Rep\\Sub\\a.ipt", Answer::CantTell, {}}},
        DecideCase{"ExistingTargetIsNotSearchedFor",
                   {},
                   {u"C:\\Elsewhere=D:\\Rep"},
                   {Found1},
                   Exists,
                   false,
                   {Action::Unchanged, {}, Answer::Exists, {}}},
        DecideCase{"MissingTargetFoundOnce",
                   {},
                   {},
                   {Found1},
                   Missing,
                   false,
                   {Action::Changed, Found1, Answer::Missing, {}}},
        DecideCase{"MissingTargetFoundTwice",
                   {},
                   {},
                   {Found1, Found2},
                   Missing,
                   false,
                   {Action::Ambiguous,
                    {},
                    Answer::Missing,
                    u"2 files have that name: E:\\Lib\\a.ipt; F:\\Lib\\A.ipt"}},
        DecideCase{"MissingTargetNotFound",
                   {},
                   {},
                   {u"E:\\Lib\\b.ipt"},
                   Missing,
                   false,
                   {Action::Missing, {}, Answer::Missing, {}}},
        DecideCase{
            "UnreachableTargetIsNotSearchedFor",
            {},
            {},
            {Found1},
            probe::Result{Answer::Unreachable, u"The network path was not found."},
            false,
            {Action::Unreachable, {}, Answer::Unreachable, u"The network path was not found."}},
        DecideCase{"UntoldTargetIsNotSearchedFor",
                   {},
                   {},
                   {Found1},
                   probe::Result{Answer::CantTell, u"No answer within 10 s."},
                   false,
                   {Action::Unknown, {}, Answer::CantTell, u"No answer within 10 s."}}),
    [](const auto& p) { return p.param.name; });

} // namespace
} // namespace bm::batch
