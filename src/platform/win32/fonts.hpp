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

} // namespace bm::win32
