// The window's size: its design's at first, then the height the core sets, kept inside the
// monitor's work area, and the scale of its monitor's DPI.

#include "platform/win32/dpi.hpp"
#include "platform/win32/errors.hpp"
#include "platform/win32/placement.hpp"
#include "platform/win32/twips.hpp"
#include "platform/win32/win32_window.hpp"

#include <algorithm>
#include <utility>

namespace bm::win32 {

namespace {

// The work area of the monitor nearest to the window, so a window lying off every screen still
// gets one. If that query fails, the primary monitor's work area stands in.
Box workAreaOf(HWND hwnd) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    RECT work{};
    if (::GetMonitorInfoW(::MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info))
        work = info.rcWork;
    else
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return {work.left, work.top, work.right, work.bottom};
}

Box boxOf(const RECT& r) {
    return {r.left, r.top, r.right, r.bottom};
}

} // namespace

// Turns the design's client size into an outer size by adding the frame, and records that as the
// height in force, so that height() reports it until something changes it.
void Win32Window::fitDesignSize() {
    const HWND h = handle();
    RECT rect{0, 0, pixels(static_cast<float>(design_.clientWidth)),
              pixels(static_cast<float>(design_.clientHeight))};
    if (!adjustWindowRect(rect, WS_OVERLAPPEDWINDOW, 0, dpi_)) throw lastErrorFailure();
    const int height = rect.bottom - rect.top;
    heightTwips_ = pixelsToTwips(height, dpi_);
    appliedHeight_ = height;
    if (!::SetWindowPos(h, nullptr, 0, 0, rect.right - rect.left, height,
                        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
        throw lastErrorFailure();
    layout();
}

// The client height that the set height asks for, not the one the window has: it comes from
// heightTwips_, so it can exceed the real client area when the monitor limits the window.
// Adjusting an empty rectangle leaves just the frame's own thickness to subtract.
int Win32Window::contentHeight() const {
    RECT frame{0, 0, 0, 0};
    adjustWindowRect(frame, WS_OVERLAPPEDWINDOW, 0, dpi_);
    return pixels(heightTwips_) - (frame.bottom - frame.top);
}

float Win32Window::height() const {
    // The window still has its earlier size here, so measuring it would give a stale answer.
    if (heightPending_) return heightTwips_;
    RECT rect{};
    if (!::GetWindowRect(handle(), &rect)) throw lastErrorFailure();
    const int height = rect.bottom - rect.top;
    // What was set, unless the user has resized the window since.
    if (height == appliedHeight_) return heightTwips_;
    // Whole pixels convert to coarse steps, 15 twips each at 96 DPI, so only a height that wasn't
    // set from here is read back this way.
    return pixelsToTwips(height, dpi_);
}

void Win32Window::setHeight(float twips) {
    const HWND h = handle();
    checkPosition(twips);
    heightTwips_ = twips;
    heightPending_ = true;
    // While hidden, repeated calls only overwrite heightTwips_, and the last one counts.
    if (::IsWindowVisible(h)) applyHeight();
}

void Win32Window::applyHeight() {
    const HWND h = handle();
    RECT rect{};
    if (!::GetWindowRect(h, &rect)) throw lastErrorFailure();
    heightPending_ = false;
    const int wanted = std::max(pixels(heightTwips_), 0);
    const Box work = workAreaOf(h);
    int width = rect.right - rect.left;
    // The width is read back from the window, so without widened_ each further call would add
    // another scroll bar's width.
    if (wanted > work.height() && !widened_) {
        // Room for the rows' scroll bar, so that the rows keep their width.
        width += systemMetric(SM_CXVSCROLL, dpi_);
        widened_ = true;
    }
    const Box placed = fitToWorkArea(boxOf(rect), width, wanted, work);
    appliedHeight_ = placed.height();
    if (!::SetWindowPos(h, nullptr, placed.left, placed.top, placed.width(), placed.height(),
                        SWP_NOZORDER | SWP_NOACTIVATE))
        throw lastErrorFailure();
    layout();
}

// A window taller than its monitor's work area, after a move to another monitor, is made to fit.
void Win32Window::keepOnMonitor() {
    const HWND h = handle();
    RECT rect{};
    if (!::GetWindowRect(h, &rect)) return;
    const Box work = workAreaOf(h);
    if (rect.bottom - rect.top <= work.height()) return;
    // Compared before the height changes: a set height stays a set one after shrinking, and
    // height() goes on returning the full heightTwips_, while a user's own size is still measured.
    const bool wasApplied = rect.bottom - rect.top == appliedHeight_;
    const Box placed = fitToWorkArea(boxOf(rect), rect.right - rect.left, work.height(), work);
    if (wasApplied) appliedHeight_ = placed.height();
    ::SetWindowPos(h, nullptr, placed.left, placed.top, placed.width(), placed.height(),
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

// heightTwips_ needs no conversion, as twips don't depend on DPI: 1500 twips are 100 pixels at 96
// DPI and 150 at 144.
void Win32Window::dpiChanged(UINT dpi, const RECT& suggested) {
    const UINT old = dpi_;
    dpi_ = dpi == 0 ? USER_DEFAULT_SCREEN_DPI : dpi;
    // The old fonts stay alive until every control has its new one.
    const FontCache oldFonts = std::exchange(fonts_, FontCache(dpi_));
    for (const auto& [name, c] : singles_)
        if (c->hwnd())
            ::SendMessageW(c->hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(fontFor(c->design())),
                           TRUE);
    if (status_)
        ::SendMessageW(status_, WM_SETFONT, reinterpret_cast<WPARAM>(fonts_.font(std::nullopt)),
                       TRUE);
    if (rows_) rows_->rescale(old, dpi_);
    ::SetWindowPos(handle(), nullptr, suggested.left, suggested.top,
                   suggested.right - suggested.left, suggested.bottom - suggested.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    // Must come before keepOnMonitor(), which compares the window's height with this one.
    appliedHeight_ = suggested.bottom - suggested.top;
    keepOnMonitor();
    layout();
}

} // namespace bm::win32
