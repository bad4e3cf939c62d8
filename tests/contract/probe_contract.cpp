// What every backend of the existence probe answers, run against the double natively and against
// Win32 under Wine, so that the double can't drift from the backend it stands for.

#include "contract/probe_contract.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace bm::contract {
namespace {

using probe::Answer;

// Runs a table of named checks, one test for each entry, against the bed that the linked runner's
// makeProbeBed() supplies. Every test makes a fresh bed, so what one case leaves in its folder is
// not seen through another's bed. The checks create files and folders by names relative to the
// bed's folder, but ask the probe about full paths, which they build by putting folder() in front.
struct ProbeCase {
    const char* name;
    std::function<void(ProbeBed&)> check;
};

class ProbeContract : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeContract, Holds) {
    const auto bed = makeProbeBed();
    GetParam().check(*bed);
}

Answer answerOf(ProbeBed& b, const std::u16string& path) {
    return b.probe().look(path).answer;
}

// A path below the bed's folder longer than MAX_PATH, by folders of 60 characters.
std::u16string deep(ProbeBed& b, bool make) {
    // The result is relative to the bed's folder and ends in a backslash: five rounds, a to e, of
    // 60 characters and a separator give 5 * 61 = 305 units.
    std::u16string rest;
    for (char16_t c = u'a'; c < u'f'; ++c) {
        rest += std::u16string(60, c);
        // Comes before the separator is added, so makeFolder() gets a name without a trailing
        // backslash, and each parent is made before its child.
        if (make) b.makeFolder(rest);
        rest += u'\\';
    }
    return rest;
}

const ProbeCase Cases[] = {
    {"AFileExists",
     [](ProbeBed& b) {
         b.makeFile(u"Plate.ipt");
         EXPECT_EQ(b.probe().look(b.folder() + u"Plate.ipt"), (probe::Result{Answer::Exists, u""}));
     }},
    {"ANameInAnotherCaseIsTheSameFile",
     [](ProbeBed& b) {
         b.makeFile(u"Plate.ipt");
         EXPECT_EQ(answerOf(b, b.folder() + u"PLATE.IPT"), Answer::Exists);
     }},
    {"NothingThereIsMissingWithNoReason",
     [](ProbeBed& b) {
         EXPECT_EQ(b.probe().look(b.folder() + u"Bolt.ipt"), (probe::Result{Answer::Missing, u""}));
     }},
    {"AFolderOnTheWayThatIsntThereIsMissing",
     [](ProbeBed& b) { EXPECT_EQ(answerOf(b, b.folder() + u"Gone\\Bolt.ipt"), Answer::Missing); }},
    {"AFolderIsMissing",
     [](ProbeBed& b) {
         b.makeFolder(u"Moved");
         EXPECT_EQ(answerOf(b, b.folder() + u"Moved"), Answer::Missing);
     }},
    {"AnEmptyPathIsMissing", [](ProbeBed& b) { EXPECT_EQ(answerOf(b, u""), Answer::Missing); }},
    {"AFileBeyondMaxPathIsFoundAndOneThatIsntThereIsMissing",
     [](ProbeBed& b) {
         const std::u16string folders = deep(b, true);
         b.makeFile(folders + u"Bolt.ipt");
         // Stops the case if a change to deep() ever makes the path short, since the two checks
         // below would then pass without testing long paths.
         ASSERT_GT((b.folder() + folders).size(), 260u);
         EXPECT_EQ(answerOf(b, b.folder() + folders + u"Bolt.ipt"), Answer::Exists);
         EXPECT_EQ(answerOf(b, b.folder() + folders + u"Nut.ipt"), Answer::Missing);
     }},
    {"AShareThatDoesNotAnswerIsUnreachableAndSaysWhy",
     [](ProbeBed& b) {
         const probe::Result r = b.probe().look(b.deadShare() + u"\\Parts\\Bolt.ipt");
         EXPECT_EQ(r.answer, Answer::Unreachable);
         EXPECT_FALSE(r.detail.empty());
     }},
    {"SameNameIgnoresCaseAndNothingElse",
     [](ProbeBed& b) {
         const probe::Probe& p = b.probe();
         EXPECT_TRUE(p.sameName(u"Bolt.ipt", u"BOLT.IPT"));
         // These are é and É: ignoring case has to reach beyond ASCII letters.
         EXPECT_TRUE(p.sameName(u"\u00e9t\u00e9.ipt", u"\u00c9T\u00c9.ipt"));
         EXPECT_FALSE(p.sameName(u"Bolt.ipt", u"Bolt.ipt "));
         EXPECT_FALSE(p.sameName(u"Bolt.ipt", u"Bolt.iam"));
         EXPECT_FALSE(p.sameName(u"Bolt", u"Bolt.ipt"));
     }},
};

// The case names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ProbeContract, ::testing::ValuesIn(Cases),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace bm::contract
