#pragma once
// Files dropped from the shell onto a control that accepts them: the control's own window
// procedure hears of the drop, and hands the dropped items on to its target.

#ifndef _WIN32
#error "platform/win32 is the Windows backend; it is built for Windows only"
#endif

#include "platform/toolkit.hpp"

#include <windows.h>

#include <vector>

namespace bm::win32 {

class DropTarget {
  public:
    virtual void dropped(HWND control, const std::vector<toolkit::DroppedItem>& items) = 0;

  protected:
    ~DropTarget() = default;
};

// From now until the control is destroyed, drops onto it go to the target, which must outlive
// it. Of more than one file, only the first two are taken: two are enough to tell.
void acceptDrops(HWND control, DropTarget& target);

} // namespace bm::win32
