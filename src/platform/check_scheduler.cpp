/*
 * Decides which waiting path check is probed next, and gives up on those whose root has stopped
 * answering. A check waits in delayed_ until due, then in its root's queues, then counts as
 * running, and leaves open_ once it is delivered or cancelled. The caller probes the job that
 * start() returns and hands the result to finish() under the job's serial. Time passes only
 * through the `now` arguments, so deadlines take effect only when expire() is called.
 */
#include "platform/check_scheduler.hpp"

#include <algorithm>
#include <tuple>

namespace bm::probe {

CheckScheduler::CheckScheduler(Limits limits, std::chrono::milliseconds deadline)
    : limits_(limits), deadline_(deadline) {}

unsigned CheckScheduler::limitOf(const std::u16string& root) const noexcept {
    return isShare(root) ? std::min(limits_.perShare, limits_.workers) : limits_.workers;
}

void CheckScheduler::add(std::uint64_t ticket, std::u16string path, Order order,
                         Clock::time_point notBefore) {
    // A ticket has one open check at most. A probe still running for the old one keeps its old
    // serial, by which finish() tells that its result is stale.
    cancel(ticket);
    std::u16string root = rootOf(path);
    Open open{nextSerial_++, std::move(path), std::move(root), order, State::Delayed, notBefore};
    open_.emplace(ticket, std::move(open));
    delayed_.emplace(notBefore, ticket);
}

// Urgent checks are ordered by serial, so by arrival, the others by row. unqueue() rebuilds the
// same keys, so order and serial must not change while a check is queued.
void CheckScheduler::queue(std::uint64_t ticket, Open& open) {
    Root& root = roots_[open.root];
    if (open.order.urgent)
        root.urgent.emplace(open.serial, ticket);
    else
        root.rows.emplace(open.order.row, ticket);
    open.state = State::Queued;
}

void CheckScheduler::unqueue(std::uint64_t ticket, const Open& open) {
    switch (open.state) {
    case State::Delayed: {
        // Several tickets can be due at the same moment; erasing by time alone would lose the
        // others.
        auto [first, last] = delayed_.equal_range(open.notBefore);
        for (auto it = first; it != last; ++it) {
            if (it->second != ticket) continue;
            delayed_.erase(it);
            break;
        }
        break;
    }
    case State::Queued: {
        Root& root = roots_[open.root];
        if (open.order.urgent)
            root.urgent.erase({open.serial, ticket});
        else
            root.rows.erase({open.order.row, ticket});
        break;
    }
    case State::Running:
        break; // its probe goes on; finish() finds no open check for it
    }
}

void CheckScheduler::cancel(std::uint64_t ticket) {
    const auto it = open_.find(ticket);
    if (it == open_.end()) return;
    unqueue(ticket, it->second);
    open_.erase(it);
}

void CheckScheduler::setView(std::int32_t first, std::int32_t last) noexcept {
    // The ends may come in either order; bestRow() relies on first <= last.
    viewFirst_ = std::min(first, last);
    viewLast_ = std::max(first, last);
}

void CheckScheduler::releaseDue(Clock::time_point now) {
    while (!delayed_.empty() && delayed_.begin()->first <= now) {
        const std::uint64_t ticket = delayed_.begin()->second;
        delayed_.erase(delayed_.begin());
        if (const auto it = open_.find(ticket); it != open_.end()) queue(ticket, it->second);
    }
}

// The waiting row nearest the view, with its distance, 0 inside it. Rows are sorted, so only the
// neighbours on either side matter. With the view at 10 to 20 and rows 5 and 25 waiting, both are
// 5 away and 25 wins, as the row above must be strictly nearer. Distances are 64-bit so that
// extreme rows can't overflow.
std::optional<std::pair<std::int64_t, std::pair<std::int32_t, std::uint64_t>>>
CheckScheduler::bestRow(const Root& root) const {
    if (root.rows.empty()) return std::nullopt;
    const auto after = root.rows.lower_bound({viewFirst_, 0});
    if (after != root.rows.end() && after->first <= viewLast_) return {{0, *after}};
    std::optional<std::pair<std::int64_t, std::pair<std::int32_t, std::uint64_t>>> best;
    // Below the view first on a tie: a list is read downwards.
    if (after != root.rows.end())
        best = {static_cast<std::int64_t>(after->first) - viewLast_, *after};
    if (after != root.rows.begin()) {
        const auto before = *std::prev(after);
        const std::int64_t d = static_cast<std::int64_t>(viewFirst_) - before.first;
        if (!best || d < best->first) best = {d, before};
    }
    return best;
}

std::optional<CheckScheduler::Job> CheckScheduler::start(Clock::time_point now) {
    releaseDue(now);
    if (live() >= limits_.workers) return std::nullopt;
    // The best candidate of every root with room: urgent ones by arrival, then rows by their
    // distance from the view.
    using Key = std::tuple<int, std::int64_t, std::uint64_t>;
    std::optional<Key> bestKey;
    std::uint64_t bestTicket = 0;
    for (const auto& [name, root] : roots_) {
        // One stalled probe closes its root to new ones until finish() reports that probe back.
        if (root.stalled > 0 || root.running >= limitOf(name)) continue;
        std::optional<Key> key;
        std::uint64_t ticket = 0;
        if (!root.urgent.empty()) {
            key = Key{0, 0, root.urgent.begin()->first};
            ticket = root.urgent.begin()->second;
        } else if (const auto row = bestRow(root)) {
            // The row breaks ties between roots. Adding 2^32 keeps negative rows in order in an
            // unsigned key: row -1 wraps to 2^32 - 1, just below row 0 at 2^32.
            key = Key{1, row->first, static_cast<std::uint64_t>(row->second.first) + (1ull << 32)};
            ticket = row->second.second;
        }
        if (key && (!bestKey || *key < *bestKey)) {
            bestKey = key;
            bestTicket = ticket;
        }
    }
    if (!bestKey) return std::nullopt;
    Open& open = open_.at(bestTicket);
    // Must come before the state changes, since unqueue() looks in the container that the state
    // names.
    unqueue(bestTicket, open);
    open.state = State::Running;
    Root& root = roots_[open.root];
    ++root.running;
    // Holds its own root and path, because the open check may be cancelled while the probe runs.
    running_.emplace(open.serial, Running{bestTicket, open.root, open.path, now + deadline_});
    return Job{bestTicket, open.serial, open.path};
}

// Frees the probe's place even when its result is no longer wanted. Nothing is delivered when the
// check was cancelled, replaced by a newer one under the same ticket, or already answered by
// expire().
std::optional<Delivery> CheckScheduler::finish(std::uint64_t serial, Result result) {
    const auto run = running_.find(serial);
    if (run == running_.end()) return std::nullopt;
    const Running done = std::move(run->second);
    running_.erase(run);
    Root& root = roots_[done.root];
    --root.running;
    if (done.stalled) {
        --root.stalled;
        --stalled_;
    }
    const auto it = open_.find(done.ticket);
    if (it == open_.end() || it->second.serial != serial) return std::nullopt;
    open_.erase(it);
    return Delivery{done.ticket, std::move(result)};
}

std::vector<Delivery> CheckScheduler::expire(Clock::time_point now) {
    // Checks that have just come due on a stalled root are thus answered in this same call.
    releaseDue(now);
    std::vector<Delivery> out;
    for (auto& [serial, run] : running_) {
        if (run.stalled || run.deadline > now) continue;
        // The run stays in running_, as its probe has not returned; the flag keeps a later call
        // from counting it twice.
        run.stalled = true;
        ++stalled_;
        ++roots_[run.root].stalled;
        const auto it = open_.find(run.ticket);
        if (it == open_.end() || it->second.serial != serial) continue;
        open_.erase(it);
        out.push_back({run.ticket, deadlineResult(run.path, deadline_)});
    }
    // Whatever is queued behind a stalled probe gets the deadline result at once, without being
    // probed. Checks still delayed stay open until they are due.
    for (auto& [name, root] : roots_) {
        if (root.stalled == 0) continue;
        std::vector<std::uint64_t> waiting;
        for (const auto& [serial, ticket] : root.urgent)
            waiting.push_back(ticket);
        for (const auto& [row, ticket] : root.rows)
            waiting.push_back(ticket);
        root.urgent.clear();
        root.rows.clear();
        for (const std::uint64_t ticket : waiting) {
            const auto it = open_.find(ticket);
            if (it == open_.end()) continue;
            out.push_back({ticket, deadlineResult(it->second.path, deadline_)});
            open_.erase(it);
        }
    }
    std::sort(out.begin(), out.end(),
              [](const Delivery& a, const Delivery& b) { return a.ticket < b.ticket; });
    return out;
}

std::optional<Clock::time_point> CheckScheduler::nextDue() const {
    if (delayed_.empty()) return std::nullopt;
    return delayed_.begin()->first;
}

// The earliest time at which releaseDue() or expire() would have something to do. Stalled runs are
// left out: their deadline has passed and would otherwise be returned again and again.
std::optional<Clock::time_point> CheckScheduler::nextEvent() const {
    std::optional<Clock::time_point> next;
    if (!delayed_.empty()) next = delayed_.begin()->first;
    for (const auto& [serial, run] : running_)
        if (!run.stalled && (!next || run.deadline < *next)) next = run.deadline;
    return next;
}

} // namespace bm::probe
