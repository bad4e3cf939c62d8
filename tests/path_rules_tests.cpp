// The path rules of both programs, as tables: roots, splitting, the normal form, the long form,
// and comparison under the file system's case folding (a double here; the Win32 backend's own is
// held to GetFullPathNameW and LCMapStringEx under Wine).

#include "doubles/fake_automation.hpp"
#include "doubles/fake_file_system.hpp"
#include "doubles/session.hpp"
#include "platform/path_rules.hpp"

#include <gtest/gtest.h>

namespace bm::pathrules {
namespace {

using fakes::CaseName;
using fakes::narrow;

// Both sides of an expectation pass through here, so a mismatch prints as plain text instead of
// UTF-16 units.
std::string shown(std::u16string_view s) {
    return narrow(std::u16string(s));
}

// --- roots ---

struct RootCase {
    // size counts UTF-16 units and includes the separator that ends the root, if the path has one.
    const char* name;
    std::u16string path;
    RootKind kind;
    std::size_t size;
};

class Roots : public ::testing::TestWithParam<RootCase> {};

// Checks isFull against the kind instead of a column of its own. A path with no root, a
// root-relative one and a drive-relative one all depend on a current drive or folder, so they
// aren't full; every other kind is, devices included.
TEST_P(Roots, AreRecognisedWithTheirLength) {
    const auto& c = GetParam();
    const Root r = rootOf(c.path);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.size, c.size);
    const bool full = c.kind != RootKind::None && c.kind != RootKind::RootRelative &&
                      c.kind != RootKind::DriveRelative;
    EXPECT_EQ(isFull(c.path), full);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, Roots,
    ::testing::Values(RootCase{"Empty", u"", RootKind::None, 0},
                      RootCase{"Relative", u"a\\b", RootKind::None, 0},
                      RootCase{"RootRelative", uR"(\a)", RootKind::RootRelative, 1},
                      RootCase{"DriveRelative", u"C:a", RootKind::DriveRelative, 2},
                      RootCase{"Drive", uR"(C:\a)", RootKind::Drive, 3},
                      RootCase{"DriveWithSlash", u"c:/a", RootKind::Drive, 3},
                      RootCase{"Unc", uR"(\\srv\share\a)", RootKind::Unc, 12},
                      RootCase{"UncWithSlashes", u"//srv/share/a", RootKind::Unc, 12},
                      RootCase{"UncShareAlone", uR"(\\srv\share)", RootKind::Unc, 11},
                      RootCase{"LongDrive", uR"(\\?\C:\a)", RootKind::LongDrive, 7},
                      RootCase{"LongUnc", uR"(\\?\UNC\srv\share\a)", RootKind::LongUnc, 18},
                      RootCase{"LongUncLowerCase", uR"(\\?\unc\srv\share\a)", RootKind::LongUnc,
                               18},
                      RootCase{"DevicePath", uR"(\\.\COM1)", RootKind::Device, 8},
                      RootCase{"VolumeByName", uR"(\\?\Volume{1}\a)", RootKind::Device, 14}),
    CaseName());

// --- the normal form ---

struct NormalCase {
    // path is the input as a user or program might write it, normal the exact text expected back.
    const char* name;
    std::u16string path;
    std::u16string normal;
};

class NormalForm : public ::testing::TestWithParam<NormalCase> {};

TEST_P(NormalForm, IsWin32s) {
    const auto& c = GetParam();
    EXPECT_EQ(shown(normal(c.path)), shown(c.normal));
}

// Two rules are easy to confuse. Dots and spaces at the very end of a path go, but a component
// followed by a separator keeps its space and loses a single dot. A ".." removes the component
// before it: in \\srv\share\a\..\..\b the first takes a, and the second finds only the root and
// vanishes. Without a root the surplus one has to stay, so a\..\..\b becomes ..\b. Long paths lose
// their prefix but keep trailing spaces, so normalising that result again would give a different
// name. Device paths aren't touched, not even their "..".
INSTANTIATE_TEST_SUITE_P(
    Paths, NormalForm,
    ::testing::Values(
        NormalCase{"AlreadyNormal", uR"(C:\a\b)", uR"(C:\a\b)"},
        NormalCase{"Slashes", u"C:/a/b", uR"(C:\a\b)"},
        NormalCase{"DoubledSeparators", uR"(C:\a\\\b)", uR"(C:\a\b)"},
        NormalCase{"Dot", uR"(C:\a\.\b)", uR"(C:\a\b)"},
        NormalCase{"DotDot", uR"(C:\a\..\b)", uR"(C:\b)"},
        NormalCase{"DotDotStopsAtTheRoot", uR"(C:\..\..\b)", uR"(C:\b)"},
        NormalCase{"FinalDotDot", uR"(C:\a\b\..)", uR"(C:\a)"},
        NormalCase{"FinalDot", uR"(C:\a\.)", uR"(C:\a)"},
        NormalCase{"TrailingSeparatorKept", uR"(C:\a\)", uR"(C:\a\)"},
        NormalCase{"DotThenSeparator", uR"(C:\a\.\)", uR"(C:\a\)"},
        NormalCase{"TrailingSpaceGoes", uR"(C:\a )", uR"(C:\a)"},
        NormalCase{"TrailingDotsAndSpacesGo", uR"(C:\a. . )", uR"(C:\a)"},
        NormalCase{"TrailingDotsGo", uR"(C:\a\b...)", uR"(C:\a\b)"},
        NormalCase{"ASpaceBeforeASeparatorStays", uR"(C:\a \)", uR"(C:\a \)"},
        NormalCase{"AFolderLosesOneTrailingDot", uR"(C:\a.\b)", uR"(C:\a\b)"},
        NormalCase{"InnerSpacesStay", uR"(C:\a b \c)", uR"(C:\a b \c)"},
        NormalCase{"DriveRoot", uR"(C:\)", uR"(C:\)"},
        NormalCase{"DotDotStopsAtTheShare", uR"(\\srv\share\a\..\..\b)", uR"(\\srv\share\b)"},
        NormalCase{"UncWithSlashes", u"//srv/share//a", uR"(\\srv\share\a)"},
        NormalCase{"ShareAlone", uR"(\\srv\share)", uR"(\\srv\share)"},
        NormalCase{"ShareWithSeparator", uR"(\\srv\share\)", uR"(\\srv\share\)"},
        NormalCase{"LongDrive", uR"(\\?\C:\a\b)", uR"(C:\a\b)"},
        NormalCase{"LongFormKeepsTrailingSpaces", uR"(\\?\C:\a )", uR"(C:\a )"},
        NormalCase{"LongUnc", uR"(\\?\UNC\srv\share\a)", uR"(\\srv\share\a)"},
        NormalCase{"LongUncWithDotDot", uR"(\\?\unc\srv\share\a\..\b)", uR"(\\srv\share\b)"},
        NormalCase{"DeviceKeptAsWritten", uR"(\\.\COM1)", uR"(\\.\COM1)"},
        NormalCase{"VolumeKeptAsWritten", uR"(\\?\Volume{1}\a\..)", uR"(\\?\Volume{1}\a\..)"},
        NormalCase{"RelativeKeepsALeadingDotDot", uR"(a\..\..\b)", uR"(..\b)"},
        NormalCase{"RelativeKeepsItsTrailingSeparator", u"a/./b/", uR"(a\b\)"},
        NormalCase{"RelativeToNothing", uR"(a\..)", u"."},
        NormalCase{"RootRelative", uR"(\a\..\b)", uR"(\b)"},
        NormalCase{"DriveRelative", uR"(C:a\..\b)", u"C:b"}),
    CaseName());

// --- splitting, names and folders, the long form ---

TEST(Split, GivesTheComponentsAfterTheRootAtEitherSeparator) {
    using V = std::vector<std::u16string_view>;
    // Empty components from doubled or final separators are dropped. The results are views that
    // own no text, which is fine for literals. The extra parentheses keep the preprocessor from
    // taking the commas inside the braces as macro argument separators.
    EXPECT_EQ(split(uR"(C:\a\\b/c\)"), (V{u"a", u"b", u"c"}));
    EXPECT_EQ(split(uR"(\\srv\share\x)"), (V{u"x"}));
    // A single dot comes through as a component: resolving it is left to normal().
    EXPECT_EQ(split(u"a/./b"), (V{u"a", u".", u"b"}));
    EXPECT_EQ(split(uR"(C:\)"), V{});
}

struct NameCase {
    const char* name;
    std::u16string path;
    std::u16string folder;
    std::u16string file;
};

class Names : public ::testing::TestWithParam<NameCase> {};

// folderOf keeps its final separator, so in each case here folder and file put together give the
// path back unchanged.
TEST_P(Names, SplitAtTheLastSeparatorOfEitherKind) {
    const auto& c = GetParam();
    EXPECT_EQ(shown(folderOf(c.path)), shown(c.folder));
    EXPECT_EQ(shown(fileName(c.path)), shown(c.file));
}

// The root is never cut into. \\srv\share is all folder, although "share" stands after the last
// backslash, and C:b.ipt divides after the colon, where there is no separator at all.
INSTANTIATE_TEST_SUITE_P(
    Paths, Names,
    ::testing::Values(NameCase{"Backslashes", uR"(C:\a\b.ipt)", uR"(C:\a\)", u"b.ipt"},
                      NameCase{"Slashes", u"C:/a/b.ipt", u"C:/a/", u"b.ipt"},
                      NameCase{"Mixed", uR"(C:\a/b.ipt)", uR"(C:\a/)", u"b.ipt"},
                      NameCase{"DriveRelative", u"C:b.ipt", u"C:", u"b.ipt"},
                      NameCase{"DriveRoot", uR"(C:\)", uR"(C:\)", u""},
                      NameCase{"ShareRoot", uR"(\\srv\share)", uR"(\\srv\share)", u""},
                      NameCase{"NameAlone", u"b.ipt", u"", u"b.ipt"}),
    CaseName());

TEST(LongForm, PrefixesFullPathsAndKeepsTheRest) {
    EXPECT_EQ(shown(longForm(uR"(C:\a)")), shown(uR"(\\?\C:\a)"));
    EXPECT_EQ(shown(longForm(u"C:/a/b")), shown(uR"(\\?\C:\a\b)"));
    EXPECT_EQ(shown(longForm(uR"(\\srv\share\a)")), shown(uR"(\\?\UNC\srv\share\a)"));
    EXPECT_EQ(shown(longForm(uR"(\\?\C:\a)")), shown(uR"(\\?\C:\a)"));
    EXPECT_EQ(shown(longForm(uR"(\\.\COM1)")), shown(uR"(\\.\COM1)"));
    EXPECT_EQ(shown(longForm(uR"(a\b)")), shown(uR"(a\b)"));
    // The long form and back again is the same place.
    EXPECT_EQ(shown(normal(longForm(uR"(\\srv\share\a)"))), shown(uR"(\\srv\share\a)"));
}

// --- comparison ---

// Doubles of the file system's folding: Windows' (case-blind, Latin-1 included) and a
// case-sensitive share's, which folds nothing.
std::u16string caseBlind(std::u16string_view text) {
    // Folds one UTF-16 unit at a time, so the length stays the same and no letter can expand into
    // two.
    std::u16string out(text);
    for (char16_t& c : out)
        c = fakes::foldCase(c);
    return out;
}
std::u16string caseSensitive(std::u16string_view text) {
    return std::u16string(text);
}

// sameKey and within are separate answers: equal paths have the first true and the second false.
// fold comes last with a default, so only the case-sensitive case has to name one.
struct CompareCase {
    const char* name;
    std::u16string path;
    std::u16string folder;
    bool sameKey;
    bool within;
    Fold fold = caseBlind;
};

class Comparison : public ::testing::TestWithParam<CompareCase> {};

// within() is given keys, not raw paths. Both sides must be made with the same fold, or equal
// names could come out different.
TEST_P(Comparison, ByWholeComponentsAsTheFileSystemFolds) {
    const auto& c = GetParam();
    const std::u16string a = key(c.path, c.fold), b = key(c.folder, c.fold);
    EXPECT_EQ(a == b, c.sameKey) << shown(a) << " / " << shown(b);
    EXPECT_EQ(pathrules::within(a, b), c.within) << shown(a) << " / " << shown(b);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, Comparison,
    ::testing::Values(
        CompareCase{"InsideTheFolder", uR"(C:\Work\a.ipt)", uR"(C:\Work)", false, true},
        CompareCase{"ALookAlikeFolderIsNotInside", uR"(C:\Workshop\a.ipt)", uR"(C:\Work)", false,
                    false},
        CompareCase{"ALookAlikeFileIsNotInside", uR"(C:\Work.ipt)", uR"(C:\Work)", false, false},
        CompareCase{"AFolderIsNotInsideItself", uR"(C:\Work\)", uR"(C:\Work)", true, false},
        CompareCase{"CaseIsFolded", uR"(c:\work\A.IPT)", uR"(C:\Work\)", false, true},
        CompareCase{"LettersBeyondAsciiAreFolded", u"C:\\Bl\u00e4tter\\a.ipt", u"C:\\BL\u00c4TTER",
                    false, true},
        CompareCase{"ACaseSensitiveShareFoldsNothing", uR"(c:\work\A.IPT)", uR"(C:\Work\)", false,
                    false, caseSensitive},
        CompareCase{"Slashes", u"C:/Work/a.ipt", uR"(C:\Work)", false, true},
        CompareCase{"DotDot", uR"(C:\Other\..\Work\a.ipt)", uR"(C:\Work)", false, true},
        CompareCase{"LongForm", uR"(\\?\C:\Work\a.ipt)", uR"(C:\Work)", false, true},
        CompareCase{"UncShares", uR"(\\SRV\Share\a)", uR"(\\srv\share)", false, true},
        CompareCase{"ALookAlikeShare", uR"(\\srv\shared\a)", uR"(\\srv\share)", false, false},
        CompareCase{"ADriveRoot", uR"(C:\a.ipt)", uR"(C:\)", false, true},
        CompareCase{"ATrailingSpaceIsTheSameName", uR"(C:\Work )", uR"(C:\Work)", true, false},
        CompareCase{"ASpaceBeforeASeparatorIsAnotherName", uR"(C:\Work \a)", uR"(C:\Work)", false,
                    false},
        CompareCase{"TheSameFileTwoWays", uR"(c:/work/./a.IPT)", uR"(C:\Work\a.ipt)", true, false}),
    CaseName());

// A backslash is added only where the folder doesn't already end in a separator, and a slash
// counts as one. Nothing is normalised, so C:/a/ keeps its slashes in the result.
TEST(Join, AddsOneSeparator) {
    EXPECT_EQ(shown(join(uR"(C:\a)", u"b")), shown(uR"(C:\a\b)"));
    EXPECT_EQ(shown(join(uR"(C:\)", u"b")), shown(uR"(C:\b)"));
    EXPECT_EQ(shown(join(u"C:/a/", u"b")), shown(u"C:/a/b"));
}

} // namespace
} // namespace bm::pathrules
