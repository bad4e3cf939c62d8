#pragma once
// Decimal digits of a number, as row numbers, messages and failure texts show it: no leading
// zeros or blanks, a minus sign for a negative number.

#include <cstdint>
#include <string>

namespace bm {

inline std::u16string decimal(std::int64_t n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

} // namespace bm
