// Re-pointing a reference: only a file of ours, of the same kind and with the expected identity
// is accepted; every refusal leaves the reference as it was.

#include "docserver_test_support.hpp"

#include <optional>

namespace bm::docserver::testing {
namespace {

using ::testing::HasSubstr;

// Frame.iam references a part that has moved away and an assembly that is still in place.
class ReplaceTest : public ::testing::Test {
  protected:
    // Bracket.ipt is never written here, so slot 0 names a missing file while slot 1 resolves to
    // Sub/Hinge.iam, which exists. The open must succeed all the same, since a document with a
    // lost reference is what the tests repair. Moved/Bracket.ipt carries the identity "Bracket A"
    // that slot 0 expects.
    void SetUp() override {
        folder.write("Frame.iam",
                     documentText("assembly", "Frame A",
                                  {{"Bracket.ipt", "Bracket A"}, {"Sub/Hinge.iam", "Hinge A"}}));
        folder.write("Sub/Hinge.iam", documentText("assembly", "Hinge A"));
        folder.write("Moved/Bracket.ipt", documentText("part", "Bracket A"));
        auto opened = server.open(widen(folder / "Frame.iam"));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use
        // document without a null check.
        ASSERT_TRUE(opened.ok()) << narrow(opened.error().description);
        document = opened.value();
    }

    // Asks the document for its current path on each call, so a comparison shows what is stored
    // now. Slots count from zero in the order of the references list: 0 is the bracket, 1 the
    // hinge.
    std::string target(std::size_t slot) const {
        return narrow(document->referencePath(slot).value());
    }

    // Members are destroyed in reverse order, so the document and the server go before the folder
    // that holds their files.
    TempFolder folder;
    Server server;
    std::shared_ptr<OpenedDocument> document;
};

// One refused replacement. It is tried on slot 0, so a row has to break at least one demand of a
// part with the identity "Bracket A".
struct ReplaceFailure {
    std::string name;
    std::string newFile;                // relative to the scratch folder; "" passes an empty path
    std::optional<std::string> content; // nullopt: nothing is created
    std::int32_t code;
    // Matched as a substring, so a row pins just the wording that tells its refusal from the
    // others.
    std::string fragment;
};

class ReplaceFailureTest : public ReplaceTest,
                           public ::testing::WithParamInterface<ReplaceFailure> {};

TEST_P(ReplaceFailureTest, LeavesTheReferenceUnchanged) {
    const auto& c = GetParam();
    if (c.content) folder.write(c.newFile, *c.content);
    // The empty case needs its own branch: joining an empty name to the folder would give the path
    // of the folder and test a different refusal.
    const std::u16string newPath = c.newFile.empty() ? u"" : widen(folder / c.newFile);
    // Read before the call, because the expected value is whatever the slot held and not a fixed
    // path.
    const std::string before = target(0);

    const Status status = document->replaceTarget(0, newPath);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, c.code);
    EXPECT_THAT(narrow(status.error().description), HasSubstr(c.fragment));
    // An empty path leaves nothing to quote, so the prefix naming the new target is expected only
    // when a path was passed.
    if (!newPath.empty()) {
        EXPECT_THAT(narrow(status.error().description),
                    HasSubstr("The new target \"" + narrow(newPath) + "\""));
    }
    EXPECT_EQ(target(0), before);
    // A refusal must neither drop the slot nor append a new one.
    EXPECT_EQ(document->referenceCount().value(), 2);
}

// Rows that test a later check satisfy the others where they can: OtherKind and DrawingForAPart
// carry the identity "Bracket A", so the kind alone refuses them. ContentAndExtensionDisagree
// holds an assembly in an .ipt file and expects WrongExtension, which fixes that this check is
// reported ahead of the kind. OriginalThatHasMoved passes the path slot 0 already holds: an
// unchanged path is still refused when no file is there. NotADocument and Damaged differ in
// content: the first isn't JSON of this format at all, the second begins like a document and
// breaks off.
INSTANTIATE_TEST_SUITE_P(
    Server, ReplaceFailureTest,
    ::testing::Values(
        ReplaceFailure{"EmptyPath", "", std::nullopt, code::InvalidArg,
                       "No new target was given: the path is empty."},
        ReplaceFailure{"MissingFile", "Moved/Bracket2.ipt", std::nullopt, code::FileNotFound,
                       "does not exist."},
        ReplaceFailure{"OriginalThatHasMoved", "Bracket.ipt", std::nullopt, code::FileNotFound,
                       "does not exist."},
        ReplaceFailure{"NotADocument", "Moved/Bracket.stp.ipt", "ISO-10303-21;", code::NotADocument,
                       "is not a document of this server"},
        ReplaceFailure{"Damaged", "Moved/Broken.ipt", R"({"format": "brindlemark-document",)",
                       code::Malformed, "is a damaged document: it is not valid JSON"},
        ReplaceFailure{"OtherFileType", "Moved/Bracket.stp", documentText("part", "Bracket A"),
                       code::WrongExtension, "must end in .ipt, .iam or .idw"},
        ReplaceFailure{"ContentAndExtensionDisagree", "Moved/Frame.ipt",
                       documentText("assembly", "Bracket A"), code::WrongExtension,
                       "holds an assembly, but its name ends in .ipt"},
        ReplaceFailure{"OtherKind", "Moved/Bracket.iam", documentText("assembly", "Bracket A"),
                       code::KindMismatch, "is an assembly, but the reference needs a part."},
        ReplaceFailure{"DrawingForAPart", "Moved/Bracket.idw", documentText("drawing", "Bracket A"),
                       code::KindMismatch, "is a drawing, but the reference needs a part."},
        ReplaceFailure{"OtherIdentity", "Moved/Bracket-Other.ipt",
                       documentText("part", "Bracket B"), code::IdentityMismatch,
                       "is not the part this reference expects: its identity is \"Bracket B\", "
                       "not \"Bracket A\"."},
        ReplaceFailure{"IdentityDiffersInCase", "Moved/Bracket-Lower.ipt",
                       documentText("part", "bracket a"), code::IdentityMismatch,
                       "its identity is \"bracket a\""}),
    CaseName{});

TEST_F(ReplaceTest, FolderIsRefused) {
    // The folder is named like a part, so its extension can't be the reason for the refusal.
    fs::create_directories(folder / "Moved/Folder.ipt");
    const Status status = document->replaceTarget(0, widen(folder / "Moved/Folder.ipt"));
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, code::NotADocument);
    EXPECT_THAT(narrow(status.error().description), HasSubstr("is a folder, not a document."));
}

TEST_F(ReplaceTest, SimilarFileBecomesTheTarget) {
    ASSERT_TRUE(document->replaceTarget(0, widen(folder / "Moved/Bracket.ipt")).ok());
    EXPECT_EQ(target(0), narrow(widen(folder / "Moved/Bracket.ipt")));
    EXPECT_EQ(target(1), narrow(widen(folder / "Sub/Hinge.iam")));
}

TEST_F(ReplaceTest, AssemblyReferenceTakesAnAssembly) {
    // Both the file name and the case of the extension differ from the reference. The match rests
    // on kind and identity, and .IAM has to count as .iam.
    folder.write("Other/Hinge-Copy.IAM", documentText("assembly", "Hinge A"));
    ASSERT_TRUE(document->replaceTarget(1, widen(folder / "Other/Hinge-Copy.IAM")).ok());
    EXPECT_EQ(target(1), narrow(widen(folder / "Other/Hinge-Copy.IAM")));
}

TEST_F(ReplaceTest, UnchangedTargetThatExistsIsAccepted) {
    // Slot 1 is used because its file exists; the same step on slot 0 would be refused as a
    // missing file.
    const std::u16string own = document->referencePath(1).value();
    ASSERT_TRUE(document->replaceTarget(1, own).ok());
    EXPECT_EQ(target(1), narrow(own));
}

TEST_F(ReplaceTest, TargetIsStoredAsAFullNormalisedPath) {
    const fs::path before = fs::current_path();
    // A relative path is resolved from the current folder: from Sub, "../Moved/./Bracket.ipt"
    // becomes Moved/Bracket.ipt in the scratch folder.
    fs::current_path(folder.root() / "Sub");
    const Status status = document->replaceTarget(0, u"../Moved/./Bracket.ipt");
    // The current folder belongs to the whole process. It is put back before the first assertion,
    // because a failing ASSERT returns at once and would leave later tests in the scratch folder.
    fs::current_path(before);
    ASSERT_TRUE(status.ok()) << narrow(status.error().description);
    EXPECT_EQ(target(0), narrow(widen(folder / "Moved/Bracket.ipt")));
}

TEST_F(ReplaceTest, LaterReplaceChecksAgainstTheSameExpectedIdentity) {
    folder.write("Again/Bracket.ipt", documentText("part", "Bracket A"));
    folder.write("Again/Other.ipt", documentText("part", "Bracket B"));
    ASSERT_TRUE(document->replaceTarget(0, widen(folder / "Moved/Bracket.ipt")).ok());
    // The refusal must fall back to the target accepted just before, not to the path that was read
    // from the file.
    EXPECT_FALSE(document->replaceTarget(0, widen(folder / "Again/Other.ipt")).ok());
    EXPECT_EQ(target(0), narrow(widen(folder / "Moved/Bracket.ipt")));
    ASSERT_TRUE(document->replaceTarget(0, widen(folder / "Again/Bracket.ipt")).ok());
    EXPECT_EQ(target(0), narrow(widen(folder / "Again/Bracket.ipt")));
}

TEST_F(ReplaceTest, OtherReferencesAreNotTouched) {
    const std::string hinge = target(1);
    // An assembly offered to the part slot is refused, then a fitting part is accepted; slot 1 has
    // to come through both outcomes unchanged.
    EXPECT_FALSE(document->replaceTarget(0, widen(folder / "Sub/Hinge.iam")).ok());
    ASSERT_TRUE(document->replaceTarget(0, widen(folder / "Moved/Bracket.ipt")).ok());
    EXPECT_EQ(target(1), hinge);
}

} // namespace
} // namespace bm::docserver::testing
