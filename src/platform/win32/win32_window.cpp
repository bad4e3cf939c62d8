/*
 * Builds a native window from a design and carries its events to the sink. Single controls get
 * their native window in the constructor, while the controls of groups are handed to the row view.
 * Messages arrive through handleMessage, and keys and wheel turns earlier through translateKey and
 * translateWheel; both find the control concerned by its HWND in byHandle_. The name tables, tab
 * lists and handle table hold bare pointers to controls kept in controls_, so forgetControls
 * empties them together when the window goes. From then on handle() throws, and with it the
 * methods that need a window.
 */
#include "platform/win32/win32_window.hpp"

#include "platform/decimal.hpp"
#include "platform/units.hpp"
#include "platform/win32/dpi.hpp"
#include "platform/win32/errors.hpp"
#include "platform/win32/file_drops.hpp"
#include "platform/win32/twips.hpp"
#include "platform/win32/wide.hpp"

#include <commctrl.h>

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

// A failure that leaves the last error at success is taken to mean that the file holds no usable
// picture. The last error is therefore cleared first; otherwise a stale code from an earlier call
// would be reported in its place.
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

COLORREF colorRef(const toolkit::Colour& c) {
    return RGB(c.red, c.green, c.blue);
}

// The status line stands this far (twips) from the window's left and from the first control of
// the fixed band below the rows.
constexpr float StatusMargin = 120.0f;

} // namespace

Win32Window::Win32Window(const toolkit::WindowDesign& design, toolkit::EventSink& sink,
                         WindowClasses classes)
    : design_(design), sink_(sink) {
    const std::wstring title = wide(design_.title);
    // WM_NCCREATE hands the new window to hwnd_ (bound()).
    if (!::CreateWindowExW(0, MAKEINTATOM(classes.window), title.c_str(), WS_OVERLAPPEDWINDOW,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                           nullptr, ::GetModuleHandleW(nullptr), this))
        throw lastErrorFailure();
    // The destructor doesn't run when a constructor throws. The catch block below therefore
    // destroys the window itself, while the members that its last messages reach still exist.
    try {
        dpi_ = windowDpi(handle());
        fonts_ = FontCache(dpi_);

        std::vector<const ControlDesign*> order;
        bool anyRow = false;
        // The extremes make the first group control set both edges. Controls at 600 and 900 twips,
        // each 300 high, give a top of 600 and a bottom of 1200. With no group the extremes
        // remain, so both values mean something only when rows_ exists.
        rowsTop_ = std::numeric_limits<float>::max();
        rowsBottom_ = std::numeric_limits<float>::lowest();
        for (const ControlDesign& c : design_.controls) {
            order.push_back(&c);
            if (c.groupIndex == 0) continue;
            anyRow = true;
            rowsTop_ = std::min(rowsTop_, static_cast<float>(c.top));
            rowsBottom_ = std::max(rowsBottom_, static_cast<float>(c.top + c.height));
        }
        // Controls with equal tab positions keep the order of the design. The loop below also
        // creates the native windows of the single controls in this order.
        std::stable_sort(order.begin(), order.end(),
                         [](const auto* a, const auto* b) { return a->tabIndex < b->tabIndex; });
        if (anyRow) rows_ = std::make_unique<RowView>(*this, handle(), classes.rows);
        tooltips_.create(handle(), pixels(static_cast<float>(design_.clientWidth)));

        // A name belongs either to one single control or to one group, and an index occurs once in
        // its group. Name A with indexes 1 and 2 is accepted; A with index 1 twice, or A with
        // index 1 and again with index 0, is a clash.
        for (const ControlDesign* d : order) {
            const bool clash = singles_.contains(d->name) ||
                               (groups_.contains(d->name) &&
                                (d->groupIndex == 0 || groups_.at(d->name).find(d->groupIndex)));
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
            g.add(d->groupIndex, c);
            // The element with the lowest index speaks for its group, whatever order the tab
            // positions bring: with indexes 3 and then 1, the second replaces the first.
            // createElement copies from it, and the tab columns are sorted by it.
            if (!g.designElement || d->groupIndex < g.designElement->index()) g.designElement = &c;
            rows_->add(c);
        }

        // Tab order: the rows stand where their first focusable control stands among the tab
        // positions; within a row, the controls go by their own tab positions.
        int rowsTab = std::numeric_limits<int>::max();
        // These pointers are taken only after the last group has been added, so filling groups_
        // can't disturb what they point at.
        for (auto& [name, g] : groups_)
            groupList_.emplace_back(name, &g);
        for (const auto& [name, g] : groups_) {
            if (!g.designElement->focusable()) continue;
            columns_.push_back(&g);
            rowsTab = std::min(rowsTab, g.designElement->design().tabIndex);
        }
        std::stable_sort(columns_.begin(), columns_.end(), [](const Group* a, const Group* b) {
            return a->designElement->design().tabIndex < b->designElement->design().tabIndex;
        });
        // With single controls at tab positions 1 and 6 and group controls at 3 and 4, rowsTab is
        // 3, so the first goes to before_ and the second to after_. Without a focusable group
        // rowsTab stays at the largest int, which puts the single controls before the rows.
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

// Several methods call this only for its exception, so that they fail the same way once the window
// has been closed or unloaded.
HWND Win32Window::handle() const {
    if (!hwnd_) throw unloadedFailure();
    return hwnd_.get();
}

int Win32Window::pixels(float twips) const noexcept {
    return twipsToPixels(twips, dpi_);
}

// The count goes from 65535 back to 100 and so keeps clear of IDOK (1) and IDCANCEL (2), which
// command() ignores. An id given out twice does no harm there, because command() finds the control
// by its HWND.
WORD Win32Window::nextId() noexcept {
    const WORD id = nextId_;
    nextId_ = nextId_ == 0xFFFF ? 100 : static_cast<WORD>(nextId_ + 1);
    return id;
}

void Win32Window::registerHandle(Win32Control& control) {
    byHandle_[control.hwnd()] = &control;
}

// Windows may give the same handle value to a later window. An entry left behind would lead that
// window's messages to the wrong control.
void Win32Window::unregisterHandle(HWND hwnd) noexcept {
    byHandle_.erase(hwnd);
}

// Needs a control that already has its native window and does nothing otherwise. Text boxes alone
// join the tooltips; the text isn't passed here, because the tooltip asks for it through
// WM_NOTIFY.
void Win32Window::nameControl(Win32Control& control) {
    const HWND h = control.hwnd();
    if (!h) return;
    if (control.design().kind == ControlKind::TextBox) {
        tooltips_.add(h);
        if (!control.note().empty()) describeControl(control);
        if (control.design().acceptsFiles) acceptDrops(h, *this);
    }
    if (control.design().accessibleName.empty()) return;
    const std::u16string name = accessibleNameFor(control.design().accessibleName, control.index());
    control.namedAs(name, accessibleNames_.setName(h, name));
}

// Once hwnd_ is empty the tooltip window has gone with its owner, so only the accessible name is
// left to clear.
void Win32Window::unnameControl(HWND hwnd) noexcept {
    accessibleNames_.clear(hwnd);
    if (hwnd_) tooltips_.remove(hwnd);
}

void Win32Window::describeControl(Win32Control& control) {
    if (!control.hwnd()) return;
    const std::u16string description = control.note();
    control.describedAs(description, accessibleNames_.setDescription(control.hwnd(), description));
}

void Win32Window::dropped(HWND hwnd, const std::vector<toolkit::DroppedItem>& items) {
    Win32Control* c = controlOf(hwnd);
    if (!c || !c->design().acceptsFiles) return;
    const std::u16string name = c->design().name; // a handler may unload the window
    sink_.drop(name, c->index(), items);
}

// Answers the width in pixels and the font for a control. Only a label in a group is measured
// against its text; the others get the width and font of their design.
TextFit Win32Window::fitOf(const Win32Control& control) {
    const ControlDesign& d = control.design();
    const int width = pixels(static_cast<float>(d.width));
    if (d.kind != ControlKind::Label || !control.inGroup()) return {width, fontFor(d)};
    // The room ends where the next control of the row begins, or at the window's edge.
    int roomRight = design_.clientWidth;
    for (const ControlDesign& other : design_.controls) {
        // Two controls share a line when their heights overlap, and edges that merely touch don't
        // count. For a label at top 100 and 200 high, a control at top 299 is on its line and one
        // at 300 is not.
        const bool sameLine = other.top < d.top + d.height && d.top < other.top + other.height;
        if (other.groupIndex != 0 && &other != &d && sameLine && other.left >= d.left + d.width)
            roomRight = std::min(roomRight, other.left);
    }
    // The row may stand elsewhere than the design put it; its neighbours move with it.
    const float shift = control.left() - static_cast<float>(d.left);
    // Each edge is converted by itself, as it is when controls are placed, so rounding can't open
    // a gap or an overlap. At 96 dpi, with 15 twips to the pixel, a label designed at 1200 and now
    // at 1500, with its neighbour designed at 3000, has pixels(3300) - pixels(1500) = 220 - 100 =
    // 120 pixels.
    const int room = pixels(static_cast<float>(roomRight) + shift) - pixels(control.left());
    // Made at the first measurement and kept for later ones. If it can't be had, the label falls
    // back to its design width and font, and the window goes on working.
    if (!measureDc_) measureDc_.reset(::CreateCompatibleDC(nullptr));
    if (!measureDc_) return {width, fontFor(d)};
    return fitText(measureDc_.get(), fonts_, d.font, width, room, wide(control.text()));
}

void Win32Window::refit(Win32Control& control) {
    if (!control.hwnd() || control.design().kind != ControlKind::Label || !control.inGroup())
        return;
    // The position is left alone, since only width and font depend on the text. The font is set
    // without a repaint, and the invalidation at the end redraws the label once at its new size.
    const TextFit fit = fitOf(control);
    ::SendMessageW(control.hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(fit.font), FALSE);
    ::SetWindowPos(control.hwnd(), nullptr, 0, 0, fit.width,
                   pixels(static_cast<float>(control.design().height)),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::InvalidateRect(control.hwnd(), nullptr, TRUE);
}

// Answers nullptr for no window and for one that is not registered here, so callers may pass what
// GetFocus() gives without checking it.
Win32Control* Win32Window::controlOf(HWND hwnd) const noexcept {
    if (!hwnd) return nullptr;
    const auto it = byHandle_.find(hwnd);
    return it == byHandle_.end() ? nullptr : it->second;
}

// Makes the control's data only, with no native window. The caller then either realises it or
// hands it to the row view. The reference is stored in several tables, so controls_ must keep its
// elements where they are.
Win32Control& Win32Window::addControl(const ControlDesign& design, std::int16_t index, bool visible,
                                      float left, float top) {
    return controls_.emplace(*this, design, index, left, top, visible);
}

int Win32Window::headerHeight() const {
    return pixels(rowsTop_);
}

// Goes by the top in the design, not the present one, so a control that has been moved since stays
// in its band. Without rows there is no band below them.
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
    // Remembered so that WM_SIZE can tell a new size from a repeated one.
    laidOut_ = {client.right, client.bottom};
    const int content = contentHeight();
    // Never positive: content of 800 pixels in a client area of 600 gives -200, and in one of 900
    // gives 0.
    const int shift = std::min(0, static_cast<int>(client.bottom) - content);
    int footerTop = content;
    for (const auto& [name, c] : singles_)
        if (isFooter(*c)) footerTop = std::min(footerTop, pixels(c->top()));
    for (const auto& [name, c] : singles_)
        placeSingle(*c, isFooter(*c) ? shift : 0);
    placeStatus(shift);
    if (rows_) {
        const int top = headerHeight();
        // With a header of 100, a footer designed at 700 and a shift of -200, the rows get 700 -
        // 200 - 100 = 400 pixels; the last argument is the 600 they would have without the shift.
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
    // When the first control starts less than 240 twips from the left edge, this falls left of the
    // line's own start. The width is then held at 0, since a negative one has no meaning.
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
        // The line was created with no size, so it needs its place before its text is shown.
        layout();
    }
    const std::wstring w = wide(held);
    if (!::SetWindowTextW(status_, w.c_str())) throw lastErrorFailure();
    // Recorded only once the control has taken the text. After a failure, a second call with the
    // same text tries again instead of counting as no change.
    statusText_ = held;
    ::ShowWindow(status_, held.empty() ? SW_HIDE : SW_SHOWNA);
}

// An unknown group or index throws, while a hidden or unfocusable element is passed over quietly.
// lastFocus_ is set as well, so that a window that is not active yet goes to this control when it
// receives the focus.
void Win32Window::focusElement(std::u16string_view group, std::int16_t index) {
    auto& c = static_cast<Win32Control&>(element(group, index));
    if (!c.shown() || !c.focusable()) return;
    focus(c, true);
    lastFocus_ = &c;
}

Win32Window::Group& Win32Window::group(std::u16string_view name) {
    // The search is written once, in the const overload. The group belongs to this window, which
    // is not const here, so the const can come off again.
    return const_cast<Group&>(std::as_const(*this).group(name));
}

const Win32Window::Group& Win32Window::group(std::u16string_view name) const {
    handle();
    for (const auto& [known, g] : groupList_)
        if (sameUnits(known, name)) return *g;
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

// Indexes from zero up are positions in a table with nullptr in the gaps, and negative ones are
// keys of an ordered map. With elements 1 and 3 the table has four places; 2 finds a gap and 7
// lies past the end, and both answer nullptr.
Win32Control* Win32Window::Group::find(std::int16_t index) const noexcept {
    if (index >= 0) {
        const auto at = static_cast<std::size_t>(index);
        return at < fromZero.size() ? fromZero[at] : nullptr;
    }
    const auto it = belowZero.find(index);
    return it == belowZero.end() ? nullptr : it->second;
}

// The caller must have checked that the index is free: an existing entry would be replaced in the
// table but kept in the map. The table grows to the index itself, so a lone element 1000 takes
// 1001 places.
void Win32Window::Group::add(std::int16_t index, Win32Control& control) {
    if (index < 0) {
        belowZero.emplace(index, &control);
        return;
    }
    const auto at = static_cast<std::size_t>(index);
    if (at >= fromZero.size()) fromZero.resize(at + 1, nullptr);
    fromZero[at] = &control;
}

std::int16_t Win32Window::Group::lowest() const noexcept {
    if (!belowZero.empty()) return belowZero.begin()->first;
    for (std::size_t i = 0; i < fromZero.size(); ++i)
        if (fromZero[i]) return static_cast<std::int16_t>(i);
    // An empty group answers 0 as well, so a caller that must tell the two apart asks empty()
    // first.
    return 0;
}

std::int16_t Win32Window::Group::highest() const noexcept {
    // The table ends at the highest index made: elements are never taken out.
    if (!fromZero.empty()) return static_cast<std::int16_t>(fromZero.size() - 1);
    return belowZero.empty() ? 0 : belowZero.rbegin()->first;
}

// Finds the nearest index strictly past from, across both stores. With elements -3, 2 and 5, going
// up from -3 finds nothing more in the map and then 2 in the table; going down from 2 runs out of
// table and takes the last key of the map, -3.
std::optional<std::int16_t> Win32Window::Group::beyond(int from, bool upwards) const noexcept {
    constexpr int low = std::numeric_limits<std::int16_t>::min();
    const auto size = static_cast<int>(fromZero.size());
    if (upwards) {
        if (from < -1) {
            // A start below the range of std::int16_t would change its value in the cast, so it is
            // caught first and the lowest element is next.
            const auto it = from < low ? belowZero.begin()
                                       : belowZero.upper_bound(static_cast<std::int16_t>(from));
            if (it != belowZero.end()) return it->first;
        }
        for (int i = std::max(from + 1, 0); i < size; ++i)
            if (fromZero[static_cast<std::size_t>(i)]) return static_cast<std::int16_t>(i);
        return std::nullopt;
    }
    for (int i = std::min(from - 1, size - 1); i >= 0; --i)
        if (fromZero[static_cast<std::size_t>(i)]) return static_cast<std::int16_t>(i);
    // No index lies below the lowest std::int16_t, and a smaller start would not survive the cast
    // that follows.
    if (from <= low) return std::nullopt;
    const auto it =
        from > 0 ? belowZero.end() : belowZero.lower_bound(static_cast<std::int16_t>(from));
    if (it == belowZero.begin()) return std::nullopt;
    return std::prev(it)->first;
}

toolkit::Control& Win32Window::element(std::u16string_view name, std::int16_t index) {
    if (Win32Control* c = group(name).find(index)) return *c;
    throw Failure(formshr::ElementMissing,
                  u"Control array element '" + decimal(index) + u"' doesn't exist");
}

void Win32Window::createElement(std::u16string_view name, std::int16_t index) {
    Group& g = group(name);
    if (g.find(index)) throw Failure(formshr::AlreadyLoaded, u"Object already loaded");
    const Win32Control& model = *g.designElement;
    // The new element shares the design of the group's lowest one and starts hidden at that
    // element's present place, which may differ from the place in the design.
    Win32Control& c = addControl(model.design(), index, false, model.left(), model.top());
    try {
        g.add(index, c);
    } catch (...) {
        // The control was appended last, so taking off the last one undoes exactly that. Otherwise
        // controls_ would hold an element that its group doesn't know.
        controls_.popBack();
        throw;
    }
    // rows_ exists whenever a group does, because the constructor makes it for the first group
    // control it meets.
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
    return group(name).lowest();
}

std::int16_t Win32Window::highestIndex(std::u16string_view name) const {
    return group(name).highest();
}

// A range whose last index is below its first is empty. In the fallback the groups are joined: one
// from -1 to 4 and another from 2 to 9 give -1 to 9.
toolkit::RowRange Win32Window::rowsInView() const {
    if (rows_) {
        const toolkit::RowRange shown = rows_->indexesInView();
        if (shown.first <= shown.last) return shown;
    }
    // No row view, or none laid out yet: every row counts as shown.
    toolkit::RowRange all;
    for (const auto& [name, g] : groups_) {
        if (g.empty()) continue;
        const std::int16_t low = g.lowest(), high = g.highest();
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
    // viewFirst() and endLayout() form a pair, so the row view is told of the end even when the
    // layout throws.
    try {
        if (heightPending_)
            applyHeight();
        else
            layout();
    } catch (...) {
        if (rows_) rows_->endLayout();
        throw;
    }
    if (rows_) rows_->endLayout();
    ::ShowWindow(h, SW_SHOW);
    if (Win32Control* first = tabTarget(nullptr, true)) {
        lastFocus_ = first;
        focus(*first, false);
    }
    if (rows_) {
        // Drawn now, then the rows' names and tooltips follow from the pump.
        ::RedrawWindow(h, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        rows_->shown();
    }
}

void Win32Window::hide() {
    ::ShowWindow(handle(), SW_HIDE);
}

// Unlike most queries here, this one doesn't throw after an unload; it answers false.
bool Win32Window::visible() const {
    return hwnd_ && ::IsWindow(hwnd_.get()) && ::IsWindowVisible(hwnd_.get());
}

// May be called again, as the destructor does after the user has closed the window: there is then
// no handle to destroy, and the tables are already empty.
void Win32Window::unload() {
    hwnd_.reset(); // its WM_NCDESTROY forgets the controls
    forgetControls();
}

// The control objects and the row view are told to forget but are not deleted. An event handler
// may unload the window, and a method of theirs that is still running at that moment keeps its
// object.
void Win32Window::forgetControls() noexcept {
    controls_.forEach([](Win32Control& c) { c.forget(); });
    if (rows_) rows_->forget();
    singles_.clear();
    groupList_.clear();
    groups_.clear();
    byHandle_.clear();
    before_.clear();
    after_.clear();
    columns_.clear();
    lastFocus_ = nullptr;
    tooltips_.forget(); // destroyed with the window that owns it
    status_ = nullptr;  // the same
    // Fonts and icons are freed only now because the window and its controls were using them until
    // they were destroyed.
    fonts_.clear();
    bigIcon_.reset();
    smallIcon_.reset();
}

void Win32Window::setIcon(const std::u16string& path) {
    const HWND h = handle();
    const std::wstring file = wide(path);
    // Both sizes are loaded before either is shown, so a bad file leaves the present icons in
    // place.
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

// The window's controls as the tab cycle sees them.
class Win32Window::TabStops final : public tabcycle::Stops {
  public:
    explicit TabStops(const Win32Window& window) : w_(window) {}

    std::size_t before() const override { return w_.before_.size(); }
    std::size_t after() const override { return w_.after_.size(); }
    std::size_t columns() const override { return w_.columns_.size(); }
    std::optional<std::int16_t> rowBeyond(std::size_t column, int from,
                                          bool forward) const override {
        constexpr int high = std::numeric_limits<std::int16_t>::max();
        // The search may start at the very end of int. Stopping here keeps the from + 1 and from -
        // 1 in beyond() from overflowing.
        if (forward ? from >= high : from <= std::numeric_limits<std::int16_t>::min())
            return std::nullopt;
        return w_.columns_.at(column)->beyond(from, forward);
    }
    bool takesFocus(const tabcycle::Stop& stop) const override {
        const Win32Control* c = at(stop);
        return c && c->shown() && c->focusable();
    }

    // Positions outside their list give nullptr, which takesFocus() counts as a stop that can't be
    // used. This covers gaps in a column, where a row lacks that control.
    Win32Control* at(const tabcycle::Stop& stop) const {
        switch (stop.part) {
        case tabcycle::Part::Before:
            return stop.single < w_.before_.size() ? w_.before_[stop.single] : nullptr;
        case tabcycle::Part::After:
            return stop.single < w_.after_.size() ? w_.after_[stop.single] : nullptr;
        case tabcycle::Part::Rows: {
            if (stop.column >= w_.columns_.size()) return nullptr;
            return w_.columns_[stop.column]->find(stop.row);
        }
        }
        return nullptr;
    }

    tabcycle::Stop stopOf(const Win32Control& control) const {
        using tabcycle::Part;
        if (control.inGroup()) {
            for (std::size_t i = 0; i < w_.columns_.size(); ++i)
                if (&w_.columns_[i]->designElement->design() == &control.design())
                    return {Part::Rows, 0, control.index(), i};
        }
        for (std::size_t i = 0; i < w_.before_.size(); ++i)
            if (w_.before_[i] == &control) return {Part::Before, i, 0, 0};
        for (std::size_t i = 0; i < w_.after_.size(); ++i)
            if (w_.after_[i] == &control) return {Part::After, i, 0, 0};
        // Not a stop: the next one is the first of the rows.
        return {Part::Before, w_.before_.size(), 0, 0};
    }

  private:
    const Win32Window& w_;
};

Win32Control* Win32Window::tabTarget(const Win32Control* from, bool forward) const {
    const TabStops stops(*this);
    std::optional<tabcycle::Stop> start;
    if (from) start = stops.stopOf(*from);
    const auto target = tabcycle::next(stops, start, forward);
    // nullptr means that no control can take the focus; the callers then leave it where it is.
    return target ? stops.at(*target) : nullptr;
}

void Win32Window::focus(Win32Control& control, bool selectAll) {
    // Has to come before the handle is read: a row out of sight may have no native control until
    // it is brought into view.
    if (control.inGroup() && rows_) rows_->ensureVisible(control);
    if (!control.hwnd()) return;
    ::SetFocus(control.hwnd());
    // As the dialog manager does when Tab enters a text box.
    if (selectAll && control.design().kind == ControlKind::TextBox)
        ::SendMessageW(control.hwnd(), EM_SETSEL, 0, -1);
}

// The answer tells whether the key was used. When there is nothing to scroll it is false, and the
// key goes on to the focused control.
bool Win32Window::pageKey(WPARAM key) {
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
    // The focus goes with the rows, so that it never stays on a row out of sight.
    Win32Control* focused = controlOf(::GetFocus());
    if (!focused || !focused->inGroup()) return true;
    // Measured within the content, so scrolling doesn't alter it. With a page of 400, a position
    // of 100 and the focus at 250, Page Down scrolls to 500 and looks near 650: the focus stays
    // 150 below the top edge.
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
        // The extremes lie beyond any row, so the nearest control is the first of the group, or
        // the last for End.
        y = INT_MIN;
        break;
    default:
        y = INT_MAX;
        break;
    }
    if (Win32Control* target = rows_->nearestInGroup(*focused, y)) focus(*target, false);
    return true;
}

// Runs before the message is translated or dispatched. True means that the key is used up; false
// lets it go on to the dialog manager.
bool Win32Window::translateKey(const MSG& message) {
    if (!hwnd_ || (message.message != WM_KEYDOWN && message.message != WM_CHAR)) return false;
    try {
        if (message.message == WM_KEYDOWN) {
            // GetKeyState gives the state that belongs to the message being handled, not that of
            // the keyboard at this instant, so keys that waited in the queue keep their modifiers.
            // A negative value means that the key is down.
            const bool ctrl = ::GetKeyState(VK_CONTROL) < 0;
            const bool alt = ::GetKeyState(VK_MENU) < 0;
            const bool shift = ::GetKeyState(VK_SHIFT) < 0;
            if (message.wParam == VK_F8 && !ctrl && !alt) {
                const Win32Control* focused = controlOf(::GetFocus());
                // Index 0 is passed when the focus is outside the rows.
                sink_.nextToFix(focused && focused->inGroup() ? focused->index() : std::int16_t{0},
                                shift);
                return true;
            }
            if (message.wParam == VK_TAB && !ctrl && !alt) {
                // Tab walks the rows as data, so that it reaches rows with no native control.
                if (Win32Control* target = tabTarget(controlOf(::GetFocus()), !shift))
                    focus(*target, true);
                // Used up even when no target was found; otherwise the dialog manager would make
                // its own move among the native controls that happen to exist.
                return true;
            }
            if (!alt && (message.wParam == VK_PRIOR || message.wParam == VK_NEXT) &&
                pageKey(message.wParam))
                return true;
            // Home and End scroll only together with Ctrl, because on their own they move the
            // caret in a text box. Page Up and Page Down need no such care.
            if (ctrl && !alt && (message.wParam == VK_HOME || message.wParam == VK_END) &&
                pageKey(message.wParam))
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

// Windows sends the wheel to the control that has the focus. Taking the message before dispatch
// scrolls the rows whichever control that is.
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

void Win32Window::bound(HWND hwnd) {
    hwnd_.reset(hwnd);
}

void Win32Window::unbound() noexcept {
    // Closed from the title bar, or unloaded: the children are gone already.
    (void)hwnd_.release();
    forgetControls();
}

// True means that result holds the answer to the message; false leaves the message to its default
// handling, even where something was done for it here, as for WM_SIZE.
bool Win32Window::handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (message) {
    case WM_COMMAND:
        command(wParam, lParam);
        result = 0;
        return true;
    case WM_SIZE:
        // Showing the window reports the size it was laid out for again; moving hundreds of
        // controls to where they stand is not free.
        if (wParam != SIZE_MINIMIZED &&
            (LOWORD(lParam) != laidOut_.cx || HIWORD(lParam) != laidOut_.cy))
            layout();
        return false;
    case WM_EXITSIZEMOVE:
        keepOnMonitor();
        return false;
    case WM_MOUSEWHEEL:
        // Serves turns that no translateWheel() saw, such as those dispatched by a message loop
        // that Windows itself runs.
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
        // The remembered control may have been hidden since, and the first tab stop then takes its
        // place.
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
        // Chosen by the kind of control and not by the message, because a read-only or disabled
        // text box asks through WM_CTLCOLORSTATIC too.
        const int background =
            c->design().kind == ControlKind::TextBox ? COLOR_WINDOW : COLOR_BTNFACE;
        const auto dc = reinterpret_cast<HDC>(wParam);
        ::SetTextColor(dc, colorRef(c->alerted() ? design_.marks.alert : design_.marks.caution));
        ::SetBkColor(dc, ::GetSysColor(background));
        // A system brush belongs to Windows, so nobody has to free it.
        result = reinterpret_cast<LRESULT>(::GetSysColorBrush(background));
        return true;
    }
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        // The text is looked up when the tooltip asks, so it is the current one; a control no
        // longer registered gives an empty text.
        const bool answered = header && tooltips_.answer(*header, [&](HWND control) {
            const Win32Control* c = controlOf(control);
            return c ? c->tipText() : std::u16string();
        });
        result = 0;
        return answered;
    }
    case WM_DPICHANGED:
        // Windows passes the new dpi in wParam and, in lParam, the window rectangle it suggests
        // for that dpi.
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
    // Commands that come from no control carry a null handle here and end at the next line.
    Win32Control* c = controlOf(reinterpret_cast<HWND>(lParam));
    if (!c) return;
    const std::u16string name = c->design().name; // a handler may unload the window
    const std::int16_t index = c->index();
    const WORD code = HIWORD(wParam);
    if (c->design().kind == ControlKind::Button && code == BN_CLICKED) {
        sink_.click(name, index);
    } else if (c->design().kind == ControlKind::TextBox && code == EN_CHANGE &&
               !c->changeSuppressed()) {
        // The control takes over the new text before the sink hears of it, so a handler that reads
        // the control finds what was typed. Nothing touches the control after the call.
        c->takeTextFromControl();
        sink_.change(name, index);
    }
}

} // namespace bm::win32
