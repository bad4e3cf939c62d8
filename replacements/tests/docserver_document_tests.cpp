// Reading and writing the document format: every kind of bad input gives a clear error, never a
// crash, and what is written reads back the same.

#include "docserver/document.hpp"
#include "docserver_test_support.hpp"

#include <string>

namespace bm::docserver::testing {
namespace {

using ::testing::HasSubstr;

// Ends after the comma of an object still open, so what follows it must bring the other members
// and the closing brace.
constexpr const char* Header = R"({"format": "brindlemark-document", "version": 1, )";

std::string withHeader(std::string_view rest) {
    return Header + std::string(rest);
}

// Both code and fragment are compared: the code tells a file of some other kind from a damaged
// document, and the fragment makes sure that it was refused for the reason the case is about.
struct ParseFailure {
    std::string name;
    std::string text;
    std::int32_t code;
    std::string fragment; // part of the description
};

class ParseFailureTest : public ::testing::TestWithParam<ParseFailure> {};

TEST_P(ParseFailureTest, IsReportedWithItsCause) {
    const auto& c = GetParam();
    const auto result = parseDocument(c.text);
    // Stops the test here if the text was accepted, since error() has nothing to give then.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, c.code);
    EXPECT_THAT(narrow(result.error().description), HasSubstr(c.fragment));
}

// The members a valid part still needs after Header, without a closing brace, so that a case can
// add a member or break the text after them.
const std::string part = R"("kind": "part", "identity": "P")";

// Text that does not start with an object, or whose "format" is not the right one, gives
// NotADocument; a document with other faults gives Malformed. Size and depth come before "format":
// TooLarge and DeepNesting have none and still give Malformed. BinaryFile and Utf16LittleEndian
// pass a length because a std::string made from the bare literal would stop at the first NUL. Some
// cases hold two faults to fix which one is reported: a syntax error further on wins over a broken
// reference, and an empty identity over a reference that is not an object.
INSTANTIATE_TEST_SUITE_P(
    Document, ParseFailureTest,
    ::testing::Values(
        ParseFailure{"Empty", "", code::NotADocument, "it is empty"},
        ParseFailure{"OnlyWhitespace", " \r\n\t ", code::NotADocument, "it is empty"},
        ParseFailure{"PlainText", "Bracket, rev A", code::NotADocument,
                     "does not start with a JSON object"},
        ParseFailure{"BinaryFile", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0", 10),
                     code::NotADocument, "does not start with a JSON object"},
        ParseFailure{"JsonArray", "[1, 2]", code::NotADocument,
                     "does not start with a JSON object"},
        ParseFailure{"Utf16LittleEndian", std::string("\xFF\xFE{\0", 4), code::NotADocument,
                     "UTF-16"},
        ParseFailure{"OtherJsonObject", R"({"name": "x"})", code::NotADocument,
                     "no \"format\" entry"},
        ParseFailure{"OtherFormat", R"({"format": "sketch", "version": 1})", code::NotADocument,
                     R"("format" is "sketch")"},
        ParseFailure{"FormatNotText", R"({"format": 7})", code::NotADocument, R"("format" is 7)"},
        ParseFailure{"TruncatedInKey", R"({"format": "brindlemark-document", "vers)",
                     code::Malformed, "not valid JSON"},
        ParseFailure{"TruncatedAfterComma", withHeader(part + ","), code::Malformed,
                     "not valid JSON"},
        ParseFailure{"TrailingText", withHeader(part + "} and more"), code::Malformed,
                     "not valid JSON"},
        ParseFailure{"MissingVersion", R"({"format": "brindlemark-document", "kind": "part"})",
                     code::Malformed, R"("version" is missing)"},
        ParseFailure{"NewerVersion",
                     R"({"format": "brindlemark-document", "version": 2, "kind": "part"})",
                     code::Malformed, "version 2 is not supported"},
        ParseFailure{"VersionAsText",
                     R"({"format": "brindlemark-document", "version": "1", "kind": "part"})",
                     code::Malformed, R"(version "1" is not supported)"},
        ParseFailure{"VersionFractional",
                     R"({"format": "brindlemark-document", "version": 1.5, "kind": "part"})",
                     code::Malformed, "version 1.5 is not supported"},
        ParseFailure{"MissingKind", withHeader(R"("identity": "P"})"), code::Malformed,
                     R"("kind" is missing)"},
        ParseFailure{"KindNotText", withHeader(R"("kind": 3, "identity": "P"})"), code::Malformed,
                     R"("kind" must be a string, not number)"},
        ParseFailure{"UnknownKind", withHeader(R"("kind": "sketch", "identity": "P"})"),
                     code::Malformed, R"(not "sketch")"},
        ParseFailure{"KindInCapitals", withHeader(R"("kind": "Part", "identity": "P"})"),
                     code::Malformed, R"(not "Part")"},
        ParseFailure{"MissingIdentity", withHeader(R"("kind": "part"})"), code::Malformed,
                     R"("identity" is missing)"},
        ParseFailure{"EmptyIdentity", withHeader(R"("kind": "part", "identity": ""})"),
                     code::Malformed, R"("identity" must not be empty)"},
        ParseFailure{"IdentityNull", withHeader(R"("kind": "part", "identity": null})"),
                     code::Malformed, R"("identity" must be a string, not null)"},
        ParseFailure{"ReferencesNotArray", withHeader(part + R"(, "references": {}})"),
                     code::Malformed, R"("references" must be an array, not object)"},
        ParseFailure{"ReferenceNotObject", withHeader(part + R"(, "references": ["a.ipt"]})"),
                     code::Malformed, R"("references"[0] must be an object, not string)"},
        ParseFailure{"SecondReferenceWithoutPath",
                     withHeader(part + R"(, "references": [{"path": "a.ipt", "expects": "A"},
                                                          {"expects": "B"}]})"),
                     code::Malformed, R"("references"[1]."path" is missing)"},
        ParseFailure{"ReferencePathEmpty",
                     withHeader(part + R"(, "references": [{"path": "", "expects": "A"}]})"),
                     code::Malformed, R"("references"[0]."path" must not be empty)"},
        ParseFailure{"ReferencePathNumber",
                     withHeader(part + R"(, "references": [{"path": 12, "expects": "A"}]})"),
                     code::Malformed, R"("references"[0]."path" must be a string, not number)"},
        ParseFailure{"ReferenceToOtherFileType",
                     withHeader(part + R"(, "references": [{"path": "a.stp", "expects": "A"}]})"),
                     code::Malformed, R"(must name a .ipt, .iam or .idw file, not "a.stp")"},
        ParseFailure{"ReferenceWithoutExtension",
                     withHeader(part + R"(, "references": [{"path": "Parts/a", "expects": "A"}]})"),
                     code::Malformed, "must name a .ipt, .iam or .idw file"},
        ParseFailure{"ReferenceWithoutExpects",
                     withHeader(part + R"(, "references": [{"path": "a.ipt"}]})"), code::Malformed,
                     R"("references"[0]."expects" is missing)"},
        ParseFailure{"ReferenceExpectsBool",
                     withHeader(part + R"(, "references": [{"path": "a.ipt", "expects": true}]})"),
                     code::Malformed, R"("expects" must be a string, not boolean)"},
        // The reader checks as it walks the text: a member given twice counts as its last, and
        // values of any shape are passed over or quoted whole.
        ParseFailure{"FormatAsObject", R"({"format": {"a": [1, "x", null]}, "version": 1})",
                     code::NotADocument, R"("format" is {"a":[1,"x",null]}, not)"},
        ParseFailure{"FormatGivenTwice",
                     R"({"format": "brindlemark-document", "format": [2], "version": 1})",
                     code::NotADocument, R"("format" is [2], not)"},
        ParseFailure{"VersionAsArray",
                     R"({"format": "brindlemark-document", "version": [1], "kind": "part"})",
                     code::Malformed, "version [1] is not supported"},
        ParseFailure{"LaterReferencesNotArray",
                     withHeader(part + R"(, "references": [{"path": "a.ipt", "expects": "A"}],
                                            "references": null})"),
                     code::Malformed, R"("references" must be an array, not null)"},
        ParseFailure{"LaterReferencesBroken",
                     withHeader(part + R"(, "references": {}, "references": [{"path": "a.ipt"}]})"),
                     code::Malformed, R"("references"[0]."expects" is missing)"},
        ParseFailure{"ReferencePathGivenTwice",
                     withHeader(part + R"(, "references": [{"path": "a.ipt", "expects": "A",
                                                           "path": {"x": [1]}}]})"),
                     code::Malformed, R"("references"[0]."path" must be a string, not object)"},
        ParseFailure{"ReferenceAsArray",
                     withHeader(part + R"(, "references": [{"path": "a.ipt", "expects": "A"},
                                                          [{"path": "b.ipt", "expects": "B"}]]})"),
                     code::Malformed, R"("references"[1] must be an object, not array)"},
        ParseFailure{"OnlyTheFirstBrokenReferenceIsReported",
                     withHeader(part + R"(, "references": [{"path": "a.ipt", "expects": "A"},
                                                          {"path": "b.txt", "expects": "B"},
                                                          7]})"),
                     code::Malformed, R"("references"[1]."path" must name a .ipt)"},
        ParseFailure{"RootMembersAreCheckedBeforeReferences",
                     withHeader(R"("references": [7], "kind": "part", "identity": ""})"),
                     code::Malformed, R"("identity" must not be empty)"},
        ParseFailure{"BrokenReferenceInTextThatIsNotJson",
                     withHeader(part + R"(, "references": [{"path": 1}], "more": })"),
                     code::Malformed, "not valid JSON"},
        ParseFailure{"InvalidUtf8InString", withHeader(R"("kind": "part", "identity": "P\xFF"})"),
                     code::Malformed, "not valid JSON"},
        ParseFailure{"OverlongUtf8InString",
                     withHeader(R"("kind": "part", "identity": "\xC0\xAF"})"), code::Malformed,
                     "not valid JSON"},
        ParseFailure{"Latin1InString", withHeader(R"("kind": "part", "identity": "Tr\xE4ger"})"),
                     code::Malformed, "not valid JSON"},
        ParseFailure{"StrayByteOutsideStrings", withHeader(part + "\x80}"), code::Malformed,
                     "not valid JSON"},
        ParseFailure{"DeepNesting", "{\"a\": " + std::string(100000, '['), code::Malformed,
                     "nested deeper than 64 levels"},
        ParseFailure{"DeepNestingOfObjects",
                     [] {
                         // Builds 65 objects, each inside the one before, which is one level more
                         // than the 64 allowed. All are closed again, so the text is valid JSON
                         // and depth is what it must be refused for. For three levels it would be
                         // {"a":{"a":{"a":1}}}.
                         std::string text;
                         for (int i = 0; i < 65; ++i)
                             text += "{\"a\":";
                         return text + "1" + std::string(65, '}');
                     }(),
                     code::Malformed, "nested deeper than 64 levels"},
        ParseFailure{"TooLarge", "{" + std::string(MaxDocumentBytes, ' ') + "}", code::Malformed,
                     "larger than 16 MiB"}),
    CaseName{});

TEST(ParseDocument, ReadsAllFields) {
    const auto result = parseDocument(documentText(
        "assembly", "Frame A", {{"Bracket.ipt", "Bracket A"}, {"Sub/Frame-Sub.IAM", "Sub A"}}));
    // The message is built only when the check fails, so error() is not asked for on a good
    // result.
    ASSERT_TRUE(result.ok()) << narrow(result.error().description);
    const Document& d = result.value();
    EXPECT_EQ(d.kind, Kind::Assembly);
    EXPECT_EQ(d.identity, "Frame A");
    // An assertion and not an expectation: with fewer entries the indexing below would be
    // undefined.
    ASSERT_EQ(d.references.size(), 2u);
    EXPECT_EQ(d.references[0].path, "Bracket.ipt");
    EXPECT_EQ(d.references[0].expects, "Bracket A");
    EXPECT_EQ(d.references[0].kind, Kind::Part);
    EXPECT_EQ(d.references[1].kind, Kind::Assembly); // the extension decides, in any case
}

// The mark stands where the parser wants the "{" of an object, so it has to be skipped before the
// check that refuses PlainText. Reading the identity shows that the members behind it are still
// found.
TEST(ParseDocument, AcceptsUtf8ByteOrderMark) {
    const auto result = parseDocument("\xEF\xBB\xBF" + documentText("part", "P"));
    ASSERT_TRUE(result.ok()) << narrow(result.error().description);
    EXPECT_EQ(result.value().identity, "P");
}

TEST(ParseDocument, AcceptsMissingReferencesAndUnknownMembers) {
    // The members come in reverse of the usual order, with "format" last, so the parser may not
    // judge the document before it has seen all of them. "references" is left out, which gives an
    // empty list and no error.
    const auto result = parseDocument(
        R"({"comment": [1, {"x": null}], "identity": "Plate B", "kind": "part",
            "version": 1, "format": "brindlemark-document"})");
    ASSERT_TRUE(result.ok()) << narrow(result.error().description);
    EXPECT_EQ(result.value().identity, "Plate B");
    EXPECT_TRUE(result.value().references.empty());
}

TEST(ParseDocument, TakesTheLastOfRepeatedMembersAndPassesOverUnknownOnes) {
    // Superseded values are not errors: "format" starts as an array and "version" as 2, and the
    // later ones count. The first list of references is replaced and not extended, so old.ipt is
    // gone. Members of the same name deeper down, "references" inside "other" and "path" inside
    // "notes", do not count. The text is a raw string, so the escapes in it reach the parser as
    // written.
    const auto result = parseDocument(
        R"({"format": [1], "format": "brindlemark-document", "version": 2, "version": 1,
            "kind": "part", "identity": "Plate B", "kind": "assembly",
            "references": [{"path": "old.ipt", "expects": "Old"}],
            "other": {"references": [1, {"path": 2}]},
            "references": [{"path": "a.ipt", "expects": "A", "path": "b.iam",
                            "notes": [{"path": "c.idw"}, [[]], null], "expects": "B"},
                           {"p\u0061th": "S\u00e4ule.idw", "expects": "C\n"}]})");
    ASSERT_TRUE(result.ok()) << narrow(result.error().description);
    const Document& d = result.value();
    EXPECT_EQ(d.kind, Kind::Assembly);
    EXPECT_EQ(d.identity, "Plate B");
    // Two, not three or more: only the last list at the root counts.
    ASSERT_EQ(d.references.size(), 2u);
    // a.ipt was overridden by the second "path" of the same object, and the kind follows the path
    // that remained: .iam gives Assembly.
    EXPECT_EQ(d.references[0].path, "b.iam");
    EXPECT_EQ(d.references[0].expects, "B");
    EXPECT_EQ(d.references[0].kind, Kind::Assembly);
    EXPECT_EQ(d.references[1].path, "S\xC3\xA4ule.idw");
    EXPECT_EQ(d.references[1].expects, "C\n");
    EXPECT_EQ(d.references[1].kind, Kind::Drawing);
}

TEST(ParseDocument, KeepsNonAsciiTextAndIgnoresBracketsInsideStrings) {
    // Holds characters of two and of four UTF-8 bytes and 200 opening brackets. The depth limit is
    // 64, so a reader that counted brackets inside strings would refuse this text.
    const std::string identity = "Tr\xC3\xA4ger " + std::string(200, '[') + " \xF0\x9F\x94\xA9";
    const auto result = parseDocument(documentText("part", identity));
    ASSERT_TRUE(result.ok()) << narrow(result.error().description);
    EXPECT_EQ(result.value().identity, identity);
}

// Every cut of a valid document is rejected cleanly; none crashes or is taken as whole.
TEST(ParseDocument, RejectsEveryTruncation) {
    const std::string full =
        documentText("drawing", "Frame drawing", {{"Frame.iam", "Frame A"}, {"a.ipt", "A"}});
    ASSERT_TRUE(parseDocument(full).ok());
    // Cut behind the last "}": dropping nothing but white space after it would leave a complete
    // document, which is rightly accepted.
    const std::string whole = full.substr(0, full.find_last_of('}') + 1);
    // Starts with the empty text and ends one byte short, so the last prefix lacks just the
    // closing brace.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        const auto result = parseDocument(whole.substr(0, length));
        ASSERT_FALSE(result.ok()) << "prefix of length " << length << " was accepted";
        EXPECT_FALSE(result.error().description.empty());
    }
}

// Damage anywhere gives a result or a described error, never a crash or an empty message.
TEST(ParseDocument, SurvivesAnySingleByteDamage) {
    const std::string full = documentText("assembly", "Frame A", {{"Bracket.ipt", "Bracket A"}});
    for (std::size_t i = 0; i < full.size(); ++i) {
        // Each byte in turn becomes one that is invalid UTF-8, a NUL, a structural brace, a string
        // delimiter or the start of an escape. Where the text already has that character, as the
        // "{" at its start, it stays as it was and is accepted.
        for (const char replacement : {'\xFF', '\0', '{', '"', '\\'}) {
            // A fresh copy for each try, so that a single byte differs.
            std::string damaged = full;
            damaged[i] = replacement;
            const auto result = parseDocument(damaged);
            // Acceptance is fine: a "{" inside the identity, say, makes "{rame A", which is just
            // another name.
            if (!result.ok()) {
                // Only these two codes may come from parsing; another would mean that the damage
                // was taken for some other kind of failure.
                EXPECT_TRUE(result.error().code == code::NotADocument ||
                            result.error().code == code::Malformed);
                EXPECT_FALSE(result.error().description.empty());
            }
        }
    }
}

TEST(SerializeDocument, ReadsBackTheSame) {
    // Chosen to need care in writing: a dash of three UTF-8 bytes, quotes that have to be escaped,
    // and a path that goes up a folder. The kind of a reference is read from its extension, so
    // each entry's kind has to agree with its path or the round trip could not match.
    Document d{Kind::Drawing,
               "Frame drawing \xE2\x80\x94 sheet 1",
               {ReferenceEntry{"Frame.iam", "Frame A", Kind::Assembly},
                ReferenceEntry{"../Lib/Bolt M8.ipt", "Bolt \"M8\"", Kind::Part}}};
    const auto result = parseDocument(serializeDocument(d));
    ASSERT_TRUE(result.ok()) << narrow(result.error().description);
    EXPECT_EQ(result.value().kind, d.kind);
    EXPECT_EQ(result.value().identity, d.identity);
    ASSERT_EQ(result.value().references.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(result.value().references[i].path, d.references[i].path);
        EXPECT_EQ(result.value().references[i].expects, d.references[i].expects);
        EXPECT_EQ(result.value().references[i].kind, d.references[i].kind);
    }
}

// kind is nullopt for a name that is no document of the three types.
struct ExtensionCase {
    std::string name;
    std::string fileName;
    std::optional<Kind> kind;
};

class KindForFileNameTest : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(KindForFileNameTest, FollowsTheExtension) {
    EXPECT_EQ(kindForFileName(GetParam().fileName), GetParam().kind);
}

// The extension is taken from the last component, with either separator, so a dot in a folder name
// does not count. It has to match whole (.iptx is refused) and in any case of letters, and
// something must stand before it: .ipt alone has no kind.
INSTANTIATE_TEST_SUITE_P(
    Document, KindForFileNameTest,
    ::testing::Values(ExtensionCase{"Part", "Bracket.ipt", Kind::Part},
                      ExtensionCase{"AssemblyInCapitals", "FRAME.IAM", Kind::Assembly},
                      ExtensionCase{"DrawingMixedCase", "Frame.IdW", Kind::Drawing},
                      ExtensionCase{"InFolders", "C:\\Parts\\v1.2\\Plate.ipt", Kind::Part},
                      ExtensionCase{"DotInFolderOnly", "Parts.ipt/Plate", std::nullopt},
                      ExtensionCase{"DotInBackslashFolderOnly", "Parts.ipt\\Plate", std::nullopt},
                      ExtensionCase{"OtherExtension", "Frame.stp", std::nullopt},
                      ExtensionCase{"LongerExtension", "Frame.iptx", std::nullopt},
                      ExtensionCase{"OnlyAnExtension", ".ipt", std::nullopt},
                      ExtensionCase{"NoName", "", std::nullopt}),
    CaseName{});

// Rewriting changes the "path" that the parser reads, and nothing else.
struct RewriteCase {
    std::string name;
    std::string text;
    // One new path for each reference the parser reads, in order. Overridden lists and paths need
    // none: LastOfTwoReferenceLists has two lists and gives one path.
    std::vector<std::string> paths;
    std::string expected;
};

class RewritePathsTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(RewritePathsTest, ChangesOnlyThePathsTheParserReads) {
    const auto& c = GetParam();
    const auto result = rewritePaths(c.text, c.paths);
    ASSERT_TRUE(result.ok()) << narrow(result.error().description);
    // Compares the whole text, so a change in spacing, member order or the spelling of another
    // value fails the case too.
    EXPECT_EQ(result.value(), c.expected);
}

// Stops right after the "references" name and its colon; a case appends the array and the closing
// brace.
const std::string oneRef = withHeader(R"("kind": "assembly", "identity": "A", "references": )");

INSTANTIATE_TEST_SUITE_P(
    Document, RewritePathsTest,
    ::testing::Values(
        RewriteCase{"LastOfTwoPathMembers",
                    oneRef + R"([{"path": "a.ipt", "expects": "P", "path": "b.ipt"}]})",
                    {"c.ipt"},
                    oneRef + R"([{"path": "a.ipt", "expects": "P", "path": "c.ipt"}]})"},
        RewriteCase{"LastOfTwoReferenceLists",
                    oneRef + R"([{"path": "a.ipt", "expects": "P"}], "references": )" +
                        R"([{"path": "b.ipt", "expects": "P"}]})",
                    {"c.ipt"},
                    oneRef + R"([{"path": "a.ipt", "expects": "P"}], "references": )" +
                        R"([{"path": "c.ipt", "expects": "P"}]})"},
        RewriteCase{"EscapedMemberName",
                    oneRef + R"([{"p\u0061th": "a.ipt", "expects": "P", "x": "\"path\""}]})",
                    {"Sub/\"q\"\\b.ipt"},
                    oneRef + R"([{"p\u0061th": "Sub/\"q\"\\b.ipt", "expects": "P", )" +
                        R"("x": "\"path\""}]})"},
        RewriteCase{"PathInsideAnotherMember",
                    oneRef + R"([{"meta": {"path": "x.ipt"}, "path": "a.ipt", "expects": "P"}]})",
                    {"b.ipt"},
                    oneRef + R"([{"meta": {"path": "x.ipt"}, "path": "b.ipt", "expects": "P"}]})"}),
    CaseName{});

TEST(RewritePaths, RefusesAnotherNumberOfPaths) {
    // One reference but no paths: the counts have to be equal, and an empty list does not mean
    // that the paths stay as they are.
    const auto result = rewritePaths(oneRef + R"([{"path": "a.ipt", "expects": "P"}]})", {});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, code::Malformed);
}

} // namespace
} // namespace bm::docserver::testing
