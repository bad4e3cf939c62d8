// The command line after the program's name, and the executable's folder.

#include "platform/win32/win32_process.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bm::win32 {
namespace {

// Checks how a raw command line is cut after the program's name, and how the executable's folder
// is found. The first part is a table of lines with the exact rest that argumentsAfterProgramName
// must give. The second takes the running test's own path from the system and holds the folder
// against it.
struct CommandLineCase {
    const char* name;
    std::wstring line;
    std::u16string arguments;
};

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, SkipsTheProgramNameAndTheBlanksAfterIt) {
    EXPECT_EQ(argumentsAfterProgramName(GetParam().line), GetParam().arguments);
}

// A quoted name ends at its closing quote, even with no blank after it, and an unclosed quote
// takes the whole line. Only the blanks before the arguments go; those at the end and the quotes
// stay.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"Bare", L"brindlemark.exe C:\\a.iam", u"C:\\a.iam"},
        CommandLineCase{"QuotedNameWithBlanks", L"\"C:\\Program Files\\b.exe\" C:\\a.iam",
                        u"C:\\a.iam"},
        CommandLineCase{"NothingAfterTheName", L"brindlemark.exe", u""},
        CommandLineCase{"OnlyBlanksAfterTheName", L"\"b.exe\" \t ", u""},
        CommandLineCase{"BlanksAndTabsSkipped", L"b.exe \t  C:\\a.iam", u"C:\\a.iam"},
        CommandLineCase{"RestKeptWhole", L"b.exe C:\\My Parts\\a b.iam  ",
                        u"C:\\My Parts\\a b.iam  "},
        CommandLineCase{"QuotesKept", L"b.exe \"C:\\My Parts\\a.iam\"", u"\"C:\\My Parts\\a.iam\""},
        CommandLineCase{"UnclosedQuote", L"\"C:\\b.exe C:\\a.iam", u""},
        CommandLineCase{"ArgumentRightAfterTheQuote", L"\"b.exe\"C:\\a.iam", u"C:\\a.iam"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ExecutableFolderTest, IsTheModulesPathWithoutItsFileName) {
    std::vector<wchar_t> module(32768);
    const DWORD n = ::GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
    ASSERT_GT(n, 0u);
    const std::wstring path(module.data(), n);
    const std::u16string folder = Win32Process().executableFolder();
    ASSERT_FALSE(folder.empty());
    // Callers add the backslash themselves when they append a file name.
    EXPECT_NE(folder.back(), u'\\');
    const std::wstring wideFolder(folder.begin(), folder.end());
    ASSERT_LT(wideFolder.size(), path.size());
    EXPECT_EQ(path.substr(0, wideFolder.size() + 1), wideFolder + L"\\");
    // The folder must be the direct parent: for C:\a\b.exe, "C:" would pass the line above but
    // fail here on the second backslash.
    EXPECT_EQ(path.find(L'\\', wideFolder.size() + 1), std::wstring::npos);
}

} // namespace
} // namespace bm::win32
