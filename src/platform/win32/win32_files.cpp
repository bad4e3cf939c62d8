#include "platform/win32/win32_files.hpp"

#include "platform/path_rules.hpp"
#include "platform/win32/errors.hpp"
#include "platform/win32/raii.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/win32_probe.hpp"

#include <windows.h>

#include <shlobj.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace bm::win32 {

namespace {

// A search handle is closed by FindClose, not by CloseHandle, so it gets an owner type of its own.
inline void closeFind(HANDLE h) noexcept {
    ::FindClose(h);
}
using unique_find = unique_any<HANDLE, closeFind>;

// Owns the handle from create() until close(). After that a second close() does nothing and a
// write() fails. Destroyed without close(), it reports no error, so a caller that must know the
// data arrived has to call close().
class FileOutput final : public files::Output {
  public:
    explicit FileOutput(unique_handle file) : file_(std::move(file)) {}
    void close() override {
        if (!file_) return;
        // A failed flush is remembered, not thrown at once, so that the handle is closed either
        // way. Its error is read now because CloseHandle may overwrite it.
        const bool flushed = ::FlushFileBuffers(file_.get()) != 0;
        const DWORD error = flushed ? 0 : ::GetLastError();
        // Released before closing: if the throw below is taken, the destructor must not close the
        // same handle a second time.
        const HANDLE h = file_.release();
        if (!::CloseHandle(h)) throw lastErrorFailure();
        if (!flushed) throw failure(HRESULT_FROM_WIN32(error));
    }
    void write(std::string_view bytes) override {
        if (!file_) throw failure(HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
        // WriteFile takes a 32-bit count and may write less than it was given, so the view shrinks
        // by what was really written. 600 MiB goes out as 256, 256 and 88 MiB when each call
        // writes its whole chunk.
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

// A folder's entries with each file's id, from one listing through a handle to the folder, and
// the volume once for all: asking each file opens it and asks its volume, which costs a walk of a
// large vault (under Wine most of all) far more than the listing, and listing the folder once
// more for the ids costs as much again (on a share, a second enumeration over the network).
// Nothing where the folder can't be listed this way (no access to list it so, not a folder, a
// file system without this listing): list() then asks FindFirstFileExW, which also says why a
// folder can't be listed at all. The ids stay unknown where the volume or a file can't tell them
// (a share whose server gives none), and identity() is asked.
std::optional<std::vector<files::Entry>> listWithIds(std::u16string_view folder) {
    const HANDLE h = ::CreateFileW(longPathForm(folder).c_str(), FILE_LIST_DIRECTORY,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    unique_handle dir(h);
    std::vector<files::Entry> out;
    std::vector<std::uint64_t> buffer(64 * 1024 / sizeof(std::uint64_t));
    FILE_INFO_BY_HANDLE_CLASS next = FileIdBothDirectoryRestartInfo;
    while (::GetFileInformationByHandleEx(dir.get(), next, buffer.data(),
                                          static_cast<DWORD>(buffer.size() * sizeof(buffer[0])))) {
        next = FileIdBothDirectoryInfo;
        const auto* at = reinterpret_cast<const unsigned char*>(buffer.data());
        for (;;) {
            const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
            const std::wstring_view name(e->FileName, e->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") {
                files::Entry entry{utf16(name), (e->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                                   (e->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0};
                // A link's own id is not that of the file it names; a file system without file
                // ids gives 0. The volume is filled in below.
                if (!entry.folder && !entry.link && e->FileId.QuadPart != 0)
                    entry.id = files::FileId{0, static_cast<std::uint64_t>(e->FileId.QuadPart)};
                out.push_back(std::move(entry));
            }
            if (e->NextEntryOffset == 0) break;
            at += e->NextEntryOffset;
        }
    }
    if (::GetLastError() != ERROR_NO_MORE_FILES) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool volumeKnown = ::GetFileInformationByHandle(dir.get(), &info) != 0;
    for (auto& entry : out) {
        if (!entry.id) continue;
        if (volumeKnown)
            entry.id->volume = info.dwVolumeSerialNumber;
        else
            entry.id.reset();
    }
    return out;
}

} // namespace

std::wstring longPathForm(std::u16string_view path) {
    return longPath(path);
}

// Resolves the path as text, against the current directory where it is relative; the file need not
// exist.
std::u16string Win32Files::fullPath(std::u16string_view path) {
    const std::wstring w = wide(path);
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetFullPathNameW(w.c_str(), static_cast<DWORD>(buffer.size()),
                                           buffer.data(), nullptr);
        if (n == 0) throw lastErrorFailure();
        // On success n leaves out the terminator, but when the buffer is too small it is the size
        // needed with it. A result of 300 characters first gives 301, which is not below 260, so
        // the buffer grows and the next call gives 300.
        if (n < buffer.size()) return utf16(std::wstring_view(buffer.data(), n));
        buffer.resize(n + 1);
    }
}

// Missing is returned only when the error says so; any other failure throws, so a caller may act
// on Missing.
files::Type Win32Files::type(std::u16string_view path) {
    const std::wstring p = longPathForm(path);
    const DWORD attributes = ::GetFileAttributesW(p.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        // The probe's table: a share that can't be reached is not said to be empty.
        if (answerFor(error) == probe::Answer::Missing) return files::Type::Missing;
        throw failure(HRESULT_FROM_WIN32(error));
    }
    // These are the attributes of a link itself, not of its target. A link to a folder carries the
    // directory bit too and counts as a folder.
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? files::Type::Folder : files::Type::File;
}

std::vector<files::Entry> Win32Files::list(std::u16string_view folder) {
    if (auto listed = listWithIds(folder)) return std::move(*listed);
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

// Returns the raw bytes, undecoded. Only readers are shared with: it fails while another program
// has the file open for writing, and keeps writers out until it is done.
std::string Win32Files::read(std::u16string_view path) {
    const HANDLE h = ::CreateFileW(longPathForm(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw lastErrorFailure();
    unique_handle file(h);
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) throw lastErrorFailure();
    // Checked before the string is allocated, so an oversized file costs no memory.
    if (static_cast<unsigned long long>(size.QuadPart) > MaxReadBytes)
        throw failure(HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
    std::string text(static_cast<std::size_t>(size.QuadPart), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        DWORD n = 0;
        if (!::ReadFile(file.get(), text.data() + got, static_cast<DWORD>(text.size() - got), &n,
                        nullptr))
            throw lastErrorFailure();
        // The file ended before the size it gave; the string is then cut to what was read.
        if (n == 0) break;
        got += n;
    }
    text.resize(got);
    return text;
}

// An existing file is emptied at once, even if nothing is written afterwards. To keep the old
// content until the new is complete, write under another name and then call replace(). Others may
// read the file while it is being written.
std::unique_ptr<files::Output> Win32Files::create(std::u16string_view path) {
    const HANDLE h = ::CreateFileW(longPathForm(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                   nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw lastErrorFailure();
    return std::make_unique<FileOutput>(unique_handle(h));
}

// Empty means that the file is missing; other failures throw. Links are followed, so a link and
// the file it names give the same id.
std::optional<files::FileId> Win32Files::identity(std::u16string_view path) {
    // No access is asked for, so a file that another program holds open without sharing still
    // answers; backup semantics let a folder be opened too.
    const HANDLE h = ::CreateFileW(longPathForm(path).c_str(), 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // Opening a name on a share that can't be reached may fail as if the file were missing
        // (Wine's does), where its attributes say it can't be told: a dead share is no answer.
        if (answerFor(error) == probe::Answer::Missing && type(path) == files::Type::Missing)
            return std::nullopt;
        throw failure(HRESULT_FROM_WIN32(error));
    }
    unique_handle file(h);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info)) throw lastErrorFailure();
    // Built in the same form as the ids from addListedIds(), so that the two can be compared. High
    // 1 and low 2 give 0x100000002.
    return files::FileId{info.dwVolumeSerialNumber,
                         (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) |
                             info.nFileIndexLow};
}

// Makes the missing parents first, by recursion, and stops at the first folder that exists.
void Win32Files::makeFolders(std::u16string_view folder) {
    std::u16string path(folder);
    while (path.size() > 3 && (path.back() == u'\\' || path.back() == u'/'))
        path.pop_back();
    if (type(path) == files::Type::Folder) return;
    // For C:\a\b the recursion makes C:\a and stops there, as a colon stands before its separator.
    // For \\srv\share\x it goes up to \\srv\share, whose last separator is also the first after
    // the server name, and no further.
    const std::size_t sep = path.find_last_of(u"\\/");
    // Up to the drive or the share, which can't be made.
    if (sep != std::u16string::npos && sep > 0 && path[sep - 1] != u':' &&
        !(path.starts_with(u"\\\\") && path.find(u'\\', 2) >= sep))
        makeFolders(path.substr(0, sep));
    if (!::CreateDirectoryW(longPathForm(path).c_str(), nullptr)) {
        const DWORD error = ::GetLastError();
        // Another program may have made the folder since the check above, which is fine. A file of
        // that name is not, and throws.
        if (error != ERROR_ALREADY_EXISTS || type(path) != files::Type::Folder)
            throw failure(HRESULT_FROM_WIN32(error));
    }
}

// Follows a link only where the path itself is one; a link among its parents is left as it stands.
// A path whose attributes can't be read also comes back unchanged.
std::u16string Win32Files::finalPath(std::u16string_view path) {
    const std::wstring p = longPathForm(path);
    const DWORD attributes = ::GetFileAttributesW(p.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return std::u16string(path);
    const HANDLE h =
        ::CreateFileW(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw lastErrorFailure();
    unique_handle file(h);
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetFinalPathNameByHandleW(file.get(), buffer.data(),
                                                    static_cast<DWORD>(buffer.size()),
                                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) throw lastErrorFailure();
        if (n < buffer.size()) {
            std::wstring out(buffer.data(), n);
            // The longer prefix is tested first because it begins with the shorter one.
            // \\?\UNC\srv\share\a becomes \\srv\share\a, and \\?\C:\a becomes C:\a.
            if (out.starts_with(L"\\\\?\\UNC\\"))
                out = L"\\\\" + out.substr(8);
            else if (out.starts_with(L"\\\\?\\"))
                out = out.substr(4);
            return utf16(out);
        }
        buffer.resize(n + 1);
    }
}

// Puts one file in the place of another, after which the source name is gone. Both must be on the
// same volume, since neither call here copies across volumes.
void Win32Files::replace(std::u16string_view from, std::u16string_view to) {
    const std::wstring source = longPathForm(from), target = longPathForm(to);
    // ReplaceFile keeps the replaced file's attributes, security and streams; a target that is
    // not there yet is a plain rename.
    if (::ReplaceFileW(target.c_str(), source.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                       nullptr, nullptr))
        return;
    const DWORD error = ::GetLastError();
    // Taken to mean that the target is absent. If it was the source, the move below fails as well
    // and throws.
    if (error != ERROR_FILE_NOT_FOUND) throw failure(HRESULT_FROM_WIN32(error));
    // Without the flag to replace, a target that has appeared in the meantime is not overwritten;
    // the call fails.
    if (!::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH))
        throw lastErrorFailure();
}

// Tells of the attribute only: a file without it may still refuse writing through its permissions.
bool Win32Files::readOnly(std::u16string_view path) {
    const DWORD attributes = ::GetFileAttributesW(longPathForm(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) throw lastErrorFailure();
    return (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// An existing target is not overwritten. A file may move to another volume, by copy and delete,
// but a folder can't.
void Win32Files::rename(std::u16string_view from, std::u16string_view to) {
    if (!::MoveFileExW(longPathForm(from).c_str(), longPathForm(to).c_str(),
                       MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
        throw lastErrorFailure();
}

// A folder must be empty to be removed. For a link, the link goes and its target stays.
void Win32Files::remove(std::u16string_view path) {
    const std::wstring p = longPathForm(path);
    const DWORD attributes = ::GetFileAttributesW(p.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) throw lastErrorFailure();
    const BOOL done = attributes & FILE_ATTRIBUTE_DIRECTORY ? ::RemoveDirectoryW(p.c_str())
                                                            : ::DeleteFileW(p.c_str());
    if (!done) throw lastErrorFailure();
}

std::u16string Win32Files::fold(std::u16string_view text) const {
    return foldName(text);
}

// The environment variable comes first, so it can redirect the folder; the system's known folder
// is the fallback. Empty if neither gives a path.
std::u16string Win32Profile::localAppData() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetEnvironmentVariableW(L"LOCALAPPDATA", buffer.data(),
                                                  static_cast<DWORD>(buffer.size()));
        if (n == 0) break;
        if (n < buffer.size()) return utf16(std::wstring_view(buffer.data(), n));
        // Here n already counts the terminator: a value of 300 characters asks for 301, and the
        // next call returns 300, which fits.
        buffer.resize(n);
    }
    PWSTR known = nullptr;
    // Without verification the path is given even if the folder does not exist yet.
    const HRESULT h =
        ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DONT_VERIFY, nullptr, &known);
    // Copied before the system's string is freed, which must happen whether or not the call
    // succeeded; freeing null does nothing.
    std::u16string out;
    if (SUCCEEDED(h) && known) out = utf16(known);
    ::CoTaskMemFree(known);
    return out;
}

std::uint32_t Win32Profile::processId() {
    return ::GetCurrentProcessId();
}

// Wall clock time, which can jump when the clock is set, so it does not suit measuring durations.
std::int64_t Win32Profile::utcMilliseconds() {
    FILETIME ft{};
    ::GetSystemTimeAsFileTime(&ft);
    // The two halves are joined by shifting because a FILETIME need not be aligned for a 64-bit
    // read. 15000000 ticks past the start of 1970 give 1500.
    const std::uint64_t ticks = (std::uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // 100 ns units since 1601 to milliseconds since 1970.
    return static_cast<std::int64_t>((ticks - 116444736000000000ull) / 10000);
}

} // namespace bm::win32
