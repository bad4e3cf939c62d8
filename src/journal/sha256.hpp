#pragma once
// SHA-256 (FIPS 180-4), for the journal's record of what a run wrote. Portable, so that both
// programs and the native tests compute the same value from the same bytes.

#include <string>
#include <string_view>

namespace bm::journal {

// The digest as 64 lower-case hexadecimal digits.
std::string sha256(std::string_view bytes);

} // namespace bm::journal
