// The order of the window's existence checks, against a probe whose looks take a scripted time
// on a clock of the test's own: each deadline counts from its probe's start, the rows in view go
// first and then outward, the user's own checks jump the queue, a share gets two workers and a
// local drive all of them, and a hung share answers what waits behind it at its deadline.

#include "platform/check_scheduler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bm::probe {
namespace {

using namespace std::chrono_literals;
using ms = std::chrono::milliseconds;

constexpr ms Never = ms::max();

// Runs the scheduler as the backend does, with as many workers as it lets start, on a clock
// that jumps from one event to the next.
struct Bed {
    CheckScheduler scheduler;
    Clock::time_point now{};
    // How long a look at the path takes (Never: it hangs), and what it finds.
    std::function<ms(const std::u16string&)> takes = [](const std::u16string&) { return 10ms; };
    struct Busy {
        std::uint64_t serial;
        Clock::time_point done;
        std::u16string path;
    };
    std::vector<Busy> busy;
    std::vector<std::u16string> started;
    struct Got {
        std::uint64_t ticket;
        Result result;
        ms at; // since the bed's start
    };
    std::vector<Got> got;

    explicit Bed(WorkerLimits limits = {}) : scheduler(limits, Deadline) {}

    ms elapsed() const { return std::chrono::duration_cast<ms>(now - Clock::time_point{}); }
    void add(std::uint64_t ticket, std::u16string path, Order order = {}, ms after = 0ms) {
        scheduler.add(ticket, std::move(path), order, now + after);
    }
    void startAll() {
        while (auto job = scheduler.start(now)) {
            started.push_back(job->path);
            const ms t = takes(job->path);
            busy.push_back(
                {job->serial, t == Never ? Clock::time_point::max() : now + t, job->path});
        }
    }
    // Runs events until `until` from now, or until nothing is left to happen.
    void runFor(ms span) {
        const Clock::time_point end = now + span;
        for (;;) {
            startAll();
            std::optional<Clock::time_point> next = scheduler.nextEvent();
            for (const Busy& b : busy)
                if (!next || b.done < *next) next = b.done;
            if (!next || *next > end || *next == Clock::time_point::max()) {
                now = end;
                break;
            }
            now = *next;
            for (auto it = busy.begin(); it != busy.end();) {
                if (it->done > now) {
                    ++it;
                    continue;
                }
                if (auto d = scheduler.finish(it->serial, {Answer::Missing, {}}))
                    got.push_back({d->ticket, d->result, elapsed()});
                it = busy.erase(it);
            }
            for (auto& d : scheduler.expire(now))
                got.push_back({d.ticket, d.result, elapsed()});
        }
        startAll();
    }
    const Got* answerOf(std::uint64_t ticket) const {
        for (const Got& g : got)
            if (g.ticket == ticket) return &g;
        return nullptr;
    }
};

std::u16string part(int i, const std::u16string& folder = u"C:\\Parts\\") {
    const std::string digits = std::to_string(i);
    return folder + std::u16string(digits.begin(), digits.end()) + u".ipt";
}

TEST(CheckScheduler, TheDeadlineCountsFromWhenAProbeStartsNotFromWhenItWasQueued) {
    Bed b({1, 2});
    const std::map<std::u16string, ms> takes = {{part(1), 3s}, {part(2), 4s}, {part(3), Never}};
    b.takes = [&](const std::u16string& p) { return takes.at(p); };
    for (int i = 1; i <= 3; ++i)
        b.add(static_cast<std::uint64_t>(i), part(i), {i, false});
    b.runFor(60s);
    ASSERT_EQ(b.got.size(), 3u);
    // The second waited 3 s and took 4: 7 s after it was asked, yet within its own 5 s.
    EXPECT_EQ(b.answerOf(2)->result.answer, Answer::Missing);
    EXPECT_EQ(b.answerOf(2)->at, 7s);
    // The third started at 7 s and hung: its deadline came 5 s later, on a local drive.
    EXPECT_EQ(b.answerOf(3)->result.answer, Answer::CantTell);
    EXPECT_EQ(b.answerOf(3)->at, 12s);
}

TEST(CheckScheduler, AThousandSlowRowsAreAllAnsweredByTheirProbes) {
    Bed b;
    b.takes = [](const std::u16string&) { return ms(2000); };
    for (int i = 1; i <= 1000; ++i)
        b.add(static_cast<std::uint64_t>(i), part(i), {i, false});
    b.runFor(3600s);
    ASSERT_EQ(b.got.size(), 1000u);
    for (const auto& g : b.got)
        ASSERT_EQ(g.result.answer, Answer::Missing) << g.ticket;
    // Six at a time on a local drive.
    EXPECT_EQ(b.got.back().at, ms(2000 * ((1000 + 5) / 6)));
    EXPECT_EQ(b.scheduler.open(), 0u);
}

TEST(CheckScheduler, RowsInViewGoFirstThenOutwardAndScrollingReordersWhatStillWaits) {
    Bed b({1, 1});
    for (int i = 1; i <= 100; ++i)
        b.add(static_cast<std::uint64_t>(i), part(i), {i, false});
    b.scheduler.setView(40, 43);
    b.runFor(10ms * 8 - 1ms);
    EXPECT_EQ(b.started, (std::vector<std::u16string>{part(40), part(41), part(42), part(43),
                                                      part(44), part(39), part(45), part(38)}));
    b.started.clear();
    b.scheduler.setView(97, 100);
    b.runFor(10ms * 6);
    EXPECT_EQ(b.started, (std::vector<std::u16string>{part(97), part(98), part(99), part(100),
                                                      part(96), part(95)}));
}

TEST(CheckScheduler, TheUsersOwnCheckJumpsTheQueueOnceItsPauseIsOver) {
    Bed b({1, 1});
    for (int i = 1; i <= 50; ++i)
        b.add(static_cast<std::uint64_t>(i), part(i), {i, false});
    b.add(100, u"C:\\Typed.ipt", {7, true}, 400ms);
    b.add(101, u"C:\\Picked.ipt", {9, true});
    b.runFor(405ms);
    // The pick at once, ahead of every row; the typed text once typing paused, ahead again.
    ASSERT_GE(b.started.size(), 41u);
    EXPECT_EQ(b.started[0], u"C:\\Picked.ipt");
    EXPECT_EQ(std::count(b.started.begin(), b.started.begin() + 40, u"C:\\Typed.ipt"), 0);
    EXPECT_EQ(b.started[40], u"C:\\Typed.ipt");
}

TEST(CheckScheduler, AShareHoldsTwoWorkersALocalDriveAllOfThem) {
    Bed b;
    b.takes = [](const std::u16string&) { return Never; };
    for (int i = 1; i <= 10; ++i) {
        b.add(static_cast<std::uint64_t>(i), part(i, u"\\\\server\\share\\"), {i, false});
        b.add(static_cast<std::uint64_t>(100 + i), part(i, u"\\\\SERVER\\Share\\Sub\\"),
              {i, false});
    }
    for (int i = 1; i <= 10; ++i)
        b.add(static_cast<std::uint64_t>(200 + i), part(i), {i, false});
    b.runFor(0ms);
    std::size_t onShare = 0, local = 0;
    for (const auto& p : b.started)
        (p.starts_with(u"C:") ? local : onShare) += 1;
    EXPECT_EQ(onShare, 2u); // one share, however its name is written
    EXPECT_EQ(local, 4u);

    Bed alone;
    alone.takes = b.takes;
    for (int i = 1; i <= 10; ++i)
        alone.add(static_cast<std::uint64_t>(i), part(i), {i, false});
    alone.runFor(0ms);
    EXPECT_EQ(alone.started.size(), 6u);
}

TEST(CheckScheduler, AHungShareIsUnreachableAtItsDeadlineWithEverythingQueuedForIt) {
    Bed b;
    b.takes = [](const std::u16string& p) { return p.starts_with(u"\\\\") ? Never : 10ms; };
    for (int i = 1; i <= 20; ++i)
        b.add(static_cast<std::uint64_t>(i), part(i, u"\\\\dead\\share\\"), {i, false});
    b.add(50, part(1), {50, false});
    b.runFor(60s);
    ASSERT_EQ(b.got.size(), 21u);
    EXPECT_EQ(b.answerOf(50)->result.answer, Answer::Missing);
    EXPECT_EQ(b.answerOf(50)->at, 10ms);
    for (std::uint64_t t = 1; t <= 20; ++t) {
        EXPECT_EQ(b.answerOf(t)->result.answer, Answer::Unreachable) << t;
        EXPECT_EQ(b.answerOf(t)->at, Deadline) << t;
    }
    EXPECT_EQ(b.answerOf(1)->result.detail, u"The location gave no answer within 5 s.");
    // The two stuck probes never came back: no third was started on that share.
    EXPECT_EQ(b.started.size(), 3u);
    EXPECT_EQ(b.scheduler.stalled(), 2u);
}

TEST(CheckScheduler, ACancelledOrReplacedCheckIsNeverAnswered) {
    Bed b({1, 1});
    b.add(1, part(1), {1, false});
    b.add(2, part(2), {2, false});
    b.add(3, part(3), {3, false});
    b.runFor(0ms);         // 1 runs
    b.scheduler.cancel(1); // while its probe runs
    b.scheduler.cancel(2); // while it waits
    b.add(3, part(30), {3, false});
    b.runFor(1s);
    EXPECT_EQ(b.started, (std::vector<std::u16string>{part(1), part(30)}));
    ASSERT_EQ(b.got.size(), 1u);
    EXPECT_EQ(b.got[0].ticket, 3u);
    EXPECT_EQ(b.scheduler.open(), 0u);
}

struct RootCase {
    const char* name;
    std::u16string path, root;
    bool share;
};

class Roots : public ::testing::TestWithParam<RootCase> {};

TEST_P(Roots, NameEachDriveAndShareOneWay) {
    EXPECT_EQ(rootOf(GetParam().path), GetParam().root);
    EXPECT_EQ(isShare(rootOf(GetParam().path)), GetParam().share);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Roots,
    ::testing::Values(RootCase{"Drive", u"c:\\Parts\\a.ipt", u"C:", false},
                      RootCase{"Share", u"\\\\srv\\Proj\\a.ipt", u"\\\\SRV\\PROJ", true},
                      RootCase{"ForwardSlashes", u"//srv/proj/a.ipt", u"\\\\SRV\\PROJ", true},
                      RootCase{"LongDrive", u"\\\\?\\D:\\a.ipt", u"D:", false},
                      RootCase{"LongShare", u"\\\\?\\UNC\\srv\\proj\\a", u"\\\\SRV\\PROJ", true},
                      RootCase{"ServerOnly", u"\\\\srv", u"", false},
                      RootCase{"Relative", u"Parts\\a.ipt", u"", false}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace bm::probe
