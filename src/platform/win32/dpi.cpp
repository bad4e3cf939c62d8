/*
 * Answers DPI questions through user32's per-monitor calls where they exist, and through
 * system-wide calls where they don't. The call pointers are looked up once and shared by the
 * functions below, where a null pointer selects the fallback. Metrics and the message font are
 * then scaled from the system DPI, which is read from the screen's device context.
 */
#include "platform/win32/dpi.hpp"

namespace bm::win32 {

namespace {

// Null when user32 isn't loaded or lacks the export. GetModuleHandleW adds no reference, so there
// is nothing to free.
template <class Fn> Fn user32Function(const char* name) {
    const HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    if (!user32) return nullptr;
    // The detour through a generic function pointer type is how GetProcAddress results are cast.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(::GetProcAddress(user32, name)));
}

struct DpiFunctions {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    using GetSystemMetricsForDpiFn = int(WINAPI*)(int, UINT);
    using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
    using SystemParametersInfoForDpiFn = BOOL(WINAPI*)(UINT, UINT, void*, UINT, UINT);

    GetDpiForWindowFn getDpiForWindow = user32Function<GetDpiForWindowFn>("GetDpiForWindow");
    GetSystemMetricsForDpiFn getSystemMetricsForDpi =
        user32Function<GetSystemMetricsForDpiFn>("GetSystemMetricsForDpi");
    AdjustWindowRectExForDpiFn adjustWindowRectExForDpi =
        user32Function<AdjustWindowRectExForDpiFn>("AdjustWindowRectExForDpi");
    SystemParametersInfoForDpiFn systemParametersInfoForDpi =
        user32Function<SystemParametersInfoForDpiFn>("SystemParametersInfoForDpi");
};

// Built on the first call and kept until the process ends, so the lookups run once.
const DpiFunctions& functions() {
    static const DpiFunctions f;
    return f;
}

class ScreenDc {
  public:
    ScreenDc() noexcept : dc_(::GetDC(nullptr)) {}
    ScreenDc(const ScreenDc&) = delete;
    ScreenDc& operator=(const ScreenDc&) = delete;
    ~ScreenDc() {
        if (dc_) ::ReleaseDC(nullptr, dc_);
    }
    HDC get() const noexcept { return dc_; }

  private:
    HDC dc_;
};

} // namespace

UINT systemDpi() {
    const ScreenDc dc;
    // Without a DC or a positive reading the answer is 96, so callers can divide by it.
    const int dpi = dc.get() ? ::GetDeviceCaps(dc.get(), LOGPIXELSY) : 0;
    return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

UINT windowDpi(HWND window) {
    if (auto f = functions().getDpiForWindow) {
        // Zero means the window handle wasn't valid; the system DPI stands in.
        if (const UINT dpi = f(window); dpi != 0) return dpi;
    }
    return systemDpi();
}

int systemMetric(int index, UINT dpi) {
    if (auto f = functions().getSystemMetricsForDpi) return f(index, dpi);
    // Scales from the system DPI: a metric of 20 at 96 becomes 30 at 144.
    return ::MulDiv(::GetSystemMetrics(index), static_cast<int>(dpi),
                    static_cast<int>(systemDpi()));
}

bool adjustWindowRect(RECT& rect, DWORD style, DWORD exStyle, UINT dpi) {
    if (auto f = functions().adjustWindowRectExForDpi) return f(&rect, style, FALSE, exStyle, dpi);
    // This call takes no DPI: the frame is sized by the system's own metrics.
    return ::AdjustWindowRectEx(&rect, style, FALSE, exStyle) != FALSE;
}

bool messageFont(LOGFONTW& font, UINT dpi) {
    // font is written on success alone, so a false return leaves the caller's value as it was.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (auto f = functions().systemParametersInfoForDpi) {
        if (!f(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) return false;
    } else {
        if (!::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
            return false;
        // Given for the system DPI; the window may sit on a monitor with another.
        metrics.lfMessageFont.lfHeight = ::MulDiv(
            metrics.lfMessageFont.lfHeight, static_cast<int>(dpi), static_cast<int>(systemDpi()));
    }
    font = metrics.lfMessageFont;
    return true;
}

} // namespace bm::win32
