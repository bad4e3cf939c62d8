// The rows of a window taller than its monitor: the window keeps to the work area, the rows
// scroll between a fixed top and a fixed bottom, and only the rows near the view hold native
// controls. Needs a desktop (Windows, or Wine with X).

#include "platform/win32/tests/toolkit_test_support.hpp"
#include "platform/win32/twips.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace bm::win32 {
namespace {

using test::ascii;
using test::testDesign;

// Builds windows of a few to ten thousand rows, shows them, and drives them with sent messages,
// real pointer input and key presses. Results are read back from the native side, as rectangles,
// focus and scroll styles, and from the RowView's position and page height. Rows are added before
// the window is shown, so that showing it has to fit them to the monitor. Sent messages act before
// they return, while view notifications and real input need the message pump. RowViewTest holds
// the shared helpers, and the parameterised fixtures build on it.
RECT workArea(HWND hwnd) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ::GetMonitorInfoW(::MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info);
    return info.rcWork;
}

class RowViewTest : public test::ToolkitTest {
  protected:
    RowView& rows() { return *win32().rows(); }
    // The index is narrowed to 16 bits, so a row must lie between -32768 and 32767.
    toolkit::Control& element(const char16_t* group, int row) {
        return window->element(group, static_cast<std::int16_t>(row));
    }
    RECT screenRect(HWND h) {
        RECT r{};
        ::GetWindowRect(h, &r);
        return r;
    }
    // A negative delta turns the wheel towards the user and moves down the rows. The message goes
    // to the commit button, outside the scrolling area, so the turn must find its way to the rows
    // from there.
    void wheel(int delta, int times = 1) {
        for (int i = 0; i < times; ++i)
            ::SendMessageW(hwndOf(window->control(u"Commit")), WM_MOUSEWHEEL, MAKEWPARAM(0, delta),
                           0);
    }
    // Every row's controls have the top the rows were given, whatever is realised.
    void expectRowsWhereTheCoreSetThem(int n) {
        // The floats can be compared exactly: even row 10000, at 720 + 460 * 9999 = 4600260, is a
        // whole number that a float holds without rounding.
        for (int row = 1; row <= n; ++row)
            ASSERT_EQ(element(u"Org", row).top(), 720.0f + 460.0f * static_cast<float>(row - 1));
    }
};

TEST_F(RowViewTest, SixtyRowsKeepToTheWorkAreaWithTheCommitButtonInSight) {
    addRows(60);
    // Taken before showing, because showing makes the native window smaller than this and the
    // stored height must not follow it.
    const float height = window->height();
    window->show();
    const RECT work = workArea(windowHandle());
    const RECT outer = screenRect(windowHandle());
    EXPECT_GE(outer.top, work.top);
    EXPECT_LE(outer.bottom, work.bottom);
    EXPECT_TRUE(rows().scrollable());
    EXPECT_EQ(window->height(), height) << "the core's height is kept as it set it";
    // The commit button sits at the bottom of the client area, at its design Left and size.
    RECT client{};
    ::GetClientRect(windowHandle(), &client);
    const RECT commit = placeOf(window->control(u"Commit"));
    EXPECT_EQ(commit.left, pixels(6600));
    EXPECT_EQ(commit.right - commit.left, pixels(1815));
    EXPECT_EQ(commit.bottom - commit.top, pixels(375));
    // The design leaves 465 twips from the button's top to the window's bottom, 31 pixels at 96
    // dpi; the pinned band keeps that distance whatever the window's height.
    EXPECT_EQ(client.bottom - commit.top, pixels(1665 - 1200));
    // No row scrolls under it: the rows' area ends above it.
    RECT area{};
    ::GetWindowRect(rows().hwnd(), &area);
    ::MapWindowPoints(nullptr, windowHandle(), reinterpret_cast<POINT*>(&area), 2);
    EXPECT_LE(area.bottom, commit.top);
    EXPECT_EQ(area.top, pixels(720));
    // The rows keep their width beside the scroll bar.
    RECT rowsClient{};
    ::GetClientRect(rows().hwnd(), &rowsClient);
    // The scroll bar must take its width from outside the design's 8490 twips, or it would cover
    // the right end of the rows.
    EXPECT_GE(rowsClient.right, pixels(8490));
    expectRowsWhereTheCoreSetThem(60);
}

TEST_F(RowViewTest, ThreeRowsKeepTheDesignGeometryExactly) {
    addRows(3);
    window->show();
    RECT client{};
    ::GetClientRect(windowHandle(), &client);
    EXPECT_EQ(client.right, pixels(8490));
    // Twips are summed before they are converted. At 96 dpi 2585 twips are 172 pixels, whereas 111
    // for the design and 31 for each added row would make 173.
    EXPECT_EQ(client.bottom, pixels(1665 + 2 * 460));
    EXPECT_FALSE(rows().scrollable());
    // The style itself must be absent, since a bar that is merely idle would still take width from
    // the rows.
    EXPECT_FALSE(::GetWindowLongPtrW(rows().hwnd(), GWL_STYLE) & WS_VSCROLL);
    for (int row = 1; row <= 3; ++row) {
        const RECT r = placeOf(element(u"New", row));
        EXPECT_EQ(r.left, pixels(3840));
        EXPECT_EQ(r.top, pixels(720 + (row - 1) * 460));
        EXPECT_EQ(r.bottom - r.top, pixels(350));
    }
    EXPECT_EQ(placeOf(window->control(u"Commit")).top, pixels(1200 + 2 * 460));
    EXPECT_EQ(placeOf(window->control(u"Title")).top, 0);
}

TEST_F(RowViewTest, MaximisingMovesNothingRelativeToTheRows) {
    addRows(3);
    window->show();
    const RECT before = placeOf(window->control(u"Commit"));
    ::ShowWindow(windowHandle(), SW_MAXIMIZE);
    toolkit.pump();
    // When all rows fit, the button keeps its design place below the last row and does not follow
    // the bottom of the taller client area.
    EXPECT_EQ(placeOf(window->control(u"Commit")).top, before.top);
    EXPECT_EQ(placeOf(element(u"Org", 3)).top, pixels(720 + 2 * 460));
}

TEST_F(RowViewTest, TheWheelScrollsToTheLastRowAndTypedTextSurvivesScrolling) {
    addRows(200);
    window->show();
    EXPECT_EQ(hwndOf(element(u"New", 200)), nullptr);
    // A hundred notches are meant to overshoot, so that the position has to stop at its last
    // value.
    wheel(-WHEEL_DELTA, 100);
    ASSERT_EQ(rows().position(), rows().lastPosition());
    // The reference stays good through all the scrolling below: the control object lives on while
    // its native window comes and goes.
    toolkit::Control& box = element(u"New", 200);
    ASSERT_TRUE(seen(box));
    ::SetFocus(hwndOf(box));
    for (const wchar_t ch : std::wstring(L"C:\\moved.ipt"))
        ::SendMessageW(hwndOf(box), WM_CHAR, ch, 1);
    ::SetFocus(hwndOf(window->control(u"Commit")));
    // The focus went to the commit button first because a focused row is kept wherever the view
    // goes, and the box would then never lose its native control.
    wheel(WHEEL_DELTA, 100);
    EXPECT_EQ(rows().position(), 0);
    EXPECT_EQ(hwndOf(box), nullptr) << "a row far from the view gives its controls back";
    EXPECT_EQ(box.text(), u"C:\\moved.ipt");
    wheel(-WHEEL_DELTA, 100);
    ASSERT_NE(hwndOf(box), nullptr);
    EXPECT_EQ(box.text(), u"C:\\moved.ipt");
    // Asks the new native control itself, since text() could be right while the edit box was made
    // empty. The typed path has 12 characters.
    EXPECT_EQ(::GetWindowTextLengthW(hwndOf(box)), 12);
}

TEST_F(RowViewTest, TheRowsInViewFollowTheScrollingAndTheSinkHearsOfIt) {
    addRows(200);
    window->show();
    toolkit.pump();
    const toolkit::RowRange top = window->rowsInView();
    EXPECT_EQ(top.first, 1);
    EXPECT_GT(top.last, 1);
    EXPECT_LT(top.last, 200);
    // Rows partly in view count: the one inside the last is seen, the one after it is not.
    EXPECT_TRUE(seen(element(u"Org", top.last - 1)));
    EXPECT_FALSE(seen(element(u"Org", top.last + 1)));
    // The pump has run since the window was shown, so notices left over from showing are already
    // counted here.
    const int before = sink.viewChanges;
    wheel(-WHEEL_DELTA, 100);
    EXPECT_EQ(sink.viewChanges, before) << "heard from the pump, not inside the scrolling";
    toolkit.pump();
    EXPECT_EQ(sink.viewChanges, before + 1) << "once for many steps";
    const toolkit::RowRange bottom = window->rowsInView();
    EXPECT_EQ(bottom.last, 200);
    // A view of fixed height can cut one row more or one fewer, depending on where its top edge
    // falls.
    EXPECT_NEAR(bottom.last - bottom.first, top.last - top.first, 1);
    EXPECT_TRUE(seen(element(u"Org", bottom.first + 1)));
    EXPECT_FALSE(seen(element(u"Org", bottom.first - 1)));
}

TEST_F(RowViewTest, HighResolutionWheelDeltasAddUpToWholeNotches) {
    addRows(60);
    window->show();
    wheel(-WHEEL_DELTA);
    // One whole notch is measured first, so the test does not depend on how many pixels a notch
    // scrolls.
    const int notch = rows().position();
    ASSERT_GT(notch, 0);
    wheel(WHEEL_DELTA);
    ASSERT_EQ(rows().position(), 0);
    // Eight turns of 15 make one notch of 120. Were each turn divided by 120 on its own, it would
    // count as 0 and the rows would never move.
    wheel(-WHEEL_DELTA / 8, 8);
    EXPECT_EQ(rows().position(), notch);
}

// The wheel as the system delivers it: real input at the pointer, queued to the control under
// it and handled by the program's message loop. Under Wine an edit control keeps a turn of the
// wheel to itself, so the boxes are the cases that matter.
struct WheelCase {
    const char* name;
    const char16_t* group;   // over this control of row 2
    const char16_t* between; // or, when set, over the gap between `group` and this one
};
// GoogleTest finds this by the argument's namespace and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const WheelCase& c, std::ostream* os) {
    *os << c.name;
}

// The parameter comes through WithParamInterface because RowViewTest is already a test class;
// TestWithParam would bring in a second Test base.
class RowViewWheelTest : public RowViewTest, public ::testing::WithParamInterface<WheelCase> {};

TEST_P(RowViewWheelTest, ScrollsTheRows) {
    addRows(60);
    window->show();
    ::SetForegroundWindow(windowHandle());
    toolkit.pump();
    const RECT r = placeOf(element(GetParam().group, 2));
    // placeOf answers in the window's client coordinates, so the point has to be converted to the
    // screen before the pointer is moved there.
    POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    if (GetParam().between) {
        const RECT next = placeOf(element(GetParam().between, 2));
        ASSERT_LT(r.right, next.left);
        at.x = (r.right + next.left) / 2;
    }
    ::ClientToScreen(windowHandle(), &at);
    ASSERT_TRUE(::SetCursorPos(at.x, at.y));
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = MOUSEEVENTF_WHEEL;
    // The field is unsigned but is read as a signed amount for the wheel, so the cast carries -120
    // through.
    input.mi.mouseData = static_cast<DWORD>(-WHEEL_DELTA);
    ASSERT_EQ(::SendInput(1, &input, sizeof input), 1u);
    // SendInput only queues the turn, and when it arrives is up to the system. The loop pumps
    // until the rows move or 20 seconds pass, and each wait ends early when a message comes.
    const ULONGLONG end = ::GetTickCount64() + 20000;
    while (rows().position() == 0 && ::GetTickCount64() < end) {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        toolkit.pump();
    }
    EXPECT_GT(rows().position(), 0) << "the rows did not move";
}

INSTANTIATE_TEST_SUITE_P(Pointer, RowViewWheelTest,
                         ::testing::Values(WheelCase{"OverTheNumber", u"Num", nullptr},
                                           WheelCase{"OverTheOriginalBox", u"Org", nullptr},
                                           WheelCase{"OverTheNewBox", u"New", nullptr},
                                           WheelCase{"OverTheButton", u"Browse", nullptr},
                                           WheelCase{"OverTheGapBetweenBoxes", u"Org", u"New"}),
                         [](const auto& p) { return std::string(p.param.name); });

// A row's number is shown whole at every count of rows: a label whose design holds it keeps the
// design exactly; a longer number widens it into the gap before the next box, and takes a
// smaller size of the font where even that is too narrow.
struct NumberCase {
    const char* name;
    const char16_t* text;
    UINT dpi;
    bool farFromView; // set while the row holds no control, then scrolled to
};
void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << c.name;
}

class RowNumberTest : public RowViewTest, public ::testing::WithParamInterface<NumberCase> {
  protected:
    // Measures in a memory device context, so no window is needed. The old font is selected back
    // before the context is destroyed, because the measured font belongs to its caller and must
    // not be left selected.
    static int extent(HFONT font, const std::wstring& text, LONG* height = nullptr) {
        const unique_hdc dc(::CreateCompatibleDC(nullptr));
        const HGDIOBJ old = ::SelectObject(dc.get(), font);
        SIZE size{};
        ::GetTextExtentPoint32W(dc.get(), text.c_str(), static_cast<int>(text.size()), &size);
        ::SelectObject(dc.get(), old);
        if (height) *height = size.cy;
        return size.cx;
    }
};

TEST_P(RowNumberTest, ShowsTheWholeNumber) {
    const NumberCase& p = GetParam();
    addRows(60);
    window->show();
    // The change comes before the text is set, so the number is fitted at the new resolution. The
    // present rectangle is passed as the suggested one. At 96 nothing is sent, as the window is
    // taken to be at 96 already.
    if (p.dpi != USER_DEFAULT_SCREEN_DPI) {
        RECT outer = screenRect(windowHandle());
        ::SendMessageW(windowHandle(), WM_DPICHANGED, MAKEWPARAM(p.dpi, p.dpi),
                       reinterpret_cast<LPARAM>(&outer));
    }
    const int row = p.farFromView ? 60 : 2;
    toolkit::Control& number = element(u"Num", row);
    number.setText(p.text);
    if (p.farFromView) {
        // Without this the far case could pass by the same path as the near one, setting text on a
        // label that already exists.
        ASSERT_EQ(hwndOf(number), nullptr);
        ::SendMessageW(rows().hwnd(), WM_VSCROLL, SB_BOTTOM, 0);
    }
    const HWND label = hwndOf(number);
    ASSERT_NE(label, nullptr);
    const std::wstring text(p.text, p.text + std::char_traits<char16_t>::length(p.text));
    const auto font = reinterpret_cast<HFONT>(::SendMessageW(label, WM_GETFONT, 0, 0));
    RECT client{};
    ::GetClientRect(label, &client);
    LONG height = 0;
    EXPECT_LE(extent(font, text, &height), client.right) << "the number is cut";
    EXPECT_LE(height, client.bottom);

    const RECT at = placeOf(number);
    const RECT box = placeOf(element(u"Org", row));
    // 10 twips come to 0.67 pixels at 96 dpi and 1 at 144, so the label starts at pixel 1 in both.
    EXPECT_EQ(at.left, twipsToPixels(10, p.dpi));
    EXPECT_EQ(at.top, box.top);
    EXPECT_LE(at.right, box.left) << "the label runs into the box";
    const auto& design = dynamic_cast<Win32Control&>(number).design();
    const HFONT designFont = win32().fontFor(design);
    const int designWidth = twipsToPixels(370, p.dpi);
    // The strict comparison applies only where the design's 370 twips hold the number: 25 pixels
    // at 96 dpi, 37 at 144. Equal font handles mean that no smaller size was chosen.
    if (extent(designFont, text) <= designWidth) {
        EXPECT_EQ(font, designFont);
        EXPECT_EQ(at.right - at.left, designWidth);
        EXPECT_EQ(at.bottom - at.top, twipsToPixels(345, p.dpi));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, RowNumberTest,
    ::testing::Values(NumberCase{"One", u"1", 96, false}, NumberCase{"Nines", u"999", 96, false},
                      NumberCase{"FourDigits", u"1010", 96, false},
                      NumberCase{"FiveDigits", u"32767", 96, false},
                      NumberCase{"FiveDigitsFarFromView", u"32767", 96, true},
                      NumberCase{"OneAt144Dpi", u"1", 144, false},
                      NumberCase{"NinesAt144Dpi", u"999", 144, false},
                      NumberCase{"FiveDigitsAt144Dpi", u"32767", 144, false},
                      NumberCase{"FiveDigitsFarFromViewAt144Dpi", u"88888", 144, true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(RowNumberTest, AFiveDigitNumberNeedsMoreThanTheDesignAtEitherDpi) {
    // Otherwise the cases above would show nothing.
    for (const UINT dpi : {96u, 144u}) {
        FontCache fonts(dpi);
        // The label is picked by its position in the design, so the name is checked next in case
        // the controls are reordered.
        const auto& design = testDesign().controls[1];
        ASSERT_EQ(ascii(design.name), "Num");
        EXPECT_GT(extent(fonts.font(design.font), L"32767"), twipsToPixels(370, dpi));
    }
}

TEST_F(RowViewTest, TheScrollBarScrollsTheRows) {
    addRows(60);
    window->show();
    ::SendMessageW(rows().hwnd(), WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_EQ(rows().position(), rows().lastPosition());
    ::SendMessageW(rows().hwnd(), WM_VSCROLL, SB_PAGEUP, 0);
    // The page up starts from the very end, so a full page can be taken off without being cut
    // short at the top.
    EXPECT_EQ(rows().position(), rows().lastPosition() - rows().pageHeight());
    ::SendMessageW(rows().hwnd(), WM_VSCROLL, SB_TOP, 0);
    EXPECT_EQ(rows().position(), 0);
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    ASSERT_TRUE(::GetScrollInfo(rows().hwnd(), SB_VERT, &info));
    EXPECT_EQ(static_cast<int>(info.nPage), rows().pageHeight());
    // nMax is itself part of the range, so the range is nMax + 1 long. With a page of 700 and a
    // last position of 1200, nMax is 1899 and the thumb stops at 1200.
    EXPECT_EQ(info.nMax + 1, rows().lastPosition() + rows().pageHeight());
}

struct KeyCase {
    const char* name;
    UINT key;
    bool withControl;
    // A negative value leaves the row unchecked, because how far a page reaches depends on the
    // monitor; the column and visibility are still checked.
    int expectedRow; // the row that has the focus afterwards; 0: the last
};

class RowViewKeyTest : public RowViewTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(RowViewKeyTest, ScrollsAndTakesTheFocusAlong) {
    addRows(60);
    window->show();
    press(VK_NEXT); // a page down first, so that Page Up and Ctrl+Home have somewhere to go
    press(GetParam().key, GetParam().withControl ? std::initializer_list<UINT>{VK_CONTROL}
                                                 : std::initializer_list<UINT>{});
    Win32Control* focused = win32().controlOf(::GetFocus());
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(ascii(focused->design().name), "Org");
    if (GetParam().expectedRow == 0) {
        EXPECT_EQ(focused->index(), 60);
    } else if (GetParam().expectedRow > 0) {
        EXPECT_EQ(focused->index(), GetParam().expectedRow);
    }
    EXPECT_TRUE(seen(*focused));
}

INSTANTIATE_TEST_SUITE_P(Keys, RowViewKeyTest,
                         ::testing::Values(KeyCase{"CtrlEnd", VK_END, true, 0},
                                           KeyCase{"CtrlHome", VK_HOME, true, 1},
                                           KeyCase{"PageUp", VK_PRIOR, false, 1},
                                           KeyCase{"PageDown", VK_NEXT, false, -1}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(RowViewTest, TabThroughTwoHundredRowsKeepsTheFocusInSight) {
    addRows(200);
    window->show();
    std::vector<std::string> path;
    // Each row has three stops and the commit button one more. The focus starts on Org(1), so
    // path[0] is New(1), path[2] is Org(2), path[599] is the button and path[600] is Org(1) again.
    for (int i = 0; i < 3 * 200 + 1; ++i) {
        press(VK_TAB);
        Win32Control* focused = win32().controlOf(::GetFocus());
        ASSERT_NE(focused, nullptr) << "after Tab " << i;
        ASSERT_TRUE(seen(*focused)) << nameOf(::GetFocus()) << " after Tab " << i;
        path.push_back(nameOf(::GetFocus()));
    }
    EXPECT_EQ(path[2], "Org(2)");
    EXPECT_EQ(path[3 * 200 - 2], "Browse(200)");
    EXPECT_EQ(path[3 * 200 - 1], "Commit");
    EXPECT_EQ(path[3 * 200], "Org(1)");
    press(VK_TAB, {VK_SHIFT});
    EXPECT_EQ(nameOf(::GetFocus()), "Commit");
    press(VK_TAB, {VK_SHIFT});
    EXPECT_EQ(nameOf(::GetFocus()), "Browse(200)");
    EXPECT_TRUE(seen(element(u"Browse", 200)));
}

TEST_F(RowViewTest, TabWalksRowsWithGapsAndRowsBelowZeroInIndexOrder) {
    // Rows are placed by their tops, one line each, in index order.
    const std::vector<std::int16_t> made = {-32768, -3, 0, 4, 32767};
    for (std::size_t k = 0; k < made.size(); ++k) {
        for (const char16_t* g : test::RowGroups) {
            window->createElement(g, made[k]);
            toolkit::Control& c = window->element(g, made[k]);
            c.setVisible(true);
            c.setTop(720.0f + 460.0f * static_cast<float>(k + 1));
        }
    }
    toolkit::Control& commit = window->control(u"Commit");
    // The button and the window's height both move down by five rows, 2300 twips, to make room for
    // the rows just added.
    commit.setTop(commit.top() + 460.0f * static_cast<float>(made.size()));
    window->setHeight(window->height() + 460.0f * static_cast<float>(made.size()));
    window->show();
    const std::vector<std::string> order = {"Org(-32768)", "Org(-3)", "Org(0)",
                                            "Org(1)",      "Org(4)",  "Org(32767)"};
    // The boxes of column Org that the focus passes, a whole round and one more.
    auto walk = [&](bool backwards) {
        std::vector<std::string> passed;
        // A round has 6 * 3 + 1 = 19 stops, so 32 presses are enough for a round and one box more,
        // and they end the loop if the focus gets stuck.
        for (int i = 0; i < 4 * 8 && passed.size() < order.size() + 1; ++i) {
            if (backwards)
                press(VK_TAB, {VK_SHIFT});
            else
                press(VK_TAB);
            const std::string name = nameOf(::GetFocus());
            if (name.rfind("Org(", 0) == 0) passed.push_back(name);
        }
        return passed;
    };
    for (const bool backwards : {false, true}) {
        const std::vector<std::string> passed = walk(backwards);
        ASSERT_EQ(passed.size(), order.size() + 1) << (backwards ? "Shift+Tab" : "Tab");
        // The walk may begin at any row, since the second direction starts wherever the first one
        // left the focus, so the comparison starts from the first box passed.
        const auto first = std::find(order.begin(), order.end(), passed.front());
        ASSERT_NE(first, order.end()) << passed.front();
        const auto n = static_cast<std::ptrdiff_t>(order.size());
        for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(passed.size()); ++i) {
            // Going backwards this can fall below zero, and % keeps the sign in C++. With n = 6,
            // -1 becomes -1 + 6 = 5, the last row.
            const std::ptrdiff_t at = first - order.begin() + (backwards ? -i : i);
            EXPECT_EQ(passed[static_cast<std::size_t>(i)],
                      order[static_cast<std::size_t>(((at % n) + n) % n)])
                << (backwards ? "Shift+Tab " : "Tab ") << i;
        }
    }
}

TEST_F(RowViewTest, RealisedControlsStayBoundedThroughTenThousandRows) {
    addRows(10000);
    window->show();
    std::size_t most = rows().realisedCount();
    // The extra one stands for a row that is only partly in view.
    const int rowsPerPage = rows().pageHeight() / pixels(460) + 1;
    while (rows().position() < rows().lastPosition()) {
        ::SendMessageW(rows().hwnd(), WM_VSCROLL, SB_PAGEDOWN, 0);
        // The highest count is kept over every step, because the count at the end alone would miss
        // a build-up on the way.
        most = std::max(most, rows().realisedCount());
    }
    EXPECT_TRUE(seen(element(u"Org", 10000)));
    // The view and its margins, four controls a row: nowhere near the ten thousand rows.
    EXPECT_LE(most, static_cast<std::size_t>(4 * 6 * rowsPerPage));
    expectRowsWhereTheCoreSetThem(10000);
}

TEST_F(RowViewTest, ATallerWindowShowsMoreRows) {
    addRows(200);
    window->show();
    RECT outer = screenRect(windowHandle());
    const int page = rows().pageHeight();
    ::SetWindowPos(windowHandle(), nullptr, 0, 0, outer.right - outer.left,
                   (outer.bottom - outer.top) / 2, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_LT(rows().pageHeight(), page);
    ::SetWindowPos(windowHandle(), nullptr, 0, 0, outer.right - outer.left,
                   outer.bottom - outer.top, SWP_NOMOVE | SWP_NOZORDER);
    // The page must come back exactly, so nothing of the smaller layout may linger.
    EXPECT_EQ(rows().pageHeight(), page);
    // The commit button stays pinned at the bottom at either size.
    RECT client{};
    ::GetClientRect(windowHandle(), &client);
    EXPECT_EQ(client.bottom - placeOf(window->control(u"Commit")).top, pixels(1665 - 1200));
}

TEST_F(RowViewTest, ADpiChangeLaysTheViewOutAgain) {
    addRows(60);
    window->show();
    // Scrolling first makes the change meet a position other than zero.
    wheel(-WHEEL_DELTA, 5);
    RECT outer = screenRect(windowHandle());
    RECT suggested{outer.left, outer.top, outer.left + (outer.right - outer.left) * 3 / 2,
                   outer.bottom};
    ::SendMessageW(windowHandle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                   reinterpret_cast<LPARAM>(&suggested));
    toolkit::Control& title = window->control(u"Title");
    // 8295 twips at 144 dpi are 829.5 pixels, which round away from zero to 830.
    EXPECT_EQ(placeOf(title).right - placeOf(title).left, twipsToPixels(8295, 144));
    const RECT commit = placeOf(window->control(u"Commit"));
    EXPECT_EQ(commit.right - commit.left, twipsToPixels(1815, 144));
    RECT area{};
    ::GetWindowRect(rows().hwnd(), &area);
    ::MapWindowPoints(nullptr, windowHandle(), reinterpret_cast<POINT*>(&area), 2);
    EXPECT_EQ(area.top, twipsToPixels(720, 144));
    EXPECT_LE(area.bottom, commit.top);
    for (int row = 1; row <= 60; ++row) {
        Win32Control& c = dynamic_cast<Win32Control&>(element(u"New", row));
        // Rows away from the view have no native window to measure.
        if (!c.hwnd()) continue;
        RECT r{};
        ::GetWindowRect(c.hwnd(), &r);
        EXPECT_EQ(r.bottom - r.top, twipsToPixels(350, 144)) << "row " << row;
    }
}

TEST_F(RowViewTest, ARowsGuardRunsInsideTheAssignmentWhetherOrNotTheRowIsRealised) {
    addRows(60);
    window->show();
    for (const int row : {1, 60}) {
        toolkit::Control& box = element(u"Org", row);
        sink.events.clear();
        sink.onChange = [&](std::u16string_view, std::int16_t) { box.setText(u"orig"); };
        box.setText(u"edited");
        EXPECT_EQ(box.text(), u"orig") << "row " << row;
        // The first event is for "edited" and the second for the guard's own "orig". The guard
        // then sets "orig" once more, which changes nothing and raises no third event, so the
        // nesting ends.
        EXPECT_EQ(sink.events.size(), 2u) << "row " << row;
        // The callback refers to this pass's box, so it is removed before that reference goes out
        // of scope.
        sink.onChange = nullptr;
    }
}

} // namespace
} // namespace bm::win32
