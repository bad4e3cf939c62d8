/*
 * Creates and caches a window's fonts, and picks a width and font in which a text fits. The cache
 * owns the handles it creates and lends them out until clear() or its destruction. fitText
 * measures through textWidth and draws the sizes it tries from the same cache.
 */
#include "platform/win32/fonts.hpp"

#include "platform/win32/dpi.hpp"
#include "platform/win32/wide.hpp"

#include <algorithm>
#include <cmath>

namespace bm::win32 {

HFONT FontCache::defaultFont() {
    // A failed creation isn't remembered, so the next call tries again. The stock font is returned
    // without being stored, as it isn't ours to delete.
    if (!default_) {
        LOGFONTW logFont{};
        if (messageFont(logFont, dpi_)) default_.reset(::CreateFontIndirectW(&logFont));
    }
    if (default_) return default_.get();
    return static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
}

HFONT FontCache::font(const std::optional<toolkit::FontDesign>& design) {
    if (!design) return defaultFont();
    // A whole number makes a key that compares exactly: 8.25 points becomes 825.
    const long hundredths = std::lround(design->points * 100.0f);
    Key key{design->face, hundredths, design->weight};
    if (auto it = fonts_.find(key); it != fonts_.end()) return it->second.get();
    // LOGFONT's face name holds 32 characters, terminator included.
    const std::wstring face = wide(design->face).substr(0, LF_FACESIZE - 1);
    // 7200 is 72 points per inch times the hundredths: 825 at 96 DPI gives 11 pixels. The minus
    // sign asks for character height, without internal leading.
    unique_hfont created(::CreateFontW(
        -::MulDiv(static_cast<int>(hundredths), static_cast<int>(dpi_), 7200), 0, 0, 0,
        design->weight, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
        DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face.c_str()));
    if (!created) return defaultFont();
    return fonts_.emplace(std::move(key), std::move(created)).first->second.get();
}

void FontCache::clear() noexcept {
    // Handles lent out earlier die here, so no control or DC may still be using one.
    fonts_.clear();
    default_.reset();
}

int textWidth(HDC dc, HFONT font, std::wstring_view text) {
    const HGDIOBJ old = ::SelectObject(dc, font);
    SIZE size{};
    const BOOL measured =
        ::GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
    ::SelectObject(dc, old);
    return measured ? static_cast<int>(size.cx) : 0;
}

TextFit fitText(HDC dc, FontCache& fonts, const std::optional<toolkit::FontDesign>& design,
                int designWidth, int room, std::wstring_view text) {
    TextFit fit{designWidth, fonts.font(design)};
    const int needed = textWidth(dc, fit.font, text);
    if (needed <= designWidth) return fit;
    fit.width = std::max(designWidth, room);
    // Without a design there is no point size to shrink, and a width of 0 or less could never be
    // reached.
    if (needed <= fit.width || !design || fit.width <= 0) return fit;
    // The size in proportion first, then a quarter point smaller until it fits: glyphs don't
    // scale exactly with the size.
    constexpr float Step = 0.25f, Smallest = 4.0f;
    toolkit::FontDesign smaller = *design;
    // A 10-point text that needs 130 pixels and has 100 starts at 7.5: 7.69 rounded down to a
    // quarter.
    float points = std::floor(design->points * static_cast<float>(fit.width) /
                              static_cast<float>(needed) / Step) *
                   Step;
    for (points = std::max(points, Smallest);; points -= Step) {
        smaller.points = points;
        fit.font = fonts.font(smaller);
        // At 4 points the search ends, whether the text fits or not.
        if (points <= Smallest || textWidth(dc, fit.font, text) <= fit.width) return fit;
    }
}

} // namespace bm::win32
