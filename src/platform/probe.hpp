#pragma once
// The existence probe: whether a path names a file, asked of the system and answered in one of
// four ways. Both programs ask it; the window through its background checks, the batch program
// with a bounded wait. No platform headers.

#include <chrono>
#include <string>
#include <string_view>

namespace bm::probe {

enum class Answer {
    Exists,      // an existing file
    Missing,     // nothing there, or a folder
    Unreachable, // the drive, server or share can't be reached
    CantTell,    // the system gave no answer that says either way: access denied, say
};
inline constexpr std::size_t AnswerCount = 4;

struct Result {
    Answer answer = Answer::CantTell;
    std::u16string detail; // the system's reason, for Unreachable and CantTell
    friend bool operator==(const Result&, const Result&) = default;
};

// How long a probe may take, counted from when it starts. A share that is alive answers a first
// look within a second or two, a few over a slow link; a dead one is given up by the system only
// after its own network time-out, 20 s and more. Past this, the answer is the deadline's.
inline constexpr std::chrono::milliseconds Deadline{5000};

class Probe {
  public:
    virtual ~Probe() = default;
    // Looks at the path. Blocks, for as long as the system takes (a dead share: a minute), so it
    // is called off the window's thread; safe to call from several threads at once.
    virtual Result look(std::u16string_view path) = 0;
    // Whether two file names name the same file, as the file system compares them: without
    // regard to case.
    virtual bool sameName(std::u16string_view a, std::u16string_view b) const = 0;
};

// The drive or share a path lies on, in one spelling for every case: "C:", "\\SERVER\SHARE";
// empty for a relative path. "/" counts as "\", and the "\\?\" forms name the same roots.
std::u16string rootOf(std::u16string_view path);
// A root on a server, whose probes share a few workers and whose silence means Unreachable.
bool isShare(std::u16string_view root) noexcept;

// The answer when a probe of the path passed the deadline: the location is unreachable when it
// is a share, and can't be told otherwise.
Result deadlineResult(std::u16string_view path, std::chrono::milliseconds deadline = Deadline);

} // namespace bm::probe
