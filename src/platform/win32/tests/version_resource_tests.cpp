// The version resource of each program, read back from the built file the way Explorer's
// properties page reads it: the fixed numbers, then the strings of the first listed translation.

#include "brindlemark/version.h"
#include "versioned_programs.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads the version resource of each built program through the Win32 version calls and compares it
// with the macros of the version header. The suite runs once per file name in
// BM_VERSIONED_PROGRAMS, and those files must stand in the same folder as the running test. SetUp
// loads a file's whole resource into block_, and both tests then look into that block through
// query and string. The pointers that query returns lead into block_, so they hold only while the
// block stays unchanged.
std::wstring besideThisTest(const std::wstring& name) {
    std::vector<wchar_t> module(32768);
    const DWORD n = ::GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
    const std::wstring path(module.data(), n);
    // Without a backslash rfind gives npos, and npos + 1 wraps to 0, so the bare name is returned.
    return path.substr(0, path.rfind(L'\\') + 1) + name;
}

// A program's file name as a test name: letters and digits, the rest as underscores.
std::string testName(const wchar_t* file) {
    std::string name;
    for (; *file != L'\0'; ++file) {
        const wchar_t c = *file;
        const bool plain =
            (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
        // GoogleTest takes only letters, digits and underscores here: "a-b.exe" becomes "a_b_exe".
        // Two files that differ only in such signs would clash.
        name += plain ? static_cast<char>(c) : '_';
    }
    return name;
}

// The header's strings are ASCII.
std::wstring widen(const char* s) {
    return std::wstring(s, s + std::strlen(s));
}

class VersionResourceTest : public ::testing::TestWithParam<const wchar_t*> {
  protected:
    void SetUp() override {
        const std::wstring path = besideThisTest(GetParam());
        DWORD unused = 0;
        const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &unused);
        // A fatal failure in SetUp keeps the test body from running, so no test queries an empty
        // block.
        ASSERT_NE(size, 0u) << "no version resource, error " << ::GetLastError();
        block_.resize(size);
        ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, block_.data()));
    }

    const void* query(const std::wstring& subBlock, UINT& length) const {
        void* value = nullptr;
        length = 0;
        if (!::VerQueryValueW(block_.data(), subBlock.c_str(), &value, &length)) return nullptr;
        return value;
    }

    // A string of the table that the translation list names first; empty when there is none.
    std::wstring string(const wchar_t* name) const {
        UINT length = 0;
        const auto* translation =
            static_cast<const WORD*>(query(L"\\VarFileInfo\\Translation", length));
        // For this value the length counts bytes: one translation is two WORDs, the language and
        // then the code page.
        if (translation == nullptr || length < 2 * sizeof(WORD)) return {};
        // Eight hex digits and the closing null: 0x0409 and 0x04B0 give "040904b0".
        wchar_t table[9] = {};
        ::swprintf(table, 9, L"%04x%04x", translation[0], translation[1]);
        const auto* text = static_cast<const wchar_t*>(
            query(std::wstring(L"\\StringFileInfo\\") + table + L"\\" + name, length));
        if (text == nullptr || length == 0) return {};
        // For strings the length counts characters and can include the closing null, which would
        // spoil the comparison with plain text.
        return std::wstring(text, ::wcsnlen(text, length));
    }

    std::vector<unsigned char> block_;
};

TEST_P(VersionResourceTest, FixedNumbersAreTheProjectVersion) {
    UINT length = 0;
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(query(L"\\", length));
    ASSERT_NE(fixed, nullptr);
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Two 16-bit halves each: version 1.2.3 gives 0x00010002 here and 0x00030000 below, so the
    // fourth number must be zero.
    const DWORD high = (BM_VERSION_MAJOR << 16) | BM_VERSION_MINOR;
    const DWORD low = BM_VERSION_PATCH << 16;
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST_P(VersionResourceTest, StringsNameTheVersionAndTheFile) {
    EXPECT_EQ(string(L"FileVersion"), widen(BM_VERSION_STRING));
    EXPECT_EQ(string(L"ProductVersion"), widen(BM_VERSION_STRING));
    EXPECT_EQ(string(L"ProductName"), L"Brindlemark");
    EXPECT_EQ(string(L"OriginalFilename"), GetParam());
    EXPECT_FALSE(string(L"FileDescription").empty());
}

INSTANTIATE_TEST_SUITE_P(Programs, VersionResourceTest, ::testing::Values(BM_VERSIONED_PROGRAMS),
                         [](const auto& p) { return testName(p.param); });

} // namespace
