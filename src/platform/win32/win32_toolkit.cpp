#include "platform/win32/win32_toolkit.hpp"

#include "platform/decimal.hpp"
#include "platform/win32/dpi.hpp"
#include "platform/win32/errors.hpp"
#include "platform/win32/resource_ids.h"
#include "platform/win32/wide.hpp"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace bm::win32 {

using toolkit::ControlDesign;
using toolkit::ControlKind;

namespace {

// Failure numbers of the forms runtime, in the control facility.
constexpr auto ElementMissing = static_cast<std::int32_t>(0x800A0154u);
constexpr auto AlreadyLoaded = static_cast<std::int32_t>(0x800A0168u);
constexpr auto Unloaded = static_cast<std::int32_t>(0x800A016Cu);
constexpr auto InvalidValue = static_cast<std::int32_t>(0x800A017Cu);
constexpr auto NotSupported = static_cast<std::int32_t>(0x800A01B6u);
constexpr auto InvalidPicture = static_cast<std::int32_t>(0x800A01E1u);

// Beyond this a position no longer fits the window system's coordinates at any DPI.
constexpr float MaxTwips = 1.0e9f;

// Windows gives a process a fixed number of window objects (10 000 unless an administrator
// changed it). Past it, creating a window fails; Wine's server even crashes near its own table
// size. Rows stop well before, leaving room for message boxes and the open-file dialog, so the
// program can still tell the user which references got no row.
constexpr DWORD DefaultWindowQuota = 10000;
constexpr DWORD ReservedWindows = 600;

std::size_t controlBudget() {
    static const std::size_t budget = [] {
        DWORD quota = DefaultWindowQuota, size = sizeof quota;
        if (::RegGetValueW(HKEY_LOCAL_MACHINE,
                           L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Windows",
                           L"USERProcessHandleQuota", RRF_RT_REG_DWORD, nullptr, &quota,
                           &size) != ERROR_SUCCESS)
            quota = DefaultWindowQuota;
        quota = std::min<DWORD>(quota, DefaultWindowQuota * 2);
        return quota > ReservedWindows * 2 ? quota - ReservedWindows : quota / 2;
    }();
    return budget;
}

constexpr wchar_t WindowClassName[] = L"BrindlemarkWindow";

Failure unloaded() {
    return Failure(Unloaded, u"Object was unloaded");
}

Failure noSuchControl(std::u16string_view name) {
    return Failure(hr::MemberNotFound, u"Control '" + std::u16string(name) + u"' doesn't exist");
}

void checkPosition(float twips) {
    if (!std::isfinite(twips) || std::fabs(twips) > MaxTwips)
        throw Failure(hr::Overflow, u"Overflow");
}

HWND firstTabStop(HWND window) noexcept {
    for (HWND child = ::GetWindow(window, GW_CHILD); child;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        const auto style = static_cast<DWORD>(::GetWindowLongPtrW(child, GWL_STYLE));
        if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED)) return child;
    }
    return nullptr;
}

unique_hicon loadIcon(const std::wstring& file, int cx, int cy) {
    ::SetLastError(ERROR_SUCCESS);
    unique_hicon icon(static_cast<HICON>(
        ::LoadImageW(nullptr, file.c_str(), IMAGE_ICON, cx, cy, LR_LOADFROMFILE)));
    if (!icon) {
        if (::GetLastError() == ERROR_SUCCESS) throw Failure(InvalidPicture, u"Invalid picture");
        throw lastErrorFailure();
    }
    return icon;
}

struct WindowSearch {
    ULONG_PTR windowClass;
    HWND found = nullptr;
};

BOOL CALLBACK findVisibleWindow(HWND hwnd, LPARAM lParam) noexcept {
    auto* search = reinterpret_cast<WindowSearch*>(lParam);
    if (::GetClassLongPtrW(hwnd, GCW_ATOM) == search->windowClass && ::IsWindowVisible(hwnd)) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

} // namespace

// ---- Win32Control ----

Win32Control::Win32Control(Win32Window& window, HWND hwnd, const ControlDesign& design,
                           std::int16_t index, float left, float top) noexcept
    : window_(window), hwnd_(hwnd), design_(design), index_(index), left_(left), top_(top) {}

HWND Win32Control::handle() const {
    if (!hwnd_) throw unloaded();
    return hwnd_;
}

std::u16string Win32Control::text() const {
    const HWND h = handle();
    const int length = ::GetWindowTextLengthW(h);
    std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = ::GetWindowTextW(h, buffer.data(), length + 1);
    buffer.resize(static_cast<std::size_t>(std::max(copied, 0)));
    return utf16(buffer);
}

void Win32Control::setText(const std::u16string& text) {
    const HWND h = handle();
    const std::u16string before = this->text();
    if (before == text) return;
    const std::wstring w = wide(text);
    // The edit control notifies its own change; the program's change is raised below instead,
    // synchronously, so that its failures reach the caller.
    const bool wasSuppressed = std::exchange(suppressChange_, true);
    const BOOL done = ::SetWindowTextW(h, w.c_str());
    suppressChange_ = wasSuppressed;
    if (!done) throw lastErrorFailure();
    // A control keeps a text only up to a U+0000: a change is what it now holds differing from
    // what it held, so that a handler putting such a text back ends.
    if (design_.kind == ControlKind::TextBox && this->text() != before) {
        const std::u16string name = design_.name; // the handler may unload the window
        window_.sink().change(name, index_);
    }
}

void Win32Control::setVisible(bool visible) {
    ::ShowWindow(handle(), visible ? SW_SHOWNA : SW_HIDE);
}

void Win32Control::setTop(float twips) {
    const HWND h = handle();
    checkPosition(twips);
    const int before = window_.pixels(top_);
    top_ = twips;
    moveIfChanged(h, window_.pixels(left_), before);
}

void Win32Control::setLeft(float twips) {
    const HWND h = handle();
    checkPosition(twips);
    const int before = window_.pixels(left_);
    left_ = twips;
    moveIfChanged(h, before, window_.pixels(top_));
}

// A row's Left is set to the value it already has; moving a window costs a round trip to the
// window server, so a position that stays on the same pixel is left alone.
void Win32Control::moveIfChanged(HWND h, int oldX, int oldY) const {
    const int x = window_.pixels(left_), y = window_.pixels(top_);
    if (x == oldX && y == oldY) return;
    if (!::SetWindowPos(h, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
        throw lastErrorFailure();
}

void Win32Control::setCaret(std::int32_t position) {
    const HWND h = handle();
    if (design_.kind != ControlKind::TextBox)
        throw Failure(NotSupported, u"Object doesn't support this property or method");
    if (position < 0) throw Failure(InvalidValue, u"Invalid property value");
    ::SendMessageW(h, EM_SETSEL, static_cast<WPARAM>(position), static_cast<LPARAM>(position));
    ::SendMessageW(h, EM_SCROLLCARET, 0, 0);
}

void Win32Control::place() const {
    if (!hwnd_) return;
    ::SetWindowPos(hwnd_, nullptr, window_.pixels(left_), window_.pixels(top_),
                   window_.pixels(static_cast<float>(design_.width)),
                   window_.pixels(static_cast<float>(design_.height)),
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- Win32Window ----

Win32Window::Win32Window(const toolkit::WindowDesign& design, toolkit::EventSink& sink,
                         ATOM windowClass)
    : design_(design), sink_(sink) {
    const std::wstring title = wide(design_.title);
    // WM_NCCREATE hands the new window to hwnd_.
    if (!::CreateWindowExW(0, MAKEINTATOM(windowClass), title.c_str(), WS_OVERLAPPEDWINDOW,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                           nullptr, ::GetModuleHandleW(nullptr), this))
        throw lastErrorFailure();
    try {
        dpi_ = windowDpi(handle());
        fitDesignSize();

        // Win32 tabs through the children in z-order, and each new child goes to the bottom of
        // it: creating them by tab position makes the tab order.
        std::vector<const ControlDesign*> order;
        for (const ControlDesign& c : design_.controls)
            order.push_back(&c);
        std::stable_sort(order.begin(), order.end(),
                         [](const auto* a, const auto* b) { return a->tabIndex < b->tabIndex; });

        std::map<std::int16_t, HWND> lastOfRow, lastFocusableOfRow;
        for (const ControlDesign* d : order) {
            const bool clash =
                singles_.contains(d->name) ||
                (groups_.contains(d->name) &&
                 (d->groupIndex == 0 || groups_.at(d->name).elements.contains(d->groupIndex)));
            if (clash)
                throw Failure(hr::InvalidArg,
                              u"The window design names two controls '" + d->name + u"'");
            Win32Control& c = createControl(*d, d->groupIndex, true, static_cast<float>(d->left),
                                            static_cast<float>(d->top), std::nullopt);
            if (d->groupIndex == 0) {
                singles_.emplace(d->name, &c);
                continue;
            }
            Group& g = groups_[d->name];
            g.elements.emplace(d->groupIndex, &c);
            if (!g.designElement || d->groupIndex < g.designElement->index()) g.designElement = &c;
            lastOfRow[d->groupIndex] = c.hwnd();
            if (c.focusable()) lastFocusableOfRow[d->groupIndex] = c.hwnd();
        }
        // New rows go in after the focusable part of the design-time rows, so that the controls
        // that follow those rows (the commit button) are still reached last.
        rowTails_ = lastOfRow;
        for (const auto& [row, hwnd] : lastFocusableOfRow)
            rowTails_[row] = hwnd;
    } catch (...) {
        unload();
        throw;
    }
}

Win32Window::~Win32Window() {
    unload();
}

HWND Win32Window::handle() const {
    if (!hwnd_) throw unloaded();
    return hwnd_.get();
}

int Win32Window::pixels(float twips) const noexcept {
    return static_cast<int>(std::lround(static_cast<double>(twips) * dpi_ / 1440.0));
}

void Win32Window::fitDesignSize() {
    const HWND h = handle();
    RECT rect{0, 0, pixels(static_cast<float>(design_.clientWidth)),
              pixels(static_cast<float>(design_.clientHeight))};
    if (!adjustWindowRect(rect, WS_OVERLAPPEDWINDOW, 0, dpi_)) throw lastErrorFailure();
    const int height = rect.bottom - rect.top;
    heightRequest_ = height;
    const BOOL done = ::SetWindowPos(h, nullptr, 0, 0, rect.right - rect.left, height,
                                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    heightRequest_ = 0;
    if (!done) throw lastErrorFailure();
    heightTwips_ = static_cast<float>(height) * 1440.0f / static_cast<float>(dpi_);
}

Win32Control& Win32Window::createControl(const ControlDesign& design, std::int16_t index,
                                         bool visible, float left, float top,
                                         std::optional<HWND> insertAfter) {
    const HWND parent = handle();
    const wchar_t* windowClass = L"STATIC";
    DWORD style = WS_CHILD | (visible ? WS_VISIBLE : 0u);
    DWORD exStyle = 0;
    switch (design.kind) {
    case ControlKind::Label:
        // Paths are shown as they are: an ampersand is no mnemonic here.
        style |= SS_LEFT | SS_NOPREFIX;
        break;
    case ControlKind::TextBox:
        windowClass = L"EDIT";
        style |= WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL;
        exStyle = WS_EX_CLIENTEDGE;
        break;
    case ControlKind::Button:
        // Never the default button: Enter and Esc press nothing.
        windowClass = L"BUTTON";
        style |= WS_TABSTOP | BS_PUSHBUTTON;
        break;
    }
    const WORD id = nextId_;
    nextId_ = nextId_ == 0xFFFF ? 100 : static_cast<WORD>(nextId_ + 1);
    const HFONT controlFont = font(design);
    const std::wstring text = wide(design.caption);

    unique_hwnd child(::CreateWindowExW(
        exStyle, windowClass, text.c_str(), style, pixels(left), pixels(top),
        pixels(static_cast<float>(design.width)), pixels(static_cast<float>(design.height)), parent,
        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr));
    if (!child) throw lastErrorFailure();
    ::SendMessageW(child.get(), WM_SETFONT, reinterpret_cast<WPARAM>(controlFont), FALSE);
    if (design.kind == ControlKind::TextBox) ::SendMessageW(child.get(), EM_SETLIMITTEXT, 0, 0);
    if (insertAfter && !::SetWindowPos(child.get(), *insertAfter, 0, 0, 0, 0,
                                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE))
        throw lastErrorFailure();

    controls_.push_back(
        std::make_unique<Win32Control>(*this, child.get(), design, index, left, top));
    try {
        byHandle_.emplace(child.get(), controls_.back().get());
    } catch (...) {
        controls_.pop_back();
        throw;
    }
    (void)child.release(); // the window owns its children
    return *controls_.back();
}

HFONT Win32Window::defaultFont() {
    if (!defaultFont_) {
        LOGFONTW logFont{};
        if (messageFont(logFont, dpi_)) defaultFont_.reset(::CreateFontIndirectW(&logFont));
    }
    if (defaultFont_) return defaultFont_.get();
    return static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
}

HFONT Win32Window::font(const ControlDesign& design) {
    if (!design.font) return defaultFont();
    const toolkit::FontDesign& f = *design.font;
    const long hundredths = std::lround(f.points * 100.0f);
    FontKey key{f.face, hundredths, f.weight};
    if (auto it = fonts_.find(key); it != fonts_.end()) return it->second.get();
    const std::wstring face = wide(f.face).substr(0, LF_FACESIZE - 1);
    unique_hfont created(::CreateFontW(
        -::MulDiv(static_cast<int>(hundredths), static_cast<int>(dpi_), 7200), 0, 0, 0, f.weight,
        FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
        DEFAULT_PITCH | FF_DONTCARE, face.c_str()));
    if (!created) return defaultFont();
    return fonts_.emplace(std::move(key), std::move(created)).first->second.get();
}

Win32Window::Group& Win32Window::group(std::u16string_view name) {
    return const_cast<Group&>(std::as_const(*this).group(name));
}

const Win32Window::Group& Win32Window::group(std::u16string_view name) const {
    handle();
    if (auto it = groups_.find(name); it != groups_.end()) return it->second;
    throw noSuchControl(name);
}

toolkit::Control& Win32Window::control(std::u16string_view name) {
    handle();
    if (auto it = singles_.find(name); it != singles_.end()) return *it->second;
    if (groups_.contains(name))
        throw Failure(hr::MemberNotFound,
                      u"Control '" + std::u16string(name) + u"' is a control array");
    throw noSuchControl(name);
}

toolkit::Control& Win32Window::element(std::u16string_view name, std::int16_t index) {
    const Group& g = group(name);
    if (auto it = g.elements.find(index); it != g.elements.end()) return *it->second;
    throw Failure(ElementMissing, u"Control array element '" + decimal(index) + u"' doesn't exist");
}

void Win32Window::createElement(std::u16string_view name, std::int16_t index) {
    Group& g = group(name);
    if (g.elements.contains(index)) throw Failure(AlreadyLoaded, u"Object already loaded");
    if (controls_.size() >= controlBudget())
        throw Failure(static_cast<std::int32_t>(0x80070718u),
                      u"Not enough quota is available to process this command.");
    const Win32Control& model = *g.designElement;
    // In the z-order (the tab order) after the last control of this row or, for a new row,
    // after the row before it.
    std::optional<HWND> after = HWND_TOP;
    if (auto it = rowTails_.upper_bound(index); it != rowTails_.begin())
        after = std::prev(it)->second;
    // A new child goes to the bottom of the z-order. That is the right place as long as it
    // follows the control appended last and the trailing controls are moved behind the run.
    const bool append = *after != HWND_TOP && !visible() && (!appendTail_ || *after == appendTail_);
    if (append && !appendTail_) {
        trailing_.clear();
        for (HWND h = ::GetWindow(*after, GW_HWNDNEXT); h; h = ::GetWindow(h, GW_HWNDNEXT))
            trailing_.push_back(h);
    }
    if (!append) placeTrailing();
    Win32Control& c = createControl(model.design(), index, false, model.left(), model.top(),
                                    append ? std::nullopt : after);
    g.elements.emplace(index, &c);
    rowTails_[index] = c.hwnd();
    if (append) appendTail_ = c.hwnd();
}

void Win32Window::placeTrailing() {
    for (const HWND h : trailing_)
        ::SetWindowPos(h, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    trailing_.clear();
    appendTail_ = nullptr;
}

std::int16_t Win32Window::lowestIndex(std::u16string_view name) const {
    return group(name).elements.begin()->first;
}

std::int16_t Win32Window::highestIndex(std::u16string_view name) const {
    return group(name).elements.rbegin()->first;
}

void Win32Window::show() {
    const HWND h = handle();
    if (heightPending_) applyHeight();
    placeTrailing();
    ::ShowWindow(h, SW_SHOW);
    if (const HWND first = firstTabStop(h)) {
        lastFocus_ = first;
        ::SetFocus(first);
    }
}

void Win32Window::hide() {
    ::ShowWindow(handle(), SW_HIDE);
}

bool Win32Window::visible() const {
    return hwnd_ && ::IsWindow(hwnd_.get()) && ::IsWindowVisible(hwnd_.get());
}

void Win32Window::unload() {
    hwnd_.reset(); // its WM_NCDESTROY forgets the controls
    forgetControls();
}

void Win32Window::forgetControls() noexcept {
    for (auto& c : controls_)
        c->forget();
    singles_.clear();
    groups_.clear();
    byHandle_.clear();
    rowTails_.clear();
    trailing_.clear();
    appendTail_ = nullptr;
    lastFocus_ = nullptr;
    fonts_.clear();
    defaultFont_.reset();
    bigIcon_.reset();
    smallIcon_.reset();
}

float Win32Window::height() const {
    if (heightPending_) return heightTwips_;
    RECT rect{};
    if (!::GetWindowRect(handle(), &rect)) throw lastErrorFailure();
    const int height = rect.bottom - rect.top;
    // What was set, unless the window has been resized since.
    if (height == pixels(heightTwips_)) return heightTwips_;
    return static_cast<float>(height) * 1440.0f / static_cast<float>(dpi_);
}

void Win32Window::setHeight(float twips) {
    const HWND h = handle();
    checkPosition(twips);
    heightTwips_ = twips;
    heightPending_ = true;
    if (::IsWindowVisible(h)) applyHeight();
}

void Win32Window::applyHeight() {
    const HWND h = handle();
    RECT rect{};
    if (!::GetWindowRect(h, &rect)) throw lastErrorFailure();
    heightPending_ = false;
    heightRequest_ = std::max(pixels(heightTwips_), 0);
    const BOOL done = ::SetWindowPos(h, nullptr, 0, 0, rect.right - rect.left, heightRequest_,
                                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    heightRequest_ = 0;
    if (!done) throw lastErrorFailure();
}

void Win32Window::setIcon(const std::u16string& path) {
    const HWND h = handle();
    const std::wstring file = wide(path);
    unique_hicon big = loadIcon(file, systemMetric(SM_CXICON, dpi_), systemMetric(SM_CYICON, dpi_));
    unique_hicon small =
        loadIcon(file, systemMetric(SM_CXSMICON, dpi_), systemMetric(SM_CYSMICON, dpi_));
    ::SendMessageW(h, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big.get()));
    ::SendMessageW(h, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small.get()));
    // The icons replaced are freed here, now that the window no longer shows them.
    bigIcon_ = std::move(big);
    smallIcon_ = std::move(small);
}

LRESULT CALLBACK Win32Window::procedure(HWND hwnd, UINT message, WPARAM wParam,
                                        LPARAM lParam) noexcept {
    try {
        if (message == WM_NCCREATE) {
            auto* self = static_cast<Win32Window*>(
                reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
            ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
            self->hwnd_.reset(hwnd);
        }
        if (auto* self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
            if (message == WM_NCDESTROY) {
                // Closed from the title bar, or unloaded: the children are gone already.
                ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
                (void)self->hwnd_.release();
                self->forgetControls();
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

bool Win32Window::handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    const HWND h = hwnd_.get();
    switch (message) {
    case WM_COMMAND:
        command(wParam, lParam);
        result = 0;
        return true;
    case WM_GETMINMAXINFO:
        // A window made taller by the program may exceed the screen; nothing limits it.
        if (heightRequest_ > 0) {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            info->ptMaxTrackSize.y = std::max<LONG>(info->ptMaxTrackSize.y, heightRequest_);
        }
        result = 0;
        return true;
    case WM_ACTIVATE:
        // Keep the focused control, to give the focus back to it on return.
        if (LOWORD(wParam) == WA_INACTIVE) {
            const HWND focus = ::GetFocus();
            if (focus && ::IsChild(h, focus)) lastFocus_ = focus;
        }
        return false;
    case WM_SETFOCUS: {
        HWND target = lastFocus_ && ::IsChild(h, lastFocus_) ? lastFocus_ : firstTabStop(h);
        if (target) ::SetFocus(target);
        result = 0;
        return true;
    }
    case WM_DPICHANGED:
        dpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        result = 0;
        return true;
    default:
        return false;
    }
}

void Win32Window::command(WPARAM wParam, LPARAM lParam) {
    // IDOK and IDCANCEL come from the dialog manager for Enter and Esc: they press nothing.
    const WORD id = LOWORD(wParam);
    if (id == IDOK || id == IDCANCEL) return;
    const auto it = byHandle_.find(reinterpret_cast<HWND>(lParam));
    if (it == byHandle_.end()) return;
    const Win32Control& c = *it->second;
    const std::u16string name = c.design().name; // a handler may unload the window
    const std::int16_t index = c.index();
    const WORD code = HIWORD(wParam);
    if (c.design().kind == ControlKind::Button && code == BN_CLICKED) {
        sink_.click(name, index);
    } else if (c.design().kind == ControlKind::TextBox && code == EN_CHANGE &&
               !c.changeSuppressed()) {
        sink_.change(name, index);
    }
}

void Win32Window::dpiChanged(UINT dpi, const RECT& suggested) {
    dpi_ = dpi == 0 ? USER_DEFAULT_SCREEN_DPI : dpi;
    // The old fonts stay alive until every control has its new one.
    const auto oldFonts = std::move(fonts_);
    fonts_.clear();
    const unique_hfont oldDefault = std::move(defaultFont_);
    for (const auto& c : controls_) {
        if (!c->hwnd()) continue;
        ::SendMessageW(c->hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(font(c->design())), TRUE);
        c->place();
    }
    ::SetWindowPos(handle(), nullptr, suggested.left, suggested.top,
                   suggested.right - suggested.left, suggested.bottom - suggested.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- Win32Toolkit ----

Win32Toolkit::Win32Toolkit() {
    // Loads the common controls that the manifest asks for (version 6).
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);

    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Win32Window::procedure;
    wc.hInstance = instance;
    wc.hIcon = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(BM_IDI_DESIGN),
                                               IMAGE_ICON, ::GetSystemMetrics(SM_CXICON),
                                               ::GetSystemMetrics(SM_CYICON), LR_SHARED));
    wc.hIconSm = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(BM_IDI_DESIGN),
                                                 IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                                 ::GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = WindowClassName;
    windowClass_ = ::RegisterClassExW(&wc);
    if (!windowClass_) throw lastErrorFailure();
}

Win32Toolkit::~Win32Toolkit() {
    ::UnregisterClassW(MAKEINTATOM(windowClass_), ::GetModuleHandleW(nullptr));
}

std::unique_ptr<toolkit::Window> Win32Toolkit::createWindow(const toolkit::WindowDesign& design,
                                                            toolkit::EventSink& sink) {
    return std::make_unique<Win32Window>(design, sink, windowClass_);
}

bool Win32Toolkit::isProgramWindow(HWND hwnd) const noexcept {
    return ::GetClassLongPtrW(hwnd, GCW_ATOM) == static_cast<ULONG_PTR>(windowClass_);
}

void Win32Toolkit::pump() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // The dialog manager gives Tab and Shift+Tab their meaning in the program's window.
        const HWND root = msg.hwnd ? ::GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
        if (root && isProgramWindow(root) && ::IsDialogMessageW(root, &msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

void Win32Toolkit::waitForEvent() {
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

HWND Win32Toolkit::ownerWindow() const noexcept {
    WindowSearch search{static_cast<ULONG_PTR>(windowClass_)};
    ::EnumThreadWindows(::GetCurrentThreadId(), &findVisibleWindow,
                        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

} // namespace bm::win32
