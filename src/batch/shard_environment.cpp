/*
 * Works out which share of a job this process has from the variables that a scheduler sets for its
 * tasks. shardFromEnvironment marks which schedulers are present, insists on exactly one and calls
 * its function. That function reads numbers through Reader, compares the given count with the
 * environment's or requires it where the environment has none, and ends in choice, which checks
 * the range and builds the result. A wrong K or N would skip documents or handle them twice, so
 * doubtful values throw UsageError.
 */
#include "batch/shard_environment.hpp"

#include "batch/text.hpp"
#include "batch/usage_error.hpp"
#include "platform/in_quotes.hpp"

#include <vector>

namespace bm::batch {

namespace {

// Worded to stand inside a sentence, as in "task 4 of a Kubernetes Indexed Job of 4 tasks".
constexpr std::u16string_view Slurm = u"Slurm's array job";
constexpr std::u16string_view Kubernetes = u"a Kubernetes Indexed Job";
constexpr std::u16string_view GoogleBatch = u"a Google Cloud Batch job";
constexpr std::u16string_view AzureBatch = u"an Azure Batch job";

std::u16string n16(std::size_t n) {
    return decimal(static_cast<std::int64_t>(n));
}

class Reader {
  public:
    explicit Reader(const Variables& variables) : variables_(variables) {}

    bool has(std::u16string_view name) const { return variables_(name).has_value(); }

    // A set variable's value as a whole number; nullopt when it is not set.
    std::optional<std::size_t> number(std::u16string_view name) const {
        const auto value = variables_(name);
        if (!value) return std::nullopt;
        std::size_t n = 0;
        // Nine digits at most, so the largest value, 999999999, fits even a 32-bit size_t and the
        // loop below can't overflow. Signs, spaces and longer runs of zeros are refused too.
        const bool digits = !value->empty() && value->size() <= 9 &&
                            value->find_first_not_of(u"0123456789") == std::u16string::npos;
        if (!digits)
            throw UsageError(u"--shard auto: " + std::u16string(name) + u" is " + inQuotes(*value) +
                             u", not a whole number.");
        for (char16_t c : *value)
            n = n * 10 + static_cast<std::size_t>(c - u'0');
        return n;
    }

    // Every one of names, or a refusal that says which are missing.
    std::vector<std::size_t> all(std::u16string_view who,
                                 const std::vector<std::u16string_view>& names) const {
        // Values come back in the order of names, and callers index them by position. That holds
        // because nothing is returned when one is missing. Missing names are gathered into one
        // message, but a malformed value throws at once from number.
        std::vector<std::size_t> out;
        std::u16string missing;
        std::size_t unset = 0;
        for (auto name : names) {
            const auto n = number(name);
            if (n) {
                out.push_back(*n);
            } else {
                missing += (missing.empty() ? u"" : u", ") + std::u16string(name);
                ++unset;
            }
        }
        if (unset > 0)
            throw UsageError(u"--shard auto: the environment of " + std::u16string(who) +
                             u" is incomplete: " + missing +
                             (unset == 1 ? u" is not set." : u" are not set."));
        return out;
    }

  private:
    // A reference, so the function it was made from must outlive the Reader.
    const Variables& variables_;
};

// Without a count there is nothing to compare. A count of 8 against 4 tasks throws, as either
// could be the mistake.
void checkCount(std::u16string_view who, std::size_t found, std::optional<std::size_t> count) {
    if (count && *count != found)
        throw UsageError(u"--shard-count " + n16(*count) + u" disagrees with " +
                         std::u16string(who) + u", which has " + n16(found) + u" tasks.");
}

ShardChoice choice(std::u16string_view who, std::size_t k, std::size_t n,
                   std::u16string_view what) {
    // Tested before the range, since n - 1 in the message below would wrap for zero.
    if (n < 1) throw UsageError(u"--shard auto: " + std::u16string(who) + u" has no tasks.");
    // Tasks count from 0, so of 4 tasks the last is 3 and task 4 is refused.
    if (k >= n)
        throw UsageError(u"--shard auto: " + std::u16string(what) + u" gives task " + n16(k) +
                         u" of " + std::u16string(who) + u" of " + n16(n) +
                         u" tasks, which is out of range (0 to " + n16(n - 1) + u").");
    return {k, n, std::u16string(who) + u" (" + std::u16string(what) + u")"};
}

// Turns an index of the array into a share counted from 0. For --array=2-8:2, MIN is 2, MAX 8,
// STEP 2 and COUNT 4; ID 6 gives (6 - 2) / 2, share 2 of 4.
ShardChoice fromSlurm(const Reader& r, std::optional<std::size_t> count) {
    const auto v =
        r.all(Slurm, {u"SLURM_ARRAY_TASK_ID", u"SLURM_ARRAY_TASK_MIN", u"SLURM_ARRAY_TASK_COUNT"});
    const std::size_t id = v[0], min = v[1], tasks = v[2];
    // STEP and MAX are optional: a missing STEP counts as 1, and a missing MAX skips the check of
    // the array's end.
    const std::size_t step = r.number(u"SLURM_ARRAY_TASK_STEP").value_or(1);
    const auto max = r.number(u"SLURM_ARRAY_TASK_MAX");
    checkCount(Slurm, tasks, count);
    const std::u16string what = u"SLURM_ARRAY_TASK_ID " + n16(id);
    // This has to precede the subtraction below, which is unsigned and would wrap.
    if (id < min)
        throw UsageError(u"--shard auto: " + what + u" is below SLURM_ARRAY_TASK_MIN " + n16(min) +
                         u".");
    // The tasks must be MIN, MIN+STEP, ... COUNT of them, for ID to say which share is this.
    const bool evenlySpaced =
        step >= 1 && (id - min) % step == 0 &&
        (!max || (tasks >= 1 && *max >= min && *max - min == (tasks - 1) * step));
    // An array of 1,2,5 with STEP 1 is refused: MAX - MIN is 4, but three tasks would span 2. The
    // test of step comes first in the condition, so that the remainder never divides by zero.
    if (!evenlySpaced)
        throw UsageError(u"--shard auto: the indices of Slurm's array job are not evenly "
                         u"spaced (MIN " +
                         n16(min) + u", STEP " + n16(step) + (max ? u", MAX " + n16(*max) : u"") +
                         u", COUNT " + n16(tasks) +
                         u"): submit it as a range such as --array=0-3, or give --shard K/N.");
    // When MAX is not set, an ID beyond the last task is still refused by choice.
    return choice(Slurm, (id - min) / step, tasks, what);
}

ShardChoice fromKubernetes(const Reader& r, std::optional<std::size_t> count) {
    // Dereferenced without a check because this function is called only when the variable is
    // present.
    const std::size_t index = *r.number(u"JOB_COMPLETION_INDEX");
    if (!count)
        throw UsageError(u"--shard auto: JOB_COMPLETION_INDEX is set (" +
                         std::u16string(Kubernetes) +
                         u"), which does not say how many tasks there are: give --shard-count N, "
                         u"the Job's completions.");
    return choice(Kubernetes, index, *count, u"JOB_COMPLETION_INDEX " + n16(index));
}

ShardChoice fromGoogleBatch(const Reader& r, std::optional<std::size_t> count) {
    // One of the two variables is enough to get here, so all has to refuse a partial set.
    const auto v = r.all(GoogleBatch, {u"BATCH_TASK_INDEX", u"BATCH_TASK_COUNT"});
    checkCount(GoogleBatch, v[1], count);
    return choice(GoogleBatch, v[0], v[1], u"BATCH_TASK_INDEX " + n16(v[0]));
}

// Azure Batch gives a task its id, which the job's author chooses: the tasks of a sharded job are
// named 0 to N-1, and N is --shard-count.
ShardChoice fromAzureBatch(const Reader& r, std::optional<std::size_t> count) {
    std::size_t id = 0;
    try {
        id = *r.number(u"AZ_BATCH_TASK_ID");
    } catch (const UsageError& e) {
        // The reason thrown by number ends in a full stop, which is cut so that the advice can
        // follow a colon: "not a whole number: give the job's tasks the ids 0 to N-1."
        throw UsageError(e.reason().substr(0, e.reason().size() - 1) +
                         u": give the job's tasks the ids 0 to N-1.");
    }
    if (!count)
        throw UsageError(u"--shard auto: AZ_BATCH_TASK_ID is set (" + std::u16string(AzureBatch) +
                         u"), which does not say how many tasks there are: give --shard-count N, "
                         u"the number of tasks, with ids 0 to N-1.");
    return choice(AzureBatch, id, *count, u"AZ_BATCH_TASK_ID " + n16(id));
}

} // namespace

ShardChoice shardFromEnvironment(const Variables& variables, std::optional<std::size_t> count) {
    const Reader r(variables);
    struct Scheduler {
        std::u16string_view who;
        // SLURM_ARRAY_TASK_STEP or SLURM_ARRAY_TASK_MAX alone does not make Slurm present, as
        // neither is required by fromSlurm.
        bool present;
        ShardChoice (*take)(const Reader&, std::optional<std::size_t>);
    };
    // A scheduler is there when any one of its variables is: a partial set is refused, not
    // passed over.
    const Scheduler schedulers[] = {
        {Slurm,
         r.has(u"SLURM_ARRAY_TASK_ID") || r.has(u"SLURM_ARRAY_TASK_MIN") ||
             r.has(u"SLURM_ARRAY_TASK_COUNT"),
         fromSlurm},
        {Kubernetes, r.has(u"JOB_COMPLETION_INDEX"), fromKubernetes},
        {GoogleBatch, r.has(u"BATCH_TASK_INDEX") || r.has(u"BATCH_TASK_COUNT"), fromGoogleBatch},
        {AzureBatch, r.has(u"AZ_BATCH_TASK_ID"), fromAzureBatch},
    };
    const Scheduler* found = nullptr;
    for (const Scheduler& s : schedulers) {
        if (!s.present) continue;
        // The scan goes on after the first hit so that a second scheduler is noticed; picking one
        // by table order could give the wrong share.
        if (found)
            throw UsageError(u"--shard auto: the environment holds the variables of both " +
                             std::u16string(found->who) + u" and " + std::u16string(s.who) +
                             u": give --shard K/N.");
        found = &s;
    }
    if (!found)
        throw UsageError(u"--shard auto found no array job: none of SLURM_ARRAY_TASK_ID (Slurm), "
                         u"JOB_COMPLETION_INDEX (a Kubernetes Indexed Job), BATCH_TASK_INDEX "
                         u"(Google Cloud Batch) or AZ_BATCH_TASK_ID (Azure Batch) is set. Give "
                         u"--shard K/N instead.");
    return found->take(r, count);
}

} // namespace bm::batch
