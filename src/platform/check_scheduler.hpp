#pragma once
// The order in which the window's existence checks run: what the user just typed, picked or
// dropped first, then the rows in view, then outward from the view. Shares are given a few
// workers each, local drives all of them. Each probe's deadline counts from when it starts.
// Pure logic: the caller runs the probes on its threads and tells the time.

#include "platform/probe.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace bm::probe {

using Clock = std::chrono::steady_clock;

// Where a check stands in the queue: its row, and whether it is the user's own.
struct Order {
    std::int32_t row = 0;
    bool urgent = false; // typed, picked or dropped: ahead of every row
};

struct Delivery {
    std::uint64_t ticket;
    Result result;
    friend bool operator==(const Delivery&, const Delivery&) = default;
};

// How many probes may run at once: in all, and on one share.
struct WorkerLimits {
    unsigned workers = 6;
    unsigned perShare = 2; // a share that hangs holds no more than this
};

class CheckScheduler {
  public:
    using Limits = WorkerLimits;

    explicit CheckScheduler(Limits limits = {}, std::chrono::milliseconds deadline = Deadline);

    // Queues a check of path, to start no sooner than notBefore. A ticket still open is
    // replaced, and the old check is never answered.
    void add(std::uint64_t ticket, std::u16string path, Order order, Clock::time_point notBefore);
    // The check is never answered; a probe of it that is running goes on, unheard.
    void cancel(std::uint64_t ticket);
    // The rows from first to last are in view: queued checks are taken in view first, then by
    // their distance from it.
    void setView(std::int32_t first, std::int32_t last) noexcept;

    struct Job {
        std::uint64_t ticket, serial;
        std::u16string path;
    };
    // The next check to start now, if a worker and its root have room; its deadline counts
    // from now.
    std::optional<Job> start(Clock::time_point now);
    // A started probe came back: the answer to hand on, unless the check was cancelled,
    // replaced or answered at its deadline since.
    std::optional<Delivery> finish(std::uint64_t serial, Result result);
    // Answers every check whose probe passed its deadline, and what is queued for a root whose
    // probe did: waiting behind a dead share would only give the same answer later.
    std::vector<Delivery> expire(Clock::time_point now);
    // The next time at which start() or expire() has something new to do; none when nothing
    // waits for a time.
    std::optional<Clock::time_point> nextEvent() const;
    // The next time at which a check that waits for a pause becomes due: all that a worker
    // with nothing to start waits for (deadlines are for expire()).
    std::optional<Clock::time_point> nextDue() const;

    // Checks asked and not yet answered or cancelled.
    std::size_t open() const noexcept { return open_.size(); }
    // Probes running within their deadline: each holds a worker.
    std::size_t live() const noexcept { return running_.size() - stalled_; }
    // Probes running past their deadline: their workers are lost until the system answers.
    std::size_t stalled() const noexcept { return stalled_; }

  private:
    enum class State { Delayed, Queued, Running };
    struct Open {
        std::uint64_t serial;
        std::u16string path, root;
        Order order;
        State state;
        Clock::time_point notBefore;
    };
    struct Running {
        std::uint64_t ticket;
        std::u16string root, path;
        Clock::time_point deadline;
        bool stalled = false;
    };
    struct Root {
        unsigned running = 0; // live and stalled
        unsigned stalled = 0;
        std::set<std::pair<std::uint64_t, std::uint64_t>> urgent; // serial, ticket: first come
        std::set<std::pair<std::int32_t, std::uint64_t>> rows;    // row, ticket
    };
    void queue(std::uint64_t ticket, Open& open);
    void unqueue(std::uint64_t ticket, const Open& open);
    void releaseDue(Clock::time_point now);
    unsigned limitOf(const std::u16string& root) const noexcept;
    // The distance of the root's best queued row from the view; none when it has none.
    std::optional<std::pair<std::int64_t, std::pair<std::int32_t, std::uint64_t>>>
    bestRow(const Root& root) const;

    Limits limits_;
    std::chrono::milliseconds deadline_;
    std::int32_t viewFirst_ = 1, viewLast_ = 1;
    std::uint64_t nextSerial_ = 1;
    std::unordered_map<std::uint64_t, Open> open_;
    std::unordered_map<std::uint64_t, Running> running_; // by serial
    std::size_t stalled_ = 0;
    std::map<std::u16string, Root> roots_;
    std::multimap<Clock::time_point, std::uint64_t> delayed_; // not before, ticket
};

} // namespace bm::probe
