#pragma once
// A path or a value as messages name it: between double quotes, as it stands.

#include <string>
#include <string_view>

namespace bm {

inline std::u16string inQuotes(std::u16string_view text) {
    std::u16string out = u"\"";
    out += text;
    out += u'"';
    return out;
}

} // namespace bm
