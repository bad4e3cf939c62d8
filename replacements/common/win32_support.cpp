/*
 * Wraps the Windows calls for the class registry, module paths, text conversion and whole-file
 * access. Registry writes try the machine-wide view first and fall back to the current user's
 * classes, so removal has to look in both places. The registry functions report HRESULTs, while
 * the file functions report failure as false or an empty optional.
 */
#include "win32_support.hpp"

#include "platform/win32/raii.hpp"

#include <objbase.h>

#include <vector>

namespace bm::win32 {

namespace {

constexpr const wchar_t* UserClasses = L"Software\\Classes\\";

LSTATUS setValue(HKEY root, const std::wstring& path, const wchar_t* name,
                 const std::wstring& value) noexcept {
    unique_hkey key;
    const LSTATUS status = ::RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                             nullptr, key.put(), nullptr);
    if (status != ERROR_SUCCESS) return status;
    // The size is in bytes and counts the terminating null: a value of 3 characters is stored as 8
    // bytes.
    return ::RegSetValueExW(key.get(), name, 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

LSTATUS deleteTree(HKEY root, const std::wstring& path) noexcept {
    const LSTATUS status = ::RegDeleteTreeW(root, path.c_str());
    if (status != ERROR_SUCCESS) return status;
    return ::RegDeleteKeyW(root, path.c_str()); // RegDeleteTree leaves the key itself
}

// For a removal, a key that was never there is as good as one just deleted.
bool absent(LSTATUS status) noexcept {
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

} // namespace

HRESULT setClassesValue(const std::wstring& subkey, const wchar_t* name,
                        const std::wstring& value) noexcept {
    try {
        LSTATUS status = setValue(HKEY_CLASSES_ROOT, subkey, name, value);
        // Only a refusal for lack of rights leads to the user's own classes; other errors are
        // returned as they are.
        if (status == ERROR_ACCESS_DENIED)
            status = setValue(HKEY_CURRENT_USER, UserClasses + subkey, name, value);
        return HRESULT_FROM_WIN32(status);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT deleteClassesTree(const std::wstring& subkey) noexcept {
    try {
        // HKEY_CLASSES_ROOT shows the user's and the machine's classes merged. Removing the user's
        // key first lets the second call reach the machine's key behind it.
        const LSTATUS user = deleteTree(HKEY_CURRENT_USER, UserClasses + subkey);
        const LSTATUS machine = deleteTree(HKEY_CLASSES_ROOT, subkey);
        // Both deletions have been tried by now. If both failed, the machine's error is the one
        // reported.
        if (!absent(machine)) return HRESULT_FROM_WIN32(machine);
        return absent(user) ? S_OK : HRESULT_FROM_WIN32(user);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT lastError() noexcept {
    const DWORD error = ::GetLastError();
    // A caller that asks after a failure must not get a success code, so error 0 becomes E_FAIL.
    return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
}

std::wstring guidText(const GUID& guid) {
    wchar_t text[40] = {};
    // The returned length counts the terminating null: 39 for a GUID in braces, hence 38
    // characters of text. A return of 0 gives an empty string.
    const int length = ::StringFromGUID2(guid, text, 40);
    return std::wstring(text, length > 0 ? static_cast<std::size_t>(length - 1) : 0);
}

std::wstring modulePath(HMODULE module) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        // A path that doesn't fit is cut off and reported with the full buffer size, so only a
        // smaller length proves it complete. The buffer grows from 260 to 520 and so on until that
        // holds.
        if (length < buffer.size()) return std::wstring(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

std::string toUtf8(std::wstring_view text) {
    // The conversion call treats a length of 0 as an error, so empty text is answered here.
    if (text.empty()) return {};
    // The first call only measures and the second writes. The length is passed explicitly, so no
    // terminating null is counted and embedded nulls are converted like other characters.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                              size, nullptr, nullptr);
    return out;
}

std::wstring fromUtf8(std::string_view text) {
    if (text.empty()) return {};
    // Measures first and converts second, as toUtf8 does. If measuring fails, the result is empty.
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                              size);
    return out;
}

namespace {

unique_handle openFile(const std::wstring& path, DWORD access, DWORD disposition) noexcept {
    HANDLE file = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, not null. Mapping it to null lets
    // callers test the owner itself.
    return unique_handle(file == INVALID_HANDLE_VALUE ? nullptr : file);
}

bool writeAll(HANDLE file, std::string_view text) noexcept {
    while (!text.empty()) {
        DWORD written = 0;
        // WriteFile takes a 32-bit count, so long text goes out in pieces of at most 0x10000000
        // bytes. The loop advances by what was really written, which also covers short writes.
        const DWORD chunk =
            text.size() > 0x10000000u ? 0x10000000u : static_cast<DWORD>(text.size());
        if (!::WriteFile(file, text.data(), chunk, &written, nullptr) || written == 0) return false;
        text.remove_prefix(written);
    }
    // Success also means that the system has flushed its buffers for the file.
    return ::FlushFileBuffers(file) != FALSE;
}

} // namespace

bool appendToFile(const std::wstring& path, std::string_view text) noexcept {
    // Append access without general write access makes each write land at the current end of the
    // file, even if another process has extended it meanwhile.
    const unique_handle file = openFile(path, FILE_APPEND_DATA, OPEN_ALWAYS);
    return file && writeAll(file.get(), text);
}

bool writeFile(const std::wstring& path, std::string_view text) noexcept {
    // CREATE_ALWAYS empties an existing file at once, so a write that fails later doesn't bring
    // the old content back.
    const unique_handle file = openFile(path, GENERIC_WRITE, CREATE_ALWAYS);
    return file && writeAll(file.get(), text);
}

std::optional<std::string> readFile(const std::wstring& path) {
    const unique_handle file = openFile(path, GENERIC_READ, OPEN_EXISTING);
    if (!file) return std::nullopt;
    std::string text;
    char chunk[4096];
    for (;;) {
        DWORD got = 0;
        // An error part-way discards what was read, so a caller never takes a partial file for a
        // whole one.
        if (!::ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr)) return std::nullopt;
        // A successful read of 0 bytes marks the end of the file. An empty file therefore gives an
        // empty string, not nullopt.
        if (got == 0) return text;
        text.append(chunk, got);
    }
}

} // namespace bm::win32
