/*
 * Registers the program's two window classes and runs the thread's message queue for them. The
 * class atom is the mark by which the rest knows the program's own window: handle() uses it to
 * offer keys and wheel turns to that window before the dialog manager, and ownerWindow() to find
 * an owner for message boxes. The search covers the calling thread only, so these calls belong on
 * the thread that made the window. Windows must be gone before the toolkit is, because a class
 * still in use can't be unregistered.
 */
#include "platform/win32/win32_toolkit.hpp"

#include "platform/win32/errors.hpp"
#include "platform/win32/resource_ids.h"
#include "platform/win32/wide.hpp"
#include "platform/win32/window_binding.hpp"

#include <commctrl.h>

namespace bm::win32 {

namespace {

constexpr wchar_t WindowClassName[] = L"BrindlemarkWindow";
constexpr wchar_t RowsClassName[] = L"BrindlemarkRows";

struct WindowSearch {
    ULONG_PTR windowClass;
    HWND found = nullptr;
};

// Returning FALSE ends the enumeration, so the first visible match is the one kept. A hidden
// window is passed over, since a box owned by it would have nothing on screen to belong to.
BOOL CALLBACK findVisibleWindow(HWND hwnd, LPARAM lParam) noexcept {
    auto* search = reinterpret_cast<WindowSearch*>(lParam);
    if (::GetClassLongPtrW(hwnd, GCW_ATOM) == search->windowClass && ::IsWindowVisible(hwnd)) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

} // namespace

Win32Toolkit::Win32Toolkit() {
    // Loads the common controls that the manifest asks for (version 6).
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);

    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &WindowBinding::procedure<Win32Window>;
    wc.hInstance = instance;
    wc.hIcon = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(BM_IDI_DESIGN),
                                               IMAGE_ICON, ::GetSystemMetrics(SM_CXICON),
                                               ::GetSystemMetrics(SM_CYICON), LR_SHARED));
    wc.hIconSm = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(BM_IDI_DESIGN),
                                                 IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                                 ::GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // A class may name a system colour in place of a brush, as the colour's index plus one; such a
    // value is never deleted.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = WindowClassName;
    classes_.window = ::RegisterClassExW(&wc);
    if (!classes_.window) throw lastErrorFailure();

    WNDCLASSEXW rows{};
    rows.cbSize = sizeof rows;
    rows.lpfnWndProc = &WindowBinding::procedure<RowView>;
    rows.hInstance = instance;
    rows.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    rows.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    rows.lpszClassName = RowsClassName;
    classes_.rows = ::RegisterClassExW(&rows);
    if (!classes_.rows) {
        // Read before the unregistering below, which may overwrite the thread's last error. The
        // destructor doesn't run when a constructor throws, so the first class has to be given
        // back here.
        const Failure f = lastErrorFailure();
        ::UnregisterClassW(MAKEINTATOM(classes_.window), instance);
        throw f;
    }
}

Win32Toolkit::~Win32Toolkit() {
    ::UnregisterClassW(MAKEINTATOM(classes_.rows), ::GetModuleHandleW(nullptr));
    ::UnregisterClassW(MAKEINTATOM(classes_.window), ::GetModuleHandleW(nullptr));
}

std::unique_ptr<toolkit::Window> Win32Toolkit::createWindow(const toolkit::WindowDesign& design,
                                                            toolkit::EventSink& sink) {
    return std::make_unique<Win32Window>(design, sink, classes_);
}

bool Win32Toolkit::isProgramWindow(HWND hwnd) const noexcept {
    return ::GetClassLongPtrW(hwnd, GCW_ATOM) == static_cast<ULONG_PTR>(classes_.window);
}

void Win32Toolkit::pump() {
    // Until the queue is empty, or the program's window that was showing is closed or hidden.
    // While tens of thousands of existence checks answer, the queue is seldom empty for long: a
    // pump that went on would keep the wait loop from seeing the window go, and the document
    // would reach the CAD application only once the checks were done.
    const HWND shown = ownerWindow();
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        handle(msg);
        if (shown && !::IsWindowVisible(shown)) return;
    }
}

void Win32Toolkit::handle(MSG& msg) {
    // A message for a control is judged by the top-level window above it. A thread message has no
    // window and goes straight on to dispatch.
    const HWND root = msg.hwnd ? ::GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (root && isProgramWindow(root)) {
        auto* window = WindowBinding::objectOf<Win32Window>(root);
        if (window && (window->translateKey(msg) || window->translateWheel(msg))) return;
        // The dialog manager gives the other keys their meaning in the program's window.
        if (::IsDialogMessageW(root, &msg)) return;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
}

void Win32Toolkit::waitForEvent() {
    // MWMO_INPUTAVAILABLE also counts input that was seen earlier but is still queued. pump() can
    // return with messages left over, and without the flag the wait could sleep on them until
    // something new came.
    if (::MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE) ==
        WAIT_FAILED)
        throw lastErrorFailure();
}

void Win32Toolkit::messageBox(const std::u16string& text, const std::u16string& title) {
    const std::wstring t = wide(text);
    const std::wstring c = wide(title);
    if (::MessageBoxW(ownerWindow(), t.c_str(), c.c_str(), MB_OK | MB_SETFOREGROUND) == 0)
        throw lastErrorFailure();
}

bool Win32Toolkit::askYesNo(const std::u16string& text, const std::u16string& title) {
    const std::wstring t = wide(text);
    const std::wstring c = wide(title);
    const int answer =
        ::MessageBoxW(ownerWindow(), t.c_str(), c.c_str(), MB_YESNO | MB_SETFOREGROUND);
    // Zero is a failure to show the box and must not pass for a No.
    if (answer == 0) throw lastErrorFailure();
    return answer == IDYES;
}

HWND Win32Toolkit::ownerWindow() const noexcept {
    WindowSearch search{static_cast<ULONG_PTR>(classes_.window)};
    ::EnumThreadWindows(::GetCurrentThreadId(), &findVisibleWindow,
                        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

} // namespace bm::win32
