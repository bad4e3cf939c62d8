#pragma once
// Which rows of a long view hold native controls. Windows gives a process a fixed number of
// window objects, and each one costs time to make, so only the controls in the view and a margin
// around it are real; the rest exist as data. Pure logic, no window system.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace bm::win32 {

// One control's vertical extent in the view's content, in pixels.
struct Extent {
    int top;
    int bottom;
};

struct RealisationInput {
    std::span<const Extent> items; // sorted by top
    int viewTop = 0;
    int viewHeight = 0;
    // Items this near the view are made; realised ones are given back beyond the far margin,
    // so that scrolling to and fro does not make and destroy the same controls.
    int nearMargin = 0;
    int farMargin = 0;
    std::size_t budget = 0;               // at most this many realised at once
    std::span<const std::size_t> current; // realised now, as indices into items
    std::optional<std::size_t> pinned;    // kept whatever its distance (it has the focus)
};

struct RealisationPlan {
    std::vector<std::size_t> realise; // ascending
    std::vector<std::size_t> release; // ascending
};

RealisationPlan planRealisation(const RealisationInput& input);

} // namespace bm::win32
