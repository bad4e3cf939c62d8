// The batch program's help: where it goes, the forms that ask for it, and the README and the
// zip's README.txt, which carry the same text.

#include "batch/help.hpp"
#include "batch/text.hpp"
#include "doubles/batch_session.hpp"
#include "doubles/session.hpp"

#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace bm::fakes {
namespace {

using ::testing::HasSubstr;

// The name labels the case in test output. The arguments go to the program as they stand, and the
// topic selects the text expected back.
struct HelpCase {
    std::string name;
    std::vector<std::u16string> args;
    std::u16string topic; // empty: the whole help
};

void PrintTo(const HelpCase& c, std::ostream* os) {
    *os << c.name;
}

class Help : public ::testing::TestWithParam<HelpCase> {};

// Compares the whole of standard output, so a stray line before or after the help fails too. The
// topic has to be one that help::of knows, because its optional result is dereferenced without a
// check.
TEST_P(Help, GoesToStandardOutputExits0AndOpensNothing) {
    const auto& c = GetParam();
    BatchSession s;
    s.vault.document(u"C:\\V\\a.iam", {});
    EXPECT_EQ(s.run(c.args), 0) << s.con.stderrText();
    EXPECT_EQ(s.con.stdoutText(), c.topic.empty() ? batch::help::all() : *batch::help::of(c.topic));
    EXPECT_EQ(s.con.stderrText(), "");
    for (const auto& call : s.au.calls())
        EXPECT_THAT(call, ::testing::Not(::testing::StartsWith("create "))) << "a server was made";
}

// The word help takes a topic after it, while a help option after a command gives that command's
// part. "help --help" names no command and so gives the whole text.
INSTANTIATE_TEST_SUITE_P(
    Forms, Help,
    ::testing::Values(
        HelpCase{"DashDashHelp", {u"--help"}, u""}, HelpCase{"SlashQuestionMark", {u"/?"}, u""},
        HelpCase{"HelpAlone", {u"help"}, u""}, HelpCase{"HelpHelp", {u"help", u"--help"}, u""},
        HelpCase{"HelpList", {u"help", u"list"}, u"list"},
        HelpCase{"HelpTree", {u"help", u"tree"}, u"tree"},
        HelpCase{"HelpMove", {u"help", u"move"}, u"move"},
        HelpCase{"ListDashDashHelp", {u"list", u"--help"}, u"list"},
        // Whatever else the line holds, even what would be refused.
        HelpCase{"RepointHelpWithoutRules", {u"repoint", u"-h", u"C:\\V"}, u"repoint"},
        HelpCase{"TreeHelpAfterOptions", {u"tree", u"--jobs", u"99", u"--help"}, u"tree"}),
    CaseName());

// The parts must occur in the whole text character for character. The ASSERT ends the test on an
// unknown topic, before the empty optional could be dereferenced.
TEST(Help, EachCommandsPartIsInTheWholeHelpAndFitsAnEightyColumnConsole) {
    const std::string all = batch::help::all();
    for (const char16_t* topic : {u"list", u"repoint", u"tree", u"where-used", u"move", u"undo"}) {
        const auto text = batch::help::of(topic);
        ASSERT_TRUE(text.has_value()) << narrow(topic);
        EXPECT_THAT(all, HasSubstr(*text));
        for (const char* part : {"Options:\n", "Report: ", "Exit codes:\n", "Examples:\n"})
            EXPECT_THAT(*text, HasSubstr(part)) << narrow(topic);
    }
    // Width is counted after conversion from UTF-8, so a character of several bytes isn't counted
    // once per byte. The limit of 79 leaves the last of the eighty columns free.
    std::istringstream lines(all);
    std::string line;
    for (int n = 1; std::getline(lines, line); ++n)
        EXPECT_LE(batch::fromUtf8(line)->size(), 79u) << "line " << n << ": " << line;
}

// Reads in binary, so line ends are compared as they are stored. A file that can't be opened gives
// an empty string, which makes the searches below fail instead of passing unnoticed.
std::string fileText(const std::string& relative) {
    std::ifstream in(std::string(BM_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The help text is the master: after a change to it, both files need the new text pasted in, or
// this test fails.
TEST(Help, TheReadmeAndTheZipsReadmeCarryTheSameText) {
    const std::string all = batch::help::all();
    // The whole text, in a block of its own.
    EXPECT_NE(fileText("README.md").find("```text\n" + all + "```\n"), std::string::npos)
        << "README.md does not carry the text of brindlemark-batch --help";
    // The search includes two line feeds on either side, so the text must stand apart from its
    // surroundings here as well.
    EXPECT_NE(fileText("packaging/README.txt.in").find("\n\n" + all + "\n\n"), std::string::npos)
        << "packaging/README.txt.in does not carry the text of brindlemark-batch --help";
}

} // namespace
} // namespace bm::fakes
