/*
 * Checks how FileDirectory cuts a path at its last backslash: the part up to and including it is
 * returned, and the rest goes into the second argument. One parameterized test feeds plain, UNC,
 * mixed-slash and non-BMP paths through both results, and a second test covers the empty path,
 * which throws. A forward slash counts as an ordinary character, so C:/Parts/Bracket.ipt is all
 * file name.
 */
#include "platform/failure.hpp"
#include "window/file_directory.hpp"

#include <gtest/gtest.h>

namespace bm::window {
namespace {

struct SplitCase {
    const char* name;
    std::u16string full;
    std::u16string folder;
    std::u16string file;
};

class FileDirectorySplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(FileDirectorySplit, KeepsTheTrailingBackslashAndSplitsOnlyOnBackslashes) {
    const auto& c = GetParam();
    // Starting from a stale value shows that the output is overwritten even when the file part is
    // empty, as after a trailing backslash.
    std::u16string file = u"stale";
    const std::u16string full = c.full;
    EXPECT_EQ(FileDirectory(full, file), c.folder);
    EXPECT_EQ(file, c.file);
    EXPECT_EQ(full, c.full);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, FileDirectorySplit,
    ::testing::Values(
        SplitCase{"FullPath", u"C:\\Parts\\Bracket.ipt", u"C:\\Parts\\", u"Bracket.ipt"},
        SplitCase{"NoBackslash", u"Bracket.ipt", u"", u"Bracket.ipt"},
        SplitCase{"TrailingBackslash", u"C:\\Parts\\", u"C:\\Parts\\", u""},
        SplitCase{"Unc", u"\\\\server\\share\\Bracket.ipt", u"\\\\server\\share\\", u"Bracket.ipt"},
        SplitCase{"ForwardSlashesOnly", u"C:/Parts/Bracket.ipt", u"", u"C:/Parts/Bracket.ipt"},
        SplitCase{"MixedSlashes", u"C:\\Parts/Sub\\B.ipt", u"C:\\Parts/Sub\\", u"B.ipt"},
        SplitCase{"DoubledBackslash", u"C:\\\\B.ipt", u"C:\\\\", u"B.ipt"},
        SplitCase{"OnlyABackslash", u"\\", u"\\", u""},
        SplitCase{"NonBmp", u"C:\\\U0001F600\\\U0001F600.ipt", u"C:\\\U0001F600\\",
                  u"\U0001F600.ipt"}),
    [](const ::testing::TestParamInfo<SplitCase>& p) { return std::string(p.param.name); });

TEST(FileDirectory, AnEmptyPathHasNoLastPieceAndFails) {
    std::u16string file = u"untouched";
    EXPECT_THROW(FileDirectory(u"", file), Failure);
    EXPECT_EQ(file, u"untouched");
}

} // namespace
} // namespace bm::window
