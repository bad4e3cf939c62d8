// Real windows built from a design: layout in twips, tab order of the rows, indexed groups, the
// change and click events, and the window's life. Needs a desktop (Windows, or Wine with X).

#include "platform/win32/dpi.hpp"
#include "platform/win32/tests/toolkit_test_support.hpp"
#include "platform/win32/win32_process.hpp"
#include "platform/win32/win32_toolkit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace bm::win32 {
namespace {

using toolkit::ControlKind;
using toolkit::FontDesign;

using test::RecordingSink;
using test::RowGroups;

// Drives a Win32Toolkit window through its interface and checks the outcome there, on the native
// controls and in the recorded events. Each test starts with a fresh, hidden window built from the
// shared design, whose groups have only element 1; further rows must be created first. Input comes
// in through setters, through messages sent straight to a window procedure, or through posted
// messages, which take effect only when pump runs. Focus and tab order mean something only after
// show.
class Win32ToolkitTest : public test::ToolkitTest {
  protected:
    // The control that has the focus after each Tab, from the one focused now.
    std::vector<std::string> tabWalk(int presses, std::initializer_list<UINT> held = {}) {
        std::vector<std::string> names;
        for (int i = 0; i < presses; ++i) {
            // press pumps before it returns, so the focus read next is already the one after this
            // Tab.
            press(VK_TAB, held);
            names.push_back(nameOf(::GetFocus()));
        }
        return names;
    }
};

// The design's size is that of the client area, without frame and title bar. At 96 dpi a pixel is
// 15 twips, so 8490 by 1665 twips are 566 by 111 pixels.
TEST_F(Win32ToolkitTest, TheClientAreaIsTheDesignsInPixels) {
    RECT client{};
    ASSERT_TRUE(::GetClientRect(windowHandle(), &client));
    EXPECT_EQ(client.right, pixels(8490));
    EXPECT_EQ(client.bottom, pixels(1665));
    EXPECT_FALSE(window->visible());
}

TEST_F(Win32ToolkitTest, ControlsStandWhereTheDesignPutsThem) {
    const RECT r = placeOf(window->element(u"New", 1));
    EXPECT_EQ(r.left, pixels(3840));
    EXPECT_EQ(r.top, pixels(720));
    EXPECT_EQ(r.right - r.left, pixels(3200));
    EXPECT_EQ(r.bottom - r.top, pixels(350));
}

TEST_F(Win32ToolkitTest, HeightGivesBackWhatWasSetAndTheClientAreaGrowsByIt) {
    RECT before{};
    ::GetClientRect(windowHandle(), &before);
    // 460 twips are 30.67 pixels at 96 dpi, so a height worked back from the native window would
    // drift. The exact comparison in the loop demands that the set value itself is kept.
    float height = window->height();
    for (int i = 0; i < 7; ++i) {
        height += 460.0f;
        window->setHeight(height);
        EXPECT_EQ(window->height(), height);
    }
    // A hidden window takes its new size when it is shown; a shown one at once.
    window->show();
    RECT after{};
    ::GetClientRect(windowHandle(), &after);
    // Each client height is rounded to whole pixels by itself, so their difference can be one off
    // from the rounded sum: 3220 twips are 214.67 pixels at 96 dpi.
    EXPECT_NEAR(after.bottom - before.bottom, pixels(7 * 460.0), 1);
    window->setHeight(height + 460.0f);
    RECT shown{};
    ::GetClientRect(windowHandle(), &shown);
    EXPECT_NEAR(shown.bottom - after.bottom, pixels(460.0), 1);
}

TEST_F(Win32ToolkitTest, PositionsKeepTheirTwipsSoRoundingDoesNotAddUp) {
    toolkit::Control& c = window->element(u"Org", 1);
    float top = c.top();
    // Twelve steps of 460 twips are 368 pixels at 96 dpi. Rounding each step to 31 pixels would
    // make them 372, four too many.
    for (int i = 0; i < 12; ++i) {
        top += 460.0f;
        c.setTop(top);
    }
    c.setLeft(480.5f);
    EXPECT_EQ(c.top(), top);
    EXPECT_EQ(c.left(), 480.5f);
    EXPECT_EQ(placeOf(c).top, pixels(top));
    EXPECT_EQ(placeOf(c).left, pixels(480.5));
}

// The rows to create after row 1, in the order of their creation.
struct CreationOrder {
    const char* name;
    std::vector<std::int16_t> rows;
};

class TabOrderTest : public Win32ToolkitTest,
                     public ::testing::WithParamInterface<CreationOrder> {};

TEST_P(TabOrderTest, WalksTheRowsInOrderAndReachesTheCommitButtonLast) {
    for (const std::int16_t row : GetParam().rows)
        addRow(row);
    window->show();
    // Focus starts on the first row's text box. The labels Title and Num are no tab stops and
    // don't turn up in the walks.
    ASSERT_EQ(nameOf(::GetFocus()), "Org(1)");
    // Eight more stops in the three rows, then Commit, and the tenth Tab wraps round to the start.
    const std::vector<std::string> forward{"New(1)",    "Browse(1)", "Org(2)", "New(2)",
                                           "Browse(2)", "Org(3)",    "New(3)", "Browse(3)",
                                           "Commit",    "Org(1)"};
    EXPECT_EQ(tabWalk(10), forward);
    // The forward walk ended on Org(1), so the first Shift+Tab wraps back to Commit.
    const std::vector<std::string> backward{"Commit", "Browse(3)", "New(3)", "Org(3)"};
    EXPECT_EQ(tabWalk(4, {VK_SHIFT}), backward);
}

// Both orders must give the same walk: the tab order follows the row number and not the time of
// creation.
INSTANTIATE_TEST_SUITE_P(Orders, TabOrderTest,
                         ::testing::Values(CreationOrder{"Ascending", {2, 3}},
                                           CreationOrder{"Descending", {3, 2}}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Win32ToolkitTest, ANewElementIsAHiddenCopyOfTheDesignTimeOne) {
    window->createElement(u"Num", 2);
    toolkit::Control& model = window->element(u"Num", 1);
    toolkit::Control& copy = window->element(u"Num", 2);
    // Text and place can be read while the copy has no native control, so they must come from what
    // the toolkit keeps.
    EXPECT_EQ(copy.text(), u"1");
    EXPECT_EQ(copy.top(), model.top());
    EXPECT_EQ(copy.left(), model.left());
    window->show();
    EXPECT_EQ(hwndOf(copy), nullptr) << "a hidden element needs no native control";
    copy.setVisible(true);
    // The handle is asked for after a pump, so the native control may be made at once or from the
    // queue.
    toolkit.pump();
    ASSERT_NE(hwndOf(copy), nullptr);
    const RECT a = placeOf(model), b = placeOf(copy);
    EXPECT_EQ(b.right - b.left, a.right - a.left);
    EXPECT_EQ(b.bottom - b.top, a.bottom - a.top);
    // The very same font handle, not just an equal font: the copy shares the model's, so the font
    // must not be deleted along with one of the two controls.
    EXPECT_EQ(::SendMessageW(hwndOf(copy), WM_GETFONT, 0, 0),
              ::SendMessageW(hwndOf(model), WM_GETFONT, 0, 0));
}

struct GroupMisuse {
    const char* name;
    std::function<void(toolkit::Window&)> use;
    std::int32_t number;
};

class GroupMisuseTest : public Win32ToolkitTest,
                        public ::testing::WithParamInterface<GroupMisuse> {};

TEST_P(GroupMisuseTest, FailsAndChangesNothing) {
    // failureNumber gives 0 when nothing is thrown, so a misuse that goes through fails here as
    // well.
    EXPECT_EQ(failureNumber([&] { GetParam().use(*window); }), GetParam().number);
    // The group must still run from 1 to 1: a failed call may not leave a half-made element
    // behind.
    EXPECT_EQ(window->lowestIndex(u"Org"), 1);
    EXPECT_EQ(window->highestIndex(u"Org"), 1);
}

// In a known group, an index that isn't there and one that is already taken have a number each. A
// name that is unknown or of the wrong kind, a group used as a single control or the reverse,
// fails with MemberNotFound.
INSTANTIATE_TEST_SUITE_P(
    Misuse, GroupMisuseTest,
    ::testing::Values(
        GroupMisuse{"ElementZero", [](toolkit::Window& w) { w.element(u"Org", 0); },
                    static_cast<std::int32_t>(0x800A0154u)},
        GroupMisuse{"ElementNeverCreated", [](toolkit::Window& w) { w.element(u"Org", 2); },
                    static_cast<std::int32_t>(0x800A0154u)},
        GroupMisuse{"CreateExisting", [](toolkit::Window& w) { w.createElement(u"Org", 1); },
                    static_cast<std::int32_t>(0x800A0168u)},
        GroupMisuse{"UnknownGroup", [](toolkit::Window& w) { w.createElement(u"Nope", 2); },
                    hr::MemberNotFound},
        GroupMisuse{"GroupAsSingleControl", [](toolkit::Window& w) { w.control(u"Org"); },
                    hr::MemberNotFound},
        GroupMisuse{"SingleControlAsGroup", [](toolkit::Window& w) { w.element(u"Commit", 1); },
                    hr::MemberNotFound}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Win32ToolkitTest, LowestAndHighestIndexSpanTheCreatedElements) {
    addRow(2);
    addRow(3);
    EXPECT_EQ(window->lowestIndex(u"Browse"), 1);
    EXPECT_EQ(window->highestIndex(u"Browse"), 3);
}

TEST_F(Win32ToolkitTest, SettingATextBoxRaisesChangeOnceAndOnlyWhenTheTextDiffers) {
    toolkit::Control& box = window->element(u"Org", 1);
    box.setText(u"C:\\a.ipt");
    // The same text again, which must not raise a second event.
    box.setText(u"C:\\a.ipt");
    EXPECT_EQ(box.text(), u"C:\\a.ipt");
    // No pump came before this, so change is raised inside setText and not through the queue.
    EXPECT_EQ(sink.events, std::vector<std::string>{"change Org(1)"});
}

TEST_F(Win32ToolkitTest, LabelsAndButtonsRaiseNoChange) {
    window->control(u"Title").setText(u"C:\\a.ipt");
    window->element(u"Browse", 1).setText(u"Pick New");
    EXPECT_TRUE(sink.events.empty());
    EXPECT_EQ(window->control(u"Title").text(), u"C:\\a.ipt");
}

TEST_F(Win32ToolkitTest, AFailingChangeHandlerFailsTheAssignment) {
    // The handler runs within setText, so its failure must come out of the assignment with its
    // number unchanged.
    sink.onChange = [](std::u16string_view, std::int16_t) { throw Failure(hr::BadIndex, u"x"); };
    EXPECT_EQ(failureNumber([&] { window->element(u"Org", 1).setText(u"y"); }), hr::BadIndex);
}

TEST_F(Win32ToolkitTest, AGuardThatRevertsAnEditEndsAfterOneMoreChange) {
    toolkit::Control& box = window->element(u"Org", 1);
    box.setText(u"orig");
    // Drops the event of the first assignment, so that only those of the typed character are
    // counted.
    sink.events.clear();
    // The typed x raises the first change, and putting "orig" back raises the second. The handler
    // then sets "orig" once more, but the text is already the same, so no third event comes and
    // the nesting ends.
    sink.onChange = [&](std::u16string_view, std::int16_t) { box.setText(u"orig"); };
    ::SendMessageW(hwndOf(box), WM_CHAR, L'x', 0); // the user types
    EXPECT_EQ(box.text(), u"orig");
    EXPECT_EQ(sink.events, (std::vector<std::string>{"change Org(1)", "change Org(1)"}));
}

TEST_F(Win32ToolkitTest, AFailureInAUserEventStopsAtTheWindowProcedure) {
    // Here a typed character raises the event, so no assignment stands ready to receive the
    // failure. An exception must not pass through the system's message calls.
    sink.onChange = [](std::u16string_view, std::int16_t) { throw Failure(hr::Fail, u"x"); };
    ::SendMessageW(hwndOf(window->element(u"New", 1)), WM_CHAR, L'x', 0);
    // Getting here at all shows that nothing was thrown out of SendMessageW.
    EXPECT_EQ(sink.events, std::vector<std::string>{"change New(1)"});
}

TEST_F(Win32ToolkitTest, APressedButtonRaisesClickWithItsIndex) {
    addRow(2);
    window->show();
    ::PostMessageW(hwndOf(window->element(u"Browse", 2)), BM_CLICK, 0, 0);
    ::PostMessageW(hwndOf(window->control(u"Commit")), BM_CLICK, 0, 0);
    toolkit.pump();
    // A single control reports index 0. The clicks come in the order in which they were posted.
    EXPECT_EQ(sink.events, (std::vector<std::string>{"click Browse(2)", "click Commit(0)"}));
}

TEST_F(Win32ToolkitTest, EnterAndEscPressNothingAndCloseNothing) {
    // IDOK and IDCANCEL are the commands that Windows dialog handling makes of Enter and Esc. The
    // test sends them directly and also posts the keys to the button, so both ways in are covered.
    window->show();
    ::SendMessageW(windowHandle(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ::SendMessageW(windowHandle(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    for (const WPARAM key : {VK_RETURN, VK_ESCAPE}) {
        ::PostMessageW(hwndOf(window->control(u"Commit")), WM_KEYDOWN, key, 0);
        ::PostMessageW(hwndOf(window->control(u"Commit")), WM_KEYUP, key, 0);
    }
    toolkit.pump();
    EXPECT_TRUE(sink.events.empty());
    EXPECT_TRUE(window->visible());
}

TEST_F(Win32ToolkitTest, ShowingFocusesTheFirstTabStop) {
    window->show();
    EXPECT_TRUE(window->visible());
    // Org(1) has order number 0 in the design, the lowest, though two labels are listed before it.
    EXPECT_EQ(::GetFocus(), hwndOf(window->element(u"Org", 1)));
}

TEST_F(Win32ToolkitTest, TheCaretGoesWhereAskedWithNothingSelected) {
    toolkit::Control& box = window->element(u"New", 1);
    box.setText(u"abcdef");
    box.setCaret(3);
    DWORD start = 0, end = 0;
    ::SendMessageW(hwndOf(box), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                   reinterpret_cast<LPARAM>(&end));
    // Equal ends mean a bare caret with no selection.
    EXPECT_EQ(start, 3u);
    EXPECT_EQ(end, 3u);
    // A negative position is refused, and so is any caret on a label.
    EXPECT_NE(failureNumber([&] { box.setCaret(-1); }), 0);
    EXPECT_NE(failureNumber([&] { window->control(u"Title").setCaret(0); }), 0);
}

TEST_F(Win32ToolkitTest, ATextBoxTakesTextsLongerThanTheDefaultLimit) {
    // More than the 32,767 characters that an edit control takes by default.
    const std::u16string longText(40000, u'p');
    window->element(u"New", 1).setText(longText);
    EXPECT_EQ(window->element(u"New", 1).text(), longText);
    // Windows applies this limit to typed and pasted text but not to text set by a program, so the
    // long assignment alone wouldn't prove that it was raised.
    EXPECT_EQ(::SendMessageW(hwndOf(window->element(u"New", 1)), EM_GETLIMITTEXT, 0, 0),
              0x7FFFFFFE);
}

TEST_F(Win32ToolkitTest, HiddenIsNotVisible) {
    window->show();
    window->hide();
    EXPECT_FALSE(window->visible());
    EXPECT_EQ(window->element(u"Org", 1).text(), u""); // still there
}

TEST_F(Win32ToolkitTest, ClosingFromTheTitleBarRunsNothingAndLeavesNoWindow) {
    // The reference is taken while the window is open and used after it has closed, so the control
    // object must outlive its native window.
    toolkit::Control& title = window->control(u"Title");
    window->show();
    ::SendMessageW(windowHandle(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(window->visible());
    EXPECT_TRUE(sink.events.empty());
    // A control of a closed window answers with a failure that has its own number, not with an old
    // or empty text.
    EXPECT_EQ(failureNumber([&] { title.text(); }), static_cast<std::int32_t>(0x800A016Cu));
    // Unloading after the close must do no harm, since the window is already gone.
    window->unload();
}

TEST_F(Win32ToolkitTest, UnloadDestroysEverythingAndMayBeRepeated) {
    addRow(2);
    // Both handles are taken first, because afterwards the controls can't be looked up any more,
    // as the last check shows.
    const HWND hwnd = windowHandle();
    const HWND row2 = hwndOf(window->element(u"Org", 2));
    window->unload();
    window->unload();
    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_FALSE(::IsWindow(row2));
    EXPECT_FALSE(window->visible());
    EXPECT_NE(failureNumber([&] { window->element(u"Org", 1); }), 0);
}

TEST_F(Win32ToolkitTest, TheIconComesFromAnIconFile) {
    const std::u16string folder = Win32Process().executableFolder();
    // The icon file must lie beside the test program.
    window->setIcon(folder + u"\\Velkmar.ico");
    EXPECT_NE(::SendMessageW(windowHandle(), WM_GETICON, ICON_SMALL, 0), 0);
}

TEST_F(Win32ToolkitTest, AMissingIconFileFailsWithTheSystemsNumber) {
    const std::u16string folder = Win32Process().executableFolder();
    const std::int32_t number =
        failureNumber([&] { window->setIcon(folder + u"\\no-such-icon.ico"); });
    // ERROR_FILE_NOT_FOUND is 2, so the number expected is 0x80070002.
    EXPECT_EQ(number, static_cast<std::int32_t>(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)));
}

TEST_F(Win32ToolkitTest, AFileThatIsNoIconFails) {
    const std::u16string folder = Win32Process().executableFolder();
    const std::wstring path = std::wstring(folder.begin(), folder.end()) + L"\\not-an-icon.ico";
    // The stream is a temporary: it is closed and its text written at the end of this statement,
    // before setIcon opens the file.
    std::ofstream(std::filesystem::path(path)) << "plain text";
    EXPECT_NE(failureNumber([&] { window->setIcon(std::u16string(path.begin(), path.end())); }), 0);
    ::DeleteFileW(path.c_str());
}

// A window whose every message posts the next one, as a stream of answers keeps the queue busy;
// after a few, one of them closes the program's window.
struct Relay {
    // The state is static because a window procedure is a plain function with no object. It
    // outlasts a test, so handled and window must be set before the first message is posted.
    static constexpr UINT Message = WM_APP + 40;
    // Limit bounds the chain: a pump that fails to stop ends after 20000 messages and the test
    // fails on the count instead of hanging.
    static constexpr long Limit = 20000, ClosesAt = 50;
    static inline long handled = 0;
    static inline toolkit::Window* window = nullptr;
    static LRESULT CALLBACK procedure(HWND h, UINT m, WPARAM w, LPARAM l) {
        if (m != Message) return ::DefWindowProcW(h, m, w, l);
        // Message 50 unloads the window and then still posts number 51, so the queue isn't empty
        // when the pump has to return.
        if (++handled == ClosesAt) window->unload();
        if (handled < Limit) ::PostMessageW(h, Message, 0, 0);
        return 0;
    }
};

TEST_F(Win32ToolkitTest, APumpReturnsOnceTheWindowIsClosedThoughMoreKeepsComing) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Relay::procedure;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"BrindlemarkTestRelay";
    ::RegisterClassExW(&wc);
    // A message-only window that doesn't belong to the toolkit's window, so unload leaves it alive
    // and its messages keep coming.
    const HWND relay = ::CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                         nullptr, wc.hInstance, nullptr);
    ASSERT_NE(relay, nullptr);
    // Shown before the pump starts, so that the pump has an open window whose closing it can
    // notice.
    window->show();
    Relay::handled = 0;
    Relay::window = window.get();
    ::PostMessageW(relay, Relay::Message, 0, 0);
    toolkit.pump();
    // Exactly 50: the pump must look for the closed window after each message, not only once the
    // queue has run dry.
    EXPECT_EQ(Relay::handled, Relay::ClosesAt);
    // If the message still queued were handled now, the count would pass Limit and no further one
    // would be posted.
    Relay::handled = Relay::Limit; // no more
    ::DestroyWindow(relay);
}

} // namespace
} // namespace bm::win32
