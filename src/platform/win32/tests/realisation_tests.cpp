// Which rows hold native controls: those near the view, within the budget, with the focused one
// kept, and realised ones kept until they are far.

#include "platform/win32/realisation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace bm::win32 {
namespace {

// Drives planRealisation over a column of equal rows, 23 pixels high with 8 between them. View
// plays the part of the window: it passes in the rows held so far, applies the plan's releases and
// additions, and carries the result to the next scroll. The tests then look at the rows held, or
// at the plan itself.
constexpr int Pitch = 31, Height = 23;

std::vector<Extent> rows(int n) {
    std::vector<Extent> items;
    for (int i = 0; i < n; ++i)
        items.push_back({i * Pitch, i * Pitch + Height});
    return items;
}

struct View {
    std::vector<Extent> items = rows(10000);
    std::vector<std::size_t> realised;
    std::size_t budget = 10;
    int near = 0, far = 0;
    std::optional<std::size_t> pinned;

    RealisationPlan scrollTo(int top, int height) {
        RealisationInput in;
        in.items = items;
        in.viewTop = top;
        in.viewHeight = height;
        in.nearMargin = near;
        in.farMargin = far;
        in.budget = budget;
        in.current = realised;
        in.pinned = pinned;
        RealisationPlan plan = planRealisation(in);
        std::vector<std::size_t> next;
        // set_difference needs both ranges in ascending order, so the plan's releases must come
        // sorted.
        std::set_difference(realised.begin(), realised.end(), plan.release.begin(),
                            plan.release.end(), std::back_inserter(next));
        next.insert(next.end(), plan.realise.begin(), plan.realise.end());
        // The new rows were appended after the kept ones; sorting restores the order that the next
        // plan, binary_search and front() rely on.
        std::sort(next.begin(), next.end());
        realised = next;
        return plan;
    }
};

TEST(Realisation, MakesWhatOverlapsTheViewAndItsMargin) {
    View v;
    v.budget = 100;
    v.near = Pitch; // one row either side
    // The view is 310 to 403 and the margin widens it to 279 to 434. Row 9 starts at 279 and is
    // in; row 14 starts at 434 and is out.
    v.scrollTo(10 * Pitch, 3 * Pitch);
    EXPECT_EQ(v.realised, (std::vector<std::size_t>{9, 10, 11, 12, 13}));
}

TEST(Realisation, StaysWithinTheBudgetWhileScrollingThroughTenThousandRows) {
    View v;
    v.near = 2 * Pitch;
    v.far = 6 * Pitch;
    // Each step leaves up to four old rows inside the far margin beside nine near ones, 13 in all,
    // so the budget of 10 has to force releases.
    for (int top = 0; top < 10000 * Pitch; top += 7 * Pitch) {
        v.scrollTo(top, 5 * Pitch);
        ASSERT_LE(v.realised.size(), v.budget) << "at " << top;
        // Every row in the view is realised.
        for (int row = top / Pitch; row < std::min((top + 5 * Pitch) / Pitch, 10000); ++row)
            ASSERT_TRUE(std::binary_search(v.realised.begin(), v.realised.end(),
                                           static_cast<std::size_t>(row)))
                << "row " << row << " at " << top;
    }
}

TEST(Realisation, ABudgetSmallerThanTheViewKeepsTheRowsNearestItsTop) {
    View v;
    v.budget = 3;
    v.scrollTo(0, 10 * Pitch);
    EXPECT_EQ(v.realised, (std::vector<std::size_t>{0, 1, 2}));
}

TEST(Realisation, RealisedRowsStayUntilTheyAreFar) {
    View v;
    v.budget = 100;
    v.near = Pitch;
    v.far = 4 * Pitch;
    v.scrollTo(10 * Pitch, 2 * Pitch);
    ASSERT_TRUE(std::binary_search(v.realised.begin(), v.realised.end(), std::size_t{9}));
    const RealisationPlan small = v.scrollTo(12 * Pitch, 2 * Pitch);
    EXPECT_TRUE(small.release.empty()); // row 9 is still within the far margin
    // The far margin now begins at 930 - 124 = 806, well below row 9, and the near one at 899,
    // where row 29 starts.
    const RealisationPlan large = v.scrollTo(30 * Pitch, 2 * Pitch);
    EXPECT_EQ(large.release.front(), 9u);
    EXPECT_EQ(v.realised.front(), 29u);
}

TEST(Realisation, TheFocusedRowIsKeptWhereverTheViewGoes) {
    View v;
    v.scrollTo(0, 3 * Pitch);
    v.pinned = 1;
    // Both margins are 0, so nothing but the pin can hold row 1.
    v.scrollTo(5000 * Pitch, 3 * Pitch);
    EXPECT_TRUE(std::binary_search(v.realised.begin(), v.realised.end(), std::size_t{1}));
    EXPECT_LE(v.realised.size(), v.budget);
}

TEST(Realisation, AnEmptyListOrViewRealisesNothing) {
    View v;
    v.items.clear();
    EXPECT_TRUE(v.scrollTo(0, 500).realise.empty());
    View w;
    EXPECT_TRUE(w.scrollTo(100 * Pitch, 0).realise.empty());
}

} // namespace
} // namespace bm::win32
