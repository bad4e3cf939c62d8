#pragma once
// Accessible names of controls, set through the system's annotation service, so that a screen
// reader says which row and which target a box is rather than only "edit".

#ifndef _WIN32
#error "platform/win32 is the Windows backend; it is built for Windows only"
#endif

#include "platform/win32/raii.hpp"

#include <windows.h>

#include <oleacc.h>

#include <string>

namespace bm::win32 {

class AccessibleNames {
  public:
    // What the system answered. Without the service (no COM on the thread, or a system that
    // lacks it) nothing is set and the control keeps its own name.
    HRESULT setName(HWND control, const std::u16string& name);
    HRESULT setDescription(HWND control, const std::u16string& description);
    // Before the control is destroyed: the annotations are kept by window handle.
    void clear(HWND control) noexcept;

  private:
    IAccPropServices* services();

    com_ptr<IAccPropServices> services_;
    bool tried_ = false;
};

// "Reference %1, new target" with the row's number for %1.
std::u16string accessibleNameFor(const std::u16string& pattern, int row);

} // namespace bm::win32
