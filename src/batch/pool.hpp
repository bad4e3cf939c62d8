#pragma once
// --jobs N: N worker processes, each with its own document server (a server serves one
// process). Document i goes to worker i mod N, and the results come back in document order.

#include "batch/report.hpp"
#include "platform/workers.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace bm::batch {

// Called for each document in order; false stops the run.
using ResultSink = std::function<bool(std::size_t, DocumentResult&&)>;

struct PoolEnd {
    bool serverFailed = false;
    std::u16string serverFailure;
};

// Documents handed to a worker ahead of the one awaited, so that it never waits for work.
inline constexpr std::size_t DocumentsAhead = 2;

PoolEnd runPool(workers::Launcher& launcher, std::size_t jobs,
                const std::vector<std::string>& jobLines,
                const std::vector<std::u16string>& documents, const ResultSink& sink);

// The same, for a list that the sink lengthens as results come in (documents found in the
// documents done): all N workers are started, however few documents there are at first.
PoolEnd runGrowingPool(workers::Launcher& launcher, std::size_t jobs,
                       const std::vector<std::string>& jobLines,
                       const std::vector<std::u16string>& documents, const ResultSink& sink);

} // namespace bm::batch
