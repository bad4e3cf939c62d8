#include "platform/win32/win32_file_system.hpp"

#include "platform/win32/errors.hpp"
#include "platform/win32/raii.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/window_binding.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace bm::win32 {

using probe::Answer;
using probe::Clock;

namespace {

constexpr wchar_t ClassName[] = L"BrindlemarkChecks";
constexpr UINT AnswerMessage = WM_APP + 7;
constexpr UINT_PTR DeadlineTimer = 1;
constexpr UINT DeadlineTick = 200; // ms

} // namespace

struct Win32FileSystem::Shared {
    Shared(std::shared_ptr<probe::Probe> p, std::chrono::milliseconds deadline)
        : probe(std::move(p)), scheduler({Workers, WorkersPerShare}, deadline) {}

    // A worker's life: take the check the scheduler gives, look, post the answer.
    void work() {
        std::unique_lock lock(mutex);
        while (!stopped) {
            std::optional<probe::CheckScheduler::Job> job = scheduler.start(Clock::now());
            if (!job) {
                ++idle;
                if (const auto next = scheduler.nextDue())
                    ready.wait_until(lock, *next);
                else
                    ready.wait(lock);
                --idle;
                continue;
            }
            lock.unlock();
            probe::Result result{Answer::CantTell, {}};
            try {
                result = probe->look(job->path);
            } catch (...) {
            }
            lock.lock();
            if (auto delivery = scheduler.finish(job->serial, std::move(result))) {
                if (!stopped) post(std::move(*delivery));
            }
            if (idle > 0) ready.notify_one(); // the root of this one may have room again
        }
        --threads;
    }

    // Under the lock.
    void post(probe::Delivery delivery) {
        answers.push_back(std::move(delivery));
        if (answers.size() == 1) ::PostMessageW(target, AnswerMessage, 0, 0);
    }

    // Under the lock: a worker for work that may start. A worker stuck past its deadline is
    // not counted, so that a hung share or drive can't hold up the checks elsewhere.
    void wake() {
        if (idle > 0) {
            ready.notify_one();
            return;
        }
        if (threads >= Workers + scheduler.stalled()) return;
        ++threads;
        // Detached: a worker stuck on a dead share must not hold up the program's end. Each
        // keeps the shared state alive for as long as it runs.
        std::thread([self = self.lock()] { self->work(); }).detach();
    }

    const std::shared_ptr<probe::Probe> probe;
    std::weak_ptr<Shared> self;
    std::mutex mutex;
    std::condition_variable ready;
    probe::CheckScheduler scheduler;
    std::vector<probe::Delivery> answers;
    HWND target = nullptr;
    std::size_t threads = 0, idle = 0;
    bool stopped = false;
};

Win32FileSystem::Win32FileSystem(std::shared_ptr<probe::Probe> probe,
                                 std::chrono::milliseconds deadline)
    : shared_(std::make_shared<Shared>(std::move(probe), deadline)) {
    shared_->self = shared_;
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &WindowBinding::procedure<Win32FileSystem>;
    wc.hInstance = instance;
    wc.lpszClassName = ClassName;
    // Registered once per process; a second registration fails, and the first one holds.
    ::RegisterClassExW(&wc);
    window_.reset(
        ::CreateWindowExW(0, ClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this));
    if (!window_) throw lastErrorFailure();
    shared_->target = window_.get();
}

Win32FileSystem::~Win32FileSystem() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopped = true;
        shared_->answers.clear();
    }
    shared_->ready.notify_all();
    WindowBinding::release(window_.get());
}

void Win32FileSystem::check(std::uint64_t ticket, const std::u16string& path,
                            filecheck::Order order, std::chrono::milliseconds after) {
    {
        std::lock_guard lock(shared_->mutex);
        // An answer of the ticket's earlier check that is on its way goes nowhere.
        std::erase_if(shared_->answers, [&](const auto& d) { return d.ticket == ticket; });
        shared_->scheduler.add(ticket, path, order, Clock::now() + after);
        shared_->wake();
    }
    open_.insert(ticket);
    if (!timing_) timing_ = ::SetTimer(window_.get(), DeadlineTimer, DeadlineTick, nullptr) != 0;
}

void Win32FileSystem::cancel(std::uint64_t ticket) {
    if (!open_.erase(ticket)) return;
    std::lock_guard lock(shared_->mutex);
    shared_->scheduler.cancel(ticket);
    std::erase_if(shared_->answers, [&](const auto& d) { return d.ticket == ticket; });
}

void Win32FileSystem::setView(std::int32_t first, std::int32_t last) {
    std::lock_guard lock(shared_->mutex);
    shared_->scheduler.setView(first, last);
}

void Win32FileSystem::answer(std::uint64_t ticket, Answer answer) {
    if (!open_.erase(ticket)) return; // cancelled since
    if (sink_) sink_->checked(ticket, answer);
}

void Win32FileSystem::deliver() {
    std::vector<probe::Delivery> answers;
    {
        std::lock_guard lock(shared_->mutex);
        answers.swap(shared_->answers);
    }
    for (const auto& a : answers)
        answer(a.ticket, a.result.answer);
}

void Win32FileSystem::expire() {
    std::vector<probe::Delivery> late;
    {
        std::lock_guard lock(shared_->mutex);
        late = shared_->scheduler.expire(Clock::now());
        // The workers that passed their deadline are lost for now: others take their place.
        if (shared_->scheduler.open() > shared_->scheduler.live()) shared_->wake();
    }
    for (const auto& a : late)
        answer(a.ticket, a.result.answer);
    if (open_.empty() && timing_) {
        ::KillTimer(window_.get(), DeadlineTimer);
        timing_ = false;
    }
}

bool Win32FileSystem::handleMessage(UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
    result = 0;
    if (message == AnswerMessage) {
        deliver();
        return true;
    }
    if (message == WM_TIMER && wParam == DeadlineTimer) {
        expire();
        return true;
    }
    return false;
}

std::vector<std::u16string> Win32FileSystem::filesIn(const std::u16string& folder) {
    const std::wstring pattern = longPath(folder + u"*");
    WIN32_FIND_DATAW data{};
    const HANDLE first = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                            FindExSearchNameMatch, nullptr, 0);
    if (first == INVALID_HANDLE_VALUE) throw lastErrorFailure();
    const unique_hfind find(first);
    std::vector<std::u16string> names;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(utf16(data.cFileName));
    } while (::FindNextFileW(find.get(), &data));
    return names;
}

probe::Answer Win32FileSystem::lookNow(const std::u16string& path) {
    return shared_->probe->look(path).answer;
}

bool Win32FileSystem::sameName(const std::u16string& a, const std::u16string& b) const {
    return shared_->probe->sameName(a, b);
}

} // namespace bm::win32
