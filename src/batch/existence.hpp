#pragma once
// Whether a referenced file exists, asked of the probe with a bounded wait: a look at a dead
// network share can block for a minute, and a batch run must go on.

#include "platform/probe.hpp"

#include <chrono>
#include <memory>
#include <string>

namespace bm::batch {

class ExistenceCheck {
  public:
    // The probe must outlive every look that ran out of time: its helper thread is left to
    // finish on its own.
    ExistenceCheck(probe::Probe& probe, std::chrono::milliseconds limit = probe::Deadline);
    ~ExistenceCheck();
    ExistenceCheck(const ExistenceCheck&) = delete;
    ExistenceCheck& operator=(const ExistenceCheck&) = delete;

    // The probe's answer, or the deadline's when the look takes longer than the limit, counted
    // from its start. A folder at the path is not the file, so it counts as missing.
    probe::Result check(const std::u16string& path);

  private:
    struct Helper;
    std::shared_ptr<Helper> helper_;
    probe::Probe& probe_;
    std::chrono::milliseconds limit_;
};

} // namespace bm::batch
