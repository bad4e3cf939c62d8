/*
 * Finds control characters, words their code and place for a message, and refuses a map file that
 * holds one. The map check parses the text as CSV and throws at the first field with a find;
 * positions are 0-based inside and 1-based in messages.
 */
#include "batch/control_characters.hpp"

#include "batch/csv.hpp"
#include "batch/text.hpp"
#include "batch/usage_error.hpp"

#include <algorithm>

namespace bm::batch {

std::optional<std::size_t> firstControlCharacter(std::u16string_view text) noexcept {
    const auto it = std::find_if(text.begin(), text.end(), isControlCharacter);
    if (it == text.end()) return std::nullopt;
    return static_cast<std::size_t>(it - text.begin());
}

// position must lie inside text. Two hex digits after the fixed "U+00" are enough, as control
// characters end at 0x7F: that one gives 7 and F, so "U+007F".
std::u16string controlCharacterAt(std::u16string_view text, std::size_t position) {
    static constexpr char16_t Hex[] = u"0123456789ABCDEF";
    const char16_t c = text[position];
    std::u16string code = u"U+00";
    code += Hex[(c >> 4) & 0xF];
    code += Hex[c & 0xF];
    return u"a control character (" + code + u") at character " +
           decimal(static_cast<std::int64_t>(position) + 1);
}

void refuseControlCharactersInMap(std::string_view text, std::u16string_view source) {
    // A byte order mark is dropped so that it does not become part of the first field.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (!fromUtf8(text)) return;
    const csv::Parsed parsed = csv::parse(text);
    if (!parsed.error.empty()) return;
    for (const csv::Record& r : parsed.records) {
        for (std::size_t column = 0; column < r.fields.size(); ++column) {
            // Counted in UTF-16 units, as for command-line arguments.
            const std::u16string field = *fromUtf8(r.fields[column]);
            const auto at = firstControlCharacter(field);
            if (!at) continue;
            // A quoted field may hold line ends: the line is the one the character is on.
            const auto line = r.line + static_cast<std::size_t>(
                                           std::count(field.begin(), field.begin() + *at, u'\n'));
            std::u16string where = u"line " + decimal(static_cast<std::int64_t>(line)) +
                                   u" of the map file \"" + std::u16string(source) +
                                   u"\", column " + decimal(static_cast<std::int64_t>(column) + 1);
            // Only the first two columns have names; later ones get just their number.
            if (column < 2) where += column == 0 ? u" (old)" : u" (new)";
            throw UsageError(where + u": " + controlCharacterAt(field, *at) +
                             u", which no path can hold.");
        }
    }
}

} // namespace bm::batch
