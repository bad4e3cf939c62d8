// Windows path rules of the document server: drive, UNC and verbatim paths, relative references
// against each, ".." at a root, and the paths that can't be used. Built natively and for Windows;
// under Wine the results are also held against the platform's own GetFullPathNameW, and the
// server opens and saves through UNC-free verbatim paths. GoogleTest only: gmock isn't built for
// the Windows target.

#include "docserver/server.hpp"
#include "docserver/windows_path.hpp"

#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include <windows.h>

#include <fstream>
#endif

namespace bm::docserver {
namespace {

using namespace std::string_literals;
namespace wp = windows_path;

// Lossy on purpose: a code unit from 0x80 up becomes "?", so "Träger" reads "Tr?ger" and a
// surrogate pair gives two marks. Different texts can therefore compare equal, which is harmless
// for ASCII rows but not where other characters are under test.
std::string narrow(std::u16string_view text) {
    std::string out;
    for (const char16_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// Works for any case struct with a name member. GoogleTest accepts letters, digits and underscores
// in these names and needs them to be unique within one instantiation.
struct CaseName {
    template <class P> std::string operator()(const ::testing::TestParamInfo<P>& info) const {
        return info.param.name;
    }
};

// How the platform's own resolution is asked, when it can be: a relative path can only be put
// after its folder, and the platform knows no folder for a rooted or drive-relative one.
enum class Platform { NotAsked, Alone, AfterBase };

struct ResolveCase {
    std::string name;
    std::u16string path;
    // Empty when no folder is known, which is fine for a full path and a failure for a relative
    // one.
    std::u16string base;
    std::u16string expected; // empty: fails
    std::string fragment;    // of the failure's clause
    // Rows that name no platform rule, the failures among them, are skipped by the comparison with
    // Windows.
    Platform platform = Platform::NotAsked;
};

class ResolveTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveTest, GivesTheFullPathOrAClearFailure) {
    const auto& c = GetParam();
    const auto result = wp::resolve(c.path, c.base);
    if (c.expected.empty()) {
        // If the path resolves after all, the message shows what it became.
        ASSERT_FALSE(result.ok()) << narrow(result.value());
        EXPECT_EQ(result.error().code, code::InvalidArg);
        EXPECT_NE(narrow(result.error().description).find(c.fragment), std::string::npos)
            << narrow(result.error().description);
        return;
    }
    ASSERT_TRUE(result.ok()) << narrow(result.error().description);
    EXPECT_EQ(narrow(result.value()), narrow(c.expected));
    // A full path resolves to itself.
    const auto again = wp::resolve(result.value(), u"Q:\\Elsewhere");
    // Q: appears in no row, so a result wrongly joined to this folder, or given its drive, would
    // show at once.
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(narrow(again.value()), narrow(c.expected));
}

#ifdef _WIN32
// A second test on the same suite, so each row runs through both: one checks resolve() against the
// table, this one checks the table against Windows.
TEST_P(ResolveTest, AgreesWithThePlatform) {
    const auto& c = GetParam();
    if (c.platform == Platform::NotAsked) GTEST_SKIP() << "the platform has no rule to compare";
    // Windows would put a relative path after the current folder of the process, so the row's
    // folder is written in front. "..\Parts\A.ipt" is asked as
    // "\\server\share\Frame\..\Parts\A.ipt".
    const std::u16string asked = c.platform == Platform::Alone ? c.path : c.base + u"\\" + c.path;
    // wchar_t has 16 bits on Windows, so copying unit by unit keeps the UTF-16 text as it is.
    const std::wstring in(asked.begin(), asked.end());
    // Room for the longest path Windows handles, 32767 units, and its terminating NUL.
    std::wstring out(32768, L'\0');
    const DWORD n =
        ::GetFullPathNameW(in.c_str(), static_cast<DWORD>(out.size()), out.data(), nullptr);
    // Zero means the call failed. Otherwise the count leaves out the terminating NUL, so the
    // resize below cuts the buffer to exactly the path.
    ASSERT_GT(n, 0u);
    out.resize(n);
    EXPECT_EQ(narrow(std::u16string(out.begin(), out.end())), narrow(c.expected));
}
#endif

// One folder below the share root, so "..\..\..\A.ipt" uses up Frame with its first step and has
// to stop at the root for the other two, giving "\\server\share\A.ipt".
const std::u16string UncFolder = u"\\\\server\\share\\Frame";

// Dots are treated by where they stand. A full verbatim path keeps its ".." as written, but a
// relative path put after a verbatim folder is folded: "../Parts/A.ipt" from
// "\\?\Z:\Designs\Frame" gives "\\?\Z:\Designs\Parts\A.ipt". A drive-relative path such as
// "C:Parts\A.ipt" can use the folder if that is on the same drive; "D:Parts\A.ipt" against a C:
// folder fails, as nothing tells the current folder of D:. The Nul row needs its s suffix, or the
// literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    WindowsPath, ResolveTest,
    ::testing::Values(
        // drive
        ResolveCase{"Drive", u"C:\\Designs\\Frame\\Frame.iam", u"",
                    u"C:\\Designs\\Frame\\Frame.iam", "", Platform::Alone},
        ResolveCase{"DriveWithForwardSlashes", u"C:/Designs/Frame/Frame.iam", u"",
                    u"C:\\Designs\\Frame\\Frame.iam", "", Platform::Alone},
        ResolveCase{"DriveWithDotsAndDoubledSeparators", u"C:\\Designs\\.\\Old\\..\\\\Frame.iam",
                    u"", u"C:\\Designs\\Frame.iam", "", Platform::Alone},
        ResolveCase{"DotDotAtTheDriveRoot", u"C:\\..\\..\\Frame.iam", u"", u"C:\\Frame.iam", "",
                    Platform::Alone},
        ResolveCase{"DriveRoot", u"C:\\", u"", u"C:\\", "", Platform::Alone},
        // UNC
        ResolveCase{"Unc", u"\\\\server\\share\\Frame\\Frame.iam", u"",
                    u"\\\\server\\share\\Frame\\Frame.iam", "", Platform::Alone},
        ResolveCase{"UncOfAnUnknownServerGetsNoDrive", u"\\\\nowhere\\share\\Frame.iam", u"Z:\\tmp",
                    u"\\\\nowhere\\share\\Frame.iam", "", Platform::Alone},
        ResolveCase{"UncWithForwardSlashes", u"//server/share/Frame/Frame.iam", u"",
                    u"\\\\server\\share\\Frame\\Frame.iam", "", Platform::Alone},
        ResolveCase{"DotDotAtTheShareRoot", u"\\\\server\\share\\..\\..\\Frame.iam", u"",
                    u"\\\\server\\share\\Frame.iam", "", Platform::Alone},
        ResolveCase{"ShareRoot", u"\\\\server\\share\\", u"", u"\\\\server\\share\\", "",
                    Platform::Alone},
        // verbatim: passed on as written
        ResolveCase{"VerbatimDrive", u"\\\\?\\Z:\\tmp\\Frame\\Frame.iam", u"C:\\Designs",
                    u"\\\\?\\Z:\\tmp\\Frame\\Frame.iam", "", Platform::Alone},
        ResolveCase{"VerbatimKeepsItsDots", u"\\\\?\\Z:\\tmp\\..\\Frame.iam", u"",
                    u"\\\\?\\Z:\\tmp\\..\\Frame.iam", ""},
        ResolveCase{"VerbatimUnc", u"\\\\?\\UNC\\server\\share\\Frame.iam", u"",
                    u"\\\\?\\UNC\\server\\share\\Frame.iam", "", Platform::Alone},
        // relative, against each kind of folder
        ResolveCase{"RelativeAgainstDrive", u"Moved/Bracket.ipt", u"C:\\Designs\\Frame",
                    u"C:\\Designs\\Frame\\Moved\\Bracket.ipt", "", Platform::AfterBase},
        ResolveCase{"RootedAgainstDrive", u"\\Parts\\A.ipt", u"C:\\Designs\\Frame",
                    u"C:\\Parts\\A.ipt", ""},
        ResolveCase{"SameDriveRelative", u"C:Parts\\A.ipt", u"C:\\Designs",
                    u"C:\\Designs\\Parts\\A.ipt", ""},
        ResolveCase{"RelativeAgainstUnc", u"Parts\\A.ipt", UncFolder,
                    u"\\\\server\\share\\Frame\\Parts\\A.ipt", "", Platform::AfterBase},
        ResolveCase{"ParentAgainstUnc", u"..\\Parts\\A.ipt", UncFolder,
                    u"\\\\server\\share\\Parts\\A.ipt", "", Platform::AfterBase},
        ResolveCase{"ParentsPastTheShareRoot", u"..\\..\\..\\A.ipt", UncFolder,
                    u"\\\\server\\share\\A.ipt", "", Platform::AfterBase},
        ResolveCase{"RootedAgainstUnc", u"\\Parts\\A.ipt", UncFolder,
                    u"\\\\server\\share\\Parts\\A.ipt", ""},
        ResolveCase{"RelativeAgainstVerbatim", u"../Parts/A.ipt", u"\\\\?\\Z:\\Designs\\Frame",
                    u"\\\\?\\Z:\\Designs\\Parts\\A.ipt", ""},
        ResolveCase{"ParentsPastTheVerbatimShareRoot", u"..\\..\\..\\A.ipt",
                    u"\\\\?\\UNC\\server\\share\\Frame", u"\\\\?\\UNC\\server\\share\\A.ipt", ""},
        // paths that can't be used
        ResolveCase{"Empty", u"", u"C:\\", u"", "the path is empty"},
        ResolveCase{"Nul", u"C:\\Frame.iam\0.ipt"s, u"", u"", "NUL"},
        ResolveCase{"ServerWithoutShare", u"\\\\server", u"", u"",
                    "it names no share on the server \"server\""},
        ResolveCase{"ServerWithoutShareButASeparator", u"\\\\server\\", u"", u"",
                    "it names no share"},
        ResolveCase{"NoServer", u"\\\\\\share\\Frame.iam", u"", u"", "it names no server"},
        ResolveCase{"VerbatimUncWithoutShare", u"\\\\?\\UNC\\server", u"", u"",
                    "it names no share"},
        ResolveCase{"Device", u"\\\\.\\C:\\Frame.iam", u"", u"", "it names a device"},
        ResolveCase{"VerbatimWithForwardSlashes", u"//?/C:/Frame.iam", u"", u"",
                    "it names a device"},
        ResolveCase{"VerbatimObjectPath", u"\\\\?\\GLOBALROOT\\Device\\Frame.iam", u"", u"",
                    "it names a device"},
        ResolveCase{"OtherDrivesCurrentFolder", u"D:Parts\\A.ipt", u"C:\\Designs", u"",
                    "the current folder of drive D:"},
        ResolveCase{"RelativeWithoutAFolder", u"Parts\\A.ipt", u"", u"", "no folder is known"},
        ResolveCase{"StreamName", u"C:\\Designs\\Frame.iam:hidden", u"", u"",
                    "a colon may only follow a drive letter"},
        ResolveCase{"RelativeStreamName", u"Frame.iam:hidden", UncFolder, u"",
                    "a colon may only follow a drive letter"}),
    CaseName{});

// The Resolver's shortcut for plain relative paths against resolve() itself, over every pairing
// of a table of folders with a table of paths: the shortcut must never give another answer,
// another failure or another message.
TEST(Resolver, GivesWhatResolveGivesForEveryPathAndFolder) {
    // Seven units for the start and seven for each of 60 levels make 427, well past MAX_PATH, so a
    // length limit or a fixed buffer in either route would show.
    const std::u16string longFolder = [] {
        std::u16string f = u"C:\\Deep";
        for (int i = 0; i < 60; ++i)
            f += u"\\Level" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26));
        return f;
    }();
    // Folders that can't serve as a base are in the table on purpose: relative, rooted, device,
    // without a share, with a NUL, and empty. The shortcut must not hide their failures, nor fail
    // for a full path that doesn't need the folder.
    const std::u16string bases[] = {u"C:\\Designs\\Frame",
                                    u"c:/Designs//Frame/",
                                    u"C:\\",
                                    u"C:",
                                    UncFolder,
                                    u"\\\\server\\share\\",
                                    u"//server/share/Frame/",
                                    u"\\\\?\\Z:\\a\\..\\b//c\\\\",
                                    u"\\\\?\\Z:\\",
                                    u"\\\\?\\UNC\\server\\share\\Frame",
                                    u"\\\\?\\Z:\\a:b",
                                    u"Designs\\Frame",
                                    u"\\Designs",
                                    u"\\\\.\\C:\\x",
                                    u"\\\\server",
                                    u"C:\\a\0b"s,
                                    u"C:\\Tr\u00e4ger\\\U0001F529",
                                    longFolder,
                                    u""};
    // Many entries sit just beside what a shortcut may accept. "...", "a..ipt" and ".a.ipt"
    // contain dots without being dot segments, whereas "a/.." and "Parts/./a.ipt" do need folding.
    // Doubled and trailing separators, colons and NULs likewise look plain until the whole text
    // has been scanned.
    const std::u16string paths[] = {u"a.ipt",
                                    u"Parts/P1.ipt",
                                    u"Parts\\P1.ipt",
                                    u"Parts/Sub\\P1.ipt",
                                    u"Parts//P1.ipt",
                                    u"Parts\\\\P1.ipt",
                                    u"Parts/",
                                    u"Parts\\",
                                    u"./a.ipt",
                                    u"Parts/./a.ipt",
                                    u"../a.ipt",
                                    u"Parts/../a.ipt",
                                    u"..\\..\\..\\..\\..\\a.ipt",
                                    u"a/..",
                                    u".",
                                    u"..",
                                    u"...",
                                    u"a..ipt",
                                    u".a.ipt",
                                    u"a.ipt.",
                                    u" a.ipt ",
                                    u"C:a.ipt",
                                    u"D:a.ipt",
                                    u"C:\\a.ipt",
                                    u"\\a.ipt",
                                    u"/a.ipt",
                                    u"\\\\server\\share\\a.ipt",
                                    u"//server/share/a.ipt",
                                    u"\\\\?\\C:\\a.ipt",
                                    u"\\\\.\\a.ipt",
                                    u"a:b.ipt",
                                    u"Parts/a.ipt:s",
                                    u"a\0b.ipt"s,
                                    u"\0"s,
                                    u"",
                                    u"Tr\u00e4ger/\U0001F529.ipt",
                                    u"\xD800.ipt",
                                    std::u16string(300, u'x') + u".ipt",
                                    [] {
                                        std::u16string p;
                                        // 200 short segments make a path of 405 units, the
                                        // counterpart of the single segment of 304 units above.
                                        for (int i = 0; i < 200; ++i)
                                            p += u"d/";
                                        return p + u"a.ipt";
                                    }()};
    for (const auto& base : bases) {
        // One resolver serves the whole row of paths, so anything left over from an earlier path,
        // including one that failed, would disturb a later answer.
        const wp::Resolver resolver(base);
        for (const auto& path : paths) {
            const auto fast = resolver.resolve(path);
            const auto general = wp::resolve(path, base);
            // The loops have no test names of their own, so this puts the pair into any failure
            // message below.
            SCOPED_TRACE(narrow(path) + " against " + narrow(base));
            ASSERT_EQ(fast.ok(), general.ok());
            if (general.ok()) {
                // Compared as UTF-16 and not through narrow, which would turn different characters
                // of the non-ASCII paths into the same question marks.
                EXPECT_TRUE(fast.value() == general.value()) << narrow(fast.value());
            } else {
                EXPECT_EQ(fast.error().code, general.error().code);
                // The whole message has to match, so a caller can't tell which of the two routes
                // refused the path.
                EXPECT_TRUE(fast.error().description == general.error().description);
            }
        }
    }
}

// A target is turned into a path relative to the folder and then resolved again, so a row checks
// both the spelling and that it still leads to the same file.
struct RelativeCase {
    std::string name;
    std::u16string target;
    std::u16string folder;
    std::u16string expected; // empty: only the full path will do
};

class RelativeTest : public ::testing::TestWithParam<RelativeCase> {};

TEST_P(RelativeTest, ReadsBackAsTheTarget) {
    const auto& c = GetParam();
    const std::u16string relative = wp::relative(c.target, c.folder);
    EXPECT_EQ(narrow(relative), narrow(c.expected));
    // With no relative form there is nothing to read back.
    if (relative.empty()) return;
    // Read back, it names the same file; its root is spelled as the folder's.
    const auto back = wp::resolve(relative, c.folder);
    ASSERT_TRUE(back.ok());
    // Case is levelled because the root comes back in the folder's spelling: "c:\Designs\B.ipt"
    // seen from "C:\Designs" becomes "B.ipt" and reads back as "C:\Designs\B.ipt". Only A to Z are
    // changed, which is enough for these rows.
    const auto lower = [](std::string s) {
        for (char& ch : s)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        return s;
    };
    EXPECT_EQ(lower(narrow(back.value())), lower(narrow(c.target)));
}

// The result uses forward slashes and one ".." for each folder to leave: from "C:\Designs\Frame"
// to "C:\Parts\B.ipt" that is two, so "../../Parts/B.ipt". Both sides must share a root. Drive
// letters match in either case, but a drive and its verbatim form count as different roots. A
// verbatim target that contains ".." gets no relative form either, since folding would change what
// it says.
INSTANTIATE_TEST_SUITE_P(
    WindowsPath, RelativeTest,
    ::testing::Values(
        RelativeCase{"Below", u"C:\\Designs\\Moved\\B.ipt", u"C:\\Designs", u"Moved/B.ipt"},
        RelativeCase{"Beside", u"C:\\Parts\\B.ipt", u"C:\\Designs\\Frame", u"../../Parts/B.ipt"},
        RelativeCase{"OtherDrive", u"D:\\B.ipt", u"C:\\Designs", u""},
        RelativeCase{"DriveLetterCase", u"c:\\Designs\\B.ipt", u"C:\\Designs", u"B.ipt"},
        RelativeCase{"SameShare", u"\\\\server\\share\\Parts\\B.ipt", UncFolder, u"../Parts/B.ipt"},
        RelativeCase{"OtherShare", u"\\\\server\\other\\B.ipt", UncFolder, u""},
        RelativeCase{"DriveAgainstItsVerbatimForm", u"Z:\\Designs\\B.ipt", u"\\\\?\\Z:\\Designs",
                     u""},
        RelativeCase{"VerbatimWithDots", u"\\\\?\\Z:\\a\\..\\B.ipt", u"\\\\?\\Z:\\a", u""}),
    CaseName{});

// Folder and leaf are checked together, so that a separator lost or kept at the split shows on one
// side or the other.
struct FolderCase {
    std::string name;
    std::u16string full;
    std::u16string folder;
    // Empty when the path is a root, as there is no name after the last separator.
    std::u16string leaf;
};

class FolderTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FolderTest, SplitsAtTheLastSeparatorAndKeepsTheRoot) {
    const auto& c = GetParam();
    EXPECT_EQ(narrow(wp::folderOf(c.full)), narrow(c.folder));
    EXPECT_EQ(narrow(wp::leafOf(c.full)), narrow(c.leaf));
}

// The separator is dropped from the folder except at a root. "C:\Frame.iam" gives "C:\", because
// "C:" alone would mean the current folder of that drive, and a share root keeps its separator in
// the same way.
INSTANTIATE_TEST_SUITE_P(
    WindowsPath, FolderTest,
    ::testing::Values(FolderCase{"Drive", u"C:\\Designs\\Frame.iam", u"C:\\Designs", u"Frame.iam"},
                      FolderCase{"AtTheDriveRoot", u"C:\\Frame.iam", u"C:\\", u"Frame.iam"},
                      FolderCase{"DriveRoot", u"C:\\", u"C:\\", u""},
                      FolderCase{"AtTheShareRoot", u"\\\\server\\share\\Frame.iam",
                                 u"\\\\server\\share\\", u"Frame.iam"},
                      FolderCase{"ShareRoot", u"\\\\server\\share\\", u"\\\\server\\share\\", u""},
                      FolderCase{"Verbatim", u"\\\\?\\Z:\\tmp\\Frame.iam", u"\\\\?\\Z:\\tmp",
                                 u"Frame.iam"},
                      FolderCase{"VerbatimUnc", u"\\\\?\\UNC\\server\\share\\Frame.iam",
                                 u"\\\\?\\UNC\\server\\share\\", u"Frame.iam"}),
    CaseName{});

#ifdef _WIN32
// The server itself, on the paths that went to the wrong file.
class WindowsServerTest : public ::testing::Test {
  protected:
    // Builds a small assembly whose reference doesn't lead to a file: it names Bracket.ipt beside
    // the frame, while the part lies in Moved. A fatal failure here keeps the test body from
    // running.
    void SetUp() override {
        wchar_t temp[MAX_PATH + 1] = {};
        ASSERT_GT(::GetTempPathW(MAX_PATH + 1, temp), 0u);
        // GetTempPathW ends its result with a backslash, so the name follows directly. The process
        // id keeps runs that share a temp folder apart.
        folder = std::wstring(temp) + L"bm-path-tests-" + std::to_wstring(::GetCurrentProcessId());
        ::CreateDirectoryW(folder.c_str(), nullptr);
        ::CreateDirectoryW((folder + L"\\Moved").c_str(), nullptr);
        // The author entry, the spacing and the final newline are there for the save test, which
        // compares the file byte by byte and so notices if a save rewrites more than the
        // reference.
        write(L"Frame.iam", R"({"format": "brindlemark-document", "version": 1, )"
                            R"("kind": "assembly", "identity": "Frame A", "author": "K. Ott", )"
                            R"("references": [{"path": "Bracket.ipt", "expects": "Bracket A"}]})"
                            "\n");
        // Its identity is the one that the frame's reference expects, so it can stand in as the
        // new target.
        write(L"Moved\\Bracket.ipt", R"({"format": "brindlemark-document", "version": 1, )"
                                     R"("kind": "part", "identity": "Bracket A"})");
    }
    // RemoveDirectoryW removes empty folders only, so files go before their folder and Moved
    // before its parent. A test that creates further files has to delete them itself.
    void TearDown() override {
        ::DeleteFileW((folder + L"\\Moved\\Bracket.ipt").c_str());
        ::RemoveDirectoryW((folder + L"\\Moved").c_str());
        ::DeleteFileW((folder + L"\\Frame.iam").c_str());
        ::RemoveDirectoryW(folder.c_str());
    }
    void write(const std::wstring& name, const std::string& text) {
        // Binary mode keeps "\n" from becoming "\r\n", which the byte comparison after a save
        // would report. The stream is a temporary, so the file is written and closed by the end of
        // the statement.
        std::ofstream(std::filesystem::path(folder + L"\\" + name), std::ios::binary) << text;
    }
    std::string read(const std::wstring& name) {
        // Binary as well, so that line ends come back as they are stored.
        std::ifstream in(std::filesystem::path(folder + L"\\" + name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Windows takes what follows this prefix literally, so the name must be written with
    // backslashes. The form fits a temp folder on a drive; a share would need "\\?\UNC\" instead.
    std::u16string verbatim(const std::wstring& name) const {
        const std::wstring full = L"\\\\?\\" + folder + L"\\" + name;
        return std::u16string(full.begin(), full.end());
    }

    // Held without a trailing separator; the helpers add one before the name.
    std::wstring folder;
    Server server;
};

TEST_F(WindowsServerTest, UncPathOfAnUnknownServerIsNotTakenForALocalFile) {
    const auto result = server.open(u"\\\\nowhere\\share\\Frame.iam");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, code::FileNotFound);
    const std::string description = narrow(result.error().description);
    // The path must appear in quotes exactly as it was asked for.
    EXPECT_NE(description.find("\"\\\\nowhere\\share\\Frame.iam\""), std::string::npos)
        << description;
    // A drive letter in front of "\nowhere" would mean that the server name had been taken for a
    // folder on a local drive.
    EXPECT_EQ(description.find(":\\nowhere"), std::string::npos) << description;
}

TEST_F(WindowsServerTest, VerbatimPathOpensReplacesAndSavesInPlace) {
    auto opened = server.open(verbatim(L"Frame.iam"));
    ASSERT_TRUE(opened.ok()) << narrow(opened.error().description);
    const auto& document = opened.value();
    EXPECT_EQ(narrow(document->fullPath()), narrow(verbatim(L"Frame.iam")));
    // A reference takes on the form of its document's path, so this one is verbatim too, although
    // no such file exists yet.
    EXPECT_EQ(narrow(document->referencePath(0).value()), narrow(verbatim(L"Bracket.ipt")));

    const Status replaced = document->replaceTarget(0, verbatim(L"Moved\\Bracket.ipt"));
    ASSERT_TRUE(replaced.ok()) << narrow(replaced.error().description);
    // Giving the document's own path as the destination makes this a save in place. Nothing is
    // written until performSave runs.
    ASSERT_TRUE(server.addToSaveSet(document, document->fullPath()).ok());
    const Status saved = server.performSave();
    ASSERT_TRUE(saved.ok()) << narrow(saved.error().description);
    // The target was given as a full verbatim path but is stored relative to the document, with a
    // forward slash. The rest of the text has to be unchanged.
    EXPECT_EQ(read(L"Frame.iam"),
              R"({"format": "brindlemark-document", "version": 1, )"
              R"("kind": "assembly", "identity": "Frame A", "author": "K. Ott", )"
              R"("references": [{"path": "Moved/Bracket.ipt", "expects": "Bracket A"}]})"
              "\n");
}

// The file id that an open learns from the platform tells one file under another spelling from
// another file, so each open gets the right document.
TEST_F(WindowsServerTest, AnotherSpellingOfTheSameFileIsTheSameDocumentAndAnotherFileIsNot) {
    const auto first = server.open(verbatim(L"Frame.iam"));
    ASSERT_TRUE(first.ok()) << narrow(first.error().description);
    // Differs from the first path in two ways, the upper-case name and the missing verbatim
    // prefix, so comparing the text would not be enough.
    std::wstring upper = folder + L"\\FRAME.IAM";
    const auto again = server.open(std::u16string(upper.begin(), upper.end()));
    ASSERT_TRUE(again.ok()) << narrow(again.error().description);
    EXPECT_EQ(again.value(), first.value());

    // The same bytes under the same leaf name, so the two differ in nothing but being separate
    // files. The copy is deleted at the end, or TearDown could not remove Moved.
    write(L"Moved\\Frame.iam", read(L"Frame.iam"));
    const auto other = server.open(verbatim(L"Moved\\Frame.iam"));
    ASSERT_TRUE(other.ok()) << narrow(other.error().description);
    EXPECT_NE(other.value(), first.value());
    EXPECT_EQ(narrow(other.value()->fullPath()), narrow(verbatim(L"Moved\\Frame.iam")));
    ::DeleteFileW((folder + L"\\Moved\\Frame.iam").c_str());
}
#endif

} // namespace
} // namespace bm::docserver
