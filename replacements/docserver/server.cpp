#include "docserver/server.hpp"

#include "docserver/text.hpp"
#include "docserver/windows_path.hpp"
#include "platform/decimal.hpp"
#include "platform/in_quotes.hpp"
#include "platform/utf8.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace bm::docserver {
namespace {

namespace fs = std::filesystem;

std::u16string u16(std::string_view text) {
    return toUtf16Lossy(text);
}
// A client's text as messages quote it: well formed, so that a message is always valid text.
std::u16string inQuotesText(std::u16string_view text) {
    return bm::inQuotes(wellFormed(text));
}
std::u16string inQuotes(const fs::path& path) {
    return inQuotesText(displayPath(path));
}
std::u16string kindText(Kind kind) {
    return u16(kindName(kind));
}
std::u16string withArticle(Kind kind) {
    return (kind == Kind::Assembly ? u"an " : u"a ") + kindText(kind);
}

// ---- paths, by the platform's rules ----
// On Windows every full path is composed by windows_path, never by std::filesystem, which has no
// UNC root under mingw. Elsewhere the POSIX rules of std::filesystem are right.

const std::u16string NoFolder = u"it is a relative path, and no folder is known to take it from";

#ifdef _WIN32
std::u16string text16(const fs::path& path) {
    const std::wstring& w = path.native();
    return std::u16string(w.begin(), w.end());
}
fs::path fromText16(std::u16string_view text) {
    return fs::path(std::wstring(text.begin(), text.end()));
}
#endif

// The folder that relative client paths start from; empty when it can't be had.
fs::path currentFolder() {
    std::error_code ec;
    const fs::path current = fs::current_path(ec);
    if (ec) return {};
#ifdef _WIN32
    const auto full = windows_path::resolve(text16(current));
    return full.ok() ? fromText16(full.value()) : fs::path();
#else
    return current;
#endif
}

// The full path that `text` names, taken against the full folder `base` when it is relative. A
// failure's description is a clause for "... cannot be used: ".
Result<fs::path> resolvePath(std::u16string_view text, const fs::path& base) {
#ifdef _WIN32
    auto full = windows_path::resolve(text, base.empty() ? std::u16string() : text16(base));
    if (!full.ok()) return full.error();
    return fromText16(full.value());
#else
    const auto path = pathFromUtf16(text);
    if (!path) return Error{code::InvalidArg, u"it is not valid text"};
    if (path->is_absolute()) return path->lexically_normal();
    if (base.empty()) return Error{code::InvalidArg, NoFolder};
    return (base / *path).lexically_normal();
#endif
}

// A path's text as references keep it, and back.
std::u16string pathText(const fs::path& path) {
#ifdef _WIN32
    return text16(path);
#else
    return toUtf16Lossy(path.native()); // exact: every path here was checked to be UTF-8
#endif
}
fs::path pathOf(std::u16string_view text) {
#ifdef _WIN32
    return fromText16(text);
#else
    return fs::path(toUtf8(text).value_or(std::string()));
#endif
}
// As displayPath() gives it, with the platform's own separators.
std::u16string displayText(std::u16string_view text) {
    std::u16string out(text);
#ifdef _WIN32
    std::replace(out.begin(), out.end(), u'/', u'\\');
#endif
    return out;
}
// As std::filesystem compares paths; the texts are compared first, as they mostly are the same.
bool samePath(std::u16string_view a, std::u16string_view b) {
    return a == b || pathOf(a) == pathOf(b);
}

// The targets of one document's references, from their paths as the document writes them
// (UTF-8, either separator), against its folder, which is read once for them all.
class ReferenceTargets {
  public:
    explicit ReferenceTargets(const fs::path& folder)
#ifdef _WIN32
        : folder_(text16(folder)), resolver_(folder_)
#else
        : folder_(folder)
#endif
    {
    }

    Result<std::u16string> of(std::string_view written) {
#ifdef _WIN32
        // Decoded into the one buffer kept for them all.
        text_.clear();
        for (std::size_t i = 0; i < written.size();) {
            const auto cp = decodeUtf8(written, i);
            if (!cp) return Error{code::Malformed, u"it is not valid text"};
            appendUtf16(text_, *cp);
        }
        // A path that holds a U+0000 names no file the platform can reach, but a server lists it
        // as it stands, beside the document's folder; clients must cope with such a reference.
        if (text_.find(u'\0') != std::u16string::npos) return folder_ + u"\\" + text_;
        return resolver_.resolve(text_);
#else
        const auto path = pathFromDocumentText(written);
        if (!path) return Error{code::Malformed, u"it is not valid text"};
        return pathText((path->is_absolute() ? *path : folder_ / *path).lexically_normal());
#endif
    }

  private:
#ifdef _WIN32
    std::u16string folder_;
    windows_path::Resolver resolver_;
    std::u16string text_;
#else
    fs::path folder_;
#endif
};

fs::path folderOf(const fs::path& full) {
#ifdef _WIN32
    return fromText16(windows_path::folderOf(text16(full)));
#else
    return full.parent_path();
#endif
}

// How a document saved in `folder` (given as pathText() too) writes `target`: relative to the
// folder where that is possible, so that a copied document tree keeps working; else the full path.
std::optional<std::string> writtenForm(const std::u16string& target, const std::u16string& folder) {
#ifdef _WIN32
    const std::u16string relative = windows_path::relative(target, folder);
    return toUtf8(relative.empty() ? target : relative);
#else
    const fs::path full = pathOf(target);
    const fs::path relative = full.lexically_relative(pathOf(folder));
    return pathToDocumentText(relative.empty() ? full : relative);
#endif
}

// The file that a save replaces: a link's target, followed to its end, so that the link stays.
fs::path finalTarget(const fs::path& file) {
#ifdef _WIN32
    const HANDLE handle =
        ::CreateFileW(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return file;
    std::wstring final(MAX_PATH, L'\0');
    DWORD length = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        length = ::GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()),
                                             VOLUME_NAME_DOS);
        if (length < final.size()) break;
        final.resize(length + 1); // the size it needs, its NUL included
        length = 0;
    }
    ::CloseHandle(handle);
    if (length == 0 || length >= final.size()) return file;
    final.resize(length);
    return fs::path(final);
#else
    fs::path current = file;
    std::error_code ec;
    for (int hop = 0; hop < 40 && fs::is_symlink(current, ec); ++hop) {
        const fs::path next = fs::read_symlink(current, ec);
        if (ec) break;
        current = (next.is_absolute() ? next : current.parent_path() / next).lexically_normal();
    }
    return current;
#endif
}

std::u16string leafName(const fs::path& full) {
#ifdef _WIN32
    return std::u16string(windows_path::leafOf(text16(full)));
#else
    return displayPath(full.filename());
#endif
}

// Temporary files of earlier saves of `file` that never finished, named "<name>.~<digits>.tmp".
void removeLeftovers(const fs::path& file) {
    const std::u16string prefix = leafName(file) + u".~";
    constexpr std::u16string_view suffix = u".tmp";
    if (prefix.size() <= 2) return;
    std::error_code ec;
    for (fs::directory_iterator it(folderOf(file), ec), end; !ec && it != end; it.increment(ec)) {
        const std::u16string name = displayPath(it->path().filename());
        if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
            !name.ends_with(suffix))
            continue;
        const std::u16string_view digits = std::u16string_view(name).substr(
            prefix.size(), name.size() - prefix.size() - suffix.size());
        if (!std::all_of(digits.begin(), digits.end(),
                         [](char16_t c) { return c >= u'0' && c <= u'9'; }))
            continue;
        std::error_code ignored;
        fs::remove(it->path(), ignored);
    }
}

// Makes a client's path full (relative paths are taken from the current folder).
Result<fs::path> absolutePath(std::u16string_view text, std::u16string_view what) {
    if (text.empty())
        return Error{code::InvalidArg,
                     u"No " + std::u16string(what) + u" was given: the path is empty."};
    if (!pathFromUtf16(text))
        return Error{code::InvalidArg, u"The " + std::u16string(what) + u" " + inQuotesText(text) +
                                           u" is not a valid path."};
    auto full = resolvePath(text, currentFolder());
    if (!full.ok())
        return Error{full.error().code, u"The " + std::u16string(what) + u" " + inQuotesText(text) +
                                            u" cannot be used: " + full.error().description + u"."};
    return full;
}

struct FileStamp {
    std::uintmax_t size = 0;
    fs::file_time_type time{};
};

std::optional<FileStamp> stampOf(const fs::path& file) {
    std::error_code ec;
    FileStamp stamp;
    stamp.size = fs::file_size(file, ec);
    if (ec) return std::nullopt;
    stamp.time = fs::last_write_time(file, ec);
    if (ec) return std::nullopt;
    return stamp;
}

// Only the POSIX save reads a held file by its name; Windows reads it through its handle.
[[maybe_unused]] Result<std::string> readFile(const fs::path& file, std::u16string_view role) {
    const auto failed = [&] {
        return Error{code::ReadFailed,
                     std::u16string(role) + u" " + inQuotes(file) + u" could not be read."};
    };
    std::ifstream in(file, std::ios::binary);
    if (!in) return failed();
    std::string text;
    char chunk[64 * 1024];
    // One byte past the limit is enough for the parser to report the file as too large.
    while (text.size() <= MaxDocumentBytes) {
        in.read(chunk, sizeof chunk);
        const std::streamsize got = in.gcount();
        if (got <= 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    if (in.bad()) return failed();
    return text;
}

// The file that a save replaces, held from the check of what it holds to its replacement, so that
// no other writer comes in between. On POSIX an exclusive flock() on the file does it among
// servers. On Windows a file that is open can't be replaced, nor can it be renamed aside without
// readers seeing it gone, so two holds are taken: a lock file beside it, opened with no sharing
// and deleted on close, that a second server saving it can't open; and the file itself, open for
// reading and writing and shared for reading only, so that no one writes it while it is checked
// and the new text is written. The file is let go just before the rename that replaces it.
class WriteGuard {
  public:
    WriteGuard() = default;
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;
    ~WriteGuard() { release(); }

    // Empty when held; else why not, as a clause for "Saving X failed: ".
    std::optional<Error> take(const fs::path& file) {
        file_ = file;
#ifdef _WIN32
        const std::wstring lockName = file.native() + L".~save";
        for (int attempt = 0;; ++attempt) {
            saving_ = ::CreateFileW(lockName.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                                    nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
            if (saving_ != INVALID_HANDLE_VALUE) break;
            const DWORD error = ::GetLastError();
            if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
                return Error{code::SharingViolation, u"another program is saving it"};
            // The lock file of a save that has just ended may still be going away.
            if (error != ERROR_ACCESS_DENIED || attempt >= 5)
                return Error{code::SaveFailed,
                             u"no lock file could be made beside it (" + systemText(error) + u")"};
            ::Sleep(20);
        }
        handle_ = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle_ != INVALID_HANDLE_VALUE) return std::nullopt;
        const DWORD error = ::GetLastError();
        release();
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
            return Error{code::SharingViolation, u"another program holds it open for writing"};
        return Error{code::SaveFailed, u"it could not be opened (" + systemText(error) + u")"};
#else
        fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            const int error = errno;
            return Error{code::SaveFailed, u"it could not be opened (" +
                                               u16(std::generic_category().message(error)) + u")"};
        }
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            release();
            if (error == EWOULDBLOCK)
                return Error{code::SharingViolation, u"another program is saving it"};
            return Error{code::SaveFailed, u"it could not be locked (" +
                                               u16(std::generic_category().message(error)) + u")"};
        }
        // Another save may have put a new file in its place between the open and the lock.
        struct stat held {
        }, named{};
        if (::fstat(fd_, &held) != 0 || ::stat(file.c_str(), &named) != 0 ||
            held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
            release();
            return Error{code::ChangedOnDisk,
                         u"the file was changed on disk after it was opened (another save "
                         u"replaced it), and saving would overwrite that change"};
        }
        return std::nullopt;
#endif
    }

    // What the held file holds now.
    Result<std::string> content() {
#ifdef _WIN32
        const auto failed = [] { return Error{code::ReadFailed, u"it can no longer be read"}; };
        LARGE_INTEGER start{};
        if (!::SetFilePointerEx(handle_, start, nullptr, FILE_BEGIN)) return failed();
        std::string text;
        char chunk[64 * 1024];
        while (text.size() <= MaxDocumentBytes) {
            DWORD got = 0;
            if (!::ReadFile(handle_, chunk, sizeof chunk, &got, nullptr)) return failed();
            if (got == 0) break;
            text.append(chunk, got);
        }
        return text;
#else
        return readFile(file_, u"The file");
#endif
    }

    // Puts `temporary` in the held file's place. Empty on success; else why not.
    std::optional<std::u16string> replaceWith(const fs::path& temporary) {
#ifdef _WIN32
        ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        // A reader that has it open (another server opening it, say) holds it for a moment
        // only: it is waited for, a little.
        for (int attempt = 0;
             !::MoveFileExW(temporary.c_str(), file_.c_str(), MOVEFILE_REPLACE_EXISTING);
             ++attempt) {
            const DWORD error = ::GetLastError();
            if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) || attempt >= 50)
                return systemText(error);
            ::Sleep(10);
        }
        release();
        return std::nullopt;
#else
        std::error_code ec;
        fs::rename(temporary, file_, ec);
        if (ec) return u16(ec.message());
        return std::nullopt;
#endif
    }

    void release() noexcept {
#ifdef _WIN32
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        if (saving_ != INVALID_HANDLE_VALUE) ::CloseHandle(saving_);
        saving_ = INVALID_HANDLE_VALUE;
#else
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
#endif
    }

  private:
#ifdef _WIN32
    static std::u16string systemText(DWORD error) {
        return u16(std::system_category().message(static_cast<int>(error)));
    }
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    HANDLE saving_ = INVALID_HANDLE_VALUE;
#else
    int fd_ = -1;
#endif
    fs::path file_;
};

// One open of a file: what it is, which file it is, and its bytes, all through the same handle,
// so that a read costs the platform one open.
class OpenFile {
  public:
    enum class State { File, Missing, Folder, Other, Failed };

    // With `identify`, also which file it is (a query that a bare read does without).
    OpenFile(const fs::path& file, bool identify) {
#ifdef _WIN32
        handle_ = ::CreateFileW(file.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                error == ERROR_DIRECTORY)
                state_ = State::Missing;
            else
                fail(static_cast<int>(error));
            return;
        }
        // The standard information, not GetFileInformationByHandle: that one also asks for the
        // volume's serial number, which costs Wine far more than the read itself.
        FILE_STANDARD_INFO standard{};
        if (!::GetFileInformationByHandleEx(handle_, FileStandardInfo, &standard,
                                            sizeof standard)) {
            fail(static_cast<int>(::GetLastError()));
            return;
        }
        size_ = static_cast<std::uintmax_t>(std::max<LONGLONG>(standard.EndOfFile.QuadPart, 0));
        if (standard.Directory)
            state_ = State::Folder;
        else if (::GetFileType(handle_) != FILE_TYPE_DISK)
            state_ = State::Other;
        else
            state_ = State::File;
        if (!identify) return;
        FILE_ID_INFO byId{};
        BY_HANDLE_FILE_INFORMATION info{};
        if (::GetFileInformationByHandleEx(handle_, FileIdInfo, &byId, sizeof byId)) {
            std::uint64_t low = 0, high = 0;
            static_assert(sizeof byId.FileId.Identifier == sizeof low + sizeof high);
            std::memcpy(&low, byId.FileId.Identifier, sizeof low);
            std::memcpy(&high, byId.FileId.Identifier + sizeof low, sizeof high);
            id_ = FileId{byId.VolumeSerialNumber, low, high};
        } else if (::GetFileInformationByHandle(handle_, &info)) {
            // File systems without 128-bit ids (before Windows 8, some shares).
            id_ = FileId{info.dwVolumeSerialNumber,
                         (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow, 0};
        }
#else
        // Non-blocking, so that opening a pipe never waits for a writer; files ignore it.
        fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0) {
            const int error = errno;
            if (error == ENOENT || error == ENOTDIR)
                state_ = State::Missing;
            else
                fail(error);
            return;
        }
        struct stat st {};
        if (::fstat(fd_, &st) != 0) {
            fail(errno);
            return;
        }
        size_ = static_cast<std::uintmax_t>(std::max<off_t>(st.st_size, 0));
        if (identify)
            id_ = FileId{static_cast<std::uint64_t>(st.st_dev),
                         static_cast<std::uint64_t>(st.st_ino), 0};
        state_ = S_ISDIR(st.st_mode)   ? State::Folder
                 : S_ISREG(st.st_mode) ? State::File
                                       : State::Other;
#endif
    }
    ~OpenFile() {
#ifdef _WIN32
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
#else
        if (fd_ >= 0) ::close(fd_);
#endif
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    State state() const noexcept {
        return state_;
    }
    const std::optional<FileId>& id() const noexcept {
        return id_;
    }
    const std::u16string& reason() const noexcept {
        return reason_;
    }

    // The bytes, up to one past the limit: enough for the parser to report the file as too large.
    bool read(std::string& text) {
        // Room for the whole at once, as the file's size was known from the open: a document of
        // thousands of references would otherwise be copied over and over as it grows.
        text.reserve(text.size() + static_cast<std::size_t>(
                                       std::min<std::uintmax_t>(size_, MaxDocumentBytes + 1)));
        char chunk[64 * 1024];
        while (text.size() <= MaxDocumentBytes) {
#ifdef _WIN32
            DWORD got = 0;
            if (!::ReadFile(handle_, chunk, sizeof chunk, &got, nullptr)) return false;
#else
            const ssize_t got = ::read(fd_, chunk, sizeof chunk);
            if (got < 0) {
                if (errno == EINTR) continue;
                return false;
            }
#endif
            if (got == 0) break;
            text.append(chunk, static_cast<std::size_t>(got));
        }
        return true;
    }

  private:
    void fail(int error) {
        state_ = State::Failed;
#ifdef _WIN32
        reason_ = u16(std::system_category().message(error));
#else
        reason_ = u16(std::generic_category().message(error));
#endif
    }

#ifdef _WIN32
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
    int fd_ = -1;
#endif
    State state_ = State::Failed;
    std::uintmax_t size_ = 0; // as the open found it
    std::optional<FileId> id_;
    std::u16string reason_;
};

struct DocumentFile {
    FileSnapshot snapshot; // its size and time only when asked for
    std::optional<FileId> id;
};

// Reads a document file with one open and checks what it is. role starts each message: "The
// file", "The new target". With `stamp`, also its size and time, to tell a later change; with
// `identify`, which file it is.
Result<DocumentFile> readDocumentFile(const fs::path& file, std::u16string_view role, bool stamp,
                                      bool identify) {
    const std::u16string subject = std::u16string(role) + u" " + inQuotes(file);
    OpenFile opened(file, identify);
    switch (opened.state()) {
    case OpenFile::State::Missing:
        return Error{code::FileNotFound, subject + u" does not exist."};
    case OpenFile::State::Failed:
        return Error{code::ReadFailed, subject + u" could not be read (" + opened.reason() + u")."};
    case OpenFile::State::Folder:
        return Error{code::NotADocument, subject + u" is a folder, not a document."};
    case OpenFile::State::Other:
        return Error{code::NotADocument, subject + u" is not a regular file."};
    case OpenFile::State::File:
        break;
    }
    if (!kindForFileName(toUtf8(displayPath(file)).value_or("")))
        return Error{code::WrongExtension,
                     subject + u" is not a part, assembly or drawing: its name must end in .ipt, "
                               u".iam or .idw."};
    DocumentFile out;
    out.id = opened.id();
    if (stamp) {
        // Taken before the read: a change made while reading shows as a change at the next save.
        const auto taken = stampOf(file);
        if (!taken) return Error{code::ReadFailed, subject + u" could not be read."};
        out.snapshot.size = taken->size;
        out.snapshot.time = taken->time;
    }
    if (!opened.read(out.snapshot.content))
        return Error{code::ReadFailed, subject + u" could not be read."};
    return out;
}

// Checks a document file's text: a document of this server, of the kind its name says.
Result<Document> parseDocumentFile(const fs::path& file, std::u16string_view role,
                                   const std::string& text) {
    const std::u16string subject = std::u16string(role) + u" " + inQuotes(file);
    auto parsed = parseDocument(text);
    if (!parsed.ok()) {
        const Error& e = parsed.error();
        if (e.code == code::NotADocument)
            return Error{e.code,
                         subject + u" is not a document of this server: " + e.description + u"."};
        return Error{e.code, subject + u" is a damaged document: " + e.description + u"."};
    }
    const auto byExtension = kindForFileName(toUtf8(displayPath(file)).value_or(""));
    if (parsed.value().kind != *byExtension)
        return Error{code::WrongExtension,
                     subject + u" holds " + withArticle(parsed.value().kind) +
                         u", but its name ends in " + displayPath(file.extension()) +
                         u", the extension of " + withArticle(*byExtension) + u"."};
    return parsed;
}

} // namespace

// ---- OpenedDocument ----

std::u16string OpenedDocument::fullPath() const {
    return displayPath(path_);
}

Status OpenedDocument::checkOpen() const {
    if (!open_)
        return Error{code::Closed,
                     u"The document " + inQuotes(path_) + u" was closed together with its server."};
    return {};
}

Result<std::int32_t> OpenedDocument::referenceCount() const {
    if (auto s = checkOpen(); !s.ok()) return s.error();
    return static_cast<std::int32_t>(references_.size());
}

Result<std::size_t> OpenedDocument::referenceSlot(std::int64_t index) const {
    if (auto s = checkOpen(); !s.ok()) return s.error();
    const auto count = static_cast<std::int64_t>(references_.size());
    if (index < 1 || index > count)
        return Error{code::BadIndex,
                     u"There is no reference " + decimal(index) + u": the document " +
                         inQuotes(path_) +
                         (count == 0 ? u" has no references."
                                     : u" has references 1 to " + decimal(count) + u".")};
    return static_cast<std::size_t>(index - 1);
}

Result<const std::u16string*> OpenedDocument::target(std::size_t slot) const {
    if (auto s = checkOpen(); !s.ok()) return s.error();
    if (slot >= references_.size()) return Error{code::BadIndex, u"There is no such reference."};
    return &references_[slot].target;
}

Result<std::u16string> OpenedDocument::referencePath(std::size_t slot) const {
    std::u16string path;
    const Status copied = copyReferencePath(slot, [&](std::size_t size) {
        path.resize(size);
        return path.data();
    });
    if (!copied.ok()) return copied.error();
    return path;
}

Status OpenedDocument::replaceTarget(std::size_t slot, std::u16string_view newPath) {
    if (auto s = checkOpen(); !s.ok()) return s;
    if (slot >= references_.size()) return Error{code::BadIndex, u"There is no such reference."};
    Reference& reference = references_[slot];

    auto target = absolutePath(newPath, u"new target");
    if (!target.ok()) return target.error();
    auto read = readDocumentFile(target.value(), u"The new target", false, false);
    if (!read.ok()) return read.error();
    auto candidate =
        parseDocumentFile(target.value(), u"The new target", read.value().snapshot.content);
    if (!candidate.ok()) return candidate.error();

    const Document& found = candidate.value();
    const std::u16string subject = u"The new target " + inQuotes(target.value());
    if (found.kind != reference.kind)
        return Error{code::KindMismatch, subject + u" is " + withArticle(found.kind) +
                                             u", but the reference needs " +
                                             withArticle(reference.kind) + u"."};
    if (found.identity != reference.expects)
        return Error{code::IdentityMismatch, subject + u" is not the " + kindText(reference.kind) +
                                                 u" this reference expects: its identity is " +
                                                 inQuotesText(u16(found.identity)) + u", not " +
                                                 inQuotesText(u16(reference.expects)) + u"."};

    if (!reference.written) reference.written = std::move(reference.target);
    reference.target = pathText(target.value());
    return {};
}

// ---- Server ----

Result<std::shared_ptr<OpenedDocument>> Server::open(std::u16string_view path) {
    auto file = absolutePath(path, u"document path");
    if (!file.ok()) return file.error();

    // Names first, which costs nothing; then the file's identity from the one read a new
    // document needs anyway, so that an open never asks the disk about the documents held.
    for (const auto& document : opened_)
        if (document->path_ == file.value()) return document;
    auto read = readDocumentFile(file.value(), u"The file", true, true);
    if (!read.ok()) return read.error();
    // A held document's id is only as good as its name: once that file has been replaced (a save
    // renames a new file over it) or moved away, the id may belong to another file entirely, as
    // file systems hand freed ids to new files. So a match counts only while the held name
    // still names that file; the one extra open happens only on a match.
    if (const auto& id = read.value().id)
        for (const auto& document : opened_)
            if (document->fileId_ == *id) {
                OpenFile held(document->path_, true);
                if (held.state() == OpenFile::State::File && held.id() == *id) return document;
                document->fileId_ = held.id();
            }

    auto parsed = parseDocumentFile(file.value(), u"The file", read.value().snapshot.content);
    if (!parsed.ok()) return parsed.error();
    Document& content = parsed.value();

    auto document = std::make_shared<OpenedDocument>();
    document->path_ = file.value();
    document->kind_ = content.kind;
    document->identity_ = std::move(content.identity);
    document->snapshot_ = std::move(read.value().snapshot);
    document->fileId_ = read.value().id;
    ReferenceTargets targets(folderOf(file.value()));
    document->references_.reserve(content.references.size());
    for (std::size_t i = 0; i < content.references.size(); ++i) {
        auto& entry = content.references[i];
        auto target = targets.of(entry.path);
        if (!target.ok())
            return Error{code::Malformed, u"The file " + inQuotes(file.value()) +
                                              u" is a damaged document: the path " +
                                              inQuotesText(toUtf16Lossy(entry.path)) +
                                              u" of reference " + decimal(std::int64_t(i) + 1) +
                                              u" cannot be used: " + target.error().description +
                                              u"."};
        document->references_.push_back(
            OpenedDocument::Reference{std::move(target.value()), std::nullopt,
                                      std::move(entry.path), std::move(entry.expects), entry.kind});
    }
    opened_.push_back(document);
    return document;
}

Status Server::addToSaveSet(const std::shared_ptr<OpenedDocument>& document,
                            std::u16string_view path) {
    if (!document)
        return Error{code::InvalidArg, u"The object given is not a document of this server."};
    if (auto s = document->checkOpen(); !s.ok()) return s;
    auto target = absolutePath(path, u"path to save under");
    if (!target.ok()) return target.error();
    if (kindForFileName(toUtf8(displayPath(target.value())).value_or("")) != document->kind())
        return Error{code::WrongExtension, u"The " + kindText(document->kind()) + u" " +
                                               inQuotes(document->path()) +
                                               u" cannot be saved as " + inQuotes(target.value()) +
                                               u": the name must end in the extension of " +
                                               withArticle(document->kind()) + u"."};
    for (const auto& entry : saveSet_)
        if (entry.document == document && entry.path == target.value()) return {};
    saveSet_.push_back(SaveEntry{document, std::move(target.value())});
    return {};
}

Status Server::performSave() {
    Status first;
    std::vector<SaveEntry> entries = std::move(saveSet_);
    saveSet_.clear();
    for (auto& entry : entries) {
        Status s = entry.document->checkOpen();
        if (s.ok()) s = save(*entry.document, entry.path);
        if (!s.ok() && first.ok()) first = s;
    }
    return first;
}

Status Server::save(OpenedDocument& document, const fs::path& target) {
    std::error_code ec;
    const bool existed = fs::exists(target, ec);
    const auto failure = [&](std::int32_t number, const std::u16string& reason) {
        return Error{number, u"Saving " + inQuotes(target) + u" failed: " + reason +
                                 (existed ? u". The file on disk was left as it was."
                                          : u". No file was written.")};
    };

    const fs::path folder = folderOf(target);
    if (!fs::is_directory(folder, ec))
        return failure(code::SaveFailed, u"the folder " + inQuotes(folder) + u" does not exist");
    if (existed) {
        const fs::file_status status = fs::status(target, ec);
        if (fs::is_directory(status)) return failure(code::SaveFailed, u"it is a folder");
        // Checked by hand: a rename would replace a read-only file on POSIX file systems.
        if ((status.permissions() & fs::perms::owner_write) == fs::perms::none)
            return failure(code::AccessDenied, u"the file is read-only");
    }

    // Someone else's edits of the document's own file since it was read are never overwritten.
    const bool ownFile =
        target == document.path_ || (existed && fs::equivalent(target, document.path_, ec));
    // A link is saved through: the temporary file goes beside the file it points at, and
    // replaces that file.
    const fs::path real = existed ? finalTarget(target) : target;
    WriteGuard guard;
    if (existed) {
        if (auto refused = guard.take(real)) return failure(refused->code, refused->description);
    }
    if (ownFile) {
        const FileSnapshot& before = document.snapshot_;
        std::u16string change;
        const auto now = existed ? stampOf(target) : std::nullopt;
        if (!existed)
            change = u"it was removed";
        else if (!now)
            change = u"it can no longer be read";
        else if (now->size != before.size)
            change = u"its size differs";
        else if (now->time != before.time)
            change = u"its modification time differs";
        else if (auto text = guard.content(); !text.ok())
            change = u"it can no longer be read";
        else if (text.value() != before.content)
            change = u"its content differs";
        if (!change.empty())
            return failure(code::ChangedOnDisk,
                           u"the file was changed on disk after it was opened (" + change +
                               u"), and saving would overwrite that change");
    }
    if (fault_ && fault_(SaveStage::Checked))
        return failure(code::SaveFailed, u"it was held and checked, and then the save stopped "
                                         u"(simulated failure)");

    // Only the paths change; a reference whose target stayed keeps its own spelling.
    std::vector<std::string> paths;
    paths.reserve(document.references_.size());
    const bool sameFolder = folder == folderOf(document.path_);
    const std::u16string folderText = pathText(folder);
    for (const auto& reference : document.references_) {
        if (sameFolder && (!reference.written || samePath(reference.target, *reference.written))) {
            paths.push_back(reference.text);
            continue;
        }
        auto written = writtenForm(reference.target, folderText);
        if (!written)
            return failure(code::SaveFailed, u"the reference path " +
                                                 inQuotesText(displayText(reference.target)) +
                                                 u" cannot be written as UTF-8 text");
        paths.push_back(std::move(*written));
    }
    auto rewritten = rewritePaths(document.snapshot_.content, paths);
    if (!rewritten.ok()) return failure(code::SaveFailed, rewritten.error().description);
    const std::string& text = rewritten.value();

    removeLeftovers(real);
    unsigned salt = 0;
    try {
        salt = std::random_device{}();
    } catch (const std::exception&) {
        static unsigned counter = 0;
        salt = ++counter;
    }
    fs::path temporary = real;
    temporary += ".~" + std::to_string(salt) + ".tmp";
    const auto discardTemporary = [&] {
        std::error_code ignored;
        fs::remove(temporary, ignored);
    };

    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            discardTemporary();
            return failure(code::SaveFailed,
                           u"the temporary file " + inQuotes(temporary) + u" could not be created");
        }
        errno = 0;
        if (fault_ && fault_(SaveStage::WriteTemporary)) {
            out.write(text.data(), static_cast<std::streamsize>(text.size() / 2));
            out.close();
            discardTemporary();
            return failure(code::SaveFailed, u"writing the temporary file " + inQuotes(temporary) +
                                                 u" failed (simulated write failure)");
        }
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        out.close();
        if (out.fail()) {
            const int error = errno;
            discardTemporary();
            return failure(code::SaveFailed,
                           u"writing the temporary file " + inQuotes(temporary) + u" failed (" +
                               (error != 0 ? u16(std::generic_category().message(error))
                                           : std::u16string(u"the disk may be full")) +
                               u")");
        }
    }

    if (fault_ && fault_(SaveStage::ReplaceOriginal)) {
        discardTemporary();
        return failure(code::SaveFailed, u"replacing it with the temporary file failed "
                                         u"(simulated rename failure)");
    }
    std::optional<std::u16string> replaceFailure;
    if (existed) {
        replaceFailure = guard.replaceWith(temporary);
    } else {
        fs::rename(temporary, real, ec);
        if (ec) replaceFailure = u16(ec.message());
    }
    if (replaceFailure) {
        discardTemporary();
        return failure(code::SaveFailed,
                       u"replacing it with the temporary file failed (" + *replaceFailure + u")");
    }

    if (ownFile) {
        for (std::size_t i = 0; i < document.references_.size(); ++i) {
            document.references_[i].written.reset();
            document.references_[i].text = paths[i];
        }
        // The rename put a new file in its place, with an id of its own.
        document.fileId_ = OpenFile(document.path_, true).id();
        const auto stamp = stampOf(target);
        document.snapshot_ =
            FileSnapshot{stamp ? stamp->size : 0, stamp ? stamp->time : fs::file_time_type{}, text};
    }
    return {};
}

void Server::close() {
    for (const auto& document : opened_)
        document->open_ = false;
    opened_.clear();
    saveSet_.clear();
}

} // namespace bm::docserver
