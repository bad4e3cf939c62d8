#pragma once
// The toolkit seam over plain Win32 windows: the window classes, the message pump and message
// boxes. The window itself is in win32_window.hpp, its controls in win32_control.hpp.

#ifndef _WIN32
#error "platform/win32 is the Windows backend; it is built for Windows only"
#endif

#include "platform/toolkit.hpp"
#include "platform/win32/win32_control.hpp"
#include "platform/win32/win32_window.hpp"

#include <windows.h>

#include <memory>
#include <string>

namespace bm::win32 {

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
    bool askYesNo(const std::u16string& text, const std::u16string& title) override;

    // The program's visible window, which owns modal boxes and dialogs; nullptr when none.
    HWND ownerWindow() const noexcept;

  private:
    bool isProgramWindow(HWND hwnd) const noexcept;
    void handle(MSG& msg);

    WindowClasses classes_;
};

} // namespace bm::win32
