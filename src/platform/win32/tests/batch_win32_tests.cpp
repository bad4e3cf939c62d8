// The batch program's Win32 backend: the file system (long paths, listings, reads and writes,
// case folding) and worker processes over pipes. Run under Wine by scripts/win32-tests.

#include "journal/journal.hpp"
#include "platform/path_rules.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/win32_document_locks.hpp"
#include "platform/win32/win32_files.hpp"
#include "platform/win32/worker_process.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace bm::win32 {
namespace {

// Non-ASCII units become '?' one for one, so U+00E4 gives one mark and a surrogate pair two. That
// is enough for its one use here, the text of a failed lock assertion.
std::string toUtf8ish(const std::u16string& s) {
    std::string out;
    for (char16_t c : s)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// A fresh folder under the temporary folder, removed with what is in it.
class TempFolder {
  public:
    // The process ID keeps two runs at the same time apart, and the counter keeps apart the
    // folders made within one run.
    TempFolder() {
        wchar_t base[MAX_PATH + 1];
        ::GetTempPathW(MAX_PATH + 1, base);
        // GetTempPathW ends its result with a backslash, so none is added before the folder's
        // name.
        path_ = utf16(base) + u"bm-batch-" + utf16(std::to_wstring(::GetCurrentProcessId())) +
                u"-" + utf16(std::to_wstring(++counter_));
        ::CreateDirectoryW(wide(path_).c_str(), nullptr);
    }
    ~TempFolder() { remove(path_); }
    const std::u16string& path() const { return path_; }

    // Empties the folder depth first, since RemoveDirectoryW takes only an empty one. The long
    // form lets it reach trees deeper than MAX_PATH. DeleteFileW refuses a read-only file, so a
    // test that sets that attribute must clear it before its TempFolder goes.
    static void remove(const std::u16string& folder) {
        WIN32_FIND_DATAW d{};
        const HANDLE h = ::FindFirstFileW(longPathForm(folder + u"\\*").c_str(), &d);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                const std::u16string name = utf16(d.cFileName);
                // Without this the recursion would enter the folder itself again without end, or
                // climb to its parent and delete what lies beside it.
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
    // Missing covers an absent file, an absent folder on the way and an absent drive alike, while
    // a server that doesn't answer must throw.
    EXPECT_EQ(fs.type(u"Q:\\No drive\\b.ipt"), files::Type::Missing);
    // A share that can't be reached is not a share with nothing on it.
    EXPECT_THROW(fs.type(u"\\\\nosuchserver-bm\\share\\b.ipt"), Failure);
}

TEST(Win32Files, ListsAFolderWithoutDotsAndReadsWhatWasWritten) {
    TempFolder t;
    Win32Files fs;
    ::CreateDirectoryW(wide(t.path() + u"\\Sub").c_str(), nullptr);
    // The line break and the two UTF-8 bytes of U+00E4 must come back unchanged below, which shows
    // that no text translation takes place.
    fs.create(t.path() + u"\\A.iam")->write("old,new\r\n\xC3\xA4");
    auto entries = fs.list(t.path());
    // The order of a listing is up to the file system, so it is sorted before entries are checked
    // by index; 'A' sorts before 'S'.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    // An assertion that stops the test, as the indexing below needs both entries. With "." and
    // ".." listed there would be four.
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
    // Each round adds 30 units and makes that one level, as CreateDirectoryW doesn't make parents.
    // From a start of 50 units, nine rounds end at 320, well past the 260 of MAX_PATH.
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
    // In the long form of a share, "\\?\UNC\" takes the place of the two leading backslashes. That
    // is 8 units, "srv\" makes 12, and the "s" of "share" is the 13th. The short path above must
    // come back without a prefix.
    EXPECT_EQ(longPathForm(u"\\\\srv\\share\\" + std::u16string(300, u'x')).substr(0, 13),
              L"\\\\?\\UNC\\srv\\s");
}

TEST(Win32Files, FullPathOfARelativeOne) {
    Win32Files fs;
    wchar_t current[MAX_PATH + 1];
    ::GetCurrentDirectoryW(MAX_PATH + 1, current);
    std::u16string want = utf16(current);
    // The current directory ends in a backslash only at a drive's root. "C:\work" needs one added
    // to give "C:\work\a.iam", while "C:\" must not get a second.
    if (want.back() != u'\\') want += u'\\';
    EXPECT_EQ(fs.fullPath(u"sub\\..\\a.iam"), want + u"a.iam");
}

// The path rules' normal form is the one Win32 makes of a full path, so that a rule or a
// reference compares as the file system would open it. (Wine keeps a doubled separator right
// after a share, "\\srv\share\\a"; the rules take it as one there too, as everywhere else.)
TEST(Win32Files, MakesFullPathsNormalAsThePathRulesDo) {
    Win32Files fs;
    // The spellings cover doubled and forward separators, dot segments, climbing above the root,
    // and trailing dots and spaces. For instance "C:\..\..\b" stops at the root and gives "C:\b",
    // and "C:\a. . " gives "C:\a".
    for (const std::u16string p :
         {u"C:\\a\\b",       u"C:/a/b",         u"C:\\a\\\\\\b",
          u"C:\\a\\.\\b",    u"C:\\a\\..\\b",   u"C:\\..\\..\\b",
          u"C:\\a\\b\\..",   u"C:\\a\\.",       u"C:\\a\\",
          u"C:\\a\\.\\",     u"C:\\a ",         u"C:\\a. . ",
          u"C:\\a\\b...",    u"C:\\a \\",       u"C:\\a.\\b",
          u"C:\\a b \\c",    u"C:\\",           u"\\\\srv\\share\\a\\..\\..\\b",
          u"//srv/share/a/", u"\\\\srv\\share", u"\\\\srv\\share\\"}) {
        EXPECT_EQ(wide(fs.fullPath(p)), wide(pathrules::normal(p))) << wide(p);
    }
}

TEST(Win32Files, FoldsCaseUnitForUnit) {
    Win32Files fs;
    // Folding goes to upper case and reaches beyond ASCII: U+00E4 becomes U+00C4. Separators and
    // the colon stay as they are.
    EXPECT_EQ(fs.fold(u"c:\\Bl\u00e4tter\\a.ipt"), u"C:\\BL\u00c4TTER\\A.IPT");
    EXPECT_EQ(fs.fold(u""), u"");
    // A high surrogate with no low one after it is not valid UTF-16, but a file name may hold it.
    // Folding must neither drop nor expand it, so the length is what is compared.
    const std::u16string lone{u'a', static_cast<char16_t>(0xD800)};
    EXPECT_EQ(fs.fold(lone).size(), lone.size());
}

TEST(Win32Files, MakesFoldersWithTheirParentsAndTakesOnesThatExist) {
    TempFolder t;
    Win32Files fs;
    const std::u16string deep = t.path() + u"\\a\\b\\c";
    fs.makeFolders(deep);
    EXPECT_EQ(fs.type(deep), files::Type::Folder);
    // The folder exists by now and the path ends in a separator; neither may count as a failure.
    fs.makeFolders(deep + u"\\");
    fs.create(t.path() + u"\\file")->write("x");
    // A plain file stands where a parent folder would be needed, so this can't succeed and must
    // say so.
    EXPECT_THROW(fs.makeFolders(t.path() + u"\\file\\sub"), Failure);
}

TEST(Win32Files, ReplacePutsAFileInThePlaceOfAnotherOrRefusesAndLeavesItWhole) {
    TempFolder t;
    Win32Files fs;
    const std::u16string doc = t.path() + u"\\a.iam", temp = t.path() + u"\\a.tmp";
    auto out = fs.create(doc);
    out->write("old");
    // Closed by hand because out lives to the end of the test and would otherwise still be open
    // when replace() runs on the same document.
    out->close();
    fs.create(temp)->write("new");
    fs.replace(temp, doc);
    EXPECT_EQ(fs.read(doc), "new");
    EXPECT_EQ(fs.type(temp), files::Type::Missing);
    // Onto a file that is not there: a rename.
    fs.create(temp)->write("more");
    fs.replace(temp, t.path() + u"\\b.iam");
    EXPECT_EQ(fs.read(t.path() + u"\\b.iam"), "more");
    // Onto a read-only file: refused, and the file is as it was.
    ::SetFileAttributesW(wide(doc).c_str(), FILE_ATTRIBUTE_READONLY);
    fs.create(temp)->write("refused");
    EXPECT_THROW(fs.replace(temp, doc), Failure);
    // The refused replace must leave the earlier content. The attribute is then cleared, or the
    // cleanup of the folder could not delete this file.
    EXPECT_EQ(fs.read(doc), "new");
    ::SetFileAttributesW(wide(doc).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(Win32Files, RenamesRemovesAndGivesAPlainFileItsOwnPath) {
    TempFolder t;
    Win32Files fs;
    fs.makeFolders(t.path() + u"\\From\\Sub");
    fs.create(t.path() + u"\\From\\Sub\\x.ipt")->write("x");
    fs.rename(t.path() + u"\\From", t.path() + u"\\To");
    EXPECT_EQ(fs.read(t.path() + u"\\To\\Sub\\x.ipt"), "x");
    // An empty folder at the target is enough for the rename to be refused; it is neither replaced
    // nor merged into.
    fs.makeFolders(t.path() + u"\\From");
    EXPECT_THROW(fs.rename(t.path() + u"\\To", t.path() + u"\\From"), Failure);
    EXPECT_EQ(fs.finalPath(t.path() + u"\\To\\Sub\\x.ipt"), t.path() + u"\\To\\Sub\\x.ipt");
    // A path with nothing behind it comes back as it was given, without a failure.
    EXPECT_EQ(fs.finalPath(t.path() + u"\\none.ipt"), t.path() + u"\\none.ipt");
    // remove() takes files and folders but doesn't recurse, so the file has to go before its
    // folder.
    EXPECT_THROW(fs.remove(t.path() + u"\\To\\Sub"), Failure); // not empty
    fs.remove(t.path() + u"\\To\\Sub\\x.ipt");
    fs.remove(t.path() + u"\\To\\Sub");
    EXPECT_EQ(fs.type(t.path() + u"\\To\\Sub"), files::Type::Missing);
}

TEST(Win32Files, SafeWriteLeavesTheNewBytesAndNoTemporaryFile) {
    TempFolder t;
    Win32Files fs;
    const std::u16string doc = t.path() + u"\\Frame.iam";
    fs.create(doc)->write("old bytes");
    // The length is given because a string made from the literal alone would stop at the zero byte
    // and hold just "new". Three letters, the zero and five letters make 9.
    journal::safeWrite(fs, doc, std::string("new\0bytes", 9));
    EXPECT_EQ(fs.read(doc), std::string("new\0bytes", 9));
    // The one entry left is the document itself, so whatever was written beside it on the way is
    // gone.
    EXPECT_EQ(fs.list(t.path()).size(), 1u);
}

TEST(Win32Profile, GivesTheLocalAppDataFolderThisProcessAndTheTime) {
    Win32Profile p;
    Win32Files fs;
    EXPECT_FALSE(p.localAppData().empty());
    EXPECT_EQ(fs.type(p.localAppData()), files::Type::Folder);
    EXPECT_EQ(p.processId(), ::GetCurrentProcessId());
    // A lower bound that checks the unit too, as a count in seconds would be a thousand times too
    // small. A machine whose clock is set before that date fails here.
    EXPECT_GT(p.utcMilliseconds(), 1767225600000); // 2026-01-01
}

// The test program is its own worker: the launcher tests start it again with a switch that wmain()
// looks for.
std::wstring self() {
    return executablePath();
}

// One file by every name that reaches it; two files by theirs.
struct IdentityCase {
    // Becomes the last part of the test's name, so it must be unique among the cases and hold no
    // spaces or punctuation.
    const char* name;
    // A function rather than a string, because the folder is made when the test runs, long after
    // the cases are set up. Lambdas without captures convert to it.
    std::u16string (*spelling)(const std::u16string& folder);
    bool same;
};

class Win32Identity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(Win32Identity, TellsWhetherTwoNamesAreOneFile) {
    TempFolder t;
    Win32Files fs;
    // Both files hold the same byte, so equal contents can't be what makes two identities equal.
    fs.create(t.path() + u"\\Doc.iam")->write("x");
    fs.create(t.path() + u"\\Other.iam")->write("x");
    ASSERT_TRUE(::CreateHardLinkW(wide(t.path() + u"\\Link.iam").c_str(),
                                  wide(t.path() + u"\\Doc.iam").c_str(), nullptr));
    const auto doc = fs.identity(t.path() + u"\\Doc.iam");
    ASSERT_TRUE(doc.has_value());
    const auto other = fs.identity(GetParam().spelling(t.path()));
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(*doc == *other, GetParam().same);
}

// Changes ASCII letters alone, 'a' (97) to 'A' (65), and leaves other letters in the temporary
// path untouched. It works on its own copy of the string.
std::u16string upper(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return s;
}

// "Sub" is never created, so that spelling reaches the document only if "Sub/.." is folded away as
// text before the file is opened.
INSTANTIATE_TEST_SUITE_P(
    Names, Win32Identity,
    ::testing::Values(
        IdentityCase{"SamePath", [](const std::u16string& f) { return f + u"\\Doc.iam"; }, true},
        IdentityCase{"OtherCase", [](const std::u16string& f) { return upper(f + u"\\doc.IAM"); },
                     true},
        IdentityCase{"LongForm",
                     [](const std::u16string& f) { return u"\\\\?\\" + f + u"\\Doc.iam"; }, true},
        IdentityCase{"ForwardSlashesAndDots",
                     [](const std::u16string& f) { return f + u"/./Sub/../Doc.iam"; }, true},
        IdentityCase{"HardLink", [](const std::u16string& f) { return f + u"\\Link.iam"; }, true},
        IdentityCase{"AnotherFile", [](const std::u16string& f) { return f + u"\\Other.iam"; },
                     false},
        IdentityCase{"TheFolder", [](const std::u16string& f) { return f; }, false}),
    [](const ::testing::TestParamInfo<IdentityCase>& p) { return std::string(p.param.name); });

// The cases above run as "Names/Win32Identity", so this plain test can share the suite name
// without clashing with their fixture.
TEST(Win32Identity, NothingThereHasNone) {
    TempFolder t;
    Win32Files fs;
    EXPECT_FALSE(fs.identity(t.path() + u"\\none.iam").has_value());
    EXPECT_FALSE(fs.identity(t.path() + u"\\no\\such\\folder.iam").has_value());
}

TEST(Win32DocumentLocks, OneHolderByAnyNameAndTheLockFileGoesWithIt) {
    TempFolder t;
    Win32Files fs;
    fs.create(t.path() + u"\\Doc.iam")->write("x");
    ASSERT_TRUE(::CreateHardLinkW(wide(t.path() + u"\\Link.iam").c_str(),
                                  wide(t.path() + u"\\Doc.iam").c_str(), nullptr));
    Win32DocumentLocks locks;
    auto first = locks.lock(t.path() + u"\\Doc.iam");
    ASSERT_EQ(first.outcome, locks::Attempt::Outcome::Taken) << toUtf8ish(first.description);
    // The same locks object asks again, so even the holder's own process gets InUse while
    // first.lock lives.
    for (const std::u16string& other : {t.path() + u"\\Doc.iam", upper(t.path() + u"\\doc.iam"),
                                        u"\\\\?\\" + t.path() + u"\\Doc.iam"})
        EXPECT_EQ(locks.lock(other).outcome, locks::Attempt::Outcome::InUse);
    EXPECT_EQ(fs.type(t.path() + u"\\Doc.iam.~lock"), files::Type::File);
    // The document itself stays free to read and to replace.
    EXPECT_EQ(fs.read(t.path() + u"\\Doc.iam"), "x");

    // Dropping the lock object is what releases the document and removes the lock file; the path
    // can then be locked again.
    first.lock.reset();
    EXPECT_EQ(fs.type(t.path() + u"\\Doc.iam.~lock"), files::Type::Missing);
    EXPECT_EQ(locks.lock(t.path() + u"\\Doc.iam").outcome, locks::Attempt::Outcome::Taken);
}

TEST(Win32DocumentLocks, ALockFileLeftBehindIsTakenOver) {
    TempFolder t;
    Win32Files fs;
    fs.create(t.path() + u"\\Doc.iam")->write("x");
    // No process holds this lock file open, so its mere presence must not count as a lock. Once
    // taken over, it is removed on release like any other.
    fs.create(t.path() + u"\\Doc.iam.~lock")->write("");
    Win32DocumentLocks locks;
    auto a = locks.lock(t.path() + u"\\Doc.iam");
    EXPECT_EQ(a.outcome, locks::Attempt::Outcome::Taken);
    a.lock.reset();
    EXPECT_EQ(fs.type(t.path() + u"\\Doc.iam.~lock"), files::Type::Missing);
}

TEST(Win32DocumentLocks, NoneInAFolderThatIsNotThere) {
    Win32DocumentLocks locks;
    const auto a = locks.lock(u"C:\\no\\such\\folder\\Doc.iam");
    // Unavailable is kept apart from InUse: no one holds the document, but no lock can be made,
    // and the description says why.
    EXPECT_EQ(a.outcome, locks::Attempt::Outcome::Unavailable);
    EXPECT_FALSE(a.description.empty());
}

TEST(WorkerLauncher, SpeaksInLinesWithAChildAndGetsItsExitCode) {
    WorkerLauncher launcher(self(), L"--echo-child");
    auto child = launcher.start();
    child->send("one");
    child->send("two\tfields");
    // Must come before the first receive(): the child answers nothing until its input ends, so
    // both sides would otherwise wait for each other.
    child->closeInput();
    EXPECT_EQ(child->receive(), std::optional<std::string>("echo:one"));
    EXPECT_EQ(child->receive(), std::optional<std::string>("echo:two\tfields"));
    // No value marks the end of the child's output, whereas an empty line would still be a string.
    EXPECT_EQ(child->receive(), std::nullopt);
    EXPECT_EQ(child->wait(), 7);
}

TEST(WorkerLauncher, AChildThatEndsEndsItsOutputAndRefusesInput) {
    WorkerLauncher launcher(self(), L"--exit-child");
    auto child = launcher.start();
    EXPECT_EQ(child->receive(), std::nullopt);
    EXPECT_EQ(child->wait(), 5);
    // The child has already ended, so its pipe has no reader. Any of the sends may be the one to
    // throw; the loop offers about 1 MB, so that a buffer can't swallow it all.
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
    // Started while the first child's pipes are open, which is when it could inherit them. The
    // first must then finish while this one is still running.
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
    // The constructor stands outside the check, so a bad path must not fail until start().
    WorkerLauncher launcher(L"C:\\nowhere\\missing.exe", L"");
    EXPECT_THROW(launcher.start(), Failure);
}

// Collects the whole input before it answers. ReadFile fails once the other end of the pipe is
// closed, and that is the normal way out of the loop.
int echoChild() {
    std::string input;
    char chunk[4096];
    DWORD n = 0;
    const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    while (::ReadFile(in, chunk, sizeof chunk, &n, nullptr) && n > 0)
        input.append(chunk, n);
    std::size_t start = 0;
    // Each answer needs a line break in the input: "one\ntwo" gives "echo:one" alone, as the rest
    // after the last break is dropped.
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
    // The child roles are settled before GoogleTest starts. Otherwise a child would run the whole
    // suite, start children of its own and write test output into the pipe its parent reads.
    if (argc == 2 && std::wstring(argv[1]) == L"--echo-child") return bm::win32::echoChild();
    // Ends without touching its pipes, so the parent sees the output end at once and gets 5 as the
    // exit code.
    if (argc == 2 && std::wstring(argv[1]) == L"--exit-child") return 5;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
