// The Win32 checks beyond the contracts: deadlines, answers that come too late, a share that
// hangs, an end while a check is still out, and the probe's table from error to answer.

#include "platform/win32/win32_file_system.hpp"
#include "platform/win32/win32_probe.hpp"
#include "platform/win32/win32_toolkit.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bm::win32 {
namespace {

using probe::Answer;
using namespace std::chrono_literals;

// A probe that holds every check of a path starting with `held` until released.
struct Gate {
    // The mutex guards open, and held checks sleep on opened until it is true. The two counters
    // are atomic because the test thread polls them without the lock while workers raise them.
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> waiting{0}, probed{0};
    void release() {
        {
            // The flag is set under the mutex so that a worker between testing it and falling
            // asleep can't miss the notification. The gate never closes again: checks that come
            // later pass straight through.
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
};

// The gate is shared with the fixture, so its mutex lives as long as either holds it. That matters
// to a worker that is still waiting when its file system has ended.
class HeldProbe final : public probe::Probe {
  public:
    HeldProbe(std::shared_ptr<Gate> gate, std::u16string held)
        : gate_(std::move(gate)), held_(std::move(held)) {}
    probe::Result look(std::u16string_view path) override {
        // probed counts each look, held or not. waiting counts only those that reached the gate
        // and is not lowered on release, so it tells how many arrived, not how many are still
        // there.
        ++gate_->probed;
        if (!path.starts_with(held_)) return {Answer::Exists, {}};
        ++gate_->waiting;
        std::unique_lock lock(gate_->mutex);
        // The condition is tested before the first sleep and after each wake-up, so an open gate
        // doesn't block and a spurious wake-up lets nobody through.
        gate_->opened.wait(lock, [&] { return gate_->open; });
        return {Answer::Exists, {}};
    }
    bool sameName(std::u16string_view a, std::u16string_view b) const override { return a == b; }

  private:
    std::shared_ptr<Gate> gate_;
    std::u16string held_;
};

std::shared_ptr<probe::Probe> heldProbe(std::shared_ptr<Gate> gate, std::u16string held) {
    return std::make_shared<HeldProbe>(std::move(gate), std::move(held));
}

// Keeps the answers in the order of arrival. It has no lock, so checked must be called on the
// thread that pumps and reads got.
struct Answers final : filecheck::CheckSink {
    std::vector<std::pair<std::uint64_t, Answer>> got;
    void checked(std::uint64_t ticket, Answer answer) override { got.emplace_back(ticket, answer); }
};

class FileSystemTest : public ::testing::Test {
  protected:
    // Running out of time is not reported, so a caller must check the outcome itself. With a
    // condition that stays false, this simply pumps for the given time, which is how the tests
    // wait for something that must not come.
    void pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds most = 10s) {
        const auto end = std::chrono::steady_clock::now() + most;
        while (!done() && std::chrono::steady_clock::now() < end) {
            toolkit.pump();
            std::this_thread::sleep_for(5ms);
        }
    }
    // Each test's file system is a local variable and ends before these members do, so the sink it
    // points to outlives it.
    Win32Toolkit toolkit;
    Answers answers;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
};

TEST_F(FileSystemTest, ACheckPastItsDeadlineOnAShareIsUnreachableAndItsLateAnswerIsDropped) {
    Win32FileSystem fs(heldProbe(gate, u"\\\\server\\share"), 300ms);
    fs.setSink(&answers);
    fs.check(1, u"\\\\server\\share\\Bolt.ipt", {}, 0ms);
    pumpUntil([&] { return !answers.got.empty(); });
    ASSERT_EQ(answers.got.size(), 1u);
    EXPECT_EQ(answers.got[0], (std::pair<std::uint64_t, Answer>{1, Answer::Unreachable}));
    // The held probe now returns Exists for a ticket already answered as Unreachable. The 300 ms
    // of pumping after it would bring in a second answer if one were delivered.
    gate->release();
    pumpUntil([&] { return answers.got.size() > 1; }, 300ms);
    EXPECT_EQ(answers.got.size(), 1u);
    EXPECT_EQ(fs.openChecks(), 0u);
}

TEST_F(FileSystemTest, AHangingShareHoldsTwoWorkersAndChecksElsewhereGoOn) {
    Win32FileSystem fs(heldProbe(gate, u"\\\\server\\share"), 10s);
    fs.setSink(&answers);
    // The paths run from Pb to Pu, all on the one held share, and the check on drive C is asked
    // last. It can be answered only if the share leaves a worker free.
    for (std::int32_t t = 1; t <= 20; ++t)
        fs.check(static_cast<std::uint64_t>(t),
                 u"\\\\server\\share\\P" + std::u16string(1, char16_t(u'a' + t)) + u".ipt", {t},
                 0ms);
    fs.check(100, u"C:\\windows\\win.ini", {100}, 0ms);
    pumpUntil([&] { return !answers.got.empty(); });
    // The twenty share checks are still behind the gate and far from their 10 s deadline, so
    // ticket 100 must stand alone. After the release, 20 + 1 = 21 answers are due.
    ASSERT_EQ(answers.got.size(), 1u);
    EXPECT_EQ(answers.got[0].first, 100u);
    EXPECT_EQ(gate->waiting.load(), static_cast<int>(Win32FileSystem::WorkersPerShare));
    gate->release();
    pumpUntil([&] { return answers.got.size() == 21; });
    EXPECT_EQ(answers.got.size(), 21u);
}

TEST_F(FileSystemTest, AnEndWhileAWorkerWaitsReturnsAtOnceAndItsAnswerReachesNoOne) {
    {
        Win32FileSystem fs(heldProbe(gate, u"\\\\server\\share"), 10s);
        fs.setSink(&answers);
        fs.check(1, u"\\\\server\\share\\Bolt.ipt", {}, 0ms);
        // The worker must be inside the probe before the scope closes, or the test would only end
        // a file system with a check in its queue.
        pumpUntil([&] { return gate->waiting.load() == 1; });
        ASSERT_EQ(gate->waiting.load(), 1);
    }
    // Reached only if the destructor returned with the gate still closed; one that waited for its
    // worker would hang here for good.
    gate->release();
    // Gives the released worker time to finish, so that the pump would deliver whatever it might
    // have posted.
    std::this_thread::sleep_for(100ms);
    toolkit.pump();
    EXPECT_TRUE(answers.got.empty());
}

TEST_F(FileSystemTest, ChecksThatWereCancelledBeforeTheyRanAreNeverProbed) {
    Win32FileSystem fs(heldProbe(gate, u"\\\\server\\share"), 10s);
    fs.setSink(&answers);
    for (std::uint64_t t = 1; t <= 10; ++t)
        fs.check(t, u"\\\\server\\share\\Bolt.ipt", {}, 0ms);
    // Both workers that the share may hold must be at the gate before the cancelling starts.
    // Tickets still queued are then the other eight, and the count of probes doesn't depend on
    // timing.
    pumpUntil([&] { return gate->waiting.load() == 2; });
    for (std::uint64_t t = 1; t <= 10; ++t)
        fs.cancel(t);
    gate->release();
    pumpUntil([&] { return false; }, 300ms);
    // Still 2 after the release: the eight queued checks were dropped without a look. The two that
    // did run were cancelled too, so their answers don't arrive either.
    EXPECT_EQ(gate->probed.load(), 2);
    EXPECT_TRUE(answers.got.empty());
}

TEST_F(FileSystemTest, AManyRowedShowingKeepsTheLocalDriveBusyOnEveryWorker) {
    Win32FileSystem fs(heldProbe(gate, u"C:\\"), 10s);
    fs.setSink(&answers);
    for (std::int32_t t = 1; t <= 20; ++t)
        fs.check(static_cast<std::uint64_t>(t),
                 u"C:\\Parts\\P" + std::u16string(1, char16_t(u'a' + t)), {t}, 0ms);
    // The limit per share doesn't hold for a local drive, so the checks fill every worker. None
    // leaves the gate before the release, and the number of checks, 20, must not be below Workers.
    pumpUntil([&] { return gate->waiting.load() == static_cast<int>(Win32FileSystem::Workers); });
    EXPECT_EQ(gate->waiting.load(), static_cast<int>(Win32FileSystem::Workers));
    gate->release();
    pumpUntil([&] { return answers.got.size() == 20; });
    EXPECT_EQ(answers.got.size(), 20u);
}

struct ErrorCase {
    const char* name;
    DWORD error;
    Answer answer;
};

class ErrorAnswers : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorAnswers, SayWhatTheErrorMeans) {
    EXPECT_EQ(answerFor(GetParam().error), GetParam().answer);
}

// Errors that say the name doesn't exist give Missing, and those that say the drive or server
// can't be reached give Unreachable. The last three leave the question open: a file that is locked
// or refused may well be there, so calling it missing would be wrong.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorAnswers,
    ::testing::Values(ErrorCase{"FileNotFound", ERROR_FILE_NOT_FOUND, Answer::Missing},
                      ErrorCase{"PathNotFound", ERROR_PATH_NOT_FOUND, Answer::Missing},
                      ErrorCase{"InvalidName", ERROR_INVALID_NAME, Answer::Missing},
                      ErrorCase{"InvalidDrive", ERROR_INVALID_DRIVE, Answer::Missing},
                      ErrorCase{"BadPathname", ERROR_BAD_PATHNAME, Answer::Missing},
                      ErrorCase{"BadNetpath", ERROR_BAD_NETPATH, Answer::Unreachable},
                      ErrorCase{"BadNetName", ERROR_BAD_NET_NAME, Answer::Unreachable},
                      ErrorCase{"NotReady", ERROR_NOT_READY, Answer::Unreachable},
                      ErrorCase{"BadDevType", ERROR_BAD_DEV_TYPE, Answer::Unreachable},
                      ErrorCase{"NetworkUnreachable", ERROR_NETWORK_UNREACHABLE,
                                Answer::Unreachable},
                      ErrorCase{"NetnameDeleted", ERROR_NETNAME_DELETED, Answer::Unreachable},
                      ErrorCase{"AccessDenied", ERROR_ACCESS_DENIED, Answer::CantTell},
                      ErrorCase{"SharingViolation", ERROR_SHARING_VIOLATION, Answer::CantTell},
                      ErrorCase{"LogonFailure", ERROR_LOGON_FAILURE, Answer::CantTell}),
    [](const auto& p) { return std::string(p.param.name); });

// Only the form of the path decides here; neither path has to exist.
TEST(DeadlineAnswers, AShareIsUnreachableALocalDriveCantBeTold) {
    EXPECT_EQ(probe::deadlineResult(u"\\\\server\\share\\a.ipt").answer, Answer::Unreachable);
    EXPECT_EQ(probe::deadlineResult(u"C:\\a.ipt").answer, Answer::CantTell);
}

struct LongPathCase {
    const char* name;
    std::u16string path;
    std::wstring want;
};

class LongPaths : public ::testing::TestWithParam<LongPathCase> {};

TEST_P(LongPaths, TakeThePrefixOnlyNearMaxPath) {
    EXPECT_TRUE(longPath(GetParam().path) == GetParam().want);
}

// 300 characters put each path built from it beyond MAX_PATH, which is 260.
const std::u16string Deep(300, u'a');
const std::wstring DeepW(300, L'a');

INSTANTIATE_TEST_SUITE_P(
    Cases, LongPaths,
    ::testing::Values(
        LongPathCase{"Short", u"C:\\a.ipt", L"C:\\a.ipt"},
        LongPathCase{"LongOnADrive", u"C:\\" + Deep, L"\\\\?\\C:\\" + DeepW},
        LongPathCase{"LongOnAShare", u"\\\\srv\\s\\" + Deep, L"\\\\?\\UNC\\srv\\s\\" + DeepW},
        LongPathCase{"AlreadyPrefixed", u"\\\\?\\C:\\" + Deep, L"\\\\?\\C:\\" + DeepW},
        LongPathCase{"ADeviceStaysAsItIs", u"\\\\.\\" + Deep, L"\\\\.\\" + DeepW}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace bm::win32
