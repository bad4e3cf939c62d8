/*
 * Turns two Win32 answers about the running process, its command line and the path of its module,
 * into UTF-16 text for the rest of the program. Both are asked for afresh at each call, and
 * nothing is kept between calls.
 */
#include "platform/win32/win32_process.hpp"

#include "platform/win32/errors.hpp"
#include "platform/win32/wide.hpp"

#include <windows.h>

#include <vector>

namespace bm::win32 {

namespace {
bool blank(wchar_t c) {
    return c == L' ' || c == L'\t';
}
} // namespace

std::u16string argumentsAfterProgramName(std::wstring_view line) {
    std::size_t i = 0;
    if (!line.empty() && line[0] == L'"') {
        const std::size_t close = line.find(L'"', 1);
        // A quote that is never closed takes the whole line, so nothing is left: "C:\a b\x.exe" /q
        // gives /q, but "C:\a gives an empty text.
        i = close == std::wstring_view::npos ? line.size() : close + 1;
    } else {
        while (i < line.size() && !blank(line[i]))
            ++i;
    }
    while (i < line.size() && blank(line[i]))
        ++i;
    return utf16(line.substr(i));
}

std::u16string Win32Process::argumentText() const {
    const wchar_t* line = ::GetCommandLineW();
    return line ? argumentsAfterProgramName(line) : std::u16string();
}

std::u16string Win32Process::executableFolder() const {
    // Paths may be longer than MAX_PATH: grow the buffer until the whole name fits.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) throw lastErrorFailure();
        // A path that was cut short returns the full buffer size, so only a smaller count means
        // that all of it arrived.
        if (n < buffer.size()) {
            const std::wstring_view path(buffer.data(), n);
            const std::size_t slash = path.find_last_of(L'\\');
            return utf16(path.substr(0, slash == std::wstring_view::npos ? 0 : slash));
        }
        if (buffer.size() >= 0x10000) throw failure(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace bm::win32
