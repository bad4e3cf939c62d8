// One numbered row per reference, each RowPitch below the one before.

#include "doubles/session.hpp"
#include "window/design.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace bm::fakes {
namespace {

using namespace bm::window;

// Numbered from 1 so that a path carries its row's number: P3.ipt belongs in row 3. Zero gives an
// empty list.
std::vector<std::u16string> paths(int n) {
    std::vector<std::u16string> out;
    for (int i = 1; i <= n; ++i)
        out.push_back(u16("C:\\Parts\\P" + std::to_string(i) + ".ipt"));
    return out;
}

// Runs a session whose window the user closes at once; the rows stay inspectable.
struct Built {
    // The close has to be queued before run(), which plays the whole session and returns only
    // after it has ended. That is why at() asks for a control's last state instead of looking in
    // an open window.
    Session s;
    explicit Built(int n) : s(u"C:\\D\\F.iam", paths(n)) {
        s.tk.closeWindow();
        s.run();
    }
    FakeControl& at(std::u16string_view group, int i) {
        return s.window().last(group, static_cast<std::int16_t>(i));
    }
};

// The controls that make up one row; loops over these check that a row stays together.
constexpr const char16_t* Groups[] = {NumLabel, OrgFileBox, NewFileBox, BrowseButton};
constexpr float FrameTwips = FakeWindow::FrameTwips;

// With one reference nothing is added to the design, so the button's 1200 and the height's 1665
// carry no row offset.
TEST(RowBuilder, OneReferenceKeepsTheDesign) {
    Built b(1);
    EXPECT_EQ(b.at(NumLabel, 1).value, u"1");
    EXPECT_EQ(b.at(OrgFileBox, 1).value, u"C:\\Parts\\P1.ipt");
    EXPECT_EQ(b.at(NewFileBox, 1).value, u"C:\\Parts\\P1.ipt");
    EXPECT_EQ(b.at(BrowseButton, 1).value, u"Pick New");
    EXPECT_FLOAT_EQ(b.s.window().last(SetButton).topTwips, 1200.0f);
    EXPECT_FLOAT_EQ(b.s.window().heightTwips, 1665.0f + FrameTwips);
    for (auto g : Groups) {
        EXPECT_FLOAT_EQ(b.at(g, 1).topTwips, 720.0f);
        EXPECT_TRUE(b.at(g, 1).isVisible);
    }
    // Row 2 counts as absent only if it is neither present nor recorded among the controls that
    // are gone.
    EXPECT_FALSE(b.s.window().has(NumLabel, 2));
    EXPECT_FALSE(b.s.window().gone.count({NumLabel, 2}));
}

// The first row is part of the design, so three references add two pitches: 2 * 460 = 920 for both
// the button and the window height. Row tops are 720, 720 + 460 and 720 + 920. Left and width must
// equal those of row 1.
TEST(RowBuilder, ThreeRowsStandARowPitchApartAndTheWindowGrows) {
    Built b(3);
    const float tops[] = {720.0f, 1180.0f, 1640.0f};
    for (auto g : Groups) {
        for (int i = 1; i <= 3; ++i) {
            EXPECT_FLOAT_EQ(b.at(g, i).topTwips, tops[i - 1]);
            EXPECT_FLOAT_EQ(b.at(g, i).leftTwips, b.at(g, 1).leftTwips);
            EXPECT_TRUE(b.at(g, i).isVisible);
            EXPECT_FLOAT_EQ(static_cast<float>(b.at(g, i).design.width),
                            static_cast<float>(b.at(g, 1).design.width));
        }
    }
    EXPECT_FLOAT_EQ(b.s.window().last(SetButton).topTwips, 1200.0f + 920.0f);
    EXPECT_FLOAT_EQ(b.s.window().heightTwips, 1665.0f + FrameTwips + 920.0f);
}

// Twelve rows take the numbers past one digit. They also make path lengths differ, 15 characters
// up to row 9 and 16 from row 10, so a caret position taken from another row would show up.
TEST(RowBuilder, RowsAreNumberedInDecimalAndBothBoxesHoldTheOriginalPath) {
    Built b(12);
    for (int i = 1; i <= 12; ++i) {
        EXPECT_EQ(b.at(NumLabel, i).value, u16(std::to_string(i)));
        EXPECT_EQ(b.at(OrgFileBox, i).value, b.at(NewFileBox, i).value);
        EXPECT_EQ(b.at(OrgFileBox, i).value, paths(12)[static_cast<std::size_t>(i - 1)]);
        const auto len = static_cast<std::int32_t>(b.at(NewFileBox, i).value.size());
        EXPECT_EQ(b.at(NewFileBox, i).caret, len);
        EXPECT_EQ(b.at(OrgFileBox, i).caret, len);
        EXPECT_EQ(b.at(BrowseButton, i).value, u"Pick New");
    }
    EXPECT_EQ(b.at(NumLabel, 10).value, u"10");
    // Exact in single precision for far rows too: each Top builds on the row above.
    EXPECT_FLOAT_EQ(b.at(OrgFileBox, 12).topTwips, 720.0f + 11 * 460.0f);
}

TEST(RowBuilder, FillingAnOriginalBoxRaisesItsChangeOnceAndTheGuardEndsThere) {
    Built b(2);
    // The builder's fill changes the box (one event); the guard's own assignment finds the text
    // already in place and raises nothing more.
    EXPECT_EQ(b.at(OrgFileBox, 1).changeEvents, 1);
    // Row 2 is created during the run, unlike row 1, and must raise the same single event.
    EXPECT_EQ(b.at(OrgFileBox, 2).changeEvents, 1);
}

// A new box is already empty, so filling it with an empty path changes nothing and raises no
// event. The reference still gets its row, and no message appears.
TEST(RowBuilder, AnEmptyPathGivesAnEmptyRowWithoutAnEvent) {
    Session s(u"C:\\D\\F.iam", {u""});
    s.tk.closeWindow();
    s.run();
    EXPECT_EQ(s.window().last(OrgFileBox, 1).value, u"");
    EXPECT_EQ(s.window().last(OrgFileBox, 1).changeEvents, 0);
    EXPECT_THAT(s.tk.messages, ::testing::IsEmpty());
}

// Relies on the default session having exactly two rows: index 2 must exist and index 3 must not.
// The checks run as a scripted step because they need the window while it is open.
TEST(RowBuilder, CreatingAnExistingElementFailsAndChangesNothing) {
    Session s;
    s.tk.then([](FakeWindow& w) {
        auto& row2 = w.get(OrgFileBox, 2);
        row2.value = u"kept";
        EXPECT_THROW(w.createElement(OrgFileBox, 2), Failure);
        EXPECT_THROW(w.createElement(OrgFileBox, 1), Failure);
        // Comparing addresses shows that the refused creation left the same control in place, not
        // a new one with equal text.
        EXPECT_EQ(&w.get(OrgFileBox, 2), &row2);
        EXPECT_EQ(w.get(OrgFileBox, 2).value, u"kept");
        // Index 0 is refused like the one past the end, since rows count from 1.
        EXPECT_THROW(w.element(OrgFileBox, 0), Failure);
        EXPECT_THROW(w.element(OrgFileBox, 3), Failure);
    });
    s.tk.closeWindow();
    s.run();
}

// Operation, group and index together pick out a single toolkit call.
struct FaultCase {
    const char* name;
    std::string op;
    std::u16string group;
    std::int16_t index;
};

class RowBuilderFault : public ::testing::TestWithParam<FaultCase> {};

// Row 3's tops are deliberately not compared here, because a top is worked out from the row above
// and may depend on what failed in row 2. Visibility, left edge and text don't.
TEST_P(RowBuilderFault, AFailingStepSkipsOnlyItselfAndTheRunGoesOn) {
    Session s(u"C:\\D\\F.iam", paths(3));
    const auto& c = GetParam();
    s.tk.failWhen = [&](const std::string& op, std::u16string_view name, std::int16_t index) {
        return op == c.op && name == c.group && index == c.index;
    };
    s.tk.then([](FakeWindow&) {}).closeWindow();
    s.run();
    auto& w = s.window();
    EXPECT_THAT(s.tk.messages, ::testing::IsEmpty());
    EXPECT_EQ(w.shows, 1);
    // Row 3 is complete whatever failed in row 2.
    for (auto g : Groups) {
        EXPECT_TRUE(w.last(g, 3).isVisible);
        EXPECT_FLOAT_EQ(w.last(g, 3).leftTwips, w.last(g, 1).leftTwips);
    }
    EXPECT_EQ(w.last(NewFileBox, 3).value, u"C:\\Parts\\P3.ipt");
    EXPECT_EQ(w.last(NumLabel, 3).value, u"3");
    // 1200 + 2 * 460: the button's place follows the number of rows, even when a step in row 2
    // failed.
    EXPECT_FLOAT_EQ(w.last(SetButton).topTwips, 2120.0f);
    EXPECT_EQ(s.au.closes, 1);
}

// Every fault hits row 2, which leaves an intact row on either side to compare.
INSTANTIATE_TEST_SUITE_P(Steps, RowBuilderFault,
                         ::testing::Values(FaultCase{"CreateLabel", "createElement", NumLabel, 2},
                                           FaultCase{"ShowOriginalBox", "setVisible", OrgFileBox,
                                                     2},
                                           FaultCase{"FillNewBox", "setText", NewFileBox, 2},
                                           FaultCase{"PlaceButton", "setTop", BrowseButton, 2},
                                           FaultCase{"Caret", "setCaret", NewFileBox, 2}),
                         CaseName());

TEST(RowBuilder, AFailedCreationLeavesTheNextRowWhereItsAboveNeighbourWouldBe) {
    // Row 2's label is never created, so row 3's can't be placed below it: it keeps the
    // design-time Top it was copied with. Everything else in rows 2 and 3 is placed.
    Session s(u"C:\\D\\F.iam", paths(3));
    s.tk.failWhen = [](const std::string& op, std::u16string_view name, std::int16_t index) {
        return op == "createElement" && name == NumLabel && index == 2;
    };
    s.tk.closeWindow();
    s.run();
    auto& w = s.window();
    EXPECT_FALSE(w.gone.count({NumLabel, 2}));
    EXPECT_FLOAT_EQ(w.last(NumLabel, 3).topTwips, 720.0f);
    // The other groups are unaffected: the original box of row 3 stands at 720 + 2 * 460 = 1640.
    EXPECT_FLOAT_EQ(w.last(OrgFileBox, 3).topTwips, 1640.0f);
}

} // namespace
} // namespace bm::fakes

namespace bm::fakes {
namespace {

TEST(RowBuilderLimit, RowsTheWindowCannotMakeAreReportedBeforeItOpens) {
    // The platform refuses windows beyond some number; here from row 4 on.
    Session s(u"C:\\D\\F.iam", paths(6));
    // Refuses any group from index 4 on, so rows 4 to 6 get no control at all and row 3 is the
    // last whole one.
    s.tk.failWhen = [](const std::string& op, std::u16string_view, std::int16_t index) {
        return op == "createElement" && index >= 4;
    };
    bool shownAfterMessage = false;
    float setTop = 0, height = 0;
    // Reads the measurements in a step of its own before the click, because the commit ends the
    // window. Finding one message already recorded while the window is visible shows that the
    // report came first.
    s.tk.then([&](FakeWindow& w) {
        shownAfterMessage = w.visible() && s.tk.messages.size() == 1;
        setTop = w.control(window::SetButton).top();
        height = w.height();
    });
    s.tk.click(window::SetButton);
    s.run();
    // The button and the window follow row 3, the last one made, not the six references.
    EXPECT_EQ(setTop, 1200.0f + 2 * 460.0f);
    EXPECT_EQ(height, 1665.0f + FakeWindow::FrameTwips + 2 * 460.0f);
    ASSERT_EQ(s.tk.messages.size(), 1u);
    EXPECT_EQ(s.tk.messages[0].text, u"Error: Only 3 of 6 referenced files could be listed.\r\n"
                                     u"Files 4 to 6 will not be changed.");
    // The message appeared before the window opened, so it had no owner to be attached to.
    EXPECT_FALSE(s.tk.messages[0].ownedByWindow);
    EXPECT_TRUE(shownAfterMessage);
    // Only the listed rows are committed, and the short list doesn't prevent the save.
    EXPECT_EQ(s.au.replaced.size(), 3u);
    EXPECT_EQ(s.au.saves, 1);
}

// Just one box in the middle is missing and row 3 exists, so the list isn't cut short and nothing
// is reported beforehand. The gap only shows when the commit reaches row 2.
TEST(RowBuilderLimit, AMissingRowBelowTheLastIsReportedByTheCommit) {
    Session s(u"C:\\D\\F.iam", paths(3));
    s.tk.failWhen = [](const std::string& op, std::u16string_view name, std::int16_t index) {
        return op == "createElement" && name == window::NewFileBox && index == 2;
    };
    s.tk.click(window::SetButton);
    s.run();
    ASSERT_EQ(s.tk.messages.size(), 1u);
    // rfind with position 0 tests for a prefix; the failure's own description after the line break
    // is left open.
    EXPECT_EQ(s.tk.messages[0].text.rfind(u"Error: File 2 has not been changed:\r\n", 0), 0u);
    // Rows 1 and 3 are still replaced around the missing one.
    EXPECT_EQ(s.au.replaced.size(), 2u);
}

} // namespace
} // namespace bm::fakes
