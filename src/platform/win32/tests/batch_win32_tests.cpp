// The batch program's Win32 backend: the file system (long paths, listings, reads and writes,
// case folding) and worker processes over pipes. Run under Wine by scripts/win32-tests.

#include "platform/win32/wide.hpp"
#include "platform/win32/win32_files.hpp"
#include "platform/win32/worker_process.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace bm::win32 {
namespace {

// A fresh folder under the temporary folder, removed with what is in it.
class TempFolder {
  public:
    TempFolder() {
        wchar_t base[MAX_PATH + 1];
        ::GetTempPathW(MAX_PATH + 1, base);
        path_ = utf16(base) + u"bm-batch-" + utf16(std::to_wstring(::GetCurrentProcessId())) +
                u"-" + utf16(std::to_wstring(++counter_));
        ::CreateDirectoryW(wide(path_).c_str(), nullptr);
    }
    ~TempFolder() { remove(path_); }
    const std::u16string& path() const { return path_; }

    static void remove(const std::u16string& folder) {
        WIN32_FIND_DATAW d{};
        const HANDLE h = ::FindFirstFileW(longPathForm(folder + u"\\*").c_str(), &d);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                const std::u16string name = utf16(d.cFileName);
                if (name == u"." || name == u"..") continue;
                const std::u16string p = folder + u"\\" + name;
                if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    remove(p);
                else
                    ::DeleteFileW(longPathForm(p).c_str());
            } while (::FindNextFileW(h, &d));
            ::FindClose(h);
        }
        ::RemoveDirectoryW(longPathForm(folder).c_str());
    }

  private:
    std::u16string path_;
    static inline int counter_ = 0;
};

TEST(Win32Files, TellsFilesFoldersAndNothing) {
    TempFolder t;
    Win32Files fs;
    fs.create(t.path() + u"\\a.ipt")->write("x");
    EXPECT_EQ(fs.type(t.path()), files::Type::Folder);
    EXPECT_EQ(fs.type(t.path() + u"\\a.ipt"), files::Type::File);
    EXPECT_EQ(fs.type(t.path() + u"\\b.ipt"), files::Type::Missing);
    EXPECT_EQ(fs.type(t.path() + u"\\No folder\\b.ipt"), files::Type::Missing);
    EXPECT_EQ(fs.type(u"Q:\\No drive\\b.ipt"), files::Type::Missing);
    // A share that can't be reached is not a share with nothing on it.
    EXPECT_THROW(fs.type(u"\\\\nosuchserver-bm\\share\\b.ipt"), Failure);
}

TEST(Win32Files, ListsAFolderWithoutDotsAndReadsWhatWasWritten) {
    TempFolder t;
    Win32Files fs;
    ::CreateDirectoryW(wide(t.path() + u"\\Sub").c_str(), nullptr);
    fs.create(t.path() + u"\\A.iam")->write("old,new\r\n\xC3\xA4");
    auto entries = fs.list(t.path());
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, u"A.iam");
    EXPECT_FALSE(entries[0].folder);
    EXPECT_EQ(entries[1].name, u"Sub");
    EXPECT_TRUE(entries[1].folder);
    EXPECT_FALSE(entries[1].link);
    EXPECT_EQ(fs.read(t.path() + u"\\A.iam"), "old,new\r\n\xC3\xA4");
    EXPECT_TRUE(fs.list(t.path() + u"\\Sub").empty());
    EXPECT_THROW(fs.list(t.path() + u"\\Nowhere"), Failure);
    EXPECT_THROW(fs.read(t.path() + u"\\none.csv"), Failure);
}

TEST(Win32Files, WorksBeyondMaxPath) {
    TempFolder t;
    Win32Files fs;
    std::u16string folder = t.path();
    while (folder.size() < 300) {
        folder += u"\\A deeply nested design folder";
        ASSERT_TRUE(::CreateDirectoryW(longPathForm(folder).c_str(), nullptr));
    }
    const std::u16string doc = folder + u"\\Frame.iam";
    fs.create(doc)->write("{}");
    EXPECT_EQ(fs.type(doc), files::Type::File);
    EXPECT_EQ(fs.read(doc), "{}");
    ASSERT_EQ(fs.list(folder).size(), 1u);
    EXPECT_EQ(longPathForm(u"C:\\short"), L"C:\\short");
    EXPECT_EQ(longPathForm(u"\\\\srv\\share\\" + std::u16string(300, u'x')).substr(0, 13),
              L"\\\\?\\UNC\\srv\\s");
}

TEST(Win32Files, FullPathOfARelativeOne) {
    Win32Files fs;
    wchar_t current[MAX_PATH + 1];
    ::GetCurrentDirectoryW(MAX_PATH + 1, current);
    std::u16string want = utf16(current);
    if (want.back() != u'\\') want += u'\\';
    EXPECT_EQ(fs.fullPath(u"sub\\..\\a.iam"), want + u"a.iam");
}

TEST(Win32Files, FoldsCaseUnitForUnit) {
    Win32Files fs;
    EXPECT_EQ(fs.fold(u"c:\\Bl\u00e4tter\\a.ipt"), u"C:\\BL\u00c4TTER\\A.IPT");
    EXPECT_EQ(fs.fold(u""), u"");
    const std::u16string lone{u'a', static_cast<char16_t>(0xD800)};
    EXPECT_EQ(fs.fold(lone).size(), lone.size());
}

std::wstring self() {
    return executablePath();
}

TEST(WorkerLauncher, SpeaksInLinesWithAChildAndGetsItsExitCode) {
    WorkerLauncher launcher(self(), L"--echo-child");
    auto child = launcher.start();
    child->send("one");
    child->send("two\tfields");
    child->closeInput();
    EXPECT_EQ(child->receive(), std::optional<std::string>("echo:one"));
    EXPECT_EQ(child->receive(), std::optional<std::string>("echo:two\tfields"));
    EXPECT_EQ(child->receive(), std::nullopt);
    EXPECT_EQ(child->wait(), 7);
}

TEST(WorkerLauncher, AChildThatEndsEndsItsOutputAndRefusesInput) {
    WorkerLauncher launcher(self(), L"--exit-child");
    auto child = launcher.start();
    EXPECT_EQ(child->receive(), std::nullopt);
    EXPECT_EQ(child->wait(), 5);
    EXPECT_THROW(
        {
            for (int i = 0; i < 1000; ++i)
                child->send(std::string(1024, 'x'));
        },
        Failure);
}

TEST(WorkerLauncher, SeveralChildrenEachSeeTheEndOfTheirOwnInput) {
    // A child must not hold another's pipe open, or that one would never see its input end.
    WorkerLauncher launcher(self(), L"--echo-child");
    auto first = launcher.start();
    auto second = launcher.start();
    first->closeInput();
    EXPECT_EQ(first->receive(), std::nullopt);
    EXPECT_EQ(first->wait(), 7);
    second->send("still here");
    second->closeInput();
    EXPECT_EQ(second->receive(), std::optional<std::string>("echo:still here"));
    EXPECT_EQ(second->wait(), 7);
}

TEST(WorkerLauncher, AProgramThatCantBeStartedFails) {
    WorkerLauncher launcher(L"C:\\nowhere\\missing.exe", L"");
    EXPECT_THROW(launcher.start(), Failure);
}

int echoChild() {
    std::string input;
    char chunk[4096];
    DWORD n = 0;
    const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    while (::ReadFile(in, chunk, sizeof chunk, &n, nullptr) && n > 0)
        input.append(chunk, n);
    std::size_t start = 0;
    for (std::size_t end; (end = input.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = "echo:" + input.substr(start, end - start) + "\n";
        DWORD written = 0;
        ::WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
    return 7;
}

} // namespace
} // namespace bm::win32

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && std::wstring(argv[1]) == L"--echo-child") return bm::win32::echoChild();
    if (argc == 2 && std::wstring(argv[1]) == L"--exit-child") return 5;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
