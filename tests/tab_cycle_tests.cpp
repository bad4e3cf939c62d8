// The order Tab walks the window in, as data: singles before the rows, the rows column by column,
// singles after them, and round again, skipping what can't take the focus.

#include "platform/tab_cycle.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace bm::tabcycle {
namespace {

// A window as the cycle sees it. Stops are written "B0" (the first single before the rows), "A1"
// (the second after them) and "R3.1" (row 3, second column).
struct Layout final : Stops {
    std::size_t singlesBefore = 0, singlesAfter = 0;
    std::vector<std::set<std::int16_t>> rows; // per column, the rows that have an element there
    std::set<std::string> hidden;             // stops whose control is hidden

    std::size_t before() const override { return singlesBefore; }
    std::size_t after() const override { return singlesAfter; }
    std::size_t columns() const override { return rows.size(); }
    std::optional<std::int16_t> rowBeyond(std::size_t column, int from,
                                          bool forward) const override {
        const auto& r = rows.at(column);
        if (forward) {
            for (std::int16_t row : r)
                if (row > from) return row;
        } else {
            for (auto it = r.rbegin(); it != r.rend(); ++it)
                if (*it < from) return *it;
        }
        return std::nullopt;
    }
    bool takesFocus(const Stop& stop) const override {
        switch (stop.part) {
        case Part::Before:
            if (stop.single >= singlesBefore) return false;
            break;
        case Part::After:
            if (stop.single >= singlesAfter) return false;
            break;
        case Part::Rows:
            if (stop.column >= rows.size() || !rows[stop.column].contains(stop.row)) return false;
            break;
        }
        return !hidden.contains(name(stop));
    }

    static std::string name(const Stop& stop) {
        switch (stop.part) {
        case Part::Before:
            return "B" + std::to_string(stop.single);
        case Part::After:
            return "A" + std::to_string(stop.single);
        case Part::Rows:
            break;
        }
        return "R" + std::to_string(stop.row) + "." + std::to_string(stop.column);
    }
};

// The stops that Tab (or Shift+Tab) reaches, from nowhere, `steps` times; "none" when it stops.
std::vector<std::string> walk(const Layout& layout, bool forward, std::size_t steps) {
    std::vector<std::string> out;
    std::optional<Stop> at;
    for (std::size_t k = 0; k < steps; ++k) {
        at = next(layout, at, forward);
        if (!at) {
            out.push_back("none");
            break;
        }
        out.push_back(Layout::name(*at));
    }
    return out;
}

using Names = std::vector<std::string>;

struct CycleCase {
    const char* name;
    Layout layout;
    bool forward;
    Names expected;
};

Layout layout(std::size_t before, std::size_t after, std::vector<std::set<std::int16_t>> rows,
              std::set<std::string> hidden = {}) {
    Layout l;
    l.singlesBefore = before;
    l.singlesAfter = after;
    l.rows = std::move(rows);
    l.hidden = std::move(hidden);
    return l;
}

Layout twoByThree(std::set<std::string> hidden = {}) {
    return layout(1, 1, {{1, 2, 3}, {1, 2, 3}}, std::move(hidden));
}

const CycleCase Cases[] = {
    {"SinglesOnlyGoRound", layout(2, 1, {}), true, {"B0", "B1", "A0", "B0"}},
    {"SinglesOnlyBackwards", layout(2, 1, {}), false, {"A0", "B1", "B0", "A0"}},
    {"RowsStandBetweenTheSingles",
     twoByThree(),
     true,
     {"B0", "R1.0", "R1.1", "R2.0", "R2.1", "R3.0", "R3.1", "A0", "B0"}},
    {"BackwardsFromTheLastRowsLastColumn",
     twoByThree(),
     false,
     {"A0", "R3.1", "R3.0", "R2.1", "R2.0", "R1.1", "R1.0", "B0", "A0"}},
    {"HiddenStopsAreSkipped",
     twoByThree({"R2.0", "R2.1", "B0"}),
     true,
     {"R1.0", "R1.1", "R3.0", "R3.1", "A0", "R1.0"}},
    {"AColumnWithoutAnElementInARowIsSkipped",
     layout(0, 0, {{1, 3}, {2}}),
     true,
     {"R1.0", "R2.1", "R3.0", "R1.0"}},
    {"TheExtremeRowIndexesAreReached",
     layout(0, 1, {{-32768, 0, 32767}}),
     true,
     {"R-32768.0", "R0.0", "R32767.0", "A0", "R-32768.0"}},
    {"TheExtremeRowIndexesBackwards",
     layout(0, 0, {{-32768, 32767}}),
     false,
     {"R32767.0", "R-32768.0", "R32767.0"}},
    {"NothingShownIsNone", layout(1, 1, {{1}}, {"B0", "A0", "R1.0"}), true, {"none"}},
    {"AnEmptyWindowIsNone", layout(0, 0, {}), false, {"none"}},
    {"ColumnsWithNoRowsLeaveTheSingles", layout(1, 1, {{}, {}}), true, {"B0", "A0", "B0"}},
};

class TabCycle : public ::testing::TestWithParam<CycleCase> {};

TEST_P(TabCycle, Walks) {
    const CycleCase& c = GetParam();
    EXPECT_EQ(walk(c.layout, c.forward, c.expected.size()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TabCycle, ::testing::ValuesIn(Cases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(TabCycleFrom, APlaceThatIsNoStopGoesOnToTheRows) {
    // A control outside the cycle stands where the singles before the rows end.
    const Layout l = twoByThree();
    const auto forward = next(l, Stop{Part::Before, l.before(), 0, 0}, true);
    ASSERT_TRUE(forward);
    EXPECT_EQ(Layout::name(*forward), "R1.0");
    const auto backward = next(l, Stop{Part::Before, l.before(), 0, 0}, false);
    ASSERT_TRUE(backward);
    EXPECT_EQ(Layout::name(*backward), "B0");
}

} // namespace
} // namespace bm::tabcycle
