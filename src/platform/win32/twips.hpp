#pragma once
// Twips (1440 to the inch) against pixels at a given DPI. The core works in twips; the window
// system in whole pixels of the window's monitor.

#include "platform/failure.hpp"

#include <cmath>

namespace bm::win32 {

constexpr unsigned DefaultDpi = 96;

// Beyond this a position no longer fits the window system's coordinates at any DPI.
constexpr float MaxTwips = 1.0e9f;

// To the nearest, halves away from zero, as std::lround, without the library call: every row's
// place is converted several times over while tens of thousands of rows are laid out. Exact
// wherever the whole part fits; the rest, and NaN, go to the library.
inline long long roundHalfAway(double x) noexcept {
    if (!(std::fabs(x) < 4.0e18)) return std::llround(x);
    long long whole = static_cast<long long>(x);            // toward zero
    const double fraction = x - static_cast<double>(whole); // exact
    if (fraction >= 0.5)
        ++whole;
    else if (fraction <= -0.5)
        --whole;
    return whole;
}

inline int twipsToPixels(float twips, unsigned dpi) noexcept {
    return static_cast<int>(roundHalfAway(static_cast<double>(twips) * dpi / 1440.0));
}

inline float pixelsToTwips(int pixels, unsigned dpi) noexcept {
    return static_cast<float>(pixels) * 1440.0f / static_cast<float>(dpi == 0 ? DefaultDpi : dpi);
}

inline void checkPosition(float twips) {
    if (!std::isfinite(twips) || std::fabs(twips) > MaxTwips)
        throw Failure(hr::Overflow, u"Overflow");
}

} // namespace bm::win32
