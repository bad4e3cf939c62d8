#pragma once
// Per-monitor DPI. The functions for it are newer than the oldest Windows we run on, so they are
// looked up at run time, with the system-wide DPI as the fallback.

#ifndef _WIN32
#error "platform/win32 is the Windows backend; it is built for Windows only"
#endif

#include <windows.h>

namespace bm::win32 {

UINT systemDpi();
UINT windowDpi(HWND window);
int systemMetric(int index, UINT dpi);
// The outer size for a client rectangle.
bool adjustWindowRect(RECT& rect, DWORD style, DWORD exStyle, UINT dpi);
// The system's message font, for the given DPI.
bool messageFont(LOGFONTW& font, UINT dpi);

} // namespace bm::win32
