#pragma once
// The worker-process contract: one table of cases that the in-process workers of the doubles pass
// natively and the Win32 worker processes pass under Wine. Each runner supplies the bed.

#include "platform/workers.hpp"

#include <memory>
#include <string>

namespace bm::contract {

class WorkersBed {
  public:
    virtual ~WorkersBed() = default;
    // Starts workers of the batch program.
    virtual workers::Launcher& launcher() = 0;
    // Starts workers that end, without a word, once they are given a document.
    virtual workers::Launcher& ending() = 0;
    // A document that is not there, which a worker answers for with a row that says so.
    virtual std::u16string document() = 0;
};

std::unique_ptr<WorkersBed> makeWorkersBed();

} // namespace bm::contract
