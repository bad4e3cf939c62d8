/*
 * Converts between UTF-16, UTF-8 and file-system paths, with no state kept between calls. The
 * strict converters give no value at the first ill-formed sequence, while the lossy ones put
 * U+FFFD in its place and go on. The path functions rest on the strict converters, sometimes
 * calling them just to check the text and dropping what they return.
 */
#include "docserver/text.hpp"

#include "platform/utf8.hpp"

#include <algorithm>
#include <cstdint>

namespace bm::docserver {
namespace {

constexpr char32_t Replacement = U'\uFFFD';

} // namespace

std::optional<std::string> toUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return std::nullopt;
            // Each half of a pair carries ten bits. For D83D DE00: 0x3D << 10 is 0xF400, plus
            // 0x10000 is 0x1F400, plus 0x200 gives U+1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00);
            ++i;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return std::nullopt;
        }
        appendUtf8(out, cp);
    }
    return out;
}

std::optional<std::u16string> toUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    // The loop has no step of its own: it relies on decodeUtf8 to move i past what it read.
    for (std::size_t i = 0; i < utf8.size();) {
        const auto cp = decodeUtf8(utf8, i);
        if (!cp) return std::nullopt;
        appendUtf16(out, *cp);
    }
    return out;
}

std::u16string toUtf16Lossy(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();)
        appendUtf16(out, decodeUtf8(utf8, i).value_or(Replacement));
    return out;
}

std::u16string wellFormed(std::u16string_view text) {
    std::u16string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const bool high = out[i] >= 0xD800 && out[i] <= 0xDBFF;
        const bool low = out[i] >= 0xDC00 && out[i] <= 0xDFFF;
        // A proper pair is stepped over whole. A lone half is overwritten in place, which keeps
        // the length because U+FFFD is a single unit.
        if (high && i + 1 < out.size() && out[i + 1] >= 0xDC00 && out[i + 1] <= 0xDFFF)
            ++i;
        else if (high || low)
            out[i] = static_cast<char16_t>(Replacement);
    }
    return out;
}

std::optional<std::filesystem::path> pathFromUtf16(std::u16string_view text) {
    // Validate on every platform, so a path that works here also works on the other.
    const auto utf8 = toUtf8(text);
    if (!utf8) return std::nullopt;
#ifdef _WIN32
    return std::filesystem::path(std::wstring(text.begin(), text.end()));
#else
    return std::filesystem::path(*utf8);
#endif
}

std::optional<std::filesystem::path> pathFromDocumentText(std::string_view utf8) {
#ifdef _WIN32
    const auto wide = toUtf16(utf8);
    if (!wide) return std::nullopt;
    return std::filesystem::path(std::wstring(wide->begin(), wide->end()));
#else
    if (!toUtf16(utf8)) return std::nullopt;
    std::string native(utf8);
    // Outside Windows a backslash is an ordinary file-name character, so without this "parts\a.x"
    // would name one file instead of a file in a folder.
    std::replace(native.begin(), native.end(), '\\', '/');
    return std::filesystem::path(native);
#endif
}

std::optional<std::string> pathToDocumentText(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::wstring wide = path.generic_wstring();
    return toUtf8(std::u16string(wide.begin(), wide.end()));
#else
    std::string text = path.generic_string();
    // The decoded text is dropped; the call just refuses a file name whose bytes are not UTF-8.
    if (!toUtf16(text)) return std::nullopt;
    return text;
#endif
}

std::u16string displayPath(const std::filesystem::path& path) {
    std::filesystem::path preferred = path;
    preferred.make_preferred();
#ifdef _WIN32
    const std::wstring& wide = preferred.native();
    return std::u16string(wide.begin(), wide.end());
#else
    return toUtf16Lossy(preferred.native());
#endif
}

} // namespace bm::docserver
