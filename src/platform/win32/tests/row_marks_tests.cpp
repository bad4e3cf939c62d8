// What a row's marks look like on the native controls: the alert colour, the tooltip with the
// box's whole text and its note, the accessible description, and dropped files. Marks are data:
// a row realised by scrolling takes them as it is made. Needs a desktop (Windows, or Wine + X).

#include "platform/win32/tests/toolkit_test_support.hpp"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <shlobj.h>

#include <cstring>
#include <string>

namespace bm::win32 {
namespace {

const auto* const apartment = ::testing::AddGlobalTestEnvironment(new test::ComApartment);

COLORREF colorRef(const toolkit::Colour& c) {
    return RGB(c.red, c.green, c.blue);
}
// The test design's mark colours, which the window draws.
const COLORREF Red = colorRef(test::testDesign().marks.alert);
const COLORREF Amber = colorRef(test::testDesign().marks.caution);

class RecordingDrops final : public toolkit::EventSink {
  public:
    std::vector<std::string> events;
    std::vector<toolkit::DroppedItem> items;
    void click(std::u16string_view, std::int16_t) override {}
    void change(std::u16string_view, std::int16_t) override {}
    void drop(std::u16string_view name, std::int16_t index,
              const std::vector<toolkit::DroppedItem>& dropped) override {
        events.push_back(test::ascii(name) + "(" + std::to_string(index) + ")");
        items = dropped;
    }
};

class RowMarksTest : public test::ToolkitTest {
  protected:
    Win32Control& element(const char16_t* group, int row) {
        return dynamic_cast<Win32Control&>(window->element(group, static_cast<std::int16_t>(row)));
    }
    // The text colour that the window gives a control as it is drawn.
    COLORREF textColour(Win32Control& c) {
        const HWND h = c.hwnd();
        const HDC dc = ::GetDC(h);
        ::SetTextColor(dc, RGB(1, 2, 3));
        const UINT message =
            c.design().kind == toolkit::ControlKind::TextBox ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC;
        ::SendMessageW(::GetParent(h), message, reinterpret_cast<WPARAM>(dc),
                       reinterpret_cast<LPARAM>(h));
        const COLORREF colour = ::GetTextColor(dc);
        ::ReleaseDC(h, dc);
        return colour;
    }
    // What the tooltip shows for a control, asked as the tooltip asks.
    std::string tipOf(Win32Control& c) {
        NMTTDISPINFOW info{};
        info.hdr.hwndFrom = win32().tooltip();
        info.hdr.idFrom = reinterpret_cast<UINT_PTR>(c.hwnd());
        info.hdr.code = TTN_GETDISPINFOW;
        info.uFlags = TTF_IDISHWND;
        ::SendMessageW(windowHandle(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
        if (!info.lpszText) return "";
        std::wstring w(info.lpszText);
        return std::string(w.begin(), w.end());
    }
    int tools() {
        return static_cast<int>(::SendMessageW(win32().tooltip(), TTM_GETTOOLCOUNT, 0, 0));
    }
};

TEST_F(RowMarksTest, TheAlertColourIsDrawnOnlyForMarkedControls) {
    addRows(3);
    window->show();
    element(u"Num", 2).setAlert(true);
    element(u"Org", 2).setAlert(true);
    EXPECT_EQ(textColour(element(u"Num", 2)), Red);
    EXPECT_EQ(textColour(element(u"Org", 2)), Red);
    EXPECT_NE(textColour(element(u"Num", 1)), Red);
    EXPECT_NE(textColour(element(u"Org", 1)), Red);
    EXPECT_NE(textColour(element(u"New", 2)), Red);
    element(u"Org", 2).setAlert(false);
    EXPECT_NE(textColour(element(u"Org", 2)), Red);
}

TEST_F(RowMarksTest, TheSecondMarkIsItsOwnColourAndTheAlertGoesFirst) {
    addRows(60);
    window->show();
    const COLORREF plain = textColour(element(u"Org", 1));
    element(u"Num", 2).setCaution(true);
    element(u"Org", 2).setCaution(true);
    EXPECT_EQ(textColour(element(u"Num", 2)), Amber);
    EXPECT_EQ(textColour(element(u"Org", 2)), Amber);
    EXPECT_NE(Amber, plain);
    EXPECT_NE(Amber, Red);
    EXPECT_EQ(textColour(element(u"Org", 3)), plain);
    element(u"Org", 2).setAlert(true);
    EXPECT_EQ(textColour(element(u"Org", 2)), Red);
    element(u"Org", 2).setAlert(false);
    element(u"Org", 2).setCaution(false);
    EXPECT_EQ(textColour(element(u"Org", 2)), plain);
    // A far row takes it as it is realised.
    element(u"Num", 60).setCaution(true);
    ::SendMessageW(win32().rows()->hwnd(), WM_VSCROLL, SB_BOTTOM, 0);
    ASSERT_NE(element(u"Num", 60).hwnd(), nullptr);
    EXPECT_EQ(textColour(element(u"Num", 60)), Amber);
}

TEST_F(RowMarksTest, MarksOfARowFarAwayAreAppliedWhenItIsRealised) {
    addRows(60);
    window->show();
    Win32Control& distant = element(u"Org", 60);
    ASSERT_EQ(distant.hwnd(), nullptr);
    distant.setText(u"C:\\Parts\\Far.ipt");
    distant.setAlert(true);
    distant.setNote(u"File not found");
    element(u"Num", 60).setAlert(true);
    ::SendMessageW(win32().rows()->hwnd(), WM_VSCROLL, SB_BOTTOM, 0);
    ASSERT_NE(distant.hwnd(), nullptr);
    EXPECT_EQ(textColour(distant), Red);
    EXPECT_EQ(textColour(element(u"Num", 60)), Red);
    EXPECT_EQ(tipOf(distant), "C:\\Parts\\Far.ipt\r\nFile not found");
    // The description was handed to the system's annotation service (Wine's answers that it
    // does not implement it; Windows sets it).
    EXPECT_EQ(test::ascii(distant.accessibleDescription()), "File not found");
    EXPECT_TRUE(distant.accessibleDescriptionResult() == S_OK ||
                distant.accessibleDescriptionResult() == E_NOTIMPL)
        << std::hex << distant.accessibleDescriptionResult();
}

TEST_F(RowMarksTest, ANoteOfARealisedBoxReachesItsDescriptionAtOnce) {
    addRows(2);
    window->show();
    Win32Control& box = element(u"New", 2);
    ASSERT_NE(box.hwnd(), nullptr);
    box.setNote(u"File can't be checked");
    EXPECT_EQ(test::ascii(box.accessibleDescription()), "File can't be checked");
    EXPECT_NE(box.accessibleDescriptionResult(), S_FALSE);
}

TEST_F(RowMarksTest, EveryRealisedBoxHasATooltipOfItsWholeText) {
    addRows(300);
    window->show();
    toolkit.pump(); // the first screen's tools come from the pump, once the window has shown
    const std::u16string longPath =
        u"C:\\Projects\\A rather long folder name\\and another one below it\\Bracket.ipt";
    element(u"New", 1).setText(longPath);
    EXPECT_EQ(tipOf(element(u"New", 1)), test::ascii(longPath));
    EXPECT_EQ(tipOf(element(u"Org", 1)), "");
    // One tool per realised box, no more: rows scrolled away give theirs back.
    auto realisedBoxes = [&] {
        int n = 0;
        for (int row = 1; row <= 300; ++row)
            n +=
                (element(u"Org", row).hwnd() != nullptr) + (element(u"New", row).hwnd() != nullptr);
        return n;
    };
    EXPECT_EQ(tools(), realisedBoxes());
    ::SendMessageW(win32().rows()->hwnd(), WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_EQ(tools(), realisedBoxes());
    EXPECT_LT(tools(), 2 * 300);
    EXPECT_EQ(element(u"New", 1).hwnd(), nullptr);
}

class RowDropsTest : public test::ToolkitTest {
  protected:
    RowDropsTest() { window = toolkit.createWindow(dropDesign(), drops); }
    static toolkit::WindowDesign dropDesign() {
        toolkit::WindowDesign d = test::testDesign();
        for (auto& c : d.controls)
            if (c.name == u"New") c.acceptsFiles = true;
        return d;
    }
    // A drop as the shell hands it over.
    void dropOnto(HWND target, const std::vector<std::wstring>& paths) {
        std::wstring list;
        for (const auto& p : paths)
            list += p + L'\0';
        list += L'\0';
        const HGLOBAL memory = ::GlobalAlloc(GHND, sizeof(DROPFILES) + list.size() * 2);
        auto* drop = static_cast<DROPFILES*>(::GlobalLock(memory));
        drop->pFiles = sizeof(DROPFILES);
        drop->fWide = TRUE;
        std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(),
                    list.size() * 2);
        ::GlobalUnlock(memory);
        ::PostMessageW(target, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
        toolkit.pump();
    }
    HWND box(const char16_t* group, int row) {
        return dynamic_cast<Win32Control&>(window->element(group, static_cast<std::int16_t>(row)))
            .hwnd();
    }
    RecordingDrops drops;
};

TEST_F(RowDropsTest, ABoxThatAcceptsFilesHearsOfEveryItemAndWhichAreFolders) {
    addRows(2);
    window->show();
    wchar_t temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, temp);
    std::wstring folder(temp);
    if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    dropOnto(box(u"New", 2), {L"C:\\Nowhere\\Bolt.ipt", folder});
    ASSERT_EQ(drops.events, std::vector<std::string>{"New(2)"});
    ASSERT_EQ(drops.items.size(), 2u);
    EXPECT_EQ(test::ascii(drops.items[0].path), "C:\\Nowhere\\Bolt.ipt");
    EXPECT_FALSE(drops.items[0].folder);
    EXPECT_TRUE(drops.items[1].folder);
    dropOnto(box(u"Org", 2), {L"C:\\Nowhere\\Bolt.ipt"});
    EXPECT_EQ(drops.events.size(), 1u); // the original box takes none
}

// F8 and Shift+F8 are handed to the program with the focused row; the row it names takes the
// focus, scrolled into view, its text selected.
class NextToFixSink final : public toolkit::EventSink {
  public:
    std::vector<std::string> events;
    toolkit::Window* window = nullptr;
    std::int16_t target = 0;
    void click(std::u16string_view, std::int16_t) override {}
    void change(std::u16string_view, std::int16_t) override {}
    void nextToFix(std::int16_t from, bool backwards) override {
        events.push_back(std::to_string(from) + (backwards ? " back" : " on"));
        if (window && target) window->focusElement(u"New", target);
    }
};

class NextToFixTest : public test::ToolkitTest {
  protected:
    NextToFixTest() {
        window = toolkit.createWindow(test::testDesign(), keys);
        keys.window = window.get();
    }
    Win32Control& element(const char16_t* group, int row) {
        return dynamic_cast<Win32Control&>(window->element(group, static_cast<std::int16_t>(row)));
    }
    NextToFixSink keys;
};

TEST_F(NextToFixTest, F8ScrollsToAFarRowAndSelectsItsText) {
    for (std::int16_t row = 2; row <= 400; ++row)
        addRow(row, u"C:\\Parts\\Px.ipt");
    window->control(u"Commit").setTop(720.0f + 460.0f * 400.0f);
    window->setHeight(window->height() + 460.0f * 399.0f);
    window->show();
    ASSERT_TRUE(win32().rows()->scrollable());
    keys.target = 350;
    press(VK_F8);
    Win32Control& distant = element(u"New", 350);
    ASSERT_NE(distant.hwnd(), nullptr);
    EXPECT_EQ(::GetFocus(), distant.hwnd());
    EXPECT_TRUE(seen(distant));
    DWORD start = 1, end = 0;
    ::SendMessageW(distant.hwnd(), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                   reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, static_cast<DWORD>(distant.text().size()));
    // Back round the top, from the row that has the focus now.
    keys.target = 3;
    press(VK_F8, {VK_SHIFT});
    EXPECT_EQ(::GetFocus(), element(u"New", 3).hwnd());
    EXPECT_TRUE(seen(element(u"New", 3)));
    EXPECT_EQ(keys.events, (std::vector<std::string>{"1 on", "350 back"}));
}

// The status line: a label of the fixed band, left of its first control, made only when first
// needed, so that with none the window is exactly its design.
TEST_F(RowMarksTest, TheStatusLineStandsLeftOfTheBandInTheWindowsFont) {
    addRows(3);
    window->show();
    EXPECT_EQ(win32().statusLabel(), nullptr);
    window->setStatus(u"");
    EXPECT_EQ(win32().statusLabel(), nullptr);
    window->setStatus(u"2 of 3 targets missing \u2014 F8: next");
    const HWND label = win32().statusLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(::IsWindowVisible(label));
    EXPECT_EQ(window->status(), u"2 of 3 targets missing \u2014 F8: next");
    RECT at{};
    ::GetWindowRect(label, &at);
    ::MapWindowPoints(nullptr, windowHandle(), reinterpret_cast<POINT*>(&at), 2);
    const RECT commit = placeOf(window->control(u"Commit"));
    EXPECT_LE(at.right, commit.left);
    EXPECT_EQ(at.top, commit.top);
    EXPECT_EQ(at.bottom, commit.bottom);
    EXPECT_GE(at.left, 0);
    // Its whole text fits, in the font of the controls that name none.
    const auto font = reinterpret_cast<HFONT>(::SendMessageW(label, WM_GETFONT, 0, 0));
    EXPECT_EQ(font, reinterpret_cast<HFONT>(
                        ::SendMessageW(hwndOf(window->control(u"Commit")), WM_GETFONT, 0, 0)));
    const HDC dc = ::GetDC(label);
    const HGDIOBJ old = ::SelectObject(dc, font);
    const std::wstring text = L"2 of 3 targets missing \u2014 F8: next";
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    ::SelectObject(dc, old);
    ::ReleaseDC(label, dc);
    EXPECT_LE(extent.cx, at.right - at.left);
    window->setStatus(u"");
    EXPECT_FALSE(::IsWindowVisible(label));
    EXPECT_EQ(window->status(), u"");
}

} // namespace
} // namespace bm::win32
