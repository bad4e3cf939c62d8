#include "platform/win32/win32_window.hpp"

#include "platform/decimal.hpp"
#include "platform/win32/dpi.hpp"
#include "platform/win32/errors.hpp"
#include "platform/win32/placement.hpp"
#include "platform/win32/twips.hpp"
#include "platform/win32/wide.hpp"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <string>
#include <utility>

namespace bm::win32 {

using toolkit::ControlDesign;
using toolkit::ControlKind;

namespace {

Failure noSuchControl(std::u16string_view name) {
    return Failure(hr::MemberNotFound, u"Control '" + std::u16string(name) + u"' doesn't exist");
}

unique_hicon loadIcon(const std::wstring& file, int cx, int cy) {
    ::SetLastError(ERROR_SUCCESS);
    unique_hicon icon(static_cast<HICON>(
        ::LoadImageW(nullptr, file.c_str(), IMAGE_ICON, cx, cy, LR_LOADFROMFILE)));
    if (!icon) {
        if (::GetLastError() == ERROR_SUCCESS)
            throw Failure(formshr::InvalidPicture, u"Invalid picture");
        throw lastErrorFailure();
    }
    return icon;
}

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

COLORREF colorRef(const toolkit::Colour& c) {
    return RGB(c.red, c.green, c.blue);
}

// The status line stands this far (twips) from the window's left and from the first control of
// the fixed band below the rows.
constexpr float StatusMargin = 120.0f;

// The size that both the old and the new common controls take.
TOOLINFOW toolFor(HWND window, HWND control) {
    TOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = window;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    return tool;
}

constexpr UINT_PTR DropSubclass = 1;

// A box that accepts files hears of a drop through its own window procedure.
LRESULT CALLBACK dropProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                               DWORD_PTR data) noexcept {
    try {
        if (message == WM_DROPFILES) {
            const auto drop = reinterpret_cast<HDROP>(wParam);
            std::vector<toolkit::DroppedItem> items;
            // Only one file is ever taken: of more, two are enough to tell.
            const UINT count = std::min(::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 2u);
            for (UINT k = 0; k < count; ++k) {
                std::wstring path(::DragQueryFileW(drop, k, nullptr, 0) + 1, L'\0');
                path.resize(::DragQueryFileW(drop, k, path.data(), static_cast<UINT>(path.size())));
                const DWORD attributes = ::GetFileAttributesW(path.c_str());
                items.push_back({utf16(path), attributes != INVALID_FILE_ATTRIBUTES &&
                                                  (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
            }
            ::DragFinish(drop);
            reinterpret_cast<Win32Window*>(data)->dropped(hwnd, items);
            return 0;
        }
        if (message == WM_NCDESTROY) ::RemoveWindowSubclass(hwnd, &dropProcedure, DropSubclass);
    } catch (...) {
        // A failure ends the drop's handling; it never unwinds into the system's code.
        if (message == WM_DROPFILES) return 0;
    }
    return ::DefSubclassProc(hwnd, message, wParam, lParam);
}

} // namespace

Win32Window::Win32Window(const toolkit::WindowDesign& design, toolkit::EventSink& sink,
                         WindowClasses classes)
    : design_(design), sink_(sink) {
    const std::wstring title = wide(design_.title);
    // WM_NCCREATE hands the new window to hwnd_.
    if (!::CreateWindowExW(0, MAKEINTATOM(classes.window), title.c_str(), WS_OVERLAPPEDWINDOW,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                           nullptr, ::GetModuleHandleW(nullptr), this))
        throw lastErrorFailure();
    try {
        dpi_ = windowDpi(handle());
        fonts_ = FontCache(dpi_);

        std::vector<const ControlDesign*> order;
        bool anyRow = false;
        rowsTop_ = std::numeric_limits<float>::max();
        rowsBottom_ = std::numeric_limits<float>::lowest();
        for (const ControlDesign& c : design_.controls) {
            order.push_back(&c);
            if (c.groupIndex == 0) continue;
            anyRow = true;
            rowsTop_ = std::min(rowsTop_, static_cast<float>(c.top));
            rowsBottom_ = std::max(rowsBottom_, static_cast<float>(c.top + c.height));
        }
        std::stable_sort(order.begin(), order.end(),
                         [](const auto* a, const auto* b) { return a->tabIndex < b->tabIndex; });
        if (anyRow) rows_ = std::make_unique<RowView>(*this, handle(), classes.rows);
        // One tooltip for every box: it shows a box's whole text, which is often wider than it.
        tooltip_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                     WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                     CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, handle(), nullptr,
                                     ::GetModuleHandleW(nullptr), nullptr);
        if (tooltip_)
            ::SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0,
                           pixels(static_cast<float>(design_.clientWidth)));

        for (const ControlDesign* d : order) {
            const bool clash =
                singles_.contains(d->name) ||
                (groups_.contains(d->name) &&
                 (d->groupIndex == 0 || groups_.at(d->name).elements.contains(d->groupIndex)));
            if (clash)
                throw Failure(hr::InvalidArg,
                              u"The window design names two controls '" + d->name + u"'");
            Win32Control& c = addControl(*d, d->groupIndex, true, static_cast<float>(d->left),
                                         static_cast<float>(d->top));
            if (d->groupIndex == 0) {
                singles_.emplace(d->name, &c);
                c.realise(
                    handle(), {pixels(c.left()), pixels(c.top())},
                    {pixels(static_cast<float>(d->width)), pixels(static_cast<float>(d->height))},
                    fontFor(*d), nextId());
                registerHandle(c);
                continue;
            }
            Group& g = groups_[d->name];
            g.elements.emplace(d->groupIndex, &c);
            if (!g.designElement || d->groupIndex < g.designElement->index()) g.designElement = &c;
            rows_->add(c);
        }

        // Tab order: the rows stand where their first focusable control stands among the tab
        // positions; within a row, the controls go by their own tab positions.
        int rowsTab = std::numeric_limits<int>::max();
        for (const auto& [name, g] : groups_) {
            if (!g.designElement->focusable()) continue;
            columns_.push_back(&g);
            rowsTab = std::min(rowsTab, g.designElement->design().tabIndex);
        }
        std::stable_sort(columns_.begin(), columns_.end(), [](const Group* a, const Group* b) {
            return a->designElement->design().tabIndex < b->designElement->design().tabIndex;
        });
        for (const ControlDesign* d : order) {
            if (d->groupIndex != 0) continue;
            Win32Control* c = singles_.at(d->name);
            if (!c->focusable()) continue;
            (d->tabIndex < rowsTab ? before_ : after_).push_back(c);
        }
        fitDesignSize();
    } catch (...) {
        unload();
        throw;
    }
}

Win32Window::~Win32Window() {
    unload();
}

HWND Win32Window::handle() const {
    if (!hwnd_) throw unloadedFailure();
    return hwnd_.get();
}

int Win32Window::pixels(float twips) const noexcept {
    return twipsToPixels(twips, dpi_);
}

WORD Win32Window::nextId() noexcept {
    const WORD id = nextId_;
    nextId_ = nextId_ == 0xFFFF ? 100 : static_cast<WORD>(nextId_ + 1);
    return id;
}

void Win32Window::registerHandle(Win32Control& control) {
    byHandle_[control.hwnd()] = &control;
}

void Win32Window::unregisterHandle(HWND hwnd) noexcept {
    byHandle_.erase(hwnd);
}

void Win32Window::nameControl(Win32Control& control) {
    const HWND h = control.hwnd();
    if (!h) return;
    if (control.design().kind == ControlKind::TextBox) {
        if (tooltip_) {
            TOOLINFOW tool = toolFor(handle(), h);
            ::SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        }
        if (!control.note().empty()) describeControl(control);
        if (control.design().acceptsFiles) {
            ::DragAcceptFiles(h, TRUE);
            ::SetWindowSubclass(h, &dropProcedure, DropSubclass, reinterpret_cast<DWORD_PTR>(this));
        }
    }
    if (control.design().accessibleName.empty()) return;
    control.accessibleName = accessibleNameFor(control.design().accessibleName, control.index());
    control.accessibleNameResult = accessibleNames_.setName(h, control.accessibleName);
}

void Win32Window::unnameControl(HWND hwnd) noexcept {
    accessibleNames_.clear(hwnd);
    if (tooltip_ && hwnd_) {
        TOOLINFOW tool = toolFor(hwnd_.get(), hwnd);
        ::SendMessageW(tooltip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

void Win32Window::describeControl(Win32Control& control) {
    if (!control.hwnd()) return;
    control.accessibleDescription = control.note();
    control.accessibleDescriptionResult =
        accessibleNames_.setDescription(control.hwnd(), control.accessibleDescription);
}

void Win32Window::dropped(HWND hwnd, const std::vector<toolkit::DroppedItem>& items) {
    Win32Control* c = controlOf(hwnd);
    if (!c || !c->design().acceptsFiles) return;
    const std::u16string name = c->design().name; // a handler may unload the window
    sink_.drop(name, c->index(), items);
}

TextFit Win32Window::fitOf(const Win32Control& control) {
    const ControlDesign& d = control.design();
    const int width = pixels(static_cast<float>(d.width));
    if (d.kind != ControlKind::Label || !control.inGroup()) return {width, fontFor(d)};
    // The room ends where the next control of the row begins, or at the window's edge.
    int roomRight = design_.clientWidth;
    for (const ControlDesign& other : design_.controls) {
        const bool sameLine = other.top < d.top + d.height && d.top < other.top + other.height;
        if (other.groupIndex != 0 && &other != &d && sameLine && other.left >= d.left + d.width)
            roomRight = std::min(roomRight, other.left);
    }
    // The row may stand elsewhere than the design put it; its neighbours move with it.
    const float shift = control.left() - static_cast<float>(d.left);
    const int room = pixels(static_cast<float>(roomRight) + shift) - pixels(control.left());
    if (!measureDc_) measureDc_.reset(::CreateCompatibleDC(nullptr));
    if (!measureDc_) return {width, fontFor(d)};
    return fitText(measureDc_.get(), fonts_, d.font, width, room, wide(control.text()));
}

void Win32Window::refit(Win32Control& control) {
    if (!control.hwnd() || control.design().kind != ControlKind::Label || !control.inGroup())
        return;
    const TextFit fit = fitOf(control);
    ::SendMessageW(control.hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(fit.font), FALSE);
    ::SetWindowPos(control.hwnd(), nullptr, 0, 0, fit.width,
                   pixels(static_cast<float>(control.design().height)),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::InvalidateRect(control.hwnd(), nullptr, TRUE);
}

Win32Control* Win32Window::controlOf(HWND hwnd) const noexcept {
    if (!hwnd) return nullptr;
    const auto it = byHandle_.find(hwnd);
    return it == byHandle_.end() ? nullptr : it->second;
}

Win32Control& Win32Window::addControl(const ControlDesign& design, std::int16_t index, bool visible,
                                      float left, float top) {
    controls_.push_back(std::make_unique<Win32Control>(*this, design, index, left, top, visible));
    return *controls_.back();
}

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

int Win32Window::contentHeight() const {
    RECT frame{0, 0, 0, 0};
    adjustWindowRect(frame, WS_OVERLAPPEDWINDOW, 0, dpi_);
    return pixels(heightTwips_) - (frame.bottom - frame.top);
}

int Win32Window::headerHeight() const {
    return pixels(rowsTop_);
}

bool Win32Window::isFooter(const Win32Control& control) const noexcept {
    return !control.inGroup() && rows_ && static_cast<float>(control.design().top) >= rowsBottom_;
}

void Win32Window::placeSingle(Win32Control& control, int shift) {
    if (!control.hwnd()) return;
    ::SetWindowPos(control.hwnd(), nullptr, pixels(control.left()), pixels(control.top()) + shift,
                   pixels(static_cast<float>(control.design().width)),
                   pixels(static_cast<float>(control.design().height)),
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

// The fixed top stays; the controls below the rows keep their distance from the bottom of the
// client area when it is shorter than the content, and stand where the core put them otherwise,
// so that a larger window moves nothing relative to the rows.
void Win32Window::layout() {
    if (!hwnd_) return;
    RECT client{};
    if (!::GetClientRect(hwnd_.get(), &client)) return;
    const int content = contentHeight();
    const int shift = std::min(0, static_cast<int>(client.bottom) - content);
    int footerTop = content;
    for (const auto& [name, c] : singles_)
        if (isFooter(*c)) footerTop = std::min(footerTop, pixels(c->top()));
    for (const auto& [name, c] : singles_)
        placeSingle(*c, isFooter(*c) ? shift : 0);
    placeStatus(shift);
    if (rows_) {
        const int top = headerHeight();
        rows_->setGeometry(top, client.right, footerTop + shift - top, footerTop - top);
    }
}

// Left of the band's first control, on its line, centred on its height.
void Win32Window::placeStatus(int shift) {
    if (!status_) return;
    const Win32Control* anchor = nullptr;
    for (const auto& [name, c] : singles_)
        if (isFooter(*c) && (!anchor || c->left() < anchor->left())) anchor = c;
    if (!anchor) return;
    const int left = pixels(StatusMargin);
    const int right = pixels(anchor->left() - StatusMargin);
    ::SetWindowPos(status_, nullptr, left, pixels(anchor->top()) + shift, std::max(right - left, 0),
                   pixels(static_cast<float>(anchor->design().height)),
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

std::u16string Win32Window::status() const {
    handle();
    return statusText_;
}

void Win32Window::setStatus(const std::u16string& text) {
    const HWND h = handle();
    const std::u16string held = heldText(text);
    if (held == statusText_) return;
    if (!status_) {
        if (held.empty()) return; // never shown: the window stays exactly its design
        status_ = ::CreateWindowExW(
            0, L"STATIC", L"", WS_CHILD | SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE | SS_ENDELLIPSIS,
            0, 0, 0, 0, h, nullptr, ::GetModuleHandleW(nullptr), nullptr);
        if (!status_) throw lastErrorFailure();
        ::SendMessageW(status_, WM_SETFONT, reinterpret_cast<WPARAM>(fonts_.font(std::nullopt)),
                       FALSE);
        layout();
    }
    const std::wstring w = wide(held);
    if (!::SetWindowTextW(status_, w.c_str())) throw lastErrorFailure();
    statusText_ = held;
    ::ShowWindow(status_, held.empty() ? SW_HIDE : SW_SHOWNA);
}

void Win32Window::focusElement(std::u16string_view group, std::int16_t index) {
    auto& c = static_cast<Win32Control&>(element(group, index));
    if (!c.shown() || !c.focusable()) return;
    focus(c, true);
    lastFocus_ = &c;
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
    throw Failure(formshr::ElementMissing,
                  u"Control array element '" + decimal(index) + u"' doesn't exist");
}

void Win32Window::createElement(std::u16string_view name, std::int16_t index) {
    Group& g = group(name);
    if (g.elements.contains(index)) throw Failure(formshr::AlreadyLoaded, u"Object already loaded");
    const Win32Control& model = *g.designElement;
    Win32Control& c = addControl(model.design(), index, false, model.left(), model.top());
    try {
        g.elements.emplace(index, &c);
    } catch (...) {
        controls_.pop_back();
        throw;
    }
    rows_->add(c);
}

void Win32Window::controlChanged(Win32Control& control) {
    if (control.inGroup()) {
        if (rows_) rows_->changed(control);
        return;
    }
    // A hidden window is laid out when it is shown: the commit button moves once per row.
    if (hwnd_ && ::IsWindowVisible(hwnd_.get())) layout();
}

std::int16_t Win32Window::lowestIndex(std::u16string_view name) const {
    return group(name).elements.begin()->first;
}

std::int16_t Win32Window::highestIndex(std::u16string_view name) const {
    return group(name).elements.rbegin()->first;
}

toolkit::RowRange Win32Window::rowsInView() const {
    if (rows_) {
        const toolkit::RowRange shown = rows_->indexesInView();
        if (shown.first <= shown.last) return shown;
    }
    // No row view, or none laid out yet: every row counts as shown.
    toolkit::RowRange all;
    for (const auto& [name, g] : groups_) {
        if (g.elements.empty()) continue;
        const std::int16_t low = g.elements.begin()->first, high = g.elements.rbegin()->first;
        if (all.last < all.first) {
            all = {low, high};
        } else {
            all.first = std::min(all.first, low);
            all.last = std::max(all.last, high);
        }
    }
    return all;
}

void Win32Window::show() {
    const HWND h = handle();
    // The window appears with the rows in view; those in the margins follow at once after.
    if (rows_) rows_->viewFirst();
    if (heightPending_)
        applyHeight();
    else
        layout();
    ::ShowWindow(h, SW_SHOW);
    if (Win32Control* first = tabTarget(nullptr, true)) {
        lastFocus_ = first;
        focus(*first, false);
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
    if (rows_) rows_->forget();
    singles_.clear();
    groups_.clear();
    byHandle_.clear();
    before_.clear();
    after_.clear();
    columns_.clear();
    lastFocus_ = nullptr;
    tooltip_ = nullptr; // destroyed with the window that owns it
    status_ = nullptr;  // the same
    fonts_.clear();
    bigIcon_.reset();
    smallIcon_.reset();
}

float Win32Window::height() const {
    if (heightPending_) return heightTwips_;
    RECT rect{};
    if (!::GetWindowRect(handle(), &rect)) throw lastErrorFailure();
    const int height = rect.bottom - rect.top;
    // What was set, unless the user has resized the window since.
    if (height == appliedHeight_) return heightTwips_;
    return pixelsToTwips(height, dpi_);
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
    const int wanted = std::max(pixels(heightTwips_), 0);
    const Box work = workAreaOf(h);
    int width = rect.right - rect.left;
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
    const bool wasApplied = rect.bottom - rect.top == appliedHeight_;
    const Box placed = fitToWorkArea(boxOf(rect), rect.right - rect.left, work.height(), work);
    if (wasApplied) appliedHeight_ = placed.height();
    ::SetWindowPos(h, nullptr, placed.left, placed.top, placed.width(), placed.height(),
                   SWP_NOZORDER | SWP_NOACTIVATE);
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

// ---- Focus and keys ----

Win32Control* Win32Window::at(const TabStop& stop) const {
    switch (stop.part) {
    case TabStop::Before:
        return stop.single < before_.size() ? before_[stop.single] : nullptr;
    case TabStop::After:
        return stop.single < after_.size() ? after_[stop.single] : nullptr;
    case TabStop::Rows: {
        if (stop.column >= columns_.size()) return nullptr;
        const auto& elements = columns_[stop.column]->elements;
        const auto it = elements.find(stop.row);
        return it == elements.end() ? nullptr : it->second;
    }
    }
    return nullptr;
}

Win32Window::TabStop Win32Window::stopOf(const Win32Control& control) const {
    if (control.inGroup()) {
        for (std::size_t i = 0; i < columns_.size(); ++i)
            if (&columns_[i]->designElement->design() == &control.design())
                return {TabStop::Rows, 0, control.index(), i};
    }
    for (std::size_t i = 0; i < before_.size(); ++i)
        if (before_[i] == &control) return {TabStop::Before, i, 0, 0};
    for (std::size_t i = 0; i < after_.size(); ++i)
        if (after_[i] == &control) return {TabStop::After, i, 0, 0};
    return {TabStop::Before, before_.size(), 0, 0}; // not a stop: the next one is the first
}

// One step through the cycle of tab stops; false when there is none at all.
bool Win32Window::advance(TabStop& stop, bool forward) const {
    auto firstRow = [&](bool lowest, std::int16_t& row) {
        bool found = false;
        for (const Group* g : columns_) {
            if (g->elements.empty()) continue;
            const std::int16_t r =
                lowest ? g->elements.begin()->first : g->elements.rbegin()->first;
            if (!found || (lowest ? r < row : r > row)) row = r;
            found = true;
        }
        return found;
    };
    auto nextRow = [&](std::int16_t from, std::int16_t& row) {
        bool found = false;
        for (const Group* g : columns_) {
            if (forward) {
                const auto it = g->elements.upper_bound(from);
                if (it != g->elements.end() && (!found || it->first < row)) {
                    row = it->first;
                    found = true;
                }
            } else {
                const auto it = g->elements.lower_bound(from);
                if (it != g->elements.begin() && (!found || std::prev(it)->first > row)) {
                    row = std::prev(it)->first;
                    found = true;
                }
            }
        }
        return found;
    };
    const std::size_t lastColumn = columns_.empty() ? 0 : columns_.size() - 1;
    // Enters a part at its first stop (forward) or its last (backward); false when it is empty.
    auto enter = [&](TabStop::Part part) {
        if (part == TabStop::Rows) {
            std::int16_t row = 0;
            if (!firstRow(forward, row)) return false;
            stop = {TabStop::Rows, 0, row, forward ? 0 : lastColumn};
            return true;
        }
        const auto& list = part == TabStop::Before ? before_ : after_;
        if (list.empty()) return false;
        stop = {part, forward ? 0 : list.size() - 1, 0, 0};
        return true;
    };
    const TabStop::Part cycle[] = {TabStop::Before, TabStop::Rows, TabStop::After};
    auto enterFrom = [&](TabStop::Part part) {
        int i = part == TabStop::Before ? 0 : part == TabStop::Rows ? 1 : 2;
        for (int k = 0; k < 3; ++k) {
            i = forward ? (i + 1) % 3 : (i + 2) % 3;
            if (enter(cycle[i])) return true;
        }
        return false;
    };

    switch (stop.part) {
    case TabStop::Before:
    case TabStop::After: {
        const auto& list = stop.part == TabStop::Before ? before_ : after_;
        if (forward && stop.single + 1 < list.size()) {
            ++stop.single;
            return true;
        }
        if (!forward && stop.single > 0 && stop.single <= list.size()) {
            --stop.single;
            return true;
        }
        return enterFrom(stop.part);
    }
    case TabStop::Rows: {
        if (forward && stop.column + 1 < columns_.size()) {
            ++stop.column;
            return true;
        }
        if (!forward && stop.column > 0) {
            --stop.column;
            return true;
        }
        std::int16_t row = 0;
        if (nextRow(stop.row, row)) {
            stop = {TabStop::Rows, 0, row, forward ? 0 : lastColumn};
            return true;
        }
        return enterFrom(TabStop::Rows);
    }
    }
    return false;
}

Win32Control* Win32Window::tabTarget(Win32Control* from, bool forward) {
    TabStop stop{};
    if (from) {
        stop = stopOf(*from);
        if (!advance(stop, forward)) return nullptr;
    } else {
        // From nowhere: the first stop of the cycle (or its last, going back).
        stop = forward ? TabStop{TabStop::After, after_.size(), 0, 0}
                       : TabStop{TabStop::Before, 0, 0, 0};
        if (!forward && before_.empty()) stop = {TabStop::Before, 0, 0, 0};
        if (!advance(stop, forward)) return nullptr;
    }
    // Every stop is visited at most once before the cycle closes.
    for (std::size_t guard = 0; guard <= controls_.size(); ++guard) {
        if (Win32Control* c = at(stop); c && c->shown() && c->focusable()) return c;
        if (!advance(stop, forward)) return nullptr;
    }
    return nullptr;
}

void Win32Window::focus(Win32Control& control, bool selectAll) {
    if (control.inGroup() && rows_) rows_->ensureVisible(control);
    if (!control.hwnd()) return;
    ::SetFocus(control.hwnd());
    // As the dialog manager does when Tab enters a text box.
    if (selectAll && control.design().kind == ControlKind::TextBox)
        ::SendMessageW(control.hwnd(), EM_SETSEL, 0, -1);
}

bool Win32Window::pageKey(WPARAM key, bool withControl) {
    if (!rows_ || !rows_->scrollable()) return false;
    const int before = rows_->position();
    const int page = rows_->pageHeight();
    switch (key) {
    case VK_PRIOR:
        rows_->scrollTo(before - page);
        break;
    case VK_NEXT:
        rows_->scrollTo(before + page);
        break;
    case VK_HOME:
        rows_->scrollTo(0);
        break;
    case VK_END:
        rows_->scrollTo(rows_->lastPosition());
        break;
    default:
        return false;
    }
    (void)withControl;
    // The focus goes with the rows, so that it never stays on a row out of sight.
    Win32Control* focused = controlOf(::GetFocus());
    if (!focused || !focused->inGroup()) return true;
    const int from = rows_->contentTop(*focused);
    int y = from;
    switch (key) {
    case VK_PRIOR:
        y = from - page;
        break;
    case VK_NEXT:
        y = from + page;
        break;
    case VK_HOME:
        y = INT_MIN;
        break;
    default:
        y = INT_MAX;
        break;
    }
    if (Win32Control* target = rows_->nearestInGroup(*focused, y)) focus(*target, false);
    return true;
}

bool Win32Window::translateKey(const MSG& message) {
    if (!hwnd_ || (message.message != WM_KEYDOWN && message.message != WM_CHAR)) return false;
    try {
        if (message.message == WM_KEYDOWN) {
            const bool ctrl = ::GetKeyState(VK_CONTROL) < 0;
            const bool alt = ::GetKeyState(VK_MENU) < 0;
            const bool shift = ::GetKeyState(VK_SHIFT) < 0;
            if (message.wParam == VK_F8 && !ctrl && !alt) {
                const Win32Control* focused = controlOf(::GetFocus());
                sink_.nextToFix(focused && focused->inGroup() ? focused->index() : std::int16_t{0},
                                shift);
                return true;
            }
            if (message.wParam == VK_TAB && !ctrl && !alt) {
                // Tab walks the rows as data, so that it reaches rows with no native control.
                if (Win32Control* target = tabTarget(controlOf(::GetFocus()), !shift))
                    focus(*target, true);
                return true;
            }
            if (!alt && (message.wParam == VK_PRIOR || message.wParam == VK_NEXT) &&
                pageKey(message.wParam, ctrl))
                return true;
            if (ctrl && !alt && (message.wParam == VK_HOME || message.wParam == VK_END) &&
                pageKey(message.wParam, ctrl))
                return true;
        }
        // Typing into a row that was scrolled out of sight brings it back first.
        if (Win32Control* c = controlOf(message.hwnd);
            c && c->inGroup() && rows_ && !rows_->inView(*c))
            rows_->ensureVisible(*c);
    } catch (...) {
        // A failure to make a row's control ends the key's handling; the window goes on.
        return true;
    }
    return false;
}

bool Win32Window::translateWheel(const MSG& message) {
    if (message.message != WM_MOUSEWHEEL || !hwnd_ || !rows_) return false;
    try {
        rows_->wheel(GET_WHEEL_DELTA_WPARAM(message.wParam));
    } catch (...) {
        // A failure to make a row's control ends the turn's handling; the window goes on.
    }
    return true;
}

// ---- Messages ----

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
    case WM_SIZE:
        if (wParam != SIZE_MINIMIZED) layout();
        return false;
    case WM_EXITSIZEMOVE:
        keepOnMonitor();
        return false;
    case WM_MOUSEWHEEL:
        if (rows_) rows_->wheel(GET_WHEEL_DELTA_WPARAM(wParam));
        result = 0;
        return true;
    case WM_ACTIVATE:
        // Keep the focused control, to give the focus back to it on return.
        if (LOWORD(wParam) == WA_INACTIVE) {
            if (Win32Control* c = controlOf(::GetFocus())) lastFocus_ = c;
        }
        return false;
    case WM_SETFOCUS: {
        Win32Control* target = lastFocus_ && lastFocus_->shown() ? lastFocus_ : nullptr;
        if (!target) target = tabTarget(nullptr, true);
        if (target) focus(*target, false);
        result = 0;
        return true;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: {
        // A marked row's number and boxes; the others are drawn as the system draws them.
        const Win32Control* c = controlOf(reinterpret_cast<HWND>(lParam));
        if (!c || (!c->alerted() && !c->cautioned())) return false;
        const int background =
            c->design().kind == ControlKind::TextBox ? COLOR_WINDOW : COLOR_BTNFACE;
        const auto dc = reinterpret_cast<HDC>(wParam);
        ::SetTextColor(dc, colorRef(c->alerted() ? design_.marks.alert : design_.marks.caution));
        ::SetBkColor(dc, ::GetSysColor(background));
        result = reinterpret_cast<LRESULT>(::GetSysColorBrush(background));
        return true;
    }
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (!header || header->hwndFrom != tooltip_ || header->code != TTN_GETDISPINFOW)
            return false;
        auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
        const Win32Control* c = controlOf(reinterpret_cast<HWND>(header->idFrom));
        tipBuffer_ = c ? wide(c->tipText()) : std::wstring();
        info->lpszText = tipBuffer_.data();
        info->hinst = nullptr;
        result = 0;
        return true;
    }
    case WM_DPICHANGED:
        dpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        result = 0;
        return true;
    default:
        (void)h;
        return false;
    }
}

void Win32Window::command(WPARAM wParam, LPARAM lParam) {
    // IDOK and IDCANCEL come from the dialog manager for Enter and Esc: they press nothing.
    const WORD id = LOWORD(wParam);
    if (id == IDOK || id == IDCANCEL) return;
    Win32Control* c = controlOf(reinterpret_cast<HWND>(lParam));
    if (!c) return;
    const std::u16string name = c->design().name; // a handler may unload the window
    const std::int16_t index = c->index();
    const WORD code = HIWORD(wParam);
    if (c->design().kind == ControlKind::Button && code == BN_CLICKED) {
        sink_.click(name, index);
    } else if (c->design().kind == ControlKind::TextBox && code == EN_CHANGE &&
               !c->changeSuppressed()) {
        c->takeTextFromControl();
        sink_.change(name, index);
    }
}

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
    appliedHeight_ = suggested.bottom - suggested.top;
    keepOnMonitor();
    layout();
}

} // namespace bm::win32
