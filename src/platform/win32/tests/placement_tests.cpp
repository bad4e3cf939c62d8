// Where the window goes on its monitor: inside the work area, moved no further than it must.

#include "platform/win32/placement.hpp"
#include "platform/win32/twips.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace bm::win32 {
namespace {

// Each case gives fitToWorkArea a window box, a wanted width and height and a work area, and
// compares the whole box that comes back. Boxes read left, top, right, bottom, so a size is a
// difference of edges. A last test leaves windows aside and checks roundHalfAway on chosen
// doubles, then twipsToPixels against std::lround over a sweep of positions and resolutions.
struct PlacementCase {
    const char* name;
    Box window;
    // The size the result should have, taken from here and not from the window's box.
    int wantedWidth, wantedHeight;
    Box expected;
};

const Box Work{0, 0, 1280, 984}; // a 1280 x 1024 screen with a 40-pixel task bar below

class PlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTest, LiesInsideTheWorkArea) {
    const PlacementCase& c = GetParam();
    EXPECT_EQ(fitToWorkArea(c.window, c.wantedWidth, c.wantedHeight, Work), c.expected);
}

// From top 300 a height of 900 would end at 1200, so the top becomes 984 - 900 = 84. A height of
// 1920 is cut to the area's 984, while a width of 1600 is kept and runs past the right edge.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementTest,
    ::testing::Values(
        PlacementCase{"FitsWhereItIs", {100, 50, 700, 200}, 600, 150, {100, 50, 700, 200}},
        PlacementCase{"GrowsDownWhileItFits", {100, 50, 700, 200}, 600, 900, {100, 50, 700, 950}},
        PlacementCase{
            "MovesUpRatherThanOffTheBottom", {100, 300, 700, 400}, 600, 900, {100, 84, 700, 984}},
        PlacementCase{
            "TallerThanTheWorkAreaIsCapped", {100, 300, 700, 400}, 600, 1920, {100, 0, 700, 984}},
        PlacementCase{"MovesInFromTheRight", {1000, 10, 1600, 100}, 600, 90, {680, 10, 1280, 100}},
        PlacementCase{"AboveTheWorkAreaComesDown", {10, -50, 610, 50}, 600, 100, {10, 0, 610, 100}},
        PlacementCase{"WiderThanTheWorkAreaStartsAtItsLeft",
                      {300, 10, 1900, 100},
                      1600,
                      90,
                      {0, 10, 1600, 100}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(PlacementOnASecondMonitor, KeepsToThatMonitorsWorkArea) {
    // The left edge is not 0 here, which shows that limits are taken from the area's own edges.
    const Box right{1280, 0, 3200, 1040};
    EXPECT_EQ(fitToWorkArea({1400, 500, 2000, 2500}, 600, 2000, right), (Box{1400, 0, 2000, 1040}));
}

// Twips become pixels to the nearest, halves away from zero.
TEST(TwipsToPixels, RoundsToTheNearestWithHalvesAwayFromZero) {
    const struct {
        double x;
        long long expected;
    } cases[] = {{0.0, 0},
                 {-0.0, 0},
                 {0.5, 1},
                 {-0.5, -1},
                 {1.5, 2},
                 {-1.5, -2},
                 {2.5, 3},
                 {-2.5, -3},
                 {0.49999999999999994, 0}, // the double just below a half
                 {-0.49999999999999994, 0},
                 {2.4999999999999996, 2},
                 {123456.75, 123457},
                 {-7.25, -7},
                 {4503599627370495.5, 4503599627370496},
                 {-1.0e15 - 0.5, -1000000000000001},
                 {9.0e18, 9000000000000000000}};
    // Adding 0.5 to 0.49999999999999994 gives exactly 1.0 in double arithmetic, so flooring that
    // sum would return 1 where 0 is wanted.
    for (const auto& c : cases)
        EXPECT_EQ(roundHalfAway(c.x), c.expected) << c.x;
    // Where a position can be, the same as the library's rounding.
    for (const unsigned dpi : {96u, 120u, 144u, 192u, 288u})
        for (float twips = -3000.0f; twips <= 3000.0f; twips += 0.25f)
            ASSERT_EQ(twipsToPixels(twips, dpi),
                      static_cast<int>(std::lround(static_cast<double>(twips) * dpi / 1440.0)))
                << twips << " twips at " << dpi << " dpi";
}

} // namespace
} // namespace bm::win32
