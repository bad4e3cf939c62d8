#pragma once
// Small Win32 helpers shared by the replacement components: registration under the current
// user's classes, text conversions and appending lines to a log file.

#ifndef _WIN32
#error "win32_support.hpp is for Windows builds only"
#endif

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace bm::win32 {

// Registration goes to HKEY_CLASSES_ROOT, and to HKEY_CURRENT_USER\Software\Classes where the
// machine-wide classes are not writable (Windows without administrator rights). Wine's COM reads
// only the machine-wide classes, so in a test prefix (where everything is writable) they are the
// ones that count.

// Sets a string value (name nullptr: the key's default value), creating the key as needed.
// subkey is relative to the classes root, e.g. L"CLSID\\{...}\\InprocServer32".
HRESULT setClassesValue(const std::wstring& subkey, const wchar_t* name,
                        const std::wstring& value) noexcept;
// Removes a key and everything under it from both places; a key that is not there is no failure.
HRESULT deleteClassesTree(const std::wstring& subkey) noexcept;

// The calling thread's last error as an HRESULT; never S_OK, so it can always report a failure.
HRESULT lastError() noexcept;

std::wstring guidText(const GUID& guid);
// The full path of the DLL or EXE that holds this address's code.
std::wstring modulePath(HMODULE module);

std::string toUtf8(std::wstring_view text);
std::wstring fromUtf8(std::string_view text);

// Appends text to the file (created if missing) and flushes it to disk before returning.
bool appendToFile(const std::wstring& path, std::string_view text) noexcept;
std::optional<std::string> readFile(const std::wstring& path);
bool writeFile(const std::wstring& path, std::string_view text) noexcept;

} // namespace bm::win32
