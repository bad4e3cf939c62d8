#pragma once
// Where the window goes on its monitor. Pure logic, no window system.

namespace bm::win32 {

struct Box {
    int left, top, right, bottom;
    int width() const noexcept { return right - left; }
    int height() const noexcept { return bottom - top; }
    bool operator==(const Box&) const = default;
};

// The window's outer box for the wanted size, inside the monitor's work area: the height is
// capped at the work area's, and the window is moved only as far as it must to lie inside.
// A window wider than the work area keeps its width and its left edge at the work area's.
Box fitToWorkArea(const Box& window, int wantedWidth, int wantedHeight, const Box& work) noexcept;

} // namespace bm::win32
