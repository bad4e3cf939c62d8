/*
 * Subclasses a control so that WM_DROPFILES reaches a DropTarget as a list of paths, each marked
 * as folder or not. acceptDrops passes the target's address as the subclass data, and
 * dropProcedure casts it back for each drop; other messages go on down the subclass chain.
 */
#include "platform/win32/file_drops.hpp"

#include "platform/win32/wide.hpp"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <string>

namespace bm::win32 {

namespace {

// Together with the procedure's address this identifies the subclass, so installing and removing
// must use the same value.
constexpr UINT_PTR DropSubclass = 1;

LRESULT CALLBACK dropProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                               DWORD_PTR data) noexcept {
    try {
        if (message == WM_DROPFILES) {
            const auto drop = reinterpret_cast<HDROP>(wParam);
            std::vector<toolkit::DroppedItem> items;
            // The index 0xFFFFFFFF asks for the number of files instead of a name.
            const UINT count = std::min(::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 2u);
            for (UINT k = 0; k < count; ++k) {
                // The length asked for leaves out the terminator, so one character is added for
                // it; the resize then cuts the string to what was copied.
                std::wstring path(::DragQueryFileW(drop, k, nullptr, 0) + 1, L'\0');
                path.resize(::DragQueryFileW(drop, k, path.data(), static_cast<UINT>(path.size())));
                const DWORD attributes = ::GetFileAttributesW(path.c_str());
                items.push_back({utf16(path), attributes != INVALID_FILE_ATTRIBUTES &&
                                                  (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
            }
            ::DragFinish(drop);
            reinterpret_cast<DropTarget*>(data)->dropped(hwnd, items);
            return 0;
        }
        // The last message a window gets: the subclass must be off before the window is gone.
        if (message == WM_NCDESTROY) ::RemoveWindowSubclass(hwnd, &dropProcedure, DropSubclass);
    } catch (...) {
        // A failure ends the drop's handling; it never unwinds into the system's code.
        if (message == WM_DROPFILES) return 0;
    }
    return ::DefSubclassProc(hwnd, message, wParam, lParam);
}

} // namespace

void acceptDrops(HWND control, DropTarget& target) {
    ::DragAcceptFiles(control, TRUE);
    ::SetWindowSubclass(control, &dropProcedure, DropSubclass,
                        reinterpret_cast<DWORD_PTR>(&target));
}

} // namespace bm::win32
