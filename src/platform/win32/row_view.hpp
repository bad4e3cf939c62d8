#pragma once
// The scrolling area of the window's rows. It sits between the fixed top (everything above the
// first row) and the fixed bottom (the controls below the rows), and clips the rows it scrolls.
// Only the rows in and near the view hold native controls; the rest are data.

#ifndef _WIN32
#error "platform/win32 is the Windows backend; it is built for Windows only"
#endif

#include "platform/win32/win32_control.hpp"

#include <windows.h>

#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace bm::win32 {

class Win32Window;

class RowView {
  public:
    // Makes the view's own child window in the window.
    RowView(Win32Window& window, HWND parent, ATOM viewClass);
    RowView(const RowView&) = delete;
    RowView& operator=(const RowView&) = delete;

    HWND hwnd() const noexcept { return hwnd_; }

    // A row control was created, moved, shown or hidden.
    void add(Win32Control& control);
    void changed(Win32Control& control);

    // The view's place in the window (pixels) and the height of what it shows: its content.
    void setGeometry(int top, int width, int height, int contentHeight);
    int top() const noexcept { return top_; }
    bool scrollable() const noexcept { return contentHeight_ > height_; }
    int position() const noexcept { return position_; }
    int pageHeight() const noexcept { return height_; }
    int lastPosition() const noexcept;

    void scrollTo(int position);
    void scrollBy(int delta) { scrollTo(position_ + delta); }
    // Wheel deltas are added up, so that high-resolution wheels scroll as far as notched ones.
    void wheel(int delta);
    void ensureVisible(Win32Control& control);
    bool inView(const Win32Control& control) const;

    // Realises what is near the view and gives back what is far; a no-op while nothing changed.
    // scrolled: how far the realised controls must move with the content.
    void update(int scrolled = 0);
    // The window is about to show: nothing is made while it is laid out, then endLayout() makes
    // only what is in view, and shown() asks for the margins.
    void viewFirst() noexcept { viewFirst_ = held_ = true; }
    void endLayout();
    // The DPI changed: every realised control takes the new font and place.
    void rescale(UINT oldDpi, UINT newDpi);

    // The element of the same group nearest to the content position y.
    Win32Control* nearestInGroup(const Win32Control& like, int y);
    // The indexes of the rows in view, partly shown ones included; none when no row is.
    toolkit::RowRange indexesInView();

    // Top of a control in the view's content, in pixels.
    int contentTop(const Win32Control& control) const;

    std::size_t realisedCount() const noexcept { return realised_.size(); }
    // The window has just shown: the margins are made, and the controls made while it was
    // hidden take their accessible names, tooltips and drops, from the pump once it has been
    // drawn.
    void shown();
    // The window is gone: forget everything without touching the native controls.
    void forget() noexcept;

  private:
    friend struct WindowBinding;
    using OrderKey = std::tuple<std::int16_t, int, const Win32Control*>;
    static OrderKey orderKey(const Win32Control& c) noexcept {
        return {c.index(), c.design().tabIndex, &c};
    }
    bool handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void sort();
    void realise(Win32Control& control);
    void release(Win32Control& control) noexcept;
    POINT placeOf(const Win32Control& control) const;
    int lineHeight() const noexcept;
    int nearMargin() const noexcept;
    int farMargin() const noexcept;
    void updateScrollBar();
    void giveAids();
    // The rows in view changed: the window's sink hears of it once, from the pump.
    void viewMoved();

    Win32Window& window_;
    HWND hwnd_ = nullptr; // a child of the window, destroyed with it
    int top_ = 0, width_ = 0, height_ = 0, contentHeight_ = 0, position_ = 0;
    int wheelRemainder_ = 0;
    bool barShown_ = false;
    bool viewFirst_ = false;
    bool held_ = false; // laid out before the first show: realised once at its end
    bool viewPosted_ = false;
    bool aidsPosted_ = false;

    std::vector<Win32Control*> all_;    // every row control, in creation order
    std::vector<Win32Control*> sorted_; // the shown ones by their top, once sorted
    // Beside each of sorted_: its top and height in pixels at the time of the sort, which any
    // move or a new DPI undoes.
    struct Placed {
        int top, height;
    };
    std::vector<Placed> placed_;
    bool unsorted_ = true;
    bool stale_ = true; // something moved since the last update
    std::set<Win32Control*> realised_;
    std::map<OrderKey, Win32Control*> zOrder_;  // realised controls in tab order
    std::vector<Win32Control*> waitingForAids_; // realised, not yet named (see shown())
};

} // namespace bm::win32
