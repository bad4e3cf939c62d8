#include "batch/text.hpp"

#include "platform/utf8.hpp"

namespace bm::batch {

namespace {

bool high(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool low(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

std::string encode(std::u16string_view text, bool keepLoneSurrogates) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (high(c) && i + 1 < text.size() && low(text[i + 1])) {
            appendUtf8(out, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) +
                                (text[i + 1] - 0xDC00));
            ++i;
        } else if ((high(c) || low(c)) && !keepLoneSurrogates) {
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

std::optional<std::u16string> decode(std::string_view text, bool allowSurrogates) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        char32_t cp = 0;
        std::size_t extra = 0;
        if (b < 0x80) {
            cp = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            cp = b & 0x1Fu;
            extra = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            cp = b & 0x0Fu;
            extra = 2;
        } else if (b >= 0xF0 && b <= 0xF4) {
            cp = b & 0x07u;
            extra = 3;
        } else {
            return std::nullopt;
        }
        if (i + extra >= text.size()) return std::nullopt;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        // Overlong forms and code points beyond U+10FFFF.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return std::nullopt;
        if (cp >= 0xD800 && cp <= 0xDFFF && !allowSurrogates) return std::nullopt;
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += extra + 1;
    }
    return out;
}

} // namespace

std::string toUtf8(std::u16string_view text) {
    return encode(text, false);
}

std::optional<std::u16string> fromUtf8(std::string_view text) {
    return decode(text, false);
}

std::string toWide8(std::u16string_view text) {
    return encode(text, true);
}

std::optional<std::u16string> fromWide8(std::string_view text) {
    return decode(text, true);
}

std::u16string decimal(std::int64_t n) {
    return u16(std::to_string(n));
}

std::u16string u16(std::string_view ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

} // namespace bm::batch
