#pragma once
// A window of one of our classes belongs to one object, which is given as its creation parameter
// and kept in the window's user data. The window procedure finds the object there, hands it every
// message, and lets go of it when the window is destroyed.

#ifndef _WIN32
#error "platform/win32 is the Windows backend; it is built for Windows only"
#endif

#include <windows.h>

namespace bm::win32 {

// A class whose windows are bound declares `friend struct WindowBinding;` and has
//   bool handleMessage(UINT, WPARAM, LPARAM, LRESULT& result);  // true: result is the answer
// and, where it needs them, `void bound(HWND)` (at WM_NCCREATE) and `void unbound() noexcept`
// (at WM_NCDESTROY, once the window no longer reaches the object).
struct WindowBinding {
    template <class Object> static Object* objectOf(HWND hwnd) noexcept {
        return hwnd ? reinterpret_cast<Object*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA)) : nullptr;
    }

    // From now on the window's messages go nowhere; for an object that goes before its window.
    static void release(HWND hwnd) noexcept {
        if (hwnd) ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    }

    template <class Object>
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wParam,
                                      LPARAM lParam) noexcept {
        try {
            if (message == WM_NCCREATE) {
                auto* self = static_cast<Object*>(
                    reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
                ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
                if constexpr (requires(Object & o) { o.bound(hwnd); })
                    if (self) self->bound(hwnd);
            }
            if (auto* self = objectOf<Object>(hwnd)) {
                if (message == WM_NCDESTROY) {
                    release(hwnd);
                    if constexpr (requires(Object & o) { o.unbound(); }) self->unbound();
                } else {
                    LRESULT result = 0;
                    if (self->handleMessage(message, wParam, lParam, result)) return result;
                }
            }
        } catch (...) {
            // A failure ends the handler that raised it; it never unwinds into the system's code.
        }
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
};

} // namespace bm::win32
