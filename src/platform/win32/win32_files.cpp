#include "platform/win32/win32_files.hpp"

#include "platform/win32/errors.hpp"
#include "platform/win32/raii.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/win32_probe.hpp"

#include <windows.h>

#include <vector>

namespace bm::win32 {

namespace {

inline void closeFind(HANDLE h) noexcept {
    ::FindClose(h);
}
using unique_find = unique_any<HANDLE, closeFind>;

class FileOutput final : public files::Output {
  public:
    explicit FileOutput(unique_handle file) : file_(std::move(file)) {}
    void write(std::string_view bytes) override {
        while (!bytes.empty()) {
            const DWORD chunk =
                bytes.size() > 0x10000000 ? 0x10000000u : static_cast<DWORD>(bytes.size());
            DWORD written = 0;
            if (!::WriteFile(file_.get(), bytes.data(), chunk, &written, nullptr))
                throw lastErrorFailure();
            bytes.remove_prefix(written);
        }
    }

  private:
    unique_handle file_;
};

} // namespace

std::wstring longPathForm(std::u16string_view path) {
    return longPath(path);
}

std::u16string Win32Files::fullPath(std::u16string_view path) {
    const std::wstring w = wide(path);
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetFullPathNameW(w.c_str(), static_cast<DWORD>(buffer.size()),
                                           buffer.data(), nullptr);
        if (n == 0) throw lastErrorFailure();
        if (n < buffer.size()) return utf16(std::wstring_view(buffer.data(), n));
        buffer.resize(n + 1);
    }
}

files::Type Win32Files::type(std::u16string_view path) {
    const std::wstring p = longPathForm(path);
    const DWORD attributes = ::GetFileAttributesW(p.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        // The probe's table: a share that can't be reached is not said to be empty.
        if (answerFor(error) == probe::Answer::Missing) return files::Type::Missing;
        throw failure(HRESULT_FROM_WIN32(error));
    }
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? files::Type::Folder : files::Type::File;
}

std::vector<files::Entry> Win32Files::list(std::u16string_view folder) {
    std::u16string pattern(folder);
    if (pattern.empty() || (pattern.back() != u'\\' && pattern.back() != u'/')) pattern += u'\\';
    pattern += u'*';
    WIN32_FIND_DATAW data{};
    const HANDLE first = ::FindFirstFileExW(longPathForm(pattern).c_str(), FindExInfoBasic, &data,
                                            FindExSearchNameMatch, nullptr, 0);
    if (first == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return {};
        throw failure(HRESULT_FROM_WIN32(error));
    }
    unique_find find(first);
    std::vector<files::Entry> out;
    for (;;) {
        const std::wstring_view name(data.cFileName);
        if (name != L"." && name != L"..") {
            out.push_back({utf16(name), (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                           (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0});
        }
        if (!::FindNextFileW(find.get(), &data)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_NO_MORE_FILES) break;
            throw failure(HRESULT_FROM_WIN32(error));
        }
    }
    return out;
}

std::string Win32Files::read(std::u16string_view path) {
    const HANDLE h = ::CreateFileW(longPathForm(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw lastErrorFailure();
    unique_handle file(h);
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) throw lastErrorFailure();
    if (static_cast<unsigned long long>(size.QuadPart) > MaxReadBytes)
        throw failure(HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
    std::string text(static_cast<std::size_t>(size.QuadPart), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        DWORD n = 0;
        if (!::ReadFile(file.get(), text.data() + got, static_cast<DWORD>(text.size() - got), &n,
                        nullptr))
            throw lastErrorFailure();
        if (n == 0) break;
        got += n;
    }
    text.resize(got);
    return text;
}

std::unique_ptr<files::Output> Win32Files::create(std::u16string_view path) {
    const HANDLE h = ::CreateFileW(longPathForm(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                   nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw lastErrorFailure();
    return std::make_unique<FileOutput>(unique_handle(h));
}

std::u16string Win32Files::fold(std::u16string_view text) const {
    return foldName(text);
}

} // namespace bm::win32
