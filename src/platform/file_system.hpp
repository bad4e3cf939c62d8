#pragma once
// The seam for the window's existence checks: whether a path names a file, asked off the window's
// thread, and the files of one folder. No platform headers. (The batch program has its own, in
// files.hpp: it blocks, and it reads and writes files.)

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace bm::filecheck {

enum class Existence {
    File,      // an existing file
    Missing,   // nothing there, or a folder
    Uncertain, // the check failed or took too long: a dead share, say
};

// Receives the answers of checks, from the toolkit's pump on the window's thread.
class CheckSink {
  public:
    virtual ~CheckSink() = default;
    virtual void checked(std::uint64_t ticket, Existence answer) = 0;
};

class FileSystem {
  public:
    virtual ~FileSystem() = default;

    // Answers go to this sink from now on; none at all while it is null.
    virtual void setSink(CheckSink* sink) = 0;
    // Starts a check of path, no sooner than `after` from now, and returns at once. The answer
    // comes through the toolkit's pump, once, unless the ticket is cancelled first; a check that
    // takes too long is answered Uncertain. A ticket still open is replaced.
    virtual void check(std::uint64_t ticket, const std::u16string& path,
                       std::chrono::milliseconds after) = 0;
    virtual void cancel(std::uint64_t ticket) = 0;

    // The names of the files (not folders) directly in folder, which ends in a backslash. Blocks:
    // for a folder that the user has just chosen from. Throws Failure when it can't be read.
    virtual std::vector<std::u16string> filesIn(const std::u16string& folder) = 0;
    // Whether two file names name the same file, as the file system compares them: without
    // regard to case.
    virtual bool sameName(const std::u16string& a, const std::u16string& b) const = 0;
};

} // namespace bm::filecheck
