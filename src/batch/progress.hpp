#pragma once
// "[k/N] document" with a rate and an ETA on standard error, for a person watching a console.

#include "platform/console.hpp"

#include <cstddef>
#include <string>

namespace bm::batch {

class Progress {
  public:
    Progress(console::Console& con, std::size_t total, bool enabled);
    // k of N documents are done, the last of them this one.
    void advance(std::size_t done, const std::u16string& document);
    // Takes the line away, e.g. before other output goes to the same console.
    void clear();
    // The number of documents grew (tree finds them as it goes).
    void setTotal(std::size_t total) noexcept { total_ = total; }
    bool enabled() const noexcept { return enabled_; }

    static std::string line(std::size_t done, std::size_t total, const std::u16string& document,
                            double elapsedSeconds);

  private:
    console::Console& con_;
    std::size_t total_;
    bool enabled_;
    double start_ = 0, lastDrawn_ = -1;
    std::size_t shownWidth_ = 0;
};

inline constexpr std::size_t ProgressWidth = 79;

} // namespace bm::batch
