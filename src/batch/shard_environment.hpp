#pragma once
// --shard auto: this process's share of the documents, K of N, from the environment that a
// scheduler's array job gives each of its tasks.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace bm::batch {

struct ShardChoice {
    std::size_t shard = 0, shards = 1;
    std::u16string source; // for the log: which scheduler, and what it said
};

// An environment variable's value; nullopt when it is not set (or is empty).
using Variables = std::function<std::optional<std::u16string>(std::u16string_view)>;

// Slurm's job arrays (SLURM_ARRAY_TASK_ID, _MIN, _COUNT, and _STEP and _MAX where set),
// Kubernetes Indexed Jobs (JOB_COMPLETION_INDEX, with N from count, i.e. --shard-count), Google
// Cloud Batch (BATCH_TASK_INDEX, BATCH_TASK_COUNT) and Azure Batch (AZ_BATCH_TASK_ID, the ids
// 0 to N-1, with N from count). count, where given, must agree with
// what the environment says. Throws UsageError when no scheduler's variables are set, when only
// some of them are, when they are not whole numbers, when two schedulers' are set, and when K is
// not below N.
ShardChoice shardFromEnvironment(const Variables& variables, std::optional<std::size_t> count);

} // namespace bm::batch
