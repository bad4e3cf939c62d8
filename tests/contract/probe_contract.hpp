#pragma once
// The existence probe's contract: one table of cases for every backend of the probe seam, the
// double natively and the Win32 backend under Wine. Each runner supplies the bed.

#include "platform/probe.hpp"

#include <memory>
#include <string>

namespace bm::contract {

class ProbeBed {
  public:
    virtual ~ProbeBed() = default;
    virtual probe::Probe& probe() = 0;
    // A folder of the bed's own, empty at first; it ends in a backslash.
    virtual std::u16string folder() = 0;
    // Under the bed's folder; the folders on the way are made first.
    virtual void makeFile(const std::u16string& name) = 0;
    virtual void makeFolder(const std::u16string& name) = 0;
    // A share on a server that does not answer, "\\server\share" with no backslash after it.
    virtual std::u16string deadShare() = 0;
};

std::unique_ptr<ProbeBed> makeProbeBed();

} // namespace bm::contract
