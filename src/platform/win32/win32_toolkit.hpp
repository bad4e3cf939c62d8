#pragma once
// The toolkit seam over plain Win32 windows: one top-level window per design, with static, edit
// and button controls, indexed groups, the message pump and message boxes.

#ifndef _WIN32
#error "platform/win32 is the Windows backend; it is built for Windows only"
#endif

#include "platform/toolkit.hpp"
#include "platform/win32/raii.hpp"

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace bm::win32 {

class Win32Window;

class Win32Control final : public toolkit::Control {
  public:
    Win32Control(Win32Window& window, HWND hwnd, const toolkit::ControlDesign& design,
                 std::int16_t index, float left, float top) noexcept;

    std::u16string text() const override;
    void setText(const std::u16string& text) override;
    void setVisible(bool visible) override;
    float top() const override { return top_; }
    void setTop(float twips) override;
    float left() const override { return left_; }
    void setLeft(float twips) override;
    void setCaret(std::int32_t position) override;

    HWND hwnd() const noexcept { return hwnd_; }
    const toolkit::ControlDesign& design() const noexcept { return design_; }
    std::int16_t index() const noexcept { return index_; }
    bool changeSuppressed() const noexcept { return suppressChange_; }
    bool focusable() const noexcept { return design_.kind != toolkit::ControlKind::Label; }
    // Puts the control at its place in the window's current DPI, size included.
    void place() const;
    // The window destroyed the native control.
    void forget() noexcept { hwnd_ = nullptr; }

  private:
    HWND handle() const;
    void moveIfChanged(HWND h, int oldX, int oldY) const;

    Win32Window& window_;
    HWND hwnd_; // a child: the window destroys it
    const toolkit::ControlDesign& design_;
    std::int16_t index_;
    float left_, top_; // twips, kept so that repeated moves do not add up pixel rounding
    bool suppressChange_ = false;
};

class Win32Window final : public toolkit::Window {
  public:
    Win32Window(const toolkit::WindowDesign& design, toolkit::EventSink& sink, ATOM windowClass);
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;
    ~Win32Window() override;

    toolkit::Control& control(std::u16string_view name) override;
    toolkit::Control& element(std::u16string_view group, std::int16_t index) override;
    void createElement(std::u16string_view group, std::int16_t index) override;
    std::int16_t lowestIndex(std::u16string_view group) const override;
    std::int16_t highestIndex(std::u16string_view group) const override;

    void show() override;
    void hide() override;
    bool visible() const override;
    void unload() override;
    float height() const override;
    void setHeight(float twips) override;
    void setIcon(const std::u16string& path) override;

    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wParam,
                                      LPARAM lParam) noexcept;

    int pixels(float twips) const noexcept;
    toolkit::EventSink& sink() const noexcept { return sink_; }

  private:
    struct Group {
        Win32Control* designElement = nullptr;
        std::map<std::int16_t, Win32Control*> elements;
    };
    using FontKey = std::tuple<std::u16string, long, int>;

    HWND handle() const;
    bool handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void command(WPARAM wParam, LPARAM lParam);
    void dpiChanged(UINT dpi, const RECT& suggested);
    void forgetControls() noexcept;
    void fitDesignSize();
    // insertAfter: its place in the z-order; none leaves it at the bottom.
    Win32Control& createControl(const toolkit::ControlDesign& design, std::int16_t index,
                                bool visible, float left, float top,
                                std::optional<HWND> insertAfter);
    Group& group(std::u16string_view name);
    const Group& group(std::u16string_view name) const;
    HFONT font(const toolkit::ControlDesign& design);
    HFONT defaultFont();

    toolkit::WindowDesign design_;
    toolkit::EventSink& sink_;
    unique_hwnd hwnd_;
    UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
    float heightTwips_ = 0;
    int heightRequest_ = 0; // pixels; lets a programmed height exceed the screen
    // A height set while the window is hidden waits for show(): resizing a hidden top-level
    // window once per row is the costliest part of building a thousand rows under Wine.
    bool heightPending_ = false;
    void applyHeight();
    HWND lastFocus_ = nullptr;
    WORD nextId_ = 100; // ids 1 and 2 are IDOK and IDCANCEL, which the dialog manager sends

    // Every control made, kept after the window is gone (then without a handle), so that no
    // reference to one dangles.
    std::vector<std::unique_ptr<Win32Control>> controls_;
    std::map<std::u16string, Win32Control*, std::less<>> singles_;
    std::map<std::u16string, Group, std::less<>> groups_;
    std::unordered_map<HWND, Win32Control*> byHandle_;
    // The last control of each row in the z-order, which is the tab order.
    std::map<std::int16_t, HWND> rowTails_;
    // While the window is hidden, rows are appended at the bottom of the z-order, which costs
    // one round trip to the window server less per control than an insertion. The controls that
    // belong after them (trailing_) are moved behind them once, when the window is shown.
    HWND appendTail_ = nullptr;
    std::vector<HWND> trailing_;
    void placeTrailing();

    std::map<FontKey, unique_hfont> fonts_;
    unique_hfont defaultFont_;
    unique_hicon bigIcon_, smallIcon_;
};

class Win32Toolkit final : public toolkit::Toolkit {
  public:
    Win32Toolkit();
    Win32Toolkit(const Win32Toolkit&) = delete;
    Win32Toolkit& operator=(const Win32Toolkit&) = delete;
    ~Win32Toolkit() override;

    std::unique_ptr<toolkit::Window> createWindow(const toolkit::WindowDesign& design,
                                                  toolkit::EventSink& sink) override;
    void pump() override;
    void waitForEvent() override;
    void messageBox(const std::u16string& text, const std::u16string& title) override;

    // The program's visible window, which owns modal boxes and dialogs; nullptr when none.
    HWND ownerWindow() const noexcept;

  private:
    bool isProgramWindow(HWND hwnd) const noexcept;

    ATOM windowClass_ = 0;
};

} // namespace bm::win32
