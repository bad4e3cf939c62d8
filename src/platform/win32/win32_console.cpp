/*
 * Carries a batch program's output, input lines, clock and environment lookups over Win32 handles.
 * Each output stream finds out once, at construction, whether it is a console, and write then
 * either converts to UTF-16 or passes the bytes on unchanged. Input is read in blocks into a
 * buffer that outlives the call, and readLine cuts lines from it before reading again.
 */
#include "platform/win32/win32_console.hpp"

#include "platform/win32/errors.hpp"

#include <chrono>

namespace bm::win32 {

namespace {

std::wstring fromUtf8(std::string_view bytes) {
    if (bytes.empty()) return {};
    // The first call only measures, the second converts. With no flags set, malformed bytes become
    // replacement characters instead of failing the call.
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(),
                              n);
    return out;
}

} // namespace

StandardStream::StandardStream(DWORD which) : handle_(::GetStdHandle(which)) {
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle, so a stream redirected to a file or pipe
    // counts as not interactive.
    console_ = handle_ && handle_ != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle_, &mode);
}

void StandardStream::write(std::string_view bytes) {
    if (!handle_ || handle_ == INVALID_HANDLE_VALUE)
        throw failure(HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE), u"There is no output to write to.");
    if (console_) {
        // A console shows UTF-16 whatever its code page.
        const std::wstring text = fromUtf8(bytes);
        std::wstring_view rest(text);
        while (!rest.empty()) {
            DWORD written = 0;
            // A long text goes out in pieces: 20000 units as 8192, 8192 and 3616, if each is taken
            // whole. Only what was really written is dropped from the rest.
            const DWORD chunk = rest.size() > 8192 ? 8192u : static_cast<DWORD>(rest.size());
            if (!::WriteConsoleW(handle_, rest.data(), chunk, &written, nullptr) || written == 0)
                throw lastErrorFailure();
            rest.remove_prefix(written);
        }
        return;
    }
    while (!bytes.empty()) {
        DWORD written = 0;
        // Capped before the cast, so that a size beyond 32 bits isn't cut short.
        const DWORD chunk = bytes.size() > 0x100000 ? 0x100000u : static_cast<DWORD>(bytes.size());
        if (!::WriteFile(handle_, bytes.data(), chunk, &written, nullptr)) throw lastErrorFailure();
        bytes.remove_prefix(written);
    }
}

Win32Console::Win32Console() : out_(STD_OUTPUT_HANDLE), err_(STD_ERROR_HANDLE) {}

void Win32Console::error(std::string_view text) noexcept {
    // An exception leaving a noexcept function would end the program, so a failed error message is
    // dropped.
    try {
        err_.write(text);
    } catch (...) {
    }
}

std::optional<std::string> Win32Console::readLine() {
    const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    for (;;) {
        if (const std::size_t end = input_.find('\n'); end != std::string::npos) {
            std::string line = input_.substr(0, end);
            input_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        // A last line without a newline is still returned once; the call after it gives nullopt.
        if (inputEnded_ || !in || in == INVALID_HANDLE_VALUE) {
            if (input_.empty()) return std::nullopt;
            std::string line = std::move(input_);
            input_.clear();
            return line;
        }
        char chunk[65536];
        DWORD n = 0;
        if (!::ReadFile(in, chunk, sizeof chunk, &n, nullptr)) {
            const DWORD error = ::GetLastError();
            // A pipe whose writer has closed reports an error, which here is just the end of
            // input.
            if (error != ERROR_BROKEN_PIPE && error != ERROR_HANDLE_EOF)
                throw failure(HRESULT_FROM_WIN32(error));
            n = 0;
        }
        if (n == 0)
            inputEnded_ = true;
        else
            input_.append(chunk, n);
    }
}

double Win32Console::seconds() const {
    using namespace std::chrono;
    // The clock's starting point is arbitrary, so only differences between two readings mean
    // anything.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::optional<std::u16string> Win32Console::variable(std::u16string_view name) const {
    const std::wstring wide(name.begin(), name.end());
    std::wstring value(64, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD n =
            ::GetEnvironmentVariableW(wide.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) return std::nullopt; // not set, or empty
        // On success n leaves out the NUL. A value of 63 units fits the first buffer; one of 64
        // returns 65, and the next pass fits. Looping also covers a value that grows between
        // calls.
        if (n < value.size()) {
            value.resize(n);
            return std::u16string(value.begin(), value.end());
        }
        value.resize(n); // the size it needs, its NUL included
    }
}

} // namespace bm::win32
