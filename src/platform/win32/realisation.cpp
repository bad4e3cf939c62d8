/*
 * Decides which items of a list should have native controls at a given scroll position. It gathers
 * the pinned item, the items near the view and the realised ones not yet far, ranks them by
 * distance, cuts the list to the budget, and answers with the difference from what is realised
 * now. It keeps no state; the caller carries out the plan.
 */
#include "platform/win32/realisation.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace bm::win32 {

namespace {

// Distance of an item from the view; 0 when it overlaps it.
std::int64_t distance(const Extent& e, int viewTop, int viewBottom) {
    // The + 1 keeps an item that only touches the view apart from one inside it: with viewTop 100,
    // a bottom of 100 gives 1.
    if (e.bottom <= viewTop) return static_cast<std::int64_t>(viewTop) - e.bottom + 1;
    if (e.top >= viewBottom) return static_cast<std::int64_t>(e.top) - viewBottom + 1;
    return 0;
}

} // namespace

RealisationPlan planRealisation(const RealisationInput& in) {
    const int viewBottom = in.viewTop + std::max(in.viewHeight, 0);
    const std::int64_t nearLimit = std::max(in.nearMargin, 0);
    const std::int64_t farLimit = std::max<std::int64_t>(in.farMargin, nearLimit);

    // Candidates with the distance they have from the view: the pinned item first, then the
    // items near the view, then the realised ones that are not yet far.
    struct Candidate {
        std::int64_t rank;
        std::size_t index;
    };
    std::vector<Candidate> candidates;
    // Rank -1 comes before distance 0, so the pinned item takes the first place in the budget.
    if (in.pinned && *in.pinned < in.items.size()) candidates.push_back({-1, *in.pinned});

    int tallest = 0;
    for (const Extent& e : in.items)
        tallest = std::max(tallest, e.bottom - e.top);
    // Items are sorted by top alone, so one that starts above the margin may still reach into it;
    // starting the tallest height earlier finds it.
    const std::int64_t low = static_cast<std::int64_t>(in.viewTop) - nearLimit - tallest;
    auto it = std::lower_bound(in.items.begin(), in.items.end(), low,
                               [](const Extent& e, std::int64_t v) { return e.top < v; });
    for (; it != in.items.end() && it->top < viewBottom + nearLimit; ++it) {
        const std::int64_t d = distance(*it, in.viewTop, viewBottom);
        if (d <= nearLimit)
            candidates.push_back({d, static_cast<std::size_t>(it - in.items.begin())});
    }
    for (const std::size_t i : in.current) {
        if (i >= in.items.size()) continue;
        const std::int64_t d = distance(in.items[i], in.viewTop, viewBottom);
        if (d <= farLimit) candidates.push_back({d, i});
    }

    // One entry per item, at its best rank; then the best ranks within the budget.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.index != b.index ? a.index < b.index : a.rank < b.rank;
    });
    candidates.erase(
        std::unique(candidates.begin(), candidates.end(),
                    [](const Candidate& a, const Candidate& b) { return a.index == b.index; }),
        candidates.end());
    // Equal ranks stay in index order, so when the budget is short the upper items win.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.rank < b.rank; });
    std::vector<std::size_t> keep;
    keep.reserve(std::min(candidates.size(), in.budget));
    for (const Candidate& c : candidates) {
        if (keep.size() >= in.budget) break;
        keep.push_back(c.index);
    }
    std::sort(keep.begin(), keep.end());

    std::vector<std::size_t> current(in.current.begin(), in.current.end());
    std::sort(current.begin(), current.end());
    RealisationPlan plan;
    // Both lists must be ascending here: keep {2, 3, 4} against current {1, 2, 3} realises 4 and
    // releases 1.
    std::set_difference(keep.begin(), keep.end(), current.begin(), current.end(),
                        std::back_inserter(plan.realise));
    std::set_difference(current.begin(), current.end(), keep.begin(), keep.end(),
                        std::back_inserter(plan.release));
    return plan;
}

} // namespace bm::win32
