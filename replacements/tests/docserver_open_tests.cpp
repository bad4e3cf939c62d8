// Opening documents: failures name the file and the cause; references resolve to full paths.

#include "docserver_test_support.hpp"

#include <functional>
#include <optional>

namespace bm::docserver::testing {
namespace {

using ::testing::HasSubstr;

// GoogleTest builds a new fixture for each test, so a test starts with no document held from an
// earlier one. The usual path is to write a document text into the folder, open it by its widened
// path, check the result before reading its value, and compare paths as narrowed text.
class OpenTest : public ::testing::Test {
  protected:
    TempFolder folder;
    // Declared after the folder, so it is destroyed first, while the files its documents came from
    // still exist.
    Server server;
};

struct OpenFailure {
    std::string name;
    std::string fileName;               // what is opened, relative to the scratch folder
    std::optional<std::string> content; // file content; nullopt: nothing is created
    std::int32_t code;
    // Matched as a substring after the path itself has been checked, so a row needs just the words
    // that set its cause apart from the others.
    std::string fragment;
};

class OpenFailureTest : public OpenTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(OpenFailureTest, NamesTheFileAndTheCause) {
    const auto& c = GetParam();
    // An empty string still counts as content: EmptyFile creates a file of no bytes, whereas
    // MissingFile creates nothing.
    if (c.content) folder.write(c.fileName, *c.content);
    const fs::path file = folder / c.fileName;

    const auto result = server.open(widen(file));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, c.code);
    const std::string description = narrow(result.error().description);
    // The expected path takes the same trip through widen and narrow as the description, so both
    // sides are spelled alike. The quotes make the full path necessary; a message with just its
    // tail would fail.
    EXPECT_THAT(description, HasSubstr("\"" + narrow(widen(file)) + "\""));
    EXPECT_THAT(description, HasSubstr(c.fragment));
}

// WrongExtension covers two causes, which the fragments tell apart. Frame.txt is refused for its
// ending although its content is a valid assembly, while Frame.ipt has an accepted ending that
// disagrees with the kind inside. NotADocument and Malformed differ in a similar way: text that
// doesn't start with a JSON object isn't ours, but a document cut off after 40 bytes is ours and
// damaged.
INSTANTIATE_TEST_SUITE_P(
    Server, OpenFailureTest,
    ::testing::Values(
        OpenFailure{"MissingFile", "Frame.iam", std::nullopt, code::FileNotFound,
                    "does not exist."},
        OpenFailure{"MissingFolder", "Gone/Frame.iam", std::nullopt, code::FileNotFound,
                    "does not exist."},
        OpenFailure{"UnderAFile", "Plate.ipt/Frame.iam", std::nullopt, code::FileNotFound,
                    "does not exist."},
        OpenFailure{"OtherExtension", "Frame.txt", documentText("assembly", "F"),
                    code::WrongExtension, "must end in .ipt, .iam or .idw"},
        OpenFailure{"NoExtension", "Frame", documentText("assembly", "F"), code::WrongExtension,
                    "must end in .ipt, .iam or .idw"},
        OpenFailure{"NotOurs", "Frame.iam", "ISO-10303-21;\nHEADER;\n", code::NotADocument,
                    "is not a document of this server: it does not start with a JSON object."},
        OpenFailure{"EmptyFile", "Frame.iam", "", code::NotADocument,
                    "is not a document of this server: it is empty."},
        OpenFailure{"Truncated", "Frame.iam", documentText("assembly", "F").substr(0, 40),
                    code::Malformed, "is a damaged document: it is not valid JSON"},
        OpenFailure{"WrongTypes", "Frame.iam",
                    R"({"format": "brindlemark-document", "version": 1, "kind": ["assembly"]})",
                    code::Malformed, R"(is a damaged document: "kind" must be a string)"},
        OpenFailure{"AssemblyNamedAsPart", "Frame.ipt", documentText("assembly", "F"),
                    code::WrongExtension,
                    "holds an assembly, but its name ends in .ipt, the extension of a part."},
        OpenFailure{"PartNamedAsDrawing", "Plate.idw", documentText("part", "P"),
                    code::WrongExtension,
                    "holds a part, but its name ends in .idw, the extension of a drawing."}),
    CaseName{});

TEST_F(OpenTest, FolderIsNotADocument) {
    // The folder's name ends in .iam, so the path exists and its ending is acceptable; what is
    // left to refuse is that it isn't a file.
    fs::create_directories(folder / "Frame.iam");
    const auto result = server.open(widen(folder / "Frame.iam"));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, code::NotADocument);
    EXPECT_THAT(narrow(result.error().description), HasSubstr("is a folder, not a document."));
}

TEST_F(OpenTest, EmptyPathIsRefused) {
    const auto result = server.open(u"");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, code::InvalidArg);
    // Compared whole rather than by fragment, because this message has no path in it that varies
    // between runs.
    EXPECT_EQ(narrow(result.error().description), "No document path was given: the path is empty.");
}

TEST_F(OpenTest, PathThatIsNotValidTextIsRefused) {
    // U+D800 is the first half of a surrogate pair, and the dot after it can't be the second half,
    // so the text isn't valid UTF-16. The hex escape ends at the dot, which is no hex digit. No
    // such file is created: the expected code is InvalidArg, not FileNotFound.
    const std::u16string path = widen(folder / "Frame") + u"\xD800.iam";
    const auto result = server.open(path);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, code::InvalidArg);
    EXPECT_THAT(narrow(result.error().description), HasSubstr("is not a valid path."));
}

TEST_F(OpenTest, ExtensionIsCaseInsensitive) {
    // The part a.IPT isn't written, so this also shows that opening a document doesn't need its
    // references to exist.
    folder.write("FRAME.IAM", documentText("assembly", "F", {{"a.IPT", "A"}}));
    const auto result = server.open(widen(folder / "FRAME.IAM"));
    ASSERT_TRUE(result.ok()) << narrow(result.error().description);
    EXPECT_EQ(result.value()->kind(), Kind::Assembly);
}

TEST_F(OpenTest, ReferencesResolveAgainstTheDocumentsFolder) {
    // A full path, in contrast to the four relative references below, so it must come back without
    // the Work folder in front.
    const fs::path elsewhere = folder / "Library/Nut.ipt";
    // The references are pasted into the JSON text unescaped. The four backslashes of the washer
    // are two in memory and one after JSON parsing, and that one must act as a separator on every
    // platform. For the bolt, ".." leaves Work and "." drops out, which gives Shared/Bolt.ipt.
    folder.write("Work/Frame.iam", documentText("assembly", "F",
                                                {{"Bracket.ipt", "B"},
                                                 {"Parts/Plate.ipt", "P"},
                                                 {"../Shared/./Bolt.ipt", "Bolt"},
                                                 {"Parts\\\\Washer.ipt", "W"},
                                                 {elsewhere.generic_string(), "N"}}));

    const auto result = server.open(widen(folder / "Work/Frame.iam"));
    ASSERT_TRUE(result.ok()) << narrow(result.error().description);
    const auto& document = *result.value();
    // A wrong count ends the test here, before the loop asks for slots that may not exist.
    ASSERT_EQ(document.referenceCount().value(), 5);
    const std::vector<fs::path> expected{
        folder / "Work/Bracket.ipt", folder / "Work/Parts/Plate.ipt", folder / "Shared/Bolt.ipt",
        folder / "Work/Parts/Washer.ipt", elsewhere};
    // Slots count from zero and follow the order in the file; the failure text adds one to match
    // the numbering users see.
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(narrow(document.referencePath(i).value()), narrow(widen(expected[i])))
            << "reference " << i + 1;
}

// No file name holds a U+0000, but a document's reference may, as the CAD server's own can: it is
// reported as written and names no file.
TEST_F(OpenTest, AReferencePathWithANulIsReportedWhole) {
    // The raw string hands the six characters of the escape to the JSON parser, which turns them
    // into the NUL.
    folder.write("Frame.iam", documentText("assembly", "F", {{R"(Parts/Bra\u0000cket.ipt)", "B"}}));
    const auto result = server.open(widen(folder / "Frame.iam"));
    ASSERT_TRUE(result.ok()) << narrow(result.error().description);
    // The length must be given, since a plain literal would end at the NUL: 9 characters before
    // it, the NUL itself and 8 after it make 18.
    const std::u16string expected = widen(folder / std::string("Parts/Bra\0cket.ipt", 18));
    EXPECT_EQ(result.value()->referencePath(0).value(), expected);
}

TEST_F(OpenTest, RelativeDocumentPathGivesFullPaths) {
    folder.write("Frame.iam", documentText("assembly", "F", {{"Parts/Plate.ipt", "P"}}));
    // The current folder belongs to the whole process, so it has to be put back for the tests that
    // follow.
    const fs::path before = fs::current_path();
    fs::current_path(folder.root());
    const auto result = server.open(u"./Frame.iam");
    // Restored before the first ASSERT, which would leave the test on failure. The paths are thus
    // read under another current folder, and must still be those fixed at opening.
    fs::current_path(before);

    ASSERT_TRUE(result.ok()) << narrow(result.error().description);
    EXPECT_EQ(narrow(result.value()->fullPath()), narrow(widen(folder / "Frame.iam")));
    EXPECT_EQ(narrow(result.value()->referencePath(0).value()),
              narrow(widen(folder / "Parts/Plate.ipt")));
}

struct IndexCase {
    std::string name;
    // Signed and 64 bits wide, so that negative and very large indexes reach the check unchanged.
    std::int64_t index;
    bool valid;
};

class ReferenceIndexTest : public OpenTest, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(ReferenceIndexTest, CountsFromOne) {
    folder.write("Frame.iam", documentText("assembly", "F", {{"a.ipt", "A"}, {"b.ipt", "B"}}));
    const auto document = server.open(widen(folder / "Frame.iam")).value();
    // Takes the index counted from one and gives the slot counted from zero that referencePath and
    // replaceTarget use: index 2 becomes slot 1.
    const auto slot = document->referenceSlot(GetParam().index);
    ASSERT_EQ(slot.ok(), GetParam().valid);
    if (slot.ok()) {
        EXPECT_EQ(slot.value(), static_cast<std::size_t>(GetParam().index - 1));
    } else {
        EXPECT_EQ(slot.error().code, code::BadIndex);
        EXPECT_THAT(narrow(slot.error().description),
                    HasSubstr("There is no reference " + std::to_string(GetParam().index) +
                              ": the document"));
        EXPECT_THAT(narrow(slot.error().description), HasSubstr("has references 1 to 2."));
    }
}

// Huge is 2 to the power of 40, whose low 32 bits are zero. Cut to 32 bits it would be reported as
// reference 0, so the message check catches a narrowing as well as a missed range check.
INSTANTIATE_TEST_SUITE_P(Server, ReferenceIndexTest,
                         ::testing::Values(IndexCase{"Zero", 0, false}, IndexCase{"First", 1, true},
                                           IndexCase{"Last", 2, true},
                                           IndexCase{"PastTheEnd", 3, false},
                                           IndexCase{"Negative", -1, false},
                                           IndexCase{"Huge", 1ll << 40, false}),
                         CaseName{});

TEST_F(OpenTest, DocumentWithoutReferencesSaysSo) {
    folder.write("Plate.ipt", documentText("part", "P"));
    const auto document = server.open(widen(folder / "Plate.ipt")).value();
    EXPECT_EQ(document->referenceCount().value(), 0);
    // Index 1 is the lowest that can be valid, yet it fails here, and the message has its own
    // wording because there is no range to state.
    const auto slot = document->referenceSlot(1);
    ASSERT_FALSE(slot.ok());
    EXPECT_THAT(narrow(slot.error().description), HasSubstr("has no references."));
}

TEST_F(OpenTest, OpeningTwiceGivesTheSameDocument) {
    folder.write("Frame.iam", documentText("assembly", "F", {{"a.ipt", "A"}}));
    folder.write("a2.ipt", documentText("part", "A"));
    const auto first = server.open(widen(folder / "Frame.iam")).value();
    // Changes the held document but saves nothing, so the file still names a.ipt. The last check
    // can pass only if the second open returns the held document instead of reading the file
    // again.
    ASSERT_TRUE(first->replaceTarget(0, widen(folder / "a2.ipt")).ok());

    // The extra "." gives the same file another spelling, so comparing raw path text would not
    // find the held document.
    const auto second = server.open(widen(folder.root() / "." / "Frame.iam")).value();
    EXPECT_EQ(first, second);
    EXPECT_EQ(narrow(second->referencePath(0).value()), narrow(widen(folder / "a2.ipt")));
}

// The same file under another name is the same document, and a file that only shares a name
// with one held (in another folder) is a document of its own.
struct OtherName {
    std::string name;
    // Called after the first open, so the links, moves and copies it makes happen while the server
    // already holds Work/Frame.iam.
    std::function<fs::path(const TempFolder&)> make; // gives the other name of Work/Frame.iam
    bool same;
};

class OtherNameTest : public OpenTest, public ::testing::WithParamInterface<OtherName> {};

TEST_P(OtherNameTest, IsTheSameDocumentOnlyWhenItIsTheSameFile) {
    folder.write("Work/Frame.iam", documentText("assembly", "F", {{"a.ipt", "A"}}));
    const auto first = server.open(widen(folder / "Work/Frame.iam")).value();
    const fs::path other = GetParam().make(folder);
    const auto second = server.open(widen(other));
    ASSERT_TRUE(second.ok()) << narrow(second.error().description);
    EXPECT_EQ(second.value() == first, GetParam().same);
    // A document found under another name keeps the path it was first opened by; a separate
    // document reports the path just asked for.
    EXPECT_EQ(narrow(second.value()->fullPath()),
              narrow(widen(GetParam().same ? folder / "Work/Frame.iam" : other)));
}

INSTANTIATE_TEST_SUITE_P(
    Server, OtherNameTest,
    ::testing::Values(
        OtherName{"SymbolicLink",
                  [](const TempFolder& f) {
                      fs::create_directories(f / "Links");
                      // A relative link target is read from the folder of the link, hence the step
                      // up out of Links.
                      fs::create_symlink("../Work/Frame.iam", f / "Links/Frame.iam");
                      return f / "Links/Frame.iam";
                  },
                  true},
        OtherName{"LinkedFolder",
                  [](const TempFolder& f) {
                      fs::create_directory_symlink("Work", f / "Alias");
                      return f / "Alias/Frame.iam";
                  },
                  true},
        OtherName{"HardLinkOfAnotherName",
                  [](const TempFolder& f) {
                      // A hard link has no target to follow and the leaf name differs too, so
                      // nothing but the identity of the file can show that the two are one.
                      fs::create_hard_link(f / "Work/Frame.iam", f / "Work/Copy.iam");
                      return f / "Work/Copy.iam";
                  },
                  true},
        // The held name now names another file, and the file opened under it lives on
        // elsewhere: the held document is of its name, not of a file that may have moved on.
        OtherName{"FileMovedAwayFromTheHeldName",
                  [](const TempFolder& f) {
                      fs::create_directories(f / "Moved");
                      // The move has to come before the write: writing first would put the new
                      // text into the held file instead of placing a second file under its name.
                      fs::rename(f / "Work/Frame.iam", f / "Moved/Frame.iam");
                      f.write("Work/Frame.iam", documentText("assembly", "G", {{"b.ipt", "B"}}));
                      return f / "Moved/Frame.iam";
                  },
                  false},
        OtherName{
            "CopyOfTheSameName",
            [](const TempFolder& f) {
                // The same text and leaf name in another folder, so neither may be taken as proof
                // of the same file.
                return f.write("Other/Frame.iam", documentText("assembly", "F", {{"a.ipt", "A"}}));
            },
            false}),
    CaseName{});

TEST_F(OpenTest, CloseEndsEveryDocumentButTheServerOpensAgain) {
    folder.write("Frame.iam", documentText("assembly", "F", {{"a.ipt", "A"}}));
    const auto before = server.open(widen(folder / "Frame.iam")).value();
    server.close();

    EXPECT_FALSE(before->isOpen());
    // The list holds copies of the errors, so they outlast the temporary results they come from.
    // The index, slot and target passed are of kinds that could work on an open document, which
    // leaves closing as the cause.
    for (const Error& e : {before->referenceCount().error(), before->referenceSlot(1).error(),
                           before->referencePath(0).error(),
                           before->replaceTarget(0, widen(folder / "Frame.iam")).error()}) {
        EXPECT_EQ(e.code, code::Closed);
        EXPECT_THAT(narrow(e.description), HasSubstr("was closed together with its server."));
    }

    const auto after = server.open(widen(folder / "Frame.iam"));
    ASSERT_TRUE(after.ok());
    // The variable still holds the closed document, so reopening has to make a new one rather than
    // revive the old.
    EXPECT_NE(after.value(), before);
    EXPECT_EQ(after.value()->referenceCount().value(), 1);
}

} // namespace
} // namespace bm::docserver::testing
