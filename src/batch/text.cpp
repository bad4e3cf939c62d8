/*
 * Converts between UTF-16 and UTF-8 through one encoder and one decoder, each with a flag that
 * decides whether lone surrogates are kept or not. The strict and the lossless pairs differ only
 * in that flag.
 */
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
        // A pair becomes one code point: D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600, in hex.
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
    // The loop has no step of its own, as decodeUtf8 moves i past what it read.
    for (std::size_t i = 0; i < text.size();) {
        const auto cp = decodeUtf8(text, i, allowSurrogates);
        if (!cp) return std::nullopt;
        appendUtf16(out, *cp);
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

// Widens byte by byte without decoding, so it is right for ASCII only.
std::u16string u16(std::string_view ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

} // namespace bm::batch
