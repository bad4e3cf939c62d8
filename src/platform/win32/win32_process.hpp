#pragma once
// What Windows tells the program about its own start.

#ifndef _WIN32
#error "platform/win32 is the Windows backend; it is built for Windows only"
#endif

#include "platform/process.hpp"

#include <string>
#include <string_view>

namespace bm::win32 {

class Win32Process final : public process::Process {
  public:
    std::u16string argumentText() const override;
    std::u16string executableFolder() const override;
};

// The command line without the program's name (quoted, or up to the first blank or tab) and the
// blanks and tabs after it; the rest is kept as it is.
std::u16string argumentsAfterProgramName(std::wstring_view commandLine);

} // namespace bm::win32
