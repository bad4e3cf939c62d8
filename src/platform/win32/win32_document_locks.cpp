#include "platform/win32/win32_document_locks.hpp"

#include "platform/win32/errors.hpp"
#include "platform/win32/raii.hpp"
#include "platform/win32/wide.hpp"

#include <windows.h>

#include <vector>

namespace bm::win32 {

// Why a lock file and not a named kernel object keyed by the file's identity: a kernel object
// is seen only on the machine that made it, while a vault on a share is worked on from many.
// The lock file is opened with no sharing, so a second opener anywhere gets a sharing violation,
// and with FILE_FLAG_DELETE_ON_CLOSE, so it goes when its handle closes, also when the process
// dies: a run that crashed leaves no lock behind. A lock file that stayed anyway (a machine
// that lost the share) is simply opened and taken over.

namespace {

class FileLock final : public locks::Lock {
  public:
    explicit FileLock(unique_handle h) : handle_(std::move(h)) {}

  private:
    unique_handle handle_;
};

// The document's real path, through links, so that every name of it finds the same lock file.
std::wstring realPath(const std::wstring& document) {
    const HANDLE h =
        ::CreateFileW(document.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return document;
    unique_handle file(h);
    std::vector<wchar_t> buffer(MAX_PATH);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD n = ::GetFinalPathNameByHandleW(
            file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), VOLUME_NAME_DOS);
        if (n == 0) return document;
        if (n < buffer.size()) return std::wstring(buffer.data(), n);
        buffer.resize(n + 1);
    }
    return document;
}

std::wstring fullForm(std::u16string_view path) {
    const std::wstring w = wide(path);
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetFullPathNameW(w.c_str(), static_cast<DWORD>(buffer.size()),
                                           buffer.data(), nullptr);
        if (n == 0) return w;
        if (n < buffer.size()) return std::wstring(buffer.data(), n);
        buffer.resize(n + 1);
    }
}

std::wstring longForm(std::wstring path) {
    if (path.starts_with(L"\\\\?\\")) return path;
    if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') return L"\\\\?\\" + path;
    if (path.starts_with(L"\\\\") && !path.starts_with(L"\\\\.\\"))
        return L"\\\\?\\UNC\\" + path.substr(2);
    return path;
}

} // namespace

std::wstring lockFilePath(std::u16string_view document) {
    return realPath(longForm(fullForm(document))) + L".~lock";
}

locks::Attempt Win32DocumentLocks::lock(std::u16string_view document) {
    locks::Attempt a;
    try {
        const std::wstring path = lockFilePath(document);
        // A lock file that its last holder has just closed may still be going: it answers
        // "access denied" for that moment, which on a busy machine can last long. Giving up too
        // soon would let the run go on without the lock, so it is waited for generously.
        for (int attempt = 0;; ++attempt) {
            const HANDLE h = ::CreateFileW(
                path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                a.outcome = locks::Attempt::Outcome::Taken;
                a.lock = std::make_unique<FileLock>(unique_handle(h));
                return a;
            }
            const DWORD error = ::GetLastError();
            if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
                a.outcome = locks::Attempt::Outcome::InUse;
                return a;
            }
            if (error == ERROR_ACCESS_DENIED && attempt < 100) {
                ::Sleep(20);
                continue;
            }
            a.outcome = locks::Attempt::Outcome::Unavailable;
            a.description = failure(HRESULT_FROM_WIN32(error)).description();
            return a;
        }
    } catch (const Failure& f) {
        a.outcome = locks::Attempt::Outcome::Unavailable;
        a.description = f.description();
    } catch (const std::bad_alloc&) {
        a.outcome = locks::Attempt::Outcome::Unavailable;
        a.description = u"Out of memory.";
    }
    return a;
}

} // namespace bm::win32
