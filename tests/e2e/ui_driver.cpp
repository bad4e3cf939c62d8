// ui_driver: drives and reads Brindlemark's window from another process in the same Wine
// prefix. One subcommand per run; every wait has a time-out. Results go to stdout as UTF-8,
// one record per line, with backslash, tab, CR and LF escaped so that a line is a record.
//
// Exit codes: 0 done, 1 not found / timed out / assertion failed, 2 usage error.

#include "platform/win32/raii.hpp"

#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int Done = 0;
constexpr int Failed = 1;
constexpr int Usage = 2;
constexpr DWORD PollMs = 50;
// How long a window may take to answer one message. Generous: a program that has just shown a
// long list, on a loaded machine, may be busy for seconds. No SMTO_ABORTIFHUNG: Wine gives up
// at once on a thread that has not read its queue for 5 s, which is just that case.
constexpr UINT AnswerMs = 30000;
// How long a closed box or dialog may take to go.
constexpr DWORD GoneMs = 30000;

// A window did not answer a message in time. Ends the command with exit code 1 and says so,
// rather than taking the missing answer for an empty one.
struct NoAnswer {
    HWND window;
};

// Sends a message and waits for the answer; throws NoAnswer when none comes in time.
DWORD_PTR send(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(h, message, wParam, lParam, SMTO_NORMAL, AnswerMs, &result))
        throw NoAnswer{h};
    return result;
}

void freeLocal(LPWSTR* p) noexcept {
    LocalFree(p);
}
void releaseScreenDc(HDC dc) noexcept {
    ReleaseDC(nullptr, dc);
}
using bm::win32::unique_handle;
using unique_screen_dc = bm::win32::unique_any<HDC, releaseScreenDc>;
using unique_argv = bm::win32::unique_any<LPWSTR*, freeLocal>;

// Toolhelp reports failure as INVALID_HANDLE_VALUE, which the owner would take for a handle.
HANDLE orNull(HANDLE h) noexcept {
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

class Arguments {
  public:
    Arguments() noexcept : argv_(CommandLineToArgvW(GetCommandLineW(), &argc_)) {}
    [[nodiscard]] int count() const noexcept { return argv_ ? argc_ : 0; }
    [[nodiscard]] std::wstring at(int i) const { return argv_.get()[i]; }

  private:
    int argc_ = 0;
    unique_argv argv_;
};

std::string utf8(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
    return s;
}

std::wstring escaped(const std::wstring& text) {
    std::wstring out;
    for (const wchar_t c : text) {
        switch (c) {
        case L'\\':
            out += L"\\\\";
            break;
        case L'\t':
            out += L"\\t";
            break;
        case L'\r':
            out += L"\\r";
            break;
        case L'\n':
            out += L"\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

void emit(const std::wstring& line) {
    const std::string s = utf8(line + L"\n");
    std::fwrite(s.data(), 1, s.size(), stdout);
    std::fflush(stdout);
}

// Flushed at once: msvcrt keeps stderr in a buffer when it is a file and writes it only as it
// unloads, so a process that ends any other way would end without a word.
void complain(const std::wstring& line) {
    const std::string s = utf8(L"ui_driver: " + line + L"\n");
    std::fwrite(s.data(), 1, s.size(), stderr);
    std::fflush(stderr);
}

std::wstring hex(HWND h) {
    wchar_t buf[32];
    swprintf(buf, 32, L"0x%llx", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(h)));
    return buf;
}

bool parseNumber(const std::wstring& s, unsigned long long& value) {
    if (s.empty()) return false;
    value = 0;
    for (const wchar_t c : s) {
        if (c < L'0' || c > L'9') return false;
        value = value * 10 + static_cast<unsigned long long>(c - L'0');
    }
    return true;
}

// WM_GETTEXT works across processes for every window class: the system marshals it. A window
// that is gone has no text; one that does not answer throws NoAnswer.
std::wstring windowText(HWND h) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(h, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, AnswerMs, &length)) {
        if (!IsWindow(h)) return {};
        throw NoAnswer{h};
    }
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(h, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_NORMAL, AnswerMs, &copied)) {
        if (!IsWindow(h)) return {};
        throw NoAnswer{h};
    }
    text.resize(copied);
    return text;
}

std::wstring className(HWND h) {
    wchar_t buf[256] = {};
    GetClassNameW(h, buf, 256);
    return buf;
}

struct TopSearch {
    std::wstring title;
    const wchar_t* cls;
    HWND found;
};

BOOL CALLBACK matchTop(HWND h, LPARAM param) noexcept try {
    auto& search = *reinterpret_cast<TopSearch*>(param);
    if (!IsWindowVisible(h)) return TRUE;
    if (search.cls != nullptr && className(h) != search.cls) return TRUE;
    wchar_t buf[512] = {};
    GetWindowTextW(h, buf, 512);
    if (search.title != buf) return TRUE;
    search.found = h;
    return FALSE;
} catch (...) {
    return FALSE;
}

// Adds the quoted title of a visible box (dialog class) to the list in param.
BOOL CALLBACK collectBox(HWND h, LPARAM param) noexcept try {
    if (IsWindowVisible(h) && className(h) == L"#32770") {
        wchar_t buf[512] = {};
        GetWindowTextW(h, buf, 512);
        auto& seen = *reinterpret_cast<std::wstring*>(param);
        seen += (seen.empty() ? L"\"" : L", \"") + std::wstring(buf) + L"\"";
    }
    return TRUE;
} catch (...) {
    return FALSE;
}

// Why a wait for a box titled `title` found none: the boxes that are shown instead, if any.
std::wstring noBox(const std::wstring& kind, const std::wstring& title, DWORD timeoutMs) {
    std::wstring seen;
    EnumWindows(collectBox, reinterpret_cast<LPARAM>(&seen));
    return L"no " + kind + L" titled \"" + title + L"\" appeared within " +
           std::to_wstring(timeoutMs) + L" ms; visible boxes: " + (seen.empty() ? L"none" : seen);
}

// The visible top-level window with this exact title (and class, when given).
HWND findTop(const std::wstring& title, const wchar_t* cls = nullptr) {
    TopSearch search{title, cls, nullptr};
    EnumWindows(matchTop, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND waitTop(const std::wstring& title, DWORD timeoutMs, const wchar_t* cls = nullptr) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        if (HWND h = findTop(title, cls)) return h;
        if (GetTickCount64() >= end) return nullptr;
        Sleep(PollMs);
    }
}

bool waitDestroyed(HWND h, DWORD timeoutMs) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    while (IsWindow(h) && IsWindowVisible(h)) {
        if (GetTickCount64() >= end) return false;
        Sleep(PollMs);
    }
    return true;
}

// Direct children in z-order, top first: the order Tab walks and `list` numbers them.
std::vector<HWND> children(HWND parent) {
    std::vector<HWND> out;
    for (HWND c = GetWindow(parent, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT))
        out.push_back(c);
    return out;
}

// The controls of a window in z-order, with the controls of a container (such as the scrolling
// rows) in its place instead of the container itself.
std::vector<HWND> controls(HWND parent) {
    std::vector<HWND> out;
    for (HWND c : children(parent)) {
        const auto ex = static_cast<DWORD>(GetWindowLongPtrW(c, GWL_EXSTYLE));
        if ((ex & WS_EX_CONTROLPARENT) != 0) {
            const std::vector<HWND> inner = controls(c);
            out.insert(out.end(), inner.begin(), inner.end());
        } else {
            out.push_back(c);
        }
    }
    return out;
}

struct DescendantList {
    std::vector<HWND> windows;
};

BOOL CALLBACK collect(HWND h, LPARAM param) noexcept try {
    reinterpret_cast<DescendantList*>(param)->windows.push_back(h);
    return TRUE;
} catch (...) {
    return FALSE;
}

std::vector<HWND> descendants(HWND parent) {
    DescendantList list;
    EnumChildWindows(parent, collect, reinterpret_cast<LPARAM>(&list));
    return list.windows;
}

RECT rectInParent(HWND child, HWND parent) {
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

FARPROC exported(const wchar_t* module, const char* name) {
    const HMODULE m = GetModuleHandleW(module);
    return m ? GetProcAddress(m, name) : nullptr;
}

// The DPI the window's program lays it out for. Wine answers GetDpiForWindow for another
// process's window with 96 whatever the setting, and gives every monitor the system DPI, so
// there the system DPI is the answer.
UINT dpiOf(HWND h) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    const bool wine = exported(L"ntdll.dll", "wine_get_version") != nullptr;
    if (auto fn = reinterpret_cast<GetDpiForWindowFn>(
            reinterpret_cast<void*>(exported(L"user32.dll", "GetDpiForWindow")));
        fn && !wine) {
        if (const UINT dpi = fn(h)) return dpi;
    }
    const unique_screen_dc dc(GetDC(nullptr));
    const int dpi = dc ? GetDeviceCaps(dc.get(), LOGPIXELSY) : 0;
    return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

// Our own coordinates must be physical pixels, as the program's are.
void becomeDpiAware() {
    using SetContextFn = BOOL(WINAPI*)(HANDLE);
    if (auto fn = reinterpret_cast<SetContextFn>(
            reinterpret_cast<void*>(exported(L"user32.dll", "SetProcessDpiAwarenessContext")))) {
        fn(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4))); // per monitor v2
        return;
    }
    SetProcessDPIAware();
}

HWND needTop(const std::wstring& title) {
    HWND h = findTop(title);
    if (h == nullptr) complain(L"no visible window titled \"" + title + L"\"");
    return h;
}

// A child by its z-order index, or a button by its exact caption.
HWND findChild(HWND top, const std::wstring& which) {
    const std::vector<HWND> list = controls(top);
    unsigned long long index = 0;
    if (parseNumber(which, index)) {
        if (index < list.size()) return list[index];
        complain(L"no child with index " + which);
        return nullptr;
    }
    for (HWND c : list) {
        if (_wcsicmp(className(c).c_str(), L"Button") == 0 && windowText(c) == which) return c;
    }
    complain(L"no button with the caption \"" + which + L"\"");
    return nullptr;
}

// A button of the window's thread that stays while we look: a direct child first (the rows'
// buttons come and go as they scroll), else any.
HWND markerButton(HWND top) {
    for (const std::vector<HWND>& list : {children(top), descendants(top)}) {
        for (HWND c : list) {
            if (IsWindowVisible(c) && _wcsicmp(className(c).c_str(), L"Button") == 0) return c;
        }
    }
    return nullptr;
}

// Waits until the window's thread has handled every message posted to it before this call, and
// so whatever those messages started: a box that a posted click opens is shown by then. Posted
// messages are handled in order, so a mark posted last (a button's pushed look, taken back at
// once) shows when they are. True when done; false when the time ran out. A window that goes
// meanwhile has nothing left to handle.
bool settle(HWND top, DWORD timeoutMs) {
    if (!SendMessageTimeoutW(top, WM_NULL, 0, 0, SMTO_NORMAL, AnswerMs, nullptr)) {
        if (!IsWindow(top)) return true;
        throw NoAnswer{top};
    }
    HWND marker = markerButton(top);
    if (marker == nullptr) return true; // nothing to mark: the answer above is all there is
    if (!PostMessageW(marker, BM_SETSTATE, TRUE, 0)) return !IsWindow(marker);
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        DWORD_PTR state = 0;
        if (!SendMessageTimeoutW(marker, BM_GETSTATE, 0, 0, SMTO_NORMAL, AnswerMs, &state))
            return !IsWindow(marker);
        if ((state & BST_PUSHED) != 0) break;
        if (GetTickCount64() >= end) return false;
        Sleep(PollMs);
    }
    SendMessageTimeoutW(marker, BM_SETSTATE, FALSE, 0, SMTO_NORMAL, AnswerMs, nullptr);
    return true;
}

int settleCommand(const std::wstring& title, DWORD timeoutMs) {
    HWND top = findTop(title);
    if (top == nullptr) return Done;
    if (!settle(top, timeoutMs)) {
        complain(L"\"" + title + L"\" did not handle its messages in time");
        return Failed;
    }
    return Done;
}

// Shown and answering: a window that is visible but still busy (filling a long list, say) is
// not there yet for anyone who wants to read it.
int waitWindow(const std::wstring& title, DWORD timeoutMs) {
    HWND h = waitTop(title, timeoutMs);
    if (h == nullptr) {
        complain(L"timed out waiting for \"" + title + L"\"");
        return Failed;
    }
    send(h, WM_NULL, 0, 0);
    emit(hex(h));
    return Done;
}

int waitGone(const std::wstring& title, DWORD timeoutMs) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    while (findTop(title) != nullptr) {
        if (GetTickCount64() >= end) {
            complain(L"\"" + title + L"\" is still there");
            return Failed;
        }
        Sleep(PollMs);
    }
    return Done;
}

int list(const std::wstring& title) {
    HWND top = needTop(title);
    if (top == nullptr) return Failed;
    RECT client{};
    GetClientRect(top, &client);
    DWORD pid = 0;
    GetWindowThreadProcessId(top, &pid);
    emit(L"window\t" + hex(top) + L"\t" + std::to_wstring(pid) + L"\t" +
         std::to_wstring(client.right) + L"\t" + std::to_wstring(client.bottom) + L"\t" +
         std::to_wstring(dpiOf(top)) + L"\t" + escaped(windowText(top)));
    RECT outer{};
    GetWindowRect(top, &outer);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(top, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    emit(L"frame\t" + std::to_wstring(outer.left) + L"\t" + std::to_wstring(outer.top) + L"\t" +
         std::to_wstring(outer.right) + L"\t" + std::to_wstring(outer.bottom) + L"\t" +
         std::to_wstring(work.left) + L"\t" + std::to_wstring(work.top) + L"\t" +
         std::to_wstring(work.right) + L"\t" + std::to_wstring(work.bottom));
    for (HWND c : children(top)) {
        if ((static_cast<DWORD>(GetWindowLongPtrW(c, GWL_EXSTYLE)) & WS_EX_CONTROLPARENT) == 0)
            continue;
        RECT r{};
        GetClientRect(c, &r);
        MapWindowPoints(c, top, reinterpret_cast<POINT*>(&r), 2);
        emit(L"view\t" + std::to_wstring(r.left) + L"\t" + std::to_wstring(r.top) + L"\t" +
             std::to_wstring(r.right - r.left) + L"\t" + std::to_wstring(r.bottom - r.top));
    }
    int index = 0;
    for (HWND c : controls(top)) {
        const RECT r = rectInParent(c, top);
        emit(L"child\t" + std::to_wstring(index++) + L"\t" + className(c) + L"\t" +
             std::to_wstring(GetDlgCtrlID(c)) + L"\t" + std::to_wstring(r.left) + L"\t" +
             std::to_wstring(r.top) + L"\t" + std::to_wstring(r.right - r.left) + L"\t" +
             std::to_wstring(r.bottom - r.top) + L"\t" + (IsWindowVisible(c) ? L"1" : L"0") +
             L"\t" + escaped(windowText(c)));
    }
    return Done;
}

int dpi(const std::wstring& title) {
    HWND top = needTop(title);
    if (top == nullptr) return Failed;
    emit(std::to_wstring(dpiOf(top)));
    return Done;
}

int focus(const std::wstring& title) {
    HWND top = needTop(title);
    if (top == nullptr) return Failed;
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(top, nullptr), &info)) {
        complain(L"cannot read the window's focus");
        return Failed;
    }
    int index = 0;
    for (HWND c : controls(top)) {
        if (c == info.hwndFocus) {
            emit(std::to_wstring(index));
            return Done;
        }
        ++index;
    }
    emit(L"-1");
    return Done;
}

// Each UTF-16 unit as its own WM_CHAR, sent so that the box has taken it when we return.
int type(const std::wstring& title, const std::wstring& which, const std::wstring& text) {
    HWND top = needTop(title);
    HWND box = top == nullptr ? nullptr : findChild(top, which);
    if (box == nullptr) return Failed;
    for (const wchar_t unit : text)
        send(box, WM_CHAR, unit, 1);
    return Done;
}

int setText(const std::wstring& title, const std::wstring& which, const std::wstring& text) {
    HWND top = needTop(title);
    HWND box = top == nullptr ? nullptr : findChild(top, which);
    if (box == nullptr) return Failed;
    send(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    return Done;
}

// Posted, never sent: the click handler may open a modal box and would block us.
int click(const std::wstring& title, const std::wstring& which) {
    HWND top = needTop(title);
    HWND button = top == nullptr ? nullptr : findChild(top, which);
    if (button == nullptr) return Failed;
    if (PostMessageW(button, BM_CLICK, 0, 0)) return Done;
    complain(L"the click could not be posted to " + hex(button) + L" (gone meanwhile?)");
    return Failed;
}

// A key press posted to a control, as the keyboard would queue it, so that the program's
// message loop (and IsDialogMessage there) sees it. Keys by name or virtual-key number.
int key(const std::wstring& title, const std::wstring& which, const std::wstring& name) {
    struct Named {
        const wchar_t* name;
        UINT vk;
    };
    constexpr Named keys[] = {{L"TAB", VK_TAB}, {L"RETURN", VK_RETURN}, {L"ESCAPE", VK_ESCAPE}};
    unsigned long long vk = 0;
    for (const Named& k : keys) {
        if (name == k.name) vk = k.vk;
    }
    if (vk == 0 && (!parseNumber(name, vk) || vk > 0xFE)) {
        complain(L"unknown key " + name);
        return Usage;
    }
    HWND top = needTop(title);
    HWND target = top == nullptr ? nullptr : findChild(top, which);
    if (target == nullptr) return Failed;
    const auto code = static_cast<WPARAM>(vk);
    const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(static_cast<UINT>(vk), 0)) << 16;
    const bool down = PostMessageW(target, WM_KEYDOWN, code, 1 | scan);
    const LPARAM released = static_cast<LPARAM>(0xC0000000u); // previous state down, going up
    const bool up = PostMessageW(target, WM_KEYUP, code, 1 | scan | released);
    if (down && up) return Done;
    complain(L"the key could not be posted to " + hex(target) + L" (gone meanwhile?)");
    return Failed;
}

// A turn of the mouse wheel over a control, in wheel units (120 a notch, negative towards the
// user), as the system delivers it: posted to the control under the pointer, with the pointer's
// place on the screen, for the program's message loop. Returns once it is queued.
int wheel(const std::wstring& title, const std::wstring& which, const std::wstring& amount) {
    const bool negative = !amount.empty() && amount[0] == L'-';
    unsigned long long magnitude = 0;
    if (!parseNumber(negative ? amount.substr(1) : amount, magnitude) || magnitude > 32767) {
        complain(L"bad wheel delta " + amount);
        return Usage;
    }
    HWND top = needTop(title);
    HWND target = top == nullptr ? nullptr : findChild(top, which);
    if (target == nullptr) return Failed;
    const int delta = negative ? -static_cast<int>(magnitude) : static_cast<int>(magnitude);
    RECT r{};
    GetWindowRect(target, &r);
    const LPARAM at = MAKELPARAM(static_cast<WORD>((r.left + r.right) / 2),
                                 static_cast<WORD>((r.top + r.bottom) / 2));
    if (PostMessageW(target, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(delta)), at))
        return Done;
    complain(L"the wheel could not be posted to " + hex(target) + L" (gone meanwhile?)");
    return Failed;
}

// A scroll bar action on the window's scrolling area: top, bottom, pageup or pagedown.
int vscroll(const std::wstring& title, const std::wstring& action) {
    struct Named {
        const wchar_t* name;
        WORD code;
    };
    constexpr Named actions[] = {{L"top", SB_TOP},
                                 {L"bottom", SB_BOTTOM},
                                 {L"pageup", SB_PAGEUP},
                                 {L"pagedown", SB_PAGEDOWN}};
    const Named* chosen = nullptr;
    for (const Named& a : actions) {
        if (action == a.name) chosen = &a;
    }
    if (chosen == nullptr) {
        complain(L"unknown scroll action " + action);
        return Usage;
    }
    HWND top = needTop(title);
    if (top == nullptr) return Failed;
    for (HWND c : children(top)) {
        if ((static_cast<DWORD>(GetWindowLongPtrW(c, GWL_EXSTYLE)) & WS_EX_CONTROLPARENT) == 0)
            continue;
        send(c, WM_VSCROLL, MAKEWPARAM(chosen->code, 0), 0);
        return Done;
    }
    complain(L"the window has no scrolling area");
    return Failed;
}

void releaseDc(HDC dc) noexcept {
    DeleteDC(dc);
}
void deleteBitmap(HBITMAP b) noexcept {
    DeleteObject(b);
}
using unique_dc = bm::win32::unique_any<HDC, releaseDc>;
using unique_bitmap = bm::win32::unique_any<HBITMAP, deleteBitmap>;

// A copy of part of the screen in a DIB section of the given depth: 24 bits bottom-up, as a BMP
// file stores it, or 32 bits top-down (0x00RRGGBB per pixel). Empty when it can't be made.
struct ScreenCopy {
    unique_bitmap bitmap;
    void* bits = nullptr;
    BITMAPINFOHEADER header{};
};

ScreenCopy copyScreen(const RECT& r, WORD bitCount) {
    ScreenCopy copy;
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return copy;
    const unique_screen_dc screen(GetDC(nullptr));
    const unique_dc memory(screen ? CreateCompatibleDC(screen.get()) : nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = bitCount == 24 ? h : -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = bitCount;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    unique_bitmap bitmap(
        memory ? CreateDIBSection(memory.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0)
               : nullptr);
    if (!bitmap || !bits) return copy;
    const HGDIOBJ old = SelectObject(memory.get(), bitmap.get());
    const bool copied = BitBlt(memory.get(), 0, 0, w, h, screen.get(), r.left, r.top, SRCCOPY);
    SelectObject(memory.get(), old);
    GdiFlush();
    if (!copied) return copy;
    copy.bitmap = std::move(bitmap);
    copy.bits = bits;
    copy.header = info.bmiHeader;
    return copy;
}

// The window as it stands on the screen, frame included, written as a 24-bit BMP file.
int shot(const std::wstring& title, const std::wstring& file) {
    HWND top = needTop(title);
    if (top == nullptr) return Failed;
    RECT r{};
    if (!GetWindowRect(top, &r) || r.right <= r.left || r.bottom <= r.top) {
        complain(L"the window has no place on the screen");
        return Failed;
    }
    const int w = r.right - r.left, h = r.bottom - r.top;
    const DWORD stride = (static_cast<DWORD>(w) * 3 + 3) & ~3u;
    const DWORD size = stride * static_cast<DWORD>(h);
    // The window paints itself after it has handled what is queued, and the screen shows it a
    // little later still: the picture is taken once two copies in a row are the same.
    if (!settle(top, AnswerMs)) {
        complain(L"the window did not handle its messages in time");
        return Failed;
    }
    ScreenCopy copy = copyScreen(r, 24);
    const ULONGLONG end = GetTickCount64() + AnswerMs;
    for (;;) {
        if (!copy.bits) {
            complain(L"cannot copy the window from the screen");
            return Failed;
        }
        Sleep(PollMs * 2);
        ScreenCopy again = copyScreen(r, 24);
        if (again.bits && std::memcmp(again.bits, copy.bits, size) == 0) break;
        if (GetTickCount64() >= end) {
            complain(L"the window's picture did not come to rest");
            return Failed;
        }
        copy = std::move(again);
    }
    BITMAPFILEHEADER head{};
    head.bfType = 0x4D42; // "BM"
    head.bfOffBits = sizeof head + sizeof copy.header;
    head.bfSize = head.bfOffBits + size;
    unique_handle out(orNull(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr)));
    DWORD written = 0;
    const bool ok = out && WriteFile(out.get(), &head, sizeof head, &written, nullptr) &&
                    WriteFile(out.get(), &copy.header, sizeof copy.header, &written, nullptr) &&
                    WriteFile(out.get(), copy.bits, size, &written, nullptr) && written == size;
    if (!ok) {
        complain(L"cannot write " + file);
        return Failed;
    }
    emit(std::to_wstring(w) + L"x" + std::to_wstring(h));
    return Done;
}

// How many pixels of a control, as the screen shows it, are near the colour given as RRGGBB hex
// (each channel within 48: smoothed text blends its edges into the background).
int pixels(const std::wstring& title, const std::wstring& which, const std::wstring& colour) {
    HWND top = needTop(title);
    HWND control = top == nullptr ? nullptr : findChild(top, which);
    if (control == nullptr) return Failed;
    const unsigned long rgb = std::wcstoul(colour.c_str(), nullptr, 16);
    RECT r{};
    GetWindowRect(control, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    const ScreenCopy copy = copyScreen(r, 32);
    if (!copy.bits) {
        complain(L"cannot copy the control from the screen");
        return Failed;
    }
    const auto* px = static_cast<const DWORD*>(copy.bits);
    std::size_t matching = 0;
    const auto within = [](unsigned long a, unsigned long b) {
        return (a > b ? a - b : b - a) <= 48;
    };
    for (int k = 0; k < w * h; ++k) {
        const unsigned long p = px[k]; // the DIB holds 0x00RRGGBB
        matching += within(p >> 16 & 0xFF, rgb >> 16 & 0xFF) &&
                    within(p >> 8 & 0xFF, rgb >> 8 & 0xFF) && within(p & 0xFF, rgb & 0xFF);
    }
    emit(std::to_wstring(matching));
    return Done;
}

// Where a control's text (or any drawing) lies, as the screen shows it: the box around the pixels
// that differ from its background (its commonest colour) by more than a third in some channel,
// and how many runs of such columns there are, separated by clear ones (a run a glyph, for
// digits of a usual face). Prints "left top right bottom width height runs", right and bottom
// exclusive; "- - - - width height 0" when nothing is drawn.
int ink(const std::wstring& title, const std::wstring& which) {
    HWND top = needTop(title);
    HWND control = top == nullptr ? nullptr : findChild(top, which);
    if (control == nullptr) return Failed;
    if (!settle(top, AnswerMs)) {
        complain(L"the window did not handle its messages in time");
        return Failed;
    }
    RECT r{};
    GetWindowRect(control, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    const ScreenCopy copy = copyScreen(r, 32);
    if (!copy.bits) {
        complain(L"cannot copy the control from the screen");
        return Failed;
    }
    const auto* px = static_cast<const DWORD*>(copy.bits);
    std::vector<DWORD> sorted(px, px + static_cast<std::size_t>(w) * h);
    std::sort(sorted.begin(), sorted.end());
    DWORD background = sorted.front();
    std::size_t best = 0;
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i;
        while (j < sorted.size() && sorted[j] == sorted[i])
            ++j;
        if (j - i > best) {
            best = j - i;
            background = sorted[i];
        }
        i = j;
    }
    const auto inked = [&](DWORD p) {
        for (const int shift : {0, 8, 16}) {
            const int a = static_cast<int>(p >> shift & 0xFF);
            const int b = static_cast<int>(background >> shift & 0xFF);
            if (std::abs(a - b) > 85) return true;
        }
        return false;
    };
    int left = w, right = -1, topmost = h, bottom = -1, runs = 0;
    bool inRun = false;
    for (int x = 0; x < w; ++x) {
        bool column = false;
        for (int y = 0; y < h; ++y) {
            if (!inked(px[static_cast<std::size_t>(y) * w + x])) continue;
            column = true;
            topmost = std::min(topmost, y);
            bottom = std::max(bottom, y);
        }
        if (column) {
            left = std::min(left, x);
            right = x;
            if (!inRun) ++runs;
        }
        inRun = column;
    }
    const std::wstring size = std::to_wstring(w) + L" " + std::to_wstring(h);
    if (right < 0) {
        emit(L"- - - - " + size + L" 0");
        return Done;
    }
    emit(std::to_wstring(left) + L" " + std::to_wstring(topmost) + L" " +
         std::to_wstring(right + 1) + L" " + std::to_wstring(bottom + 1) + L" " + size + L" " +
         std::to_wstring(runs));
    return Done;
}

// Drops one or more files onto a control as the shell does: a DROPFILES block, written into
// the program's own memory (a handle of ours would mean nothing there), posted with
// WM_DROPFILES. Paths are separated by "|".
int drop(const std::wstring& title, const std::wstring& which, const std::wstring& paths) {
    HWND top = needTop(title);
    HWND control = top == nullptr ? nullptr : findChild(top, which);
    if (control == nullptr) return Failed;
    std::wstring list = paths;
    std::replace(list.begin(), list.end(), L'|', L'\0');
    list += L'\0';
    list += L'\0';
    std::vector<char> block(sizeof(DROPFILES) + list.size() * sizeof(wchar_t));
    DROPFILES head{};
    head.pFiles = sizeof(DROPFILES);
    head.fWide = TRUE;
    std::memcpy(block.data(), &head, sizeof head);
    std::memcpy(block.data() + sizeof head, list.data(), list.size() * sizeof(wchar_t));
    DWORD pid = 0;
    GetWindowThreadProcessId(control, &pid);
    const unique_handle process(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid));
    void* remote = process ? VirtualAllocEx(process.get(), nullptr, block.size(),
                                            MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)
                           : nullptr;
    if (remote == nullptr ||
        !WriteProcessMemory(process.get(), remote, block.data(), block.size(), nullptr)) {
        complain(L"cannot write the drop into the program");
        return Failed;
    }
    // Left to the program, which hands it to DragFinish: a few hundred bytes per drop.
    if (PostMessageW(control, WM_DROPFILES, reinterpret_cast<WPARAM>(remote), 0)) return Done;
    complain(L"the drop could not be posted to " + hex(control) + L" (gone meanwhile?)");
    return Failed;
}

int closeWindow(const std::wstring& title) {
    HWND top = needTop(title);
    if (top == nullptr) return Failed;
    if (PostMessageW(top, WM_CLOSE, 0, 0)) return Done;
    complain(L"the close could not be posted to " + hex(top) + L" (gone meanwhile?)");
    return Failed;
}

// The message of a message box: its text control has the id 0xFFFF; fall back to every static
// text for boxes built otherwise.
std::wstring messageText(HWND box) {
    if (HWND text = GetDlgItem(box, 0xFFFF)) return windowText(text);
    std::wstring all;
    for (HWND c : children(box)) {
        if (_wcsicmp(className(c).c_str(), L"Static") == 0) all += windowText(c);
    }
    return all;
}

int msgbox(const std::wstring& title, DWORD timeoutMs) {
    HWND box = waitTop(title, timeoutMs, L"#32770");
    if (box == nullptr) {
        complain(noBox(L"message box", title, timeoutMs));
        return Failed;
    }
    emit(escaped(messageText(box)));
    if (HWND ok = GetDlgItem(box, IDOK))
        PostMessageW(ok, BM_CLICK, 0, 0);
    else
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    if (!waitDestroyed(box, GoneMs)) {
        complain(L"the message box did not close within " + std::to_wstring(GoneMs / 1000) +
                 L" s of its OK being pressed");
        return Failed;
    }
    return Done;
}

// Answers a Yes/No box: prints its text, presses Yes or No. Fails for a box without both.
int answer(const std::wstring& title, const std::wstring& choice, DWORD timeoutMs) {
    HWND box = waitTop(title, timeoutMs, L"#32770");
    if (box == nullptr) {
        complain(noBox(L"question", title, timeoutMs));
        return Failed;
    }
    emit(escaped(messageText(box)));
    if (!GetDlgItem(box, IDYES) || !GetDlgItem(box, IDNO) || GetDlgItem(box, IDOK)) {
        complain(L"the box has not exactly Yes and No");
        PostMessageW(box, WM_CLOSE, 0, 0);
        return Failed;
    }
    const int id = choice == L"yes" ? IDYES : IDNO;
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
    if (!waitDestroyed(box, GoneMs)) {
        complain(L"the question did not close within " + std::to_wstring(GoneMs / 1000) +
                 L" s of its answer");
        return Failed;
    }
    return Done;
}

int noMsgbox(const std::wstring& title, DWORD forMs) {
    if (HWND box = waitTop(title, forMs, L"#32770")) {
        complain(L"unexpected message box: " + escaped(messageText(box)));
        emit(escaped(messageText(box)));
        return Failed;
    }
    return Done;
}

void describe(HWND dialog) {
    for (HWND c : descendants(dialog)) {
        const std::wstring cls = className(c);
        std::wstring line = L"control\t" + cls + L"\t" + std::to_wstring(GetDlgCtrlID(c)) + L"\t" +
                            (IsWindowVisible(c) ? L"1" : L"0") + L"\t" + escaped(windowText(c));
        if (_wcsicmp(cls.c_str(), L"ComboBox") == 0) {
            const DWORD_PTR count = send(c, CB_GETCOUNT, 0, 0);
            for (WPARAM i = 0; i < count && i < 64; ++i) {
                const DWORD_PTR length = send(c, CB_GETLBTEXTLEN, i, 0);
                if (length > 4096) continue;
                std::wstring item(length + 1, L'\0');
                const DWORD_PTR copied =
                    send(c, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()));
                item.resize(std::min<std::size_t>(copied, length));
                line += L"\t" + escaped(item);
            }
        }
        emit(line);
    }
}

int dialog(const std::wstring& title, DWORD timeoutMs) {
    HWND dlg = waitTop(title, timeoutMs, L"#32770");
    if (dlg == nullptr) {
        complain(noBox(L"dialog", title, timeoutMs));
        return Failed;
    }
    // The explorer-style dialog fills its folder and type boxes after it is shown.
    if (!settle(dlg, timeoutMs)) {
        complain(L"the dialog did not settle");
        return Failed;
    }
    emit(L"dialog\t" + hex(dlg) + L"\t" + escaped(windowText(dlg)));
    describe(dlg);
    PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    if (!waitDestroyed(dlg, GoneMs)) {
        complain(L"the dialog did not close");
        return Failed;
    }
    return Done;
}

// The file-name box of an open-file dialog: the item dialog's edit (edt1), or the edit inside
// the classic dialog's combo box (cmb13).
HWND fileNameBox(HWND dialog) {
    constexpr int edt1 = 0x480;
    constexpr int cmb13 = 0x47c;
    for (HWND c : descendants(dialog)) {
        if (!IsWindowVisible(c)) continue;
        const std::wstring cls = className(c);
        if (_wcsicmp(cls.c_str(), L"Edit") == 0 && GetDlgCtrlID(c) == edt1) return c;
        if (_wcsicmp(cls.c_str(), L"ComboBox") == 0 && GetDlgCtrlID(c) == cmb13) {
            if (HWND edit = FindWindowExW(c, nullptr, L"Edit", nullptr)) return edit;
            return c;
        }
    }
    return nullptr;
}

HWND descendantButton(HWND dialog, int id) {
    for (HWND c : descendants(dialog)) {
        if (GetDlgCtrlID(c) == id && _wcsicmp(className(c).c_str(), L"Button") == 0) return c;
    }
    return nullptr;
}

struct OwnedSearch {
    HWND owner;
    HWND found;
};

BOOL CALLBACK matchOwned(HWND h, LPARAM param) noexcept try {
    auto& search = *reinterpret_cast<OwnedSearch*>(param);
    if (h != search.owner && IsWindowVisible(h) && GetWindow(h, GW_OWNER) == search.owner &&
        className(h) == L"#32770") {
        search.found = h;
        return FALSE;
    }
    return TRUE;
} catch (...) {
    return FALSE;
}

// A message box that the dialog itself opened (to refuse a name, say).
HWND ownedBox(HWND dialog) {
    OwnedSearch search{dialog, nullptr};
    EnumWindows(matchOwned, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Types a name into the open-file dialog and presses Open, as a user would. Prints "closed"
// when the dialog took it; "refused<TAB>text" when the dialog answered with a box of its own
// (which is dismissed, and the dialog cancelled); "open" when it neither closed nor answered
// (it is then cancelled).
int dialogAnswer(const std::wstring& title, const std::wstring& name, DWORD timeoutMs) {
    HWND dlg = waitTop(title, timeoutMs, L"#32770");
    if (dlg == nullptr) {
        complain(noBox(L"dialog", title, timeoutMs));
        return Failed;
    }
    // The dialog fills its boxes after it is shown: the name goes in once that is done, and is
    // typed again should the dialog have filled the box over it.
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    HWND box = nullptr;
    HWND open = nullptr;
    for (;;) {
        if (!settle(dlg, timeoutMs)) {
            complain(L"the dialog did not settle");
            return Failed;
        }
        box = fileNameBox(dlg);
        open = descendantButton(dlg, IDOK);
        if (box != nullptr && open != nullptr && windowText(box) == name) break;
        if (GetTickCount64() >= end) {
            complain(box == nullptr || open == nullptr
                         ? L"the dialog has no file-name box or no Open button"
                         : L"the file-name box does not keep the name");
            return Failed;
        }
        if (box != nullptr && open != nullptr)
            send(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
        else
            Sleep(PollMs);
    }
    PostMessageW(open, BM_CLICK, 0, 0);
    while (GetTickCount64() < end) {
        if (!IsWindow(dlg) || !IsWindowVisible(dlg)) {
            emit(L"closed");
            return Done;
        }
        if (HWND refusal = ownedBox(dlg)) {
            emit(L"refused\t" + escaped(messageText(refusal)));
            if (HWND ok = GetDlgItem(refusal, IDOK))
                PostMessageW(ok, BM_CLICK, 0, 0);
            else
                PostMessageW(refusal, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            waitDestroyed(refusal, GoneMs);
            break;
        }
        Sleep(PollMs);
    }
    if (IsWindow(dlg) && IsWindowVisible(dlg)) {
        if (GetTickCount64() >= end) emit(L"open");
        PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        if (!waitDestroyed(dlg, GoneMs)) {
            complain(L"the dialog did not close");
            return Failed;
        }
    }
    return Done;
}

DWORD processByName(const std::wstring& name) {
    unique_handle snapshot(orNull(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)));
    if (!snapshot) return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        if (_wcsicmp(entry.szExeFile, name.c_str()) == 0) return entry.th32ProcessID;
    }
    return 0;
}

unsigned long long ticks(FILETIME t) {
    return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

struct CpuSample {
    unsigned long long process = 0; // kernel plus user time, 100 ns units
    unsigned long long threads = 0; // the same, summed over the live threads
};

// Wine keeps no running times for a process, only for its threads, so both are read and the
// larger growth counts. On Windows the process figure also holds the threads that have ended.
CpuSample sampleCpu(HANDLE process, DWORD pid) {
    CpuSample sample;
    FILETIME created{}, ended{}, kernel{}, user{};
    if (GetProcessTimes(process, &created, &ended, &kernel, &user))
        sample.process = ticks(kernel) + ticks(user);
    unique_handle snapshot(orNull(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0)));
    if (!snapshot) return sample;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more;
         more = Thread32Next(snapshot.get(), &entry)) {
        if (entry.th32OwnerProcessID != pid) continue;
        unique_handle thread(OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID));
        if (thread && GetThreadTimes(thread.get(), &created, &ended, &kernel, &user))
            sample.threads += ticks(kernel) + ticks(user);
    }
    return sample;
}

unsigned long long growth(unsigned long long before, unsigned long long after) {
    return after > before ? after - before : 0;
}

int cputime(const std::wstring& which, unsigned long long seconds) {
    unsigned long long pid = 0;
    if (!parseNumber(which, pid)) pid = processByName(which);
    unique_handle process(
        pid == 0 ? nullptr
                 : OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(pid)));
    if (!process) {
        complain(L"no such process: " + which);
        return Failed;
    }
    const auto id = static_cast<DWORD>(pid);
    const CpuSample before = sampleCpu(process.get(), id);
    const ULONGLONG start = GetTickCount64();
    Sleep(static_cast<DWORD>(seconds * 1000));
    const CpuSample after = sampleCpu(process.get(), id);
    const ULONGLONG wall = GetTickCount64() - start;
    const unsigned long long used =
        (std::max)(growth(before.process, after.process), growth(before.threads, after.threads));
    emit(L"pid=" + std::to_wstring(pid) + L" cpu_ms=" + std::to_wstring(used / 10000) +
         L" wall_ms=" + std::to_wstring(wall));
    return Done;
}

// Waits until a component has registered itself as running, as a stand-in does at start-up.
int waitRunning(const std::wstring& progId, DWORD timeoutMs) {
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const bm::win32::unique_couninitialize_call uninit(SUCCEEDED(init));
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(progId.c_str(), &clsid))) {
        complain(L"the ProgID \"" + progId + L"\" is not registered");
        return Failed;
    }
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        bm::win32::com_ptr<IUnknown> running;
        if (SUCCEEDED(GetActiveObject(clsid, nullptr, running.put()))) return Done;
        if (GetTickCount64() >= end) {
            complain(L"no running instance of " + progId);
            return Failed;
        }
        Sleep(PollMs);
    }
}

void usage() {
    complain(L"usage: ui_driver <command> ...\n"
             L"  wait-window <title> <timeout-ms>     wait-gone <title> <timeout-ms>\n"
             L"  list <title>     dpi <title>     focus <title>     settle <title> <timeout-ms>\n"
             L"  type <title> <child> <text>     settext <title> <child> <text>\n"
             L"  key <title> <child> <TAB|RETURN|ESCAPE|vk>\n"
             L"  wheel <title> <child> <delta>     vscroll <title> <top|bottom|pageup|pagedown>\n"
             L"  click <title> <child-or-caption>     close <title>\n"
             L"  msgbox <title> <timeout-ms>     no-msgbox <title> <ms>\n"
             L"  dialog <title> <timeout-ms>     cputime <pid-or-exe> <seconds>\n"
             L"  dialog-answer <title> <file-name> <timeout-ms>\n"
             L"  wait-running <progid> <timeout-ms>     shot <title> <file.bmp>\n"
             L"  pixels <title> <child> <rrggbb>     drop <title> <child> <path|path...>\n"
             L"  ink <title> <child>\n"
             L"  answer <title> <yes|no> <timeout-ms>     hold");
}

// Keeps a hidden window on the desktop until the process is ended. When the last program on it
// ends, Wine closes the desktop a second later and the next program starts a new one, which can
// race with the old one's end; the bed holds it for the whole run.
int hold() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"BrindlemarkBedHold";
    RegisterClassW(&wc);
    if (!CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                         wc.hInstance, nullptr)) {
        complain(L"no window could be made to hold the desktop");
        return Failed;
    }
    emit(L"holding");
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    return Done;
}

int run(const Arguments& args) {
    if (args.count() == 2 && args.at(1) == std::wstring(L"hold")) return hold();
    if (args.count() < 3) {
        usage();
        return Usage;
    }
    const std::wstring command = args.at(1);
    const std::wstring first = args.at(2);
    const auto number = [&](int i, unsigned long long& value) {
        return i < args.count() && parseNumber(args.at(i), value);
    };
    unsigned long long n = 0;
    const int count = args.count();
    if (count == 4 && number(3, n)) {
        const auto ms = static_cast<DWORD>(n);
        if (command == L"wait-window") return waitWindow(first, ms);
        if (command == L"wait-gone") return waitGone(first, ms);
        if (command == L"msgbox") return msgbox(first, ms);
        if (command == L"no-msgbox") return noMsgbox(first, ms);
        if (command == L"dialog") return dialog(first, ms);
        if (command == L"cputime") return cputime(first, n);
        if (command == L"wait-running") return waitRunning(first, ms);
        if (command == L"settle") return settleCommand(first, ms);
    }
    if (count == 3) {
        if (command == L"list") return list(first);
        if (command == L"dpi") return dpi(first);
        if (command == L"focus") return focus(first);
        if (command == L"close") return closeWindow(first);
    }
    if (count == 4 && command == L"click") return click(first, args.at(3));
    if (count == 5 && command == L"type") return type(first, args.at(3), args.at(4));
    if (count == 5 && command == L"key") return key(first, args.at(3), args.at(4));
    if (count == 5 && command == L"settext") return setText(first, args.at(3), args.at(4));
    if (count == 5 && command == L"wheel") return wheel(first, args.at(3), args.at(4));
    if (count == 4 && command == L"vscroll") return vscroll(first, args.at(3));
    if (count == 5 && command == L"dialog-answer" && number(4, n))
        return dialogAnswer(first, args.at(3), static_cast<DWORD>(n));
    if (count == 4 && command == L"shot") return shot(first, args.at(3));
    if (count == 5 && command == L"pixels") return pixels(first, args.at(3), args.at(4));
    if (count == 4 && command == L"ink") return ink(first, args.at(3));
    if (count == 5 && command == L"drop") return drop(first, args.at(3), args.at(4));
    if (count == 5 && command == L"answer" && number(4, n))
        return answer(first, args.at(3), static_cast<DWORD>(n));
    usage();
    return Usage;
}

} // namespace

int main() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    becomeDpiAware();
    try {
        const Arguments args;
        return run(args);
    } catch (const NoAnswer& e) {
        complain(L"the window " + hex(e.window) + L" did not answer within " +
                 std::to_wstring(AnswerMs / 1000) + L" s");
        return Failed;
    } catch (...) {
        complain(L"unexpected failure");
        return Failed;
    }
}
