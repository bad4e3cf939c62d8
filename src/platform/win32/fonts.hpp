#pragma once
// The fonts of one window at its DPI: one per face, size and weight of the design, and the
// system's message font for controls that set none.

#ifndef _WIN32
#error "platform/win32 is the Windows backend; it is built for Windows only"
#endif

#include "platform/toolkit.hpp"
#include "platform/win32/raii.hpp"

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace bm::win32 {

class FontCache {
  public:
    explicit FontCache(UINT dpi) noexcept : dpi_(dpi) {}

    // Never null: a font that can't be made falls back to the message font, then to the stock
    // GUI font.
    HFONT font(const std::optional<toolkit::FontDesign>& design);
    HFONT defaultFont();

    UINT dpi() const noexcept { return dpi_; }
    void clear() noexcept;

  private:
    using Key = std::tuple<std::u16string, long, int>;
    UINT dpi_;
    std::map<Key, unique_hfont> fonts_;
    unique_hfont default_;
};

// The width and font that show a one-line text whole. The design's width and font where they
// hold it; otherwise the width widened up to `room` pixels; and where the design's font is too
// wide for that too, a smaller size of it (in quarter points, down to 4) that the room holds.
struct TextFit {
    int width;
    HFONT font;
};
TextFit fitText(HDC dc, FontCache& fonts, const std::optional<toolkit::FontDesign>& design,
                int designWidth, int room, std::wstring_view text);

// The width of a one-line text in a font, as a static control draws it.
int textWidth(HDC dc, HFONT font, std::wstring_view text);

} // namespace bm::win32
