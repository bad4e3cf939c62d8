#include "batch/existence.hpp"

#include "batch/text.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace bm::batch {

// One helper thread answers the checks in turn. When a check runs out of time the helper is
// abandoned (it ends by itself once its call returns) and the next check starts a new one.
struct ExistenceCheck::Helper {
    std::mutex m;
    std::condition_variable cv;
    std::optional<std::u16string> question;
    std::optional<ExistenceAnswer> answer;
    bool stop = false;

    static void serve(std::shared_ptr<Helper> self, files::FileSystem* fs) {
        std::unique_lock lock(self->m);
        for (;;) {
            self->cv.wait(lock, [&] { return self->stop || self->question; });
            if (self->stop) return;
            const std::u16string path = std::move(*self->question);
            self->question.reset();
            lock.unlock();
            ExistenceAnswer a;
            try {
                a.exists = fs->type(path) == files::Type::File ? Existence::Yes : Existence::No;
            } catch (const Failure& f) {
                a.detail = f.description();
            } catch (...) {
                a.detail = u"The file could not be checked.";
            }
            lock.lock();
            self->answer = std::move(a);
            self->cv.notify_all();
        }
    }
};

ExistenceCheck::ExistenceCheck(files::FileSystem& fs, std::chrono::milliseconds limit)
    : fs_(fs), limit_(limit) {}

ExistenceCheck::~ExistenceCheck() {
    if (!helper_) return;
    std::lock_guard lock(helper_->m);
    helper_->stop = true;
    helper_->cv.notify_all();
}

ExistenceAnswer ExistenceCheck::check(const std::u16string& path) {
    if (!helper_) {
        auto h = std::make_shared<Helper>();
        std::thread(Helper::serve, h, &fs_).detach();
        helper_ = std::move(h);
    }
    std::unique_lock lock(helper_->m);
    helper_->question = path;
    helper_->answer.reset();
    helper_->cv.notify_all();
    if (helper_->cv.wait_for(lock, limit_, [&] { return helper_->answer.has_value(); })) {
        ExistenceAnswer a = std::move(*helper_->answer);
        helper_->answer.reset();
        return a;
    }
    helper_->stop = true; // it ends once its call returns
    lock.unlock();
    helper_.reset();
    const auto seconds = static_cast<std::int64_t>(limit_.count() / 1000);
    return {Existence::Unknown,
            u"The check whether the file exists took longer than " +
                (seconds > 0 ? decimal(seconds) + u" s" : decimal(limit_.count()) + u" ms") + u"."};
}

} // namespace bm::batch
