// Text and path conversions: exact for well-formed text, refusing (or marking) ill-formed text.

#include "docserver_test_support.hpp"

#include <optional>

namespace bm::docserver::testing {
namespace {

struct Utf8Case {
    std::string name;
    std::string utf8;
    std::optional<std::u16string> utf16; // nullopt: ill-formed
};

class Utf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Test, DecodesExactlyOrRefuses) {
    const auto& c = GetParam();
    // Comparing optionals covers both outcomes: the exact text for a good case, nullopt for a
    // refused one.
    EXPECT_EQ(toUtf16(c.utf8), c.utf16);
    if (c.utf16) {
        EXPECT_EQ(toUtf8(*c.utf16), c.utf8); // and back
    } else {
        // The lossy conversion must still give a text, with U+FFFD somewhere in it as the mark.
        EXPECT_NE(toUtf16Lossy(c.utf8).find(u'\xFFFD'), std::u16string::npos);
    }
}

// Among the refused rows, C0 AF and E0 80 AF would both decode to U+002F, a slash whose valid form
// is one byte. ED A0 80 would give the surrogate U+D800, and F4 90 80 80 would give U+110000, just
// past the last code point U+10FFFF.
INSTANTIATE_TEST_SUITE_P(
    Text, Utf8Test,
    ::testing::Values(Utf8Case{"Empty", "", u""},
                      Utf8Case{"Ascii", "C:\\Parts\\a.ipt", u"C:\\Parts\\a.ipt"},
                      Utf8Case{"TwoBytes", "Tr\xC3\xA4ger", u"Tr\u00E4ger"},
                      Utf8Case{"ThreeBytes", "\xE2\x80\x94", u"\u2014"},
                      Utf8Case{"FourBytes", "\xF0\x9F\x94\xA9", u"\U0001F529"},
                      Utf8Case{"LoneContinuation", "a\x80", std::nullopt},
                      Utf8Case{"CutSequence", "a\xE2\x80", std::nullopt},
                      Utf8Case{"CutAtEnd", "\xF0\x9F\x94", std::nullopt},
                      Utf8Case{"Overlong", "\xC0\xAF", std::nullopt},
                      Utf8Case{"OverlongThreeBytes", "\xE0\x80\xAF", std::nullopt},
                      Utf8Case{"EncodedSurrogate", "\xED\xA0\x80", std::nullopt},
                      Utf8Case{"AboveUnicode", "\xF4\x90\x80\x80", std::nullopt},
                      Utf8Case{"InvalidLead", "\xFF", std::nullopt}),
    CaseName{});

TEST(Utf16, UnpairedSurrogatesAreRefusedOrMarked) {
    // A high surrogate at the end, a low one with no high before it, and a high one followed by a
    // valid pair, where just the first unit is wrong.
    for (const std::u16string& text : {std::u16string(u"a\xD800"), std::u16string(u"\xDC00z"),
                                       std::u16string(u"\xD800\xD800\xDC00")}) {
        EXPECT_EQ(toUtf8(text), std::nullopt);
        EXPECT_FALSE(pathFromUtf16(text).has_value());
        const std::u16string marked = wellFormed(text);
        // Marking must swap one unit for one unit, so the length stays the same.
        EXPECT_EQ(marked.size(), text.size());
        EXPECT_TRUE(toUtf8(marked).has_value());
    }
    EXPECT_EQ(wellFormed(u"\xD83D\xDD29"), u"\xD83D\xDD29"); // a pair stays
}

TEST(Paths, DocumentTextTakesEitherSeparatorAndWritesForwardSlashes) {
    const auto path = pathFromDocumentText("Moved\\Sub/Bracket \xC3\xA4.ipt");
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(pathToDocumentText(*path), "Moved/Sub/Bracket \xC3\xA4.ipt");
    EXPECT_EQ(narrow(displayPath(*path)), "Moved/Sub/Bracket \xC3\xA4.ipt"); // '/' is native here
    // The byte FF cannot occur in UTF-8, so the path is refused rather than repaired.
    EXPECT_FALSE(pathFromDocumentText("Bad\xFF.ipt").has_value());
}

} // namespace
} // namespace bm::docserver::testing
