#include "batch/existence.hpp"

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
    std::optional<probe::Result> answer;
    bool stop = false;

    static void serve(std::shared_ptr<Helper> self, probe::Probe* probe) {
        std::unique_lock lock(self->m);
        for (;;) {
            self->cv.wait(lock, [&] { return self->stop || self->question; });
            if (self->stop) return;
            const std::u16string path = std::move(*self->question);
            self->question.reset();
            lock.unlock();
            probe::Result a{probe::Answer::CantTell, u"The file could not be checked."};
            try {
                a = probe->look(path);
            } catch (...) {
            }
            lock.lock();
            self->answer = std::move(a);
            self->cv.notify_all();
        }
    }
};

ExistenceCheck::ExistenceCheck(probe::Probe& probe, std::chrono::milliseconds limit)
    : probe_(probe), limit_(limit) {}

ExistenceCheck::~ExistenceCheck() {
    if (!helper_) return;
    std::lock_guard lock(helper_->m);
    helper_->stop = true;
    helper_->cv.notify_all();
}

probe::Result ExistenceCheck::check(const std::u16string& path) {
    if (!helper_) {
        auto h = std::make_shared<Helper>();
        std::thread(Helper::serve, h, &probe_).detach();
        helper_ = std::move(h);
    }
    std::unique_lock lock(helper_->m);
    helper_->question = path;
    helper_->answer.reset();
    helper_->cv.notify_all();
    if (helper_->cv.wait_for(lock, limit_, [&] { return helper_->answer.has_value(); })) {
        probe::Result a = std::move(*helper_->answer);
        helper_->answer.reset();
        return a;
    }
    helper_->stop = true; // it ends once its call returns
    lock.unlock();
    helper_.reset();
    return probe::deadlineResult(path, limit_);
}

} // namespace bm::batch
