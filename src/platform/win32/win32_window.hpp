#pragma once
// The program's top-level window, built from its design: a fixed top (everything above the
// first row), the scrolling rows and a fixed bottom (the controls below the rows). When the
// rows fit the monitor, the window is exactly its design; when they don't, it keeps to the
// monitor's work area and the rows scroll between the two fixed parts.

#ifndef _WIN32
#error "platform/win32 is the Windows backend; it is built for Windows only"
#endif

#include "platform/tab_cycle.hpp"
#include "platform/toolkit.hpp"
#include "platform/win32/accessibility.hpp"
#include "platform/win32/control_store.hpp"
#include "platform/win32/file_drops.hpp"
#include "platform/win32/fonts.hpp"
#include "platform/win32/raii.hpp"
#include "platform/win32/row_view.hpp"
#include "platform/win32/tooltips.hpp"
#include "platform/win32/win32_control.hpp"

#include <windows.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace bm::win32 {

struct WindowClasses {
    ATOM window = 0;
    ATOM rows = 0;
};

class Win32Window final : public toolkit::Window, private DropTarget {
  public:
    Win32Window(const toolkit::WindowDesign& design, toolkit::EventSink& sink,
                WindowClasses classes);
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;
    ~Win32Window() override;

    toolkit::Control& control(std::u16string_view name) override;
    toolkit::Control& element(std::u16string_view group, std::int16_t index) override;
    void createElement(std::u16string_view group, std::int16_t index) override;
    std::int16_t lowestIndex(std::u16string_view group) const override;
    std::int16_t highestIndex(std::u16string_view group) const override;
    toolkit::RowRange rowsInView() const override;
    void focusElement(std::u16string_view group, std::int16_t index) override;
    std::u16string status() const override;
    void setStatus(const std::u16string& text) override;

    void show() override;
    void hide() override;
    bool visible() const override;
    void unload() override;
    float height() const override;
    void setHeight(float twips) override;
    void setIcon(const std::u16string& path) override;

    // Keys that the window gives a meaning before the dialog manager and the controls see
    // them: Tab, Page Up and Down, Ctrl+Home and Ctrl+End. True when the message was used.
    bool translateKey(const MSG& message);
    // A turn of the mouse wheel anywhere in the window scrolls the rows, before the control
    // under the pointer sees it: an edit control may keep it to itself. True when it was used.
    bool translateWheel(const MSG& message);

    // For the controls and the row view.
    int pixels(float twips) const noexcept;
    toolkit::EventSink& sink() const noexcept { return sink_; }
    HFONT fontFor(const toolkit::ControlDesign& design) { return fonts_.font(design.font); }
    // The width (pixels) and font a control is drawn with: its design's, except for a row's
    // label whose text needs more room (fitText): a row number is never cut.
    TextFit fitOf(const Win32Control& control);
    // A realised row label's text changed: its width and font follow.
    void refit(Win32Control& control);
    WORD nextId() noexcept;
    void registerHandle(Win32Control& control);
    void unregisterHandle(HWND hwnd) noexcept;
    Win32Control* controlOf(HWND hwnd) const noexcept;
    void controlChanged(Win32Control& control);
    void command(WPARAM wParam, LPARAM lParam);
    // A realised control takes its accessible name and description, its tooltip and, where its
    // design says so, dropped files; one about to be destroyed gives them back.
    void nameControl(Win32Control& control);
    void unnameControl(HWND hwnd) noexcept;
    // The control's note changed: its accessible description follows.
    void describeControl(Win32Control& control);
    // For tests: the window's one tooltip control.
    HWND tooltip() const noexcept { return tooltips_.hwnd(); }

    // For tests: the status line's label, none until a status is first set.
    HWND statusLabel() const noexcept { return status_; }

    // For tests: the row view, when the design has rows.
    RowView* rows() noexcept { return rows_.get(); }

  private:
    // The elements of a group by index. Rows are numbered from 1 and looked up several times
    // each while the window is built, tens of thousands of them: the indexes from 0 up are a
    // table, the few below it a map.
    struct Group {
        Win32Control* designElement = nullptr;
        std::vector<Win32Control*> fromZero; // by index; null where there is none
        std::map<std::int16_t, Win32Control*> belowZero;

        Win32Control* find(std::int16_t index) const noexcept;
        void add(std::int16_t index, Win32Control& control);
        bool empty() const noexcept { return fromZero.empty() && belowZero.empty(); }
        // Of a group that is not empty.
        std::int16_t lowest() const noexcept;
        std::int16_t highest() const noexcept;
        // The nearest index beyond `from`, upwards or downwards.
        std::optional<std::int16_t> beyond(int from, bool upwards) const noexcept;
    };
    class TabStops;
    friend struct WindowBinding;

    HWND handle() const;
    void bound(HWND hwnd);
    void unbound() noexcept;
    bool handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // Files dropped onto a control that accepts them.
    void dropped(HWND hwnd, const std::vector<toolkit::DroppedItem>& items) override;
    void dpiChanged(UINT dpi, const RECT& suggested);
    void forgetControls() noexcept;
    void fitDesignSize();
    void applyHeight();
    void keepOnMonitor();
    void layout();
    int contentHeight() const;
    int headerHeight() const;
    bool isFooter(const Win32Control& control) const noexcept;
    void placeSingle(Win32Control& control, int shift);
    void placeStatus(int shift);
    Win32Control& addControl(const toolkit::ControlDesign& design, std::int16_t index, bool visible,
                             float left, float top);
    Group& group(std::u16string_view name);
    const Group& group(std::u16string_view name) const;

    // Where Tab goes from a control, or from none (tab_cycle.hpp).
    Win32Control* tabTarget(const Win32Control* from, bool forward) const;
    // Gives the focus to a control, scrolling it into view first.
    void focus(Win32Control& control, bool selectAll);
    bool pageKey(WPARAM key);

    toolkit::WindowDesign design_;
    toolkit::EventSink& sink_;
    unique_hwnd hwnd_;
    UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
    FontCache fonts_{USER_DEFAULT_SCREEN_DPI};
    float heightTwips_ = 0;
    // The outer height last given to the window; the window still has what the core set while
    // its height is this.
    int appliedHeight_ = 0;
    // A height set while the window is hidden waits for show(): resizing a hidden top-level
    // window once per row is the costliest part of building a thousand rows under Wine.
    bool heightPending_ = false;
    bool widened_ = false;               // by the width of the rows' scroll bar
    float rowsTop_ = 0, rowsBottom_ = 0; // twips: the design-time row's extent
    Win32Control* lastFocus_ = nullptr;
    WORD nextId_ = 100; // ids 1 and 2 are IDOK and IDCANCEL, which the dialog manager sends

    SIZE laidOut_{-1, -1}; // the client size of the last layout
    // Every control made, kept after the window is gone, so that no reference to one dangles.
    ControlStore controls_;
    std::map<std::u16string, Win32Control*, std::less<>> singles_;
    std::map<std::u16string, Group, std::less<>> groups_;
    // The same groups in a short list: building the rows asks for them by name, in turn, tens
    // of thousands of times over, and a name's length mostly tells them apart.
    std::vector<std::pair<std::u16string_view, Group*>> groupList_;
    std::unordered_map<HWND, Win32Control*> byHandle_;
    std::vector<Win32Control*> before_, after_; // focusable single controls, by tab position
    std::vector<const Group*> columns_;         // focusable groups, by tab position
    std::unique_ptr<RowView> rows_;

    unique_hdc measureDc_; // for the text extents of row labels, made on first use
    unique_hicon bigIcon_, smallIcon_;
    AccessibleNames accessibleNames_;
    Tooltips tooltips_;
    HWND status_ = nullptr; // a child, made on first use, destroyed with the window
    std::u16string statusText_;
};

} // namespace bm::win32
