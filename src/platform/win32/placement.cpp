#include "platform/win32/placement.hpp"

#include <algorithm>

namespace bm::win32 {

namespace {

// The start of a span of the given length, moved into [low, high) as little as it can be.
int moveInside(int start, int length, int low, int high) noexcept {
    if (start + length > high) start = high - length;
    return std::max(start, low);
}

} // namespace

Box fitToWorkArea(const Box& window, int wantedWidth, int wantedHeight, const Box& work) noexcept {
    const int height = std::clamp(wantedHeight, 0, std::max(work.height(), 0));
    const int width = std::max(wantedWidth, 0);
    const int left = moveInside(window.left, width, work.left, work.right);
    const int top = moveInside(window.top, height, work.top, work.bottom);
    return {left, top, left + width, top + height};
}

} // namespace bm::win32
