#pragma once
// The seam for the window's existence checks: the probe's answers, asked off the window's thread
// in the order the window gives, and the files of one folder. No platform headers. (The batch
// program asks the same probe with a bounded wait; see batch/existence.hpp.)

#include "platform/check_scheduler.hpp"
#include "platform/probe.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace bm::filecheck {

using probe::Answer;
using probe::Order;

// Receives the answers of checks, from the toolkit's pump on the window's thread.
class CheckSink {
  public:
    virtual ~CheckSink() = default;
    virtual void checked(std::uint64_t ticket, Answer answer) = 0;
};

class FileSystem {
  public:
    virtual ~FileSystem() = default;

    // Answers go to this sink from now on; none at all while it is null.
    virtual void setSink(CheckSink* sink) = 0;
    // Queues a check of path, no sooner than `after` from now, and returns at once. The answer
    // comes through the toolkit's pump, once, unless the ticket is cancelled first; a probe that
    // passes the deadline is answered by it. A ticket still open is replaced.
    virtual void check(std::uint64_t ticket, const std::u16string& path, Order order,
                       std::chrono::milliseconds after) = 0;
    virtual void cancel(std::uint64_t ticket) = 0;
    // The rows in view, which the queued checks favour from now on.
    virtual void setView(std::int32_t first, std::int32_t last) = 0;

    // The names of the files (not folders) directly in folder, which ends in a backslash. Blocks:
    // for a folder that the user has just chosen from. Throws Failure when it can't be read.
    virtual std::vector<std::u16string> filesIn(const std::u16string& folder) = 0;
    // The probe's answer for path, asked at once. Blocks, as filesIn does: for paths in a folder
    // that the user has just chosen from.
    virtual Answer lookNow(const std::u16string& path) = 0;
    // Whether two file names name the same file, as the probe compares them.
    virtual bool sameName(const std::u16string& a, const std::u16string& b) const = 0;
};

} // namespace bm::filecheck
