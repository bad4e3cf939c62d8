#pragma once
// Scans of UTF-16 text four units at a time. A window of tens of thousands of rows compares and
// checks every path it is given; one unit after another, that took longer than the rest of the
// work on a row.

#include <cstdint>
#include <cstring>
#include <string_view>

namespace bm {

inline bool sameUnits(std::u16string_view a, std::u16string_view b) noexcept {
    if (a.size() != b.size()) return false;
    std::size_t i = 0;
    for (; i + 4 <= a.size(); i += 4) {
        std::uint64_t x, y;
        std::memcpy(&x, a.data() + i, sizeof x);
        std::memcpy(&y, b.data() + i, sizeof y);
        if (x != y) return false;
    }
    for (; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Where the first U+0000 is; npos for none.
inline std::size_t firstNul(std::u16string_view text) noexcept {
    constexpr std::uint64_t Ones = 0x0001000100010001u, Highs = 0x8000800080008000u;
    std::size_t i = 0;
    for (; i + 4 <= text.size(); i += 4) {
        std::uint64_t x;
        std::memcpy(&x, text.data() + i, sizeof x);
        // Nonzero exactly when one of the four units is zero.
        if ((x - Ones) & ~x & Highs) break;
    }
    for (; i < text.size(); ++i)
        if (text[i] == u'\0') return i;
    return std::u16string_view::npos;
}

} // namespace bm
