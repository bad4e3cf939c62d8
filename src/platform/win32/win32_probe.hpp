#pragma once
// The existence probe over Win32: one look at a path's attributes, the one rule for paths beyond
// MAX_PATH, the one table from a Win32 error to an answer, and the one comparison of names.

#ifndef _WIN32
#error "platform/win32 is the Windows backend; it is built for Windows only"
#endif

#include "platform/probe.hpp"

#include <windows.h>

#include <string>
#include <string_view>

namespace bm::win32 {

// Holds no state, so a probe that is still blocked in a call when the program ends harms
// nothing.
class Win32Probe final : public probe::Probe {
  public:
    probe::Result look(std::u16string_view path) override;
    bool sameName(std::u16string_view a, std::u16string_view b) const override;
};

// What an error of a look at a path's attributes means.
probe::Answer answerFor(DWORD error) noexcept;

// The form of a full path that the file functions take beyond MAX_PATH: "\\?\C:\..." or
// "\\?\UNC\server\share\...". Short paths and other forms stay as they are. The cut-off leaves
// room for a file name of 8.3 beneath a folder, which is where CreateDirectory stops.
std::wstring longPath(std::u16string_view path);

// A name in the form in which the file system takes two names as the same: upper case, one
// 16-bit unit for one, so positions carry over.
std::u16string foldName(std::u16string_view text);

} // namespace bm::win32
