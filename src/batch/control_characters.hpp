#pragma once
// Control characters (U+0000 to U+001F and U+007F) in paths and rules. No Windows file name can
// hold one, and a report that carried one (a NUL, a line end) would mislead the script that reads
// it, so a rule or path that holds one is refused, with its place.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace bm::batch {

inline bool isControlCharacter(char16_t c) noexcept {
    return c < 0x20 || c == 0x7F;
}

// The 0-based position of the first control character.
std::optional<std::size_t> firstControlCharacter(std::u16string_view text) noexcept;

// "a control character (U+0009) at character 5": position is 0-based.
std::u16string controlCharacterAt(std::u16string_view text, std::size_t position);

// Throws UsageError naming the line and column of a map file's first field that holds one. A
// text that is not UTF-8 or not well-formed CSV is left to the map's reader to refuse.
void refuseControlCharactersInMap(std::string_view text, std::u16string_view source);

} // namespace bm::batch
