#pragma once
// The file-system seam of the batch program: what a path names, folder listings, whole-file reads
// and writes, and the way names are compared. No platform headers.

#include "platform/failure.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bm::files {

enum class Type { Missing, File, Folder };

struct Entry {
    std::u16string name; // the name within its folder
    bool folder = false;
    bool link = false; // a junction or symbolic link: not followed, so a loop can't trap a walk
};

// A byte stream being written: stdout or a file. Every call throws Failure.
class Output {
  public:
    virtual ~Output() = default;
    virtual void write(std::string_view bytes) = 0;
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
    // The form in which two names compare equal when the file system takes them as the same
    // name regardless of case. Maps each 16-bit unit to one unit, so positions carry over.
    virtual std::u16string fold(std::u16string_view text) const = 0;
};

} // namespace bm::files
