#include "platform/win32/fonts.hpp"

#include "platform/win32/dpi.hpp"
#include "platform/win32/wide.hpp"

#include <cmath>

namespace bm::win32 {

HFONT FontCache::defaultFont() {
    if (!default_) {
        LOGFONTW logFont{};
        if (messageFont(logFont, dpi_)) default_.reset(::CreateFontIndirectW(&logFont));
    }
    if (default_) return default_.get();
    return static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
}

HFONT FontCache::font(const std::optional<toolkit::FontDesign>& design) {
    if (!design) return defaultFont();
    const long hundredths = std::lround(design->points * 100.0f);
    Key key{design->face, hundredths, design->weight};
    if (auto it = fonts_.find(key); it != fonts_.end()) return it->second.get();
    const std::wstring face = wide(design->face).substr(0, LF_FACESIZE - 1);
    unique_hfont created(::CreateFontW(
        -::MulDiv(static_cast<int>(hundredths), static_cast<int>(dpi_), 7200), 0, 0, 0,
        design->weight, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
        DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face.c_str()));
    if (!created) return defaultFont();
    return fonts_.emplace(std::move(key), std::move(created)).first->second.get();
}

void FontCache::clear() noexcept {
    fonts_.clear();
    default_.reset();
}

} // namespace bm::win32
