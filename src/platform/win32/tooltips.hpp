#pragma once
// The window's one tooltip control, shared by its text boxes: it shows a box's whole text, which
// is often wider than the box, and the box's note below it. The text is asked for each time the
// tip shows, so that it never goes stale.

#ifndef _WIN32
#error "platform/win32 is the Windows backend; it is built for Windows only"
#endif

#include <windows.h>

#include <commctrl.h>

#include <functional>
#include <string>

namespace bm::win32 {

class Tooltips {
  public:
    // Made for the owner window, whose destruction takes it along. Without it (the system
    // refused) the boxes simply have no tips.
    void create(HWND owner, int maxWidth) noexcept;
    void add(HWND control) noexcept;
    void remove(HWND control) noexcept;
    // Answers the tooltip's request for a control's text; false when the notification was
    // another's.
    bool answer(NMHDR& header, const std::function<std::u16string(HWND)>& textOf);
    // The owner is gone, and the tooltip with it.
    void forget() noexcept;

    HWND hwnd() const noexcept { return hwnd_; }

  private:
    HWND owner_ = nullptr;
    HWND hwnd_ = nullptr; // owned by the owner window, destroyed with it
    std::wstring buffer_; // the text the tooltip last asked for, alive while it shows
};

} // namespace bm::win32
