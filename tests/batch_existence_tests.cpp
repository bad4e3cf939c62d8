// Whether a target exists is asked of the probe with a bounded wait: a look that blocks gives
// the deadline's answer (unreachable on a share, unknown elsewhere) and the run goes on; the next
// look is answered as usual.

#include "batch/existence.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace bm::batch {
namespace {

using namespace std::chrono_literals;
using probe::Answer;

// Blocks on paths under "\\dead\" and "D:\Hung\" until released; answers the rest from a short
// list.
class SlowProbe final : public probe::Probe {
  public:
    probe::Result look(std::u16string_view p) override {
        if (p.starts_with(u"\\\\dead\\") || p.starts_with(u"D:\\Hung\\")) {
            {
                std::unique_lock lock(m_);
                cv_.wait(lock, [&] { return released_; });
            }
            ++returned_; // the last touch of this object
            return {Answer::Exists, {}};
        }
        if (p == u"C:\\denied.ipt") return {Answer::CantTell, u"Access is denied."};
        if (p == u"\\\\gone\\s\\a.ipt") return {Answer::Unreachable, u"Bad device type."};
        return {p == u"C:\\a.ipt" ? Answer::Exists : Answer::Missing, {}};
    }
    bool sameName(std::u16string_view a, std::u16string_view b) const override { return a == b; }

    void release() {
        std::lock_guard lock(m_);
        released_ = true;
        cv_.notify_all();
    }
    // Waits until every blocked call has come back, so none outlives the test.
    void drain(int calls) {
        while (returned_.load() < calls)
            std::this_thread::yield();
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool released_ = false;
    std::atomic<int> returned_{0};
};

TEST(Existence, GivesTheProbesAnswerWithItsReason) {
    SlowProbe p;
    ExistenceCheck check(p, 5s);
    EXPECT_EQ(check.check(u"C:\\a.ipt"), (probe::Result{Answer::Exists, u""}));
    EXPECT_EQ(check.check(u"C:\\b.ipt"), (probe::Result{Answer::Missing, u""}));
    EXPECT_EQ(check.check(u"C:\\denied.ipt"),
              (probe::Result{Answer::CantTell, u"Access is denied."}));
    EXPECT_EQ(check.check(u"\\\\gone\\s\\a.ipt"),
              (probe::Result{Answer::Unreachable, u"Bad device type."}));
}

TEST(Existence, ALookThatBlocksGivesTheDeadlinesAnswerAndTheNextOnesStillGetAnswers) {
    SlowProbe p;
    {
        ExistenceCheck check(p, 50ms);
        EXPECT_EQ(
            check.check(u"\\\\dead\\share\\a.ipt"),
            (probe::Result{Answer::Unreachable, u"The location gave no answer within 50 ms."}));
        EXPECT_EQ(check.check(u"C:\\a.ipt").answer, Answer::Exists);
        EXPECT_EQ(check.check(u"D:\\Hung\\b.ipt"),
                  (probe::Result{Answer::CantTell, u"The check took longer than 50 ms."}));
        EXPECT_EQ(check.check(u"C:\\b.ipt").answer, Answer::Missing);
    }
    p.release();
    p.drain(2);
}

} // namespace
} // namespace bm::batch
