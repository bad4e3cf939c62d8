#pragma once
// The file-system seam of the batch program and of the journal: what a path names, folder
// listings, whole-file reads and writes, folders, renames, and the way names are compared. No
// platform headers.

#include "platform/failure.hpp"

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bm::files {

enum class Type { Missing, File, Folder };

// What makes a file itself, whatever the name it is reached by: another spelling, another case,
// the \\?\ form or a link give the same identity; two files give two.
struct FileId {
    std::uint64_t volume = 0; // the volume's serial number
    std::uint64_t file = 0;   // the file's number on that volume
    friend auto operator<=>(const FileId&, const FileId&) = default;
};

struct Entry {
    std::u16string name; // the name within its folder
    bool folder = false;
    bool link = false; // a junction or symbolic link: not followed, so a loop can't trap a walk
    // What identity() gives for a file's name, where the listing tells it with no call per file
    // (asking a file opens it and its volume). None for a folder or a link, nor where the file
    // system can't tell it from the listing: identity() answers then.
    std::optional<FileId> id{};
};

// A byte stream being written: stdout or a file. Every call throws Failure.
class Output {
  public:
    virtual ~Output() = default;
    virtual void write(std::string_view bytes) = 0;
    // Puts what was written on the disk and closes the stream. Throws Failure. A stream that is
    // only destroyed is closed as well, without a word about a failure.
    virtual void close() {}
};

class FileSystem {
  public:
    virtual ~FileSystem() = default;
    // The full form of a path given on a command line (relative to the current folder).
    virtual std::u16string fullPath(std::u16string_view path) = 0;
    // What the path names, by the existence probe's reading of the system's errors: a server or
    // share that can't be reached is no answer. May block for long on a dead share. Throws
    // Failure when it can't tell.
    virtual Type type(std::u16string_view path) = 0;
    // A folder's entries, without "." and "..". Throws Failure.
    virtual std::vector<Entry> list(std::u16string_view folder) = 0;
    // A whole file. Throws Failure.
    virtual std::string read(std::u16string_view path) = 0;
    // Creates (or empties) a file to write. Throws Failure.
    virtual std::unique_ptr<Output> create(std::u16string_view path) = 0;
    // The identity of the file or folder that the path names, links followed; nullopt when
    // nothing is there. Throws Failure when it can't tell.
    virtual std::optional<FileId> identity(std::u16string_view path) = 0;
    // Makes the folder and any of its parents that are missing; one that exists is fine. Throws
    // Failure.
    virtual void makeFolders(std::u16string_view folder) = 0;
    // Where a write of the file at path has to go so that a link stays a link: the link's final
    // target, or the path itself when it is no link or names nothing. Throws Failure.
    virtual std::u16string finalPath(std::u16string_view path) = 0;
    // Puts the file `from` in the place of the file `to` in the same folder, at once: `to` then
    // holds either all of its old bytes or all of those of `from`. Keeps what the replaced file's
    // attributes were where it can. Throws Failure; `to` is as it was then.
    virtual void replace(std::u16string_view from, std::u16string_view to) = 0;
    // Whether the file has the read-only attribute, so that no program may write it. Throws
    // Failure.
    virtual bool readOnly(std::u16string_view path) = 0;
    // Renames a file or folder; fails when `to` exists. Throws Failure.
    virtual void rename(std::u16string_view from, std::u16string_view to) = 0;
    // Removes a file, or an empty folder. Throws Failure.
    virtual void remove(std::u16string_view path) = 0;
    // The form in which two names compare equal when the file system takes them as the same
    // name regardless of case. Maps each 16-bit unit to one unit, so positions carry over.
    virtual std::u16string fold(std::u16string_view text) const = 0;
};

} // namespace bm::files
