// The Win32 file system's checks beyond the contract: deadlines, answers that come too late,
// a share that hangs, and an end while a check is still out.

#include "platform/win32/win32_file_system.hpp"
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

using filecheck::Existence;
using namespace std::chrono_literals;

// A probe that holds every check of a path starting with `held` until released.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> waiting{0}, probed{0};
    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
};

Win32FileSystem::Probe heldProbe(std::shared_ptr<Gate> gate, std::wstring held) {
    return [gate, held](const std::wstring& path) {
        ++gate->probed;
        if (path.rfind(held, 0) != 0) return Existence::File;
        ++gate->waiting;
        std::unique_lock lock(gate->mutex);
        gate->opened.wait(lock, [&] { return gate->open; });
        return Existence::File;
    };
}

struct Answers final : filecheck::CheckSink {
    std::vector<std::pair<std::uint64_t, Existence>> got;
    void checked(std::uint64_t ticket, Existence answer) override {
        got.emplace_back(ticket, answer);
    }
};

class FileSystemTest : public ::testing::Test {
  protected:
    void pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds most = 10s) {
        const auto end = std::chrono::steady_clock::now() + most;
        while (!done() && std::chrono::steady_clock::now() < end) {
            toolkit.pump();
            std::this_thread::sleep_for(5ms);
        }
    }
    Win32Toolkit toolkit;
    Answers answers;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
};

TEST_F(FileSystemTest, ACheckPastItsDeadlineIsUncertainAndItsLateAnswerIsDropped) {
    Win32FileSystem fs(300ms, heldProbe(gate, L"\\\\server\\share"));
    fs.setSink(&answers);
    fs.check(1, u"\\\\server\\share\\Bolt.ipt", 0ms);
    pumpUntil([&] { return !answers.got.empty(); });
    ASSERT_EQ(answers.got.size(), 1u);
    EXPECT_EQ(answers.got[0], (std::pair<std::uint64_t, Existence>{1, Existence::Uncertain}));
    gate->release();
    pumpUntil([&] { return answers.got.size() > 1; }, 300ms);
    EXPECT_EQ(answers.got.size(), 1u);
    EXPECT_EQ(fs.openChecks(), 0u);
}

TEST_F(FileSystemTest, AHangingShareHoldsTwoWorkersAndChecksElsewhereGoOn) {
    Win32FileSystem fs(10s, heldProbe(gate, L"\\\\server\\share"));
    fs.setSink(&answers);
    for (std::uint64_t t = 1; t <= 20; ++t)
        fs.check(t, u"\\\\server\\share\\P" + std::u16string(1, char16_t(u'a' + t)) + u".ipt", 0ms);
    fs.check(100, u"C:\\windows\\win.ini", 0ms);
    pumpUntil([&] { return !answers.got.empty(); });
    ASSERT_EQ(answers.got.size(), 1u);
    EXPECT_EQ(answers.got[0].first, 100u);
    EXPECT_EQ(gate->waiting.load(), static_cast<int>(Win32FileSystem::WorkersPerRoot));
    gate->release();
    pumpUntil([&] { return answers.got.size() == 21; });
    EXPECT_EQ(answers.got.size(), 21u);
}

TEST_F(FileSystemTest, AnEndWhileAWorkerWaitsReturnsAtOnceAndItsAnswerReachesNoOne) {
    {
        Win32FileSystem fs(10s, heldProbe(gate, L"\\\\server\\share"));
        fs.setSink(&answers);
        fs.check(1, u"\\\\server\\share\\Bolt.ipt", 0ms);
        pumpUntil([&] { return gate->waiting.load() == 1; });
        ASSERT_EQ(gate->waiting.load(), 1);
    }
    gate->release();
    std::this_thread::sleep_for(100ms);
    toolkit.pump();
    EXPECT_TRUE(answers.got.empty());
}

TEST_F(FileSystemTest, ChecksThatWereCancelledBeforeTheyRanAreNeverProbed) {
    Win32FileSystem fs(10s, heldProbe(gate, L"\\\\server\\share"));
    fs.setSink(&answers);
    for (std::uint64_t t = 1; t <= 10; ++t)
        fs.check(t, u"\\\\server\\share\\Bolt.ipt", 0ms);
    pumpUntil([&] { return gate->waiting.load() == 2; });
    for (std::uint64_t t = 1; t <= 10; ++t)
        fs.cancel(t);
    gate->release();
    pumpUntil([&] { return false; }, 300ms);
    EXPECT_EQ(gate->probed.load(), 2);
    EXPECT_TRUE(answers.got.empty());
}

TEST(FileSystemProbe, AUncPathOfNoShareIsNotAFileAndComesBack) {
    EXPECT_NE(Win32FileSystem::probe(L"\\\\nosuchserver-bm\\share\\Bolt.ipt"), Existence::File);
    EXPECT_EQ(Win32FileSystem::probe(L"C:\\windows"), Existence::Missing);
    EXPECT_EQ(Win32FileSystem::probe(L"C:\\windows\\win.ini"), Existence::File);
}

struct LongPathCase {
    const char* name;
    std::wstring path, want;
};

class LongPaths : public ::testing::TestWithParam<LongPathCase> {};

TEST_P(LongPaths, TakeThePrefixOnlyBeyondMaxPath) {
    EXPECT_TRUE(longPath(GetParam().path) == GetParam().want);
}

const std::wstring Deep(300, L'a');

INSTANTIATE_TEST_SUITE_P(Cases, LongPaths,
                         ::testing::Values(LongPathCase{"Short", L"C:\\a.ipt", L"C:\\a.ipt"},
                                           LongPathCase{"LongOnADrive", L"C:\\" + Deep,
                                                        L"\\\\?\\C:\\" + Deep},
                                           LongPathCase{"LongOnAShare", L"\\\\srv\\s\\" + Deep,
                                                        L"\\\\?\\UNC\\srv\\s\\" + Deep},
                                           LongPathCase{"AlreadyPrefixed", L"\\\\?\\C:\\" + Deep,
                                                        L"\\\\?\\C:\\" + Deep}),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace bm::win32
