// The four-at-a-time scans against the plain ones, over every length and position that the
// chunks and their tails can split.

#include "platform/units.hpp"

#include <gtest/gtest.h>

#include <string>

namespace bm {
namespace {

// Units whose bits come close to a zero unit's: a borrow from one lane into the next must not
// count as a zero, and a high bit must not hide one.
constexpr char16_t Fillers[] = {u'a', 0x0001, 0x0100, 0x8000, 0xFFFF, 0x7FFF, 0x8001};

TEST(Units, FirstNulFindsWhatFindFinds) {
    for (std::size_t length = 0; length <= 13; ++length)
        for (const char16_t filler : Fillers) {
            const std::u16string plain(length, filler);
            EXPECT_EQ(firstNul(plain), std::u16string_view::npos) << length;
            for (std::size_t at = 0; at < length; ++at) {
                std::u16string text = plain;
                text[at] = u'\0';
                if (at + 1 < length) text[at + 1] = u'\0'; // a second one never moves the first
                EXPECT_EQ(firstNul(text), at) << length << " " << at;
            }
        }
}

TEST(Units, SameUnitsAgreesWithEquality) {
    for (std::size_t length = 0; length <= 13; ++length)
        for (const char16_t filler : Fillers) {
            const std::u16string a(length, filler);
            EXPECT_TRUE(sameUnits(a, a));
            EXPECT_FALSE(sameUnits(a, a + u'x'));
            for (std::size_t at = 0; at < length; ++at) {
                std::u16string b = a;
                b[at] = static_cast<char16_t>(b[at] ^ 0x0100);
                EXPECT_FALSE(sameUnits(a, b)) << length << " " << at;
            }
        }
}

} // namespace
} // namespace bm
