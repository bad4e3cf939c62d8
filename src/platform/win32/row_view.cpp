/*
 * Runs a scrolling child window over a long list of rows, of which only those near the view have
 * native controls. Changes set stale_ or unsorted_, and update() catches up: it sorts, has
 * planRealisation() choose, releases, scrolls and then makes controls. Scrolling and new geometry
 * call it directly, while changed rows post a message so that a burst shares one pass. While held_
 * is set, update() only notes the debt, which endLayout() settles.
 */
#include "platform/win32/row_view.hpp"

#include "platform/win32/errors.hpp"
#include "platform/win32/realisation.hpp"
#include "platform/win32/win32_window.hpp"
#include "platform/win32/window_binding.hpp"
#include "platform/win32/window_quota.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace bm::win32 {

namespace {

// Posted to the view when rows changed while the window is shown; handled once.
constexpr UINT UpdateMessage = WM_APP + 1;
// Posted when the rows in view changed; handled once.
constexpr UINT ViewMessage = WM_APP + 2;
// Posted once the window has shown and been drawn: the controls made before take their names,
// tooltips and drops.
constexpr UINT AidsMessage = WM_APP + 3;

} // namespace

// The view starts with no size, which setGeometry() gives it later. WS_EX_CONTROLPARENT lets the
// dialog manager move the focus into the rows.
RowView::RowView(Win32Window& window, HWND parent, ATOM viewClass) : window_(window) {
    hwnd_ = ::CreateWindowExW(WS_EX_CONTROLPARENT, MAKEINTATOM(viewClass), L"",
                              WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_VSCROLL, 0, 0, 0, 0,
                              parent, nullptr, ::GetModuleHandleW(nullptr), this);
    if (!hwnd_) throw lastErrorFailure();
    ::ShowScrollBar(hwnd_, SB_VERT, FALSE);
}

// Returns true when the message is dealt with, its answer in result; false leaves it to the
// caller.
bool RowView::handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    result = 0;
    switch (message) {
    case WM_COMMAND:
        // Controls notify their parent, which is this view, so the window has to be told from
        // here.
        window_.command(wParam, lParam);
        return true;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        // The rows are drawn as the window draws its own controls.
        result = ::SendMessageW(::GetParent(hwnd_), message, wParam, lParam);
        return true;
    case WM_MOUSEWHEEL:
        wheel(GET_WHEEL_DELTA_WPARAM(wParam));
        return true;
    case WM_VSCROLL: {
        switch (LOWORD(wParam)) {
        case SB_LINEUP:
            scrollBy(-lineHeight());
            break;
        case SB_LINEDOWN:
            scrollBy(lineHeight());
            break;
        case SB_PAGEUP:
            scrollBy(-height_);
            break;
        case SB_PAGEDOWN:
            scrollBy(height_);
            break;
        case SB_TOP:
            scrollTo(0);
            break;
        case SB_BOTTOM:
            scrollTo(lastPosition());
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: {
            // The 16-bit position in wParam is too small for long views.
            SCROLLINFO info{};
            info.cbSize = sizeof info;
            info.fMask = SIF_TRACKPOS;
            if (::GetScrollInfo(hwnd_, SB_VERT, &info)) scrollTo(info.nTrackPos);
            break;
        }
        default:
            break;
        }
        return true;
    }
    case UpdateMessage:
        update();
        return true;
    case ViewMessage:
        // Cleared before the call, so that a further move of the view during it can post again.
        viewPosted_ = false;
        window_.sink().viewChanged();
        return true;
    case AidsMessage:
        aidsPosted_ = false;
        giveAids();
        return true;
    default:
        return false;
    }
}

// Keeps only the pointer, so the control must outlive its place in the list.
void RowView::add(Win32Control& control) {
    all_.push_back(&control);
    if (control.shown()) changed(control);
}

void RowView::changed(Win32Control& control) {
    unsorted_ = true;
    if (control.hwnd()) {
        const POINT at = placeOf(control);
        ::SetWindowPos(control.hwnd(), nullptr, at.x, at.y, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // A set stale_ means an update is already owed, so further changes post nothing. While the
    // view is hidden the flag alone carries the debt to the next update().
    if (!stale_ && ::IsWindowVisible(hwnd_)) ::PostMessageW(hwnd_, UpdateMessage, 0, 0);
    stale_ = true;
}

// The result is measured from the top of the content and does not depend on the scroll position;
// placeOf() takes that off.
int RowView::contentTop(const Win32Control& control) const {
    return window_.pixels(control.top()) - top_;
}

// A control's place in the view. The focused row may be kept far from the view; it waits at the
// edge of the coordinates that every window system takes, since farther ones wrap or are cut.
POINT RowView::placeOf(const Win32Control& control) const {
    constexpr long long Edge = 30000;
    // For example, a row at 100000 with position_ 20000 belongs at 80000 and waits at 30000.
    const long long y = static_cast<long long>(contentTop(control)) - position_;
    return {window_.pixels(control.left()), static_cast<int>(std::clamp(y, -Edge, Edge))};
}

// With a height of 600 and lines of 30 this is 300, and farMargin() is 900: a row is made within
// 300 pixels and, budget allowing, kept until it is more than 900 away.
int RowView::nearMargin() const noexcept {
    return std::max(height_ / 2, 2 * lineHeight());
}

int RowView::farMargin() const noexcept {
    return nearMargin() + height_;
}

int RowView::lastPosition() const noexcept {
    return std::max(contentHeight_ - height_, 0);
}

void RowView::sort() {
    // Each control's key once, not once per comparison: tens of thousands of rows are sorted
    // before the window first shows. The key orders every control apart.
    struct Keyed {
        int top;
        OrderKey key;
        Win32Control* control;
        int height;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(all_.size());
    for (Win32Control* c : all_)
        if (c->shown())
            keyed.push_back({window_.pixels(c->top()), orderKey(*c), c,
                             window_.pixels(static_cast<float>(c->design().height))});
    const auto before = [](const Keyed& a, const Keyed& b) {
        return a.top != b.top ? a.top < b.top : a.key < b.key;
    };
    // Rows are mostly made top to bottom, so most of the list is in order already.
    if (!std::is_sorted(keyed.begin(), keyed.end(), before))
        std::sort(keyed.begin(), keyed.end(), before);
    sorted_.clear();
    sorted_.reserve(keyed.size());
    placed_.clear();
    placed_.reserve(keyed.size());
    for (const Keyed& k : keyed) {
        // slot_ indexes both sorted_ and placed_, which are filled in step. Hidden controls keep
        // an old slot_, so it may be read only for shown ones.
        k.control->slot_ = sorted_.size();
        sorted_.push_back(k.control);
        placed_.push_back({k.top, k.height});
    }
    unsorted_ = false;
}

int RowView::lineHeight() const noexcept {
    // The distance from one row to the next, as the rows stand.
    for (std::size_t i = 1; i < sorted_.size() && i < 16; ++i) {
        // Rows that share the first one's top are passed over: tops 0, 0, 24 give 24.
        const int d = window_.pixels(sorted_[i]->top()) - window_.pixels(sorted_[0]->top());
        if (d > 0) return d;
    }
    // At least 1, so that a line step always moves the view.
    return std::max(window_.pixels(460.0f), 1);
}

void RowView::setGeometry(int top, int width, int height, int contentHeight) {
    height = std::max(height, 0);
    contentHeight = std::max(contentHeight, 0);
    const bool changed =
        top != top_ || width != width_ || height != height_ || contentHeight != contentHeight_;
    if (top != top_ || width != width_ || height != height_) {
        const bool moved = top != top_;
        top_ = top;
        width_ = width;
        height_ = height;
        ::SetWindowPos(hwnd_, nullptr, 0, top_, width_, height_, SWP_NOZORDER | SWP_NOACTIVATE);
        if (moved) unsorted_ = true;
    }
    if (changed) viewMoved();
    contentHeight_ = contentHeight;
    // Needs the new height_ and contentHeight_, which lastPosition() reads. With position 700,
    // content 1000 and height 400, the position falls back to 600 and the controls move down by
    // 100.
    const int clamped = std::clamp(position_, 0, lastPosition());
    const int scrolled = position_ - clamped;
    position_ = clamped;
    updateScrollBar();
    // position_ has already changed and update() is called without a distance, so the controls
    // that exist are moved here.
    if (scrolled != 0)
        ::ScrollWindowEx(hwnd_, 0, scrolled, nullptr, nullptr, nullptr, nullptr,
                         SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
    if (changed || scrolled != 0) stale_ = true;
    update();
}

void RowView::updateScrollBar() {
    const bool needed = scrollable();
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    // nMax is inclusive, and Windows stops the thumb at nMax - nPage + 1: content 1000 and height
    // 400 give 999 - 400 + 1 = 600, the same as lastPosition().
    info.nMax = needed ? contentHeight_ - 1 : 0;
    info.nPage = needed ? static_cast<UINT>(height_) : 0;
    info.nPos = position_;
    ::SetScrollInfo(hwnd_, SB_VERT, &info, TRUE);
    if (needed != barShown_) {
        ::ShowScrollBar(hwnd_, SB_VERT, needed);
        barShown_ = needed;
    }
}

void RowView::scrollTo(int position) {
    position = std::clamp(position, 0, lastPosition());
    if (position == position_) return;
    // Positive when the content moves down: going from 300 to 200 gives 100. position_ is set
    // before update(), which plans and places by the new value.
    const int scrolled = position_ - position;
    position_ = position;
    updateScrollBar();
    stale_ = true;
    update(scrolled);
    viewMoved();
}

void RowView::wheel(int delta) {
    if (!scrollable() || delta == 0) {
        wheelRemainder_ = 0;
        return;
    }
    // Stands if the system setting can't be read.
    UINT lines = 3;
    ::SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    const int step = lines == WHEEL_PAGESCROLL ? height_ : static_cast<int>(lines) * lineHeight();
    // Turning the wheel back drops what was left over, so the new direction takes effect without
    // first paying it off.
    if (wheelRemainder_ != 0 && (wheelRemainder_ > 0) != (delta > 0)) wheelRemainder_ = 0;
    // The remainder is in pixels times WHEEL_DELTA, so that fine wheels lose nothing. With a step
    // of 75, a delta of 30 gives 2250: 18 pixels now and 90 carried over.
    const long long total = wheelRemainder_ + static_cast<long long>(delta) * step;
    const long long move = total / WHEEL_DELTA;
    wheelRemainder_ = static_cast<int>(total - move * WHEEL_DELTA);
    // A wheel turned away from the user (positive delta) scrolls towards the top.
    scrollBy(static_cast<int>(-move));
}

// The whole row must fit, edges included, so a row taller than the view is never in view.
bool RowView::inView(const Win32Control& control) const {
    const int top = contentTop(control);
    const int bottom = top + window_.pixels(static_cast<float>(control.design().height));
    return top >= position_ && bottom <= position_ + height_;
}

void RowView::ensureVisible(Win32Control& control) {
    if (!control.shown()) return;
    const int top = contentTop(control);
    const int bottom = top + window_.pixels(static_cast<float>(control.design().height));
    // Scrolls no further than needed: in a view of 400, a row from 900 to 930 goes to position
    // 530. A row taller than the view is aligned by its top instead.
    if (top < position_)
        scrollTo(top);
    else if (bottom > position_ + height_)
        scrollTo(std::min(bottom - height_, top));
    if (stale_) update();
    // The update may have been held or the budget spent; the row is then made regardless, so that
    // the caller finds a window.
    if (!control.hwnd()) realise(control);
}

// Brings the controls in line with the rows and position_. scrolled is how far the existing
// controls must still move, 0 when they are in place.
void RowView::update(int scrolled) {
    if (!hwnd_) return;
    if (!stale_ && scrolled == 0) return;
    if (held_) {
        // Moving a window that holds hundreds of controls costs far more than moving an empty
        // one: the window's size and layout are settled first.
        stale_ = true;
        return;
    }
    if (unsorted_) sort();
    std::vector<Extent> extents;
    extents.reserve(sorted_.size());
    // placed_ is in the window's coordinates; taking off top_ makes it comparable with position_.
    for (const Placed& p : placed_)
        extents.push_back({p.top - top_, p.top - top_ + p.height});
    std::vector<std::size_t> current;
    // Hidden rows have no valid slot_ and can't go into the plan. They are collected first because
    // release() erases from realised_, which the loop below is walking.
    std::vector<Win32Control*> hidden;
    for (Win32Control* c : realised_) {
        if (c->shown())
            current.push_back(c->slot_);
        else
            hidden.push_back(c);
    }
    for (Win32Control* c : hidden)
        release(*c);

    RealisationInput input;
    input.items = extents;
    input.viewTop = position_;
    input.viewHeight = height_;
    // Before the first showing only the rows in view are made; shown() asks for the margin
    // afterwards.
    input.nearMargin = viewFirst_ ? 0 : nearMargin();
    input.farMargin = farMargin();
    input.budget = realisedControlBudget();
    input.current = current;
    // Destroying the window that has the focus would lose the focus, so that row is pinned.
    if (Win32Control* focus = window_.controlOf(::GetFocus());
        focus && focus->inGroup() && focus->shown() && realised_.contains(focus))
        input.pinned = focus->slot_;
    const RealisationPlan plan = planRealisation(input);

    // What is now far goes first, so that fewer controls are moved.
    for (const std::size_t i : plan.release)
        release(*sorted_[i]);
    // Scrolled before new controls are made: realise() places them by the new position_, and
    // moving them again would put them off by the distance.
    if (scrolled != 0)
        ::ScrollWindowEx(hwnd_, 0, scrolled, nullptr, nullptr, nullptr, nullptr,
                         SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
    for (const std::size_t i : plan.realise)
        realise(*sorted_[i]);
    // A pinned row waiting at placeOf()'s edge can't be moved by distance. One that belongs at
    // 80000 stands at 30000; a scroll of 60000 towards it would leave it at -30000 instead of
    // 20000.
    if (input.pinned) {
        Win32Control& pinned = *sorted_[*input.pinned];
        const POINT at = placeOf(pinned);
        if (pinned.hwnd())
            ::SetWindowPos(pinned.hwnd(), nullptr, at.x, at.y, 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    stale_ = false;
}

void RowView::realise(Win32Control& control) {
    const POINT at = placeOf(control);
    const TextFit fit = window_.fitOf(control);
    const SIZE size{fit.width, window_.pixels(static_cast<float>(control.design().height))};
    // The window must exist before it can be registered, named or put in the z-order below.
    control.realise(hwnd_, at, size, fit.font, window_.nextId());
    window_.registerHandle(control);
    // Made while the window is hidden, as the first screen is: its name, tooltip and drops wait
    // until the window shows, so that they don't hold it back.
    if (::IsWindowVisible(hwnd_))
        window_.nameControl(control);
    else
        waitingForAids_.push_back(&control);
    realised_.insert(&control);
    const auto it = zOrder_.emplace(orderKey(control), &control).first;
    // The z-order is the order in which screen readers and the dialog manager see the rows.
    if (std::next(it) != zOrder_.end()) {
        // The row goes directly behind its predecessor among the made ones: with A and C made, B
        // goes after A. The last in order stays where creation put it.
        const HWND after = it == zOrder_.begin() ? HWND_TOP : std::prev(it)->second->hwnd();
        ::SetWindowPos(control.hwnd(), after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

// Undoes realise(). The handle's entries go first, while the control still has its window.
void RowView::release(Win32Control& control) noexcept {
    if (control.hwnd()) {
        window_.unregisterHandle(control.hwnd());
        // A control still waiting was never named, so only one that is not in the list has a name
        // to take back.
        if (std::erase(waitingForAids_, &control) == 0) window_.unnameControl(control.hwnd());
    }
    // Erased by key, so a control's order key must not change while it is made.
    zOrder_.erase(orderKey(control));
    realised_.erase(&control);
    control.release();
}

void RowView::rescale(UINT oldDpi, UINT newDpi) {
    // Keeps the same rows in view: 400 at 96 DPI becomes 600 at 144. It comes before placeOf(),
    // which reads it.
    position_ = ::MulDiv(position_, static_cast<int>(newDpi), static_cast<int>(oldDpi));
    for (Win32Control* c : realised_) {
        const TextFit fit = window_.fitOf(*c);
        ::SendMessageW(c->hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(fit.font), TRUE);
        const POINT at = placeOf(*c);
        ::SetWindowPos(c->hwnd(), nullptr, at.x, at.y, fit.width,
                       window_.pixels(static_cast<float>(c->design().height)),
                       SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // placed_ still holds pixels of the old scale; sorting measures them again.
    unsorted_ = true;
    stale_ = true;
}

// Finds the control of the same design whose top is closest to y, in content pixels, or null when
// there is none. The list is sorted by top, so the first match each way is the nearest on that
// side.
Win32Control* RowView::nearestInGroup(const Win32Control& like, int y) {
    if (unsorted_) sort();
    auto first = std::lower_bound(sorted_.begin(), sorted_.end(), y,
                                  [&](const Win32Control* c, int v) { return contentTop(*c) < v; });
    Win32Control* best = nullptr;
    long long bestDistance = 0;
    auto consider = [&](Win32Control* c) {
        if (&c->design() != &like.design()) return false;
        const long long d = std::llabs(static_cast<long long>(contentTop(*c)) - y);
        // Strictly nearer, so on a tie the match at or below y, found first, stays: for y 100, 110
        // wins over 90.
        if (!best || d < bestDistance) {
            best = c;
            bestDistance = d;
        }
        return true;
    };
    for (auto it = first; it != sorted_.end(); ++it)
        if (consider(*it)) break;
    for (auto it = first; it != sorted_.begin();)
        if (consider(*--it)) break;
    return best;
}

void RowView::viewMoved() {
    if (viewPosted_ || !::IsWindowVisible(hwnd_)) return;
    // If posting fails the flag stays clear, and the next move tries again.
    viewPosted_ = ::PostMessageW(hwnd_, ViewMessage, 0, 0) != 0;
}

toolkit::RowRange RowView::indexesInView() {
    if (unsorted_) sort();
    toolkit::RowRange range;
    // Starts a line early to catch a row cut by the top edge. At position 100 with lines of 24, a
    // row from 80 to 104 counts, while one ending at 100 is skipped.
    const int from = position_ - lineHeight();
    auto it = std::lower_bound(sorted_.begin(), sorted_.end(), from,
                               [&](const Win32Control* c, int v) { return contentTop(*c) < v; });
    for (; it != sorted_.end() && contentTop(**it) < position_ + height_; ++it) {
        const Win32Control& c = **it;
        if (contentTop(c) + window_.pixels(static_cast<float>(c.design().height)) <= position_)
            continue;
        if (range.last < range.first) {
            range = {c.index(), c.index()};
        } else {
            // Indices need not follow the order on screen, so both ends are widened.
            range.first = std::min(range.first, c.index());
            range.last = std::max(range.last, c.index());
        }
    }
    return range;
}

void RowView::endLayout() {
    held_ = false;
    stale_ = true;
    update();
}

void RowView::shown() {
    if (viewFirst_) {
        viewFirst_ = false;
        stale_ = true;
        // If the message can't be posted, the margin rows are made at once.
        if (!::PostMessageW(hwnd_, UpdateMessage, 0, 0)) update();
    }
    if (waitingForAids_.empty() || aidsPosted_) return;
    aidsPosted_ = ::PostMessageW(hwnd_, AidsMessage, 0, 0) != 0;
    if (!aidsPosted_) giveAids();
}

// The list is emptied before the calls, so that changes to it during them don't disturb the loop.
// Controls that have lost their window are skipped.
void RowView::giveAids() {
    // The top rows first, as a screen reader reads them.
    const std::vector<Win32Control*> waiting = std::exchange(waitingForAids_, {});
    for (Win32Control* c : waiting)
        if (c->hwnd()) window_.nameControl(*c);
}

// Drops the records without touching any window or control. With hwnd_ null, update() does nothing
// from then on.
void RowView::forget() noexcept {
    hwnd_ = nullptr;
    waitingForAids_.clear();
    realised_.clear();
    zOrder_.clear();
}

} // namespace bm::win32
