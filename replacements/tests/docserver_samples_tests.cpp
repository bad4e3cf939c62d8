// The sample documents play the scenario they are shipped for: a copy of them, not the originals,
// is opened, re-pointed and saved.

#include "docserver_test_support.hpp"

namespace bm::docserver::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Gives each test its own copy of the samples, so a test that saves can't affect another one or
// the source folder.
class SamplesTest : public ::testing::Test {
  protected:
    // The recursive option is needed because the samples lie in nested folders; without it the
    // subfolders would not be copied. A failed copy throws, which GoogleTest reports as a failure
    // of the test.
    void SetUp() override { fs::copy(BM_SAMPLES_DIR, folder.root(), fs::copy_options::recursive); }

    std::string full(const fs::path& relative) const { return narrow(widen(folder / relative)); }

    TempFolder folder;
    Server server;
};

TEST_F(SamplesTest, EveryDocumentOpens) {
    int documents = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder.root())) {
        // Files whose extension belongs to no document kind are skipped, so other files may lie
        // beside the samples.
        if (!kindForPath(entry.path())) continue;
        ++documents;
        const auto opened = server.open(widen(entry.path()));
        EXPECT_TRUE(opened.ok()) << narrow(opened.error().description);
    }
    // Without this the test would pass on a folder with no documents, since the loop would check
    // nothing.
    EXPECT_GT(documents, 0);
}

TEST_F(SamplesTest, MovedPartsAreRepointedAndTheOtherBracketIsRefused) {
    const auto frame = server.open(widen(folder / "Frame/Frame.iam")).value();
    ASSERT_EQ(frame->referenceCount().value(), 3);
    EXPECT_EQ(narrow(frame->referencePath(0).value()), full("Frame/Plate.ipt"));
    EXPECT_EQ(narrow(frame->referencePath(1).value()), full("Frame/Bracket.ipt"));
    EXPECT_EQ(narrow(frame->referencePath(2).value()), full("Frame/Hardware/Bolt.ipt"));
    // The scenario depends on this state: the plate is in place, while the bracket and the bolt
    // are missing under the paths the frame refers to.
    EXPECT_TRUE(fs::exists(folder / "Frame/Plate.ipt"));
    EXPECT_FALSE(fs::exists(folder / "Frame/Bracket.ipt"));
    EXPECT_FALSE(fs::exists(folder / "Frame/Hardware/Bolt.ipt"));

    const Status other = frame->replaceTarget(1, widen(folder / "Frame/Moved/Bracket-Other.ipt"));
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error().code, code::IdentityMismatch);
    EXPECT_THAT(narrow(other.error().description),
                HasSubstr("its identity is \"Bracket, rev B\", not \"Bracket, rev A\"."));

    // The plate is re-pointed to its own path, which is accepted because the file exists.
    EXPECT_TRUE(frame->replaceTarget(0, frame->referencePath(0).value()).ok());
    EXPECT_TRUE(frame->replaceTarget(1, widen(folder / "Frame/Moved/Bracket.ipt")).ok());
    EXPECT_TRUE(frame->replaceTarget(2, widen(folder / "Frame/Moved/Bolt.ipt")).ok());
    ASSERT_TRUE(server.addToSaveSet(frame, frame->fullPath()).ok());
    ASSERT_TRUE(server.performSave().ok());

    // A second server has to read the file, whereas the first one would hand back the document it
    // still has open.
    Server reader;
    const auto saved = reader.open(widen(folder / "Frame/Frame.iam")).value();
    std::vector<std::string> targets;
    for (std::size_t i = 0; i < 3; ++i) {
        targets.push_back(narrow(saved->referencePath(i).value()));
        // The stored path is full, so it is cut to the part below the scratch folder before being
        // joined to it again: root/Frame/Plate.ipt gives Frame/Plate.ipt.
        EXPECT_TRUE(
            fs::exists(folder / fs::path(targets.back()).lexically_relative(folder.root())));
    }
    EXPECT_THAT(targets, ElementsAre(full("Frame/Plate.ipt"), full("Frame/Moved/Bracket.ipt"),
                                     full("Frame/Moved/Bolt.ipt")));
}

TEST_F(SamplesTest, DrawingShowsTheAssembly) {
    const auto drawing = server.open(widen(folder / "Frame/Frame.idw")).value();
    EXPECT_EQ(drawing->kind(), Kind::Drawing);
    ASSERT_EQ(drawing->referenceCount().value(), 1);
    EXPECT_EQ(narrow(drawing->referencePath(0).value()), full("Frame/Frame.iam"));
    EXPECT_TRUE(drawing->replaceTarget(0, drawing->referencePath(0).value()).ok());
    // The drawing's reference needs an assembly, so a part is refused by its kind even though the
    // file exists and opens.
    const Status wrongKind = drawing->replaceTarget(0, widen(folder / "Frame/Plate.ipt"));
    ASSERT_FALSE(wrongKind.ok());
    EXPECT_EQ(wrongKind.error().code, code::KindMismatch);
}

} // namespace
} // namespace bm::docserver::testing
