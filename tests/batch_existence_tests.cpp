// Whether a target exists is asked with a bounded wait: a check that blocks (a dead share) gives
// "unknown" and the run goes on; the next check is answered as usual.

#include "batch/existence.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace bm::batch {
namespace {

using namespace std::chrono_literals;

// Blocks on paths under "\\dead\" until released; answers the rest from a short list.
class SlowFiles final : public files::FileSystem {
  public:
    std::u16string fullPath(std::u16string_view p) override { return std::u16string(p); }
    files::Type type(std::u16string_view p) override {
        if (p.starts_with(u"\\\\dead\\")) {
            {
                std::unique_lock lock(m_);
                cv_.wait(lock, [&] { return released_; });
            }
            ++returned_; // the last touch of this object
            return files::Type::File;
        }
        if (p == u"C:\\denied.ipt") throw Failure(hr::Fail, u"Access is denied.");
        if (p == u"C:\\folder") return files::Type::Folder;
        return p == u"C:\\a.ipt" ? files::Type::File : files::Type::Missing;
    }
    std::vector<files::Entry> list(std::u16string_view) override { return {}; }
    std::string read(std::u16string_view) override { return {}; }
    std::unique_ptr<files::Output> create(std::u16string_view) override { return nullptr; }
    std::optional<files::FileId> identity(std::u16string_view) override { return std::nullopt; }
    void makeFolders(std::u16string_view) override {}
    std::u16string finalPath(std::u16string_view p) override { return std::u16string(p); }
    void replace(std::u16string_view, std::u16string_view) override {}
    bool readOnly(std::u16string_view) override { return false; }
    void rename(std::u16string_view, std::u16string_view) override {}
    void remove(std::u16string_view) override {}
    std::u16string fold(std::u16string_view t) const override { return std::u16string(t); }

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

TEST(Existence, AnswersYesNoAndUnknownWithTheReason) {
    SlowFiles fs;
    ExistenceCheck check(fs, 5s);
    EXPECT_EQ(check.check(u"C:\\a.ipt").exists, Existence::Yes);
    EXPECT_EQ(check.check(u"C:\\b.ipt").exists, Existence::No);
    EXPECT_EQ(check.check(u"C:\\folder").exists, Existence::No);
    const auto denied = check.check(u"C:\\denied.ipt");
    EXPECT_EQ(denied.exists, Existence::Unknown);
    EXPECT_EQ(denied.detail, u"Access is denied.");
}

TEST(Existence, ACheckThatBlocksGivesUnknownAndTheNextOnesStillGetAnswers) {
    SlowFiles fs;
    {
        ExistenceCheck check(fs, 50ms);
        const auto blocked = check.check(u"\\\\dead\\share\\a.ipt");
        EXPECT_EQ(blocked.exists, Existence::Unknown);
        EXPECT_EQ(blocked.detail, u"The check whether the file exists took longer than 50 ms.");
        EXPECT_EQ(check.check(u"C:\\a.ipt").exists, Existence::Yes);
        EXPECT_EQ(check.check(u"\\\\dead\\share\\b.ipt").exists, Existence::Unknown);
        EXPECT_EQ(check.check(u"C:\\b.ipt").exists, Existence::No);
    }
    fs.release();
    fs.drain(2);
}

} // namespace
} // namespace bm::batch
