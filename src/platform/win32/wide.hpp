#pragma once
// The core's UTF-16 strings and the Win32 wide strings hold the same 16-bit units.

#ifndef _WIN32
#error "platform/win32 is the Windows backend; it is built for Windows only"
#endif

#include <string>
#include <string_view>

namespace bm::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Win32 wide strings are UTF-16");

inline std::wstring wide(std::u16string_view s) {
    return std::wstring(s.begin(), s.end());
}
inline std::u16string utf16(std::wstring_view s) {
    return std::u16string(s.begin(), s.end());
}

} // namespace bm::win32
