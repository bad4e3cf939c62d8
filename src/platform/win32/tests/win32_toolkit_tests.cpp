// Real windows built from a design: layout in twips, tab order of the rows, indexed groups, the
// change and click events, and the window's life. Needs a desktop (Windows, or Wine with X).

#include "platform/win32/dpi.hpp"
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

toolkit::WindowDesign testDesign() {
    return {
        u"TestForm",
        u"Backend test window",
        8490,
        1665,
        {
            {ControlKind::Label, u"Title", 0, u"Title", 120, 0, 8295, 255, 1,
             FontDesign{u"MS Sans Serif", 9.75f, 700}},
            {ControlKind::Label, u"Num", 1, u"1", 10, 720, 370, 345, 5,
             FontDesign{u"MS Sans Serif", 12.0f, 700}},
            {ControlKind::TextBox, u"Org", 1, u"", 480, 720, 3200, 350, 0, std::nullopt},
            {ControlKind::TextBox, u"New", 1, u"", 3840, 720, 3200, 350, 2, std::nullopt},
            {ControlKind::Button, u"Browse", 1, u"Pick", 7200, 720, 1215, 350, 3, std::nullopt},
            {ControlKind::Button, u"Commit", 0, u"Commit", 6600, 1200, 1815, 375, 4, std::nullopt},
        }};
}

const char16_t* const RowGroups[] = {u"Num", u"Org", u"New", u"Browse"};

std::string ascii(std::u16string_view s) {
    return std::string(s.begin(), s.end());
}

class RecordingSink final : public toolkit::EventSink {
  public:
    std::vector<std::string> events;
    std::function<void(std::u16string_view, std::int16_t)> onChange;

    void click(std::u16string_view name, std::int16_t index) override {
        events.push_back("click " + ascii(name) + "(" + std::to_string(index) + ")");
    }
    void change(std::u16string_view name, std::int16_t index) override {
        events.push_back("change " + ascii(name) + "(" + std::to_string(index) + ")");
        if (onChange) onChange(name, index);
    }
};

class Win32ToolkitTest : public ::testing::Test {
  protected:
    static HWND hwndOf(toolkit::Control& c) { return dynamic_cast<Win32Control&>(c).hwnd(); }
    HWND windowHandle() { return ::GetParent(hwndOf(window->control(u"Title"))); }
    int pixels(double twips) {
        return static_cast<int>(std::lround(twips * windowDpi(windowHandle()) / 1440.0));
    }
    // The place of a control in its window's client area, in pixels.
    RECT placeOf(toolkit::Control& c) {
        RECT r{};
        ::GetWindowRect(hwndOf(c), &r);
        ::MapWindowPoints(nullptr, windowHandle(), reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
    std::int32_t failureNumber(const std::function<void()>& action) {
        try {
            action();
        } catch (const Failure& f) {
            return f.number();
        }
        return 0;
    }
    void addRow(std::int16_t row) {
        for (const char16_t* g : RowGroups) {
            window->createElement(g, row);
            window->element(g, row).setVisible(true);
        }
    }
    // The tab stops in z-order, which is the order Tab walks them.
    std::vector<std::string> tabOrder() {
        std::vector<std::string> names;
        for (HWND child = ::GetWindow(windowHandle(), GW_CHILD); child;
             child = ::GetWindow(child, GW_HWNDNEXT)) {
            const auto style = static_cast<DWORD>(::GetWindowLongPtrW(child, GWL_STYLE));
            if (!(style & WS_TABSTOP) || !(style & WS_VISIBLE)) continue;
            names.push_back(nameOf(child));
        }
        return names;
    }
    std::string nameOf(HWND hwnd) {
        if (hwndOf(window->control(u"Commit")) == hwnd) return "Commit";
        for (const char16_t* g : RowGroups)
            for (auto i = window->lowestIndex(g); i <= window->highestIndex(g); ++i)
                if (failureNumber([&] { window->element(g, i); }) == 0 &&
                    hwndOf(window->element(g, i)) == hwnd)
                    return ascii(g) + "(" + std::to_string(i) + ")";
        return "?";
    }

    Win32Toolkit toolkit;
    RecordingSink sink;
    std::unique_ptr<toolkit::Window> window = toolkit.createWindow(testDesign(), sink);
};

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
    EXPECT_NEAR(after.bottom - before.bottom, pixels(7 * 460.0), 1);
    window->setHeight(height + 460.0f);
    RECT shown{};
    ::GetClientRect(windowHandle(), &shown);
    EXPECT_NEAR(shown.bottom - after.bottom, pixels(460.0), 1);
}

TEST_F(Win32ToolkitTest, PositionsKeepTheirTwipsSoRoundingDoesNotAddUp) {
    toolkit::Control& c = window->element(u"Org", 1);
    float top = c.top();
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

struct CreationOrder {
    const char* name;
    std::vector<std::int16_t> rows;
};

class TabOrderTest : public Win32ToolkitTest,
                     public ::testing::WithParamInterface<CreationOrder> {};

TEST_P(TabOrderTest, WalksTheRowsInOrderAndReachesTheCommitButtonLast) {
    for (const std::int16_t row : GetParam().rows)
        addRow(row);
    // The order is complete once the window is shown.
    window->show();
    const std::vector<std::string> expected{"Org(1)",    "New(1)",    "Browse(1)", "Org(2)",
                                            "New(2)",    "Browse(2)", "Org(3)",    "New(3)",
                                            "Browse(3)", "Commit"};
    EXPECT_EQ(tabOrder(), expected);
}

INSTANTIATE_TEST_SUITE_P(Orders, TabOrderTest,
                         ::testing::Values(CreationOrder{"Ascending", {2, 3}},
                                           CreationOrder{"Descending", {3, 2}}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Win32ToolkitTest, ANewElementIsAHiddenCopyOfTheDesignTimeOne) {
    window->createElement(u"Num", 2);
    toolkit::Control& model = window->element(u"Num", 1);
    toolkit::Control& copy = window->element(u"Num", 2);
    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(hwndOf(copy), GWL_STYLE));
    EXPECT_FALSE(style & WS_VISIBLE);
    EXPECT_EQ(copy.text(), u"1");
    EXPECT_EQ(copy.top(), model.top());
    EXPECT_EQ(copy.left(), model.left());
    const RECT a = placeOf(model), b = placeOf(copy);
    EXPECT_EQ(b.right - b.left, a.right - a.left);
    EXPECT_EQ(b.bottom - b.top, a.bottom - a.top);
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
    EXPECT_EQ(failureNumber([&] { GetParam().use(*window); }), GetParam().number);
    EXPECT_EQ(window->lowestIndex(u"Org"), 1);
    EXPECT_EQ(window->highestIndex(u"Org"), 1);
}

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
    box.setText(u"C:\\a.ipt");
    EXPECT_EQ(box.text(), u"C:\\a.ipt");
    EXPECT_EQ(sink.events, std::vector<std::string>{"change Org(1)"});
}

TEST_F(Win32ToolkitTest, LabelsAndButtonsRaiseNoChange) {
    window->control(u"Title").setText(u"C:\\a.ipt");
    window->element(u"Browse", 1).setText(u"Pick New");
    EXPECT_TRUE(sink.events.empty());
    EXPECT_EQ(window->control(u"Title").text(), u"C:\\a.ipt");
}

TEST_F(Win32ToolkitTest, AFailingChangeHandlerFailsTheAssignment) {
    sink.onChange = [](std::u16string_view, std::int16_t) { throw Failure(hr::BadIndex, u"x"); };
    EXPECT_EQ(failureNumber([&] { window->element(u"Org", 1).setText(u"y"); }), hr::BadIndex);
}

TEST_F(Win32ToolkitTest, AGuardThatRevertsAnEditEndsAfterOneMoreChange) {
    toolkit::Control& box = window->element(u"Org", 1);
    box.setText(u"orig");
    sink.events.clear();
    sink.onChange = [&](std::u16string_view, std::int16_t) { box.setText(u"orig"); };
    ::SendMessageW(hwndOf(box), WM_CHAR, L'x', 0); // the user types
    EXPECT_EQ(box.text(), u"orig");
    EXPECT_EQ(sink.events, (std::vector<std::string>{"change Org(1)", "change Org(1)"}));
}

TEST_F(Win32ToolkitTest, AFailureInAUserEventStopsAtTheWindowProcedure) {
    sink.onChange = [](std::u16string_view, std::int16_t) { throw Failure(hr::Fail, u"x"); };
    ::SendMessageW(hwndOf(window->element(u"New", 1)), WM_CHAR, L'x', 0);
    EXPECT_EQ(sink.events, std::vector<std::string>{"change New(1)"});
}

TEST_F(Win32ToolkitTest, APressedButtonRaisesClickWithItsIndex) {
    addRow(2);
    window->show();
    ::PostMessageW(hwndOf(window->element(u"Browse", 2)), BM_CLICK, 0, 0);
    ::PostMessageW(hwndOf(window->control(u"Commit")), BM_CLICK, 0, 0);
    toolkit.pump();
    EXPECT_EQ(sink.events, (std::vector<std::string>{"click Browse(2)", "click Commit(0)"}));
}

TEST_F(Win32ToolkitTest, EnterAndEscPressNothingAndCloseNothing) {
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
    EXPECT_EQ(::GetFocus(), hwndOf(window->element(u"Org", 1)));
}

TEST_F(Win32ToolkitTest, TheCaretGoesWhereAskedWithNothingSelected) {
    toolkit::Control& box = window->element(u"New", 1);
    box.setText(u"abcdef");
    box.setCaret(3);
    DWORD start = 0, end = 0;
    ::SendMessageW(hwndOf(box), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                   reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 3u);
    EXPECT_EQ(end, 3u);
    EXPECT_NE(failureNumber([&] { box.setCaret(-1); }), 0);
    EXPECT_NE(failureNumber([&] { window->control(u"Title").setCaret(0); }), 0);
}

TEST_F(Win32ToolkitTest, ATextBoxTakesTextsLongerThanTheDefaultLimit) {
    const std::u16string longText(40000, u'p');
    window->element(u"New", 1).setText(longText);
    EXPECT_EQ(window->element(u"New", 1).text(), longText);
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
    toolkit::Control& title = window->control(u"Title");
    window->show();
    ::SendMessageW(windowHandle(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(window->visible());
    EXPECT_TRUE(sink.events.empty());
    EXPECT_EQ(failureNumber([&] { title.text(); }), static_cast<std::int32_t>(0x800A016Cu));
    window->unload();
}

TEST_F(Win32ToolkitTest, UnloadDestroysEverythingAndMayBeRepeated) {
    addRow(2);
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
    window->setIcon(folder + u"\\Velkmar.ico");
    EXPECT_NE(::SendMessageW(windowHandle(), WM_GETICON, ICON_SMALL, 0), 0);
}

TEST_F(Win32ToolkitTest, AMissingIconFileFailsWithTheSystemsNumber) {
    const std::u16string folder = Win32Process().executableFolder();
    const std::int32_t number =
        failureNumber([&] { window->setIcon(folder + u"\\no-such-icon.ico"); });
    EXPECT_EQ(number, static_cast<std::int32_t>(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)));
}

TEST_F(Win32ToolkitTest, AFileThatIsNoIconFails) {
    const std::u16string folder = Win32Process().executableFolder();
    const std::wstring path = std::wstring(folder.begin(), folder.end()) + L"\\not-an-icon.ico";
    std::ofstream(std::filesystem::path(path)) << "plain text";
    EXPECT_NE(failureNumber([&] { window->setIcon(std::u16string(path.begin(), path.end())); }), 0);
    ::DeleteFileW(path.c_str());
}

} // namespace
} // namespace bm::win32
