/*
 * Turns HRESULTs and Win32 error codes into Failure objects that carry a readable text. A
 * description passes through three stages, the caller's, the system's and a generic one with the
 * number in hex, and the first that isn't empty is used.
 */
#include "platform/win32/errors.hpp"

#include "platform/win32/wide.hpp"

#include <array>
#include <cstdint>

namespace bm::win32 {

namespace {

// Inserts are ignored because no arguments are passed for placeholders such as %1. On failure n is
// 0 and the text comes back empty.
std::u16string formatSystemMessage(DWORD id) {
    std::array<wchar_t, 2048> buffer{};
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                               id, 0, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr);
    while (n > 0 && (buffer[n - 1] == L'\r' || buffer[n - 1] == L'\n' || buffer[n - 1] == L' '))
        --n;
    return utf16(std::wstring_view(buffer.data(), n));
}

} // namespace

std::u16string systemMessage(HRESULT hr) {
    // Win32 errors wrapped in an HRESULT are found under their plain code.
    if (HRESULT_FACILITY(hr) == FACILITY_WIN32) {
        // For example, 0x80070005 is looked up as 5; without a text for that, the whole number is
        // tried.
        std::u16string text = formatSystemMessage(static_cast<DWORD>(HRESULT_CODE(hr)));
        if (!text.empty()) return text;
    }
    return formatSystemMessage(static_cast<DWORD>(hr));
}

std::u16string hexNumber(HRESULT hr) {
    constexpr char16_t digits[] = u"0123456789ABCDEF";
    const auto value = static_cast<std::uint32_t>(hr);
    std::u16string text = u"0x";
    // Eight digits, highest first, with leading zeros kept.
    for (int shift = 28; shift >= 0; shift -= 4)
        text += digits[(value >> shift) & 0xFu];
    return text;
}

Failure failure(HRESULT hr, std::u16string description) {
    if (description.empty()) description = systemMessage(hr);
    if (description.empty()) description = u"Automation error " + hexNumber(hr);
    return Failure(static_cast<std::int32_t>(hr), std::move(description));
}

Failure lastErrorFailure() {
    // Call this straight after the failing function, since a later call may overwrite the code.
    // Code 0 would convert to S_OK, a success, so E_FAIL replaces it.
    const DWORD error = ::GetLastError();
    return failure(error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error));
}

} // namespace bm::win32
