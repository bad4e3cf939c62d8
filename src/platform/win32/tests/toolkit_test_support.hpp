#pragma once
// What the tests of the real toolkit share: a window design shaped like the program's, a sink
// that records events, and ways to look at the native controls.

#include "platform/win32/dpi.hpp"
#include "platform/win32/win32_toolkit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace bm::win32::test {

inline toolkit::WindowDesign testDesign() {
    using toolkit::ControlKind;
    using toolkit::FontDesign;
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
            {ControlKind::TextBox, u"Org", 1, u"", 480, 720, 3200, 350, 0, std::nullopt,
             u"Reference %1, original target"},
            {ControlKind::TextBox, u"New", 1, u"", 3840, 720, 3200, 350, 2, std::nullopt,
             u"Reference %1, new target"},
            {ControlKind::Button, u"Browse", 1, u"Pick", 7200, 720, 1215, 350, 3, std::nullopt,
             u"Reference %1, Pick New"},
            {ControlKind::Button, u"Commit", 0, u"Commit", 6600, 1200, 1815, 375, 4, std::nullopt},
        },
        {{200, 10, 20}, {150, 100, 10}}};
}

// COM on the thread before any window, as the program has it. A test program that needs it
// registers one: ::testing::AddGlobalTestEnvironment(new test::ComApartment).
class ComApartment : public ::testing::Environment {
  public:
    void SetUp() override { ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    void TearDown() override { ::CoUninitialize(); }
};

inline const char16_t* const RowGroups[] = {u"Num", u"Org", u"New", u"Browse"};

inline std::string ascii(std::u16string_view s) {
    return std::string(s.begin(), s.end());
}

class RecordingSink final : public toolkit::EventSink {
  public:
    std::vector<std::string> events;
    std::function<void(std::u16string_view, std::int16_t)> onChange;
    int viewChanges = 0;

    void click(std::u16string_view name, std::int16_t index) override {
        events.push_back("click " + ascii(name) + "(" + std::to_string(index) + ")");
    }
    void change(std::u16string_view name, std::int16_t index) override {
        events.push_back("change " + ascii(name) + "(" + std::to_string(index) + ")");
        if (onChange) onChange(name, index);
    }
    void viewChanged() override { ++viewChanges; }
};

class ToolkitTest : public ::testing::Test {
  protected:
    static HWND hwndOf(toolkit::Control& c) { return dynamic_cast<Win32Control&>(c).hwnd(); }
    HWND windowHandle() { return ::GetParent(hwndOf(window->control(u"Title"))); }
    Win32Window& win32() { return dynamic_cast<Win32Window&>(*window); }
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
    // A row as the row builder makes it: shown, filled and placed below the row before.
    void addRow(std::int16_t row, std::u16string text = {}) {
        for (const char16_t* g : RowGroups) {
            window->createElement(g, row);
            toolkit::Control& c = window->element(g, row);
            c.setVisible(true);
            c.setTop(720.0f + 460.0f * static_cast<float>(row - 1));
        }
        if (!text.empty()) {
            window->element(u"Org", row).setText(text);
            window->element(u"New", row).setText(text);
        }
    }
    // Rows 2..n, the commit button below the last and the window grown by as much.
    void addRows(int n) {
        for (int row = 2; row <= n; ++row)
            addRow(static_cast<std::int16_t>(row));
        toolkit::Control& commit = window->control(u"Commit");
        commit.setTop(commit.top() + 460.0f * static_cast<float>(n - 1));
        window->setHeight(window->height() + 460.0f * static_cast<float>(n - 1));
    }
    std::string nameOf(HWND hwnd) {
        if (hwndOf(window->control(u"Commit")) == hwnd) return "Commit";
        Win32Control* c = win32().controlOf(hwnd);
        if (!c) return "?";
        return ascii(c->design().name) + "(" + std::to_string(c->index()) + ")";
    }
    // Posts a key as the keyboard queues it, with the modifiers held, and handles it.
    void press(UINT key, std::initializer_list<UINT> held = {}) {
        BYTE state[256]{};
        ::GetKeyboardState(state);
        for (const UINT k : held)
            state[k] = 0x80;
        ::SetKeyboardState(state);
        const HWND target = ::GetFocus() ? ::GetFocus() : windowHandle();
        ::PostMessageW(target, WM_KEYDOWN, key, 1);
        ::PostMessageW(target, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
        toolkit.pump();
        for (const UINT k : held)
            state[k] = 0;
        ::SetKeyboardState(state);
    }
    // The part of the control that the user sees: inside the rows' area or the window's.
    bool seen(toolkit::Control& c) {
        const HWND h = hwndOf(c);
        if (!h || !::IsWindowVisible(h)) return false;
        RECT r{}, area{};
        ::GetWindowRect(h, &r);
        const HWND parent = ::GetParent(h);
        ::GetClientRect(parent, &area);
        ::MapWindowPoints(parent, nullptr, reinterpret_cast<POINT*>(&area), 2);
        return r.top >= area.top && r.bottom <= area.bottom;
    }

    Win32Toolkit toolkit;
    RecordingSink sink;
    std::unique_ptr<toolkit::Window> window = toolkit.createWindow(testDesign(), sink);
};

} // namespace bm::win32::test
