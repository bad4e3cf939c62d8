// What the batch program's console does, run against the console double natively and against
// Win32 under Wine, so that the double can't drift from the backend it stands for.

#include "contract/console_contract.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace bm::contract {
namespace {

// Each check gets the bed and not just the console, since it also sets variables and reads back
// what was written.
struct ConsoleCase {
    const char* name;
    std::function<void(ConsoleBed&)> check;
};

class ConsoleContract : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleContract, Holds) {
    // A new bed for each case, so that outText and errText hold only what this case wrote.
    const auto bed = makeConsoleBed();
    GetParam().check(*bed);
}

using Text = std::optional<std::u16string>;

const ConsoleCase Cases[] = {
    {"OutputGetsTheBytesAsWrittenAndErrorItsOwn",
     [](ConsoleBed& b) {
         // One write ends in \r\n and the next in a bare \n after a two-byte UTF-8 character. The
         // exact comparison catches any newline translation or re-encoding, as well as error text
         // landing in the output.
         b.console().out().write("old,new\r\n");
         b.console().out().write("\xC3\xA4\n");
         b.console().error("brindlemark-batch: a warning\n");
         EXPECT_EQ(b.outText(), "old,new\r\n\xC3\xA4\n");
         EXPECT_EQ(b.errText(), "brindlemark-batch: a warning\n");
     }},
    {"StreamsToAFileAreNotInteractive",
     [](ConsoleBed& b) {
         EXPECT_FALSE(b.console().outIsInteractive());
         EXPECT_FALSE(b.console().errorIsInteractive());
     }},
    {"AVariableGivesItsValueAndOneUnsetOrEmptyGivesNone",
     [](ConsoleBed& b) {
         b.setVariable(u"BM_CONTRACT_SET", u"Z\u00fcrich 7");
         b.setVariable(u"BM_CONTRACT_EMPTY", u"");
         // A caller can't tell an empty variable from one never set: both give nullopt.
         EXPECT_EQ(b.console().variable(u"BM_CONTRACT_SET"), Text(u"Z\u00fcrich 7"));
         EXPECT_EQ(b.console().variable(u"BM_CONTRACT_EMPTY"), std::nullopt);
         EXPECT_EQ(b.console().variable(u"BM_CONTRACT_NEVER_SET"), std::nullopt);
     }},
    {"AVariablesNameIsTakenWithoutRegardToCase",
     [](ConsoleBed& b) {
         // Set in mixed case, then read in upper and in lower case, so neither read matches the
         // spelling it was set with.
         b.setVariable(u"BM_Contract_Case", u"3");
         EXPECT_EQ(b.console().variable(u"BM_CONTRACT_CASE"), Text(u"3"));
         EXPECT_EQ(b.console().variable(u"bm_contract_case"), Text(u"3"));
     }},
    {"AVariableLongerThanAFirstGuessComesWhole",
     [](ConsoleBed& b) {
         // Comparing all 5000 characters catches a value cut off at a buffer's size.
         const std::u16string value(5000, u'x');
         b.setVariable(u"BM_CONTRACT_LONG", value);
         EXPECT_EQ(b.console().variable(u"BM_CONTRACT_LONG"), Text(value));
     }},
    {"TheClockNeverGoesBack",
     [](ConsoleBed& b) {
         const double first = b.console().seconds();
         // Equal readings pass, as two calls may fall within one tick of the clock.
         EXPECT_GE(b.console().seconds(), first);
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleContract, ::testing::ValuesIn(Cases),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace bm::contract
