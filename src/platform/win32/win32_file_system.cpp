#include "platform/win32/win32_file_system.hpp"

#include "platform/win32/errors.hpp"
#include "platform/win32/raii.hpp"
#include "platform/win32/wide.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

namespace bm::win32 {

using filecheck::Existence;
using Clock = std::chrono::steady_clock;

namespace {

constexpr wchar_t ClassName[] = L"BrindlemarkChecks";
constexpr UINT AnswerMessage = WM_APP + 7;
constexpr UINT_PTR DeadlineTimer = 1;
constexpr UINT DeadlineTick = 200; // ms

// The share or drive that a path lies on; checks of one root share its workers.
std::wstring rootOf(const std::wstring& path) {
    if (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\') {
        std::size_t end = path.find(L'\\', 2);
        if (end != std::wstring::npos) end = path.find(L'\\', end + 1);
        std::wstring root = path.substr(0, end);
        ::CharUpperBuffW(root.data(), static_cast<DWORD>(root.size()));
        return root;
    }
    if (path.size() >= 2 && path[1] == L':')
        return std::wstring(1, static_cast<wchar_t>(::towupper(path[0]))) + L":";
    return L"";
}

} // namespace

std::wstring longPath(const std::wstring& path) {
    if (path.size() < MAX_PATH || path.rfind(L"\\\\?\\", 0) == 0) return path;
    if (path.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + path.substr(2);
    if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') return L"\\\\?\\" + path;
    return path;
}

Existence Win32FileSystem::probe(const std::wstring& path) {
    if (path.empty()) return Existence::Missing;
    const DWORD attributes = ::GetFileAttributesW(longPath(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Existence::Missing : Existence::File;
    switch (::GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
        return Existence::Missing;
    default: // an unreachable share, access denied, a device not ready...
        return Existence::Uncertain;
    }
}

struct Win32FileSystem::Shared {
    struct Job {
        std::uint64_t ticket, serial;
        std::wstring path;
        std::wstring root;
        Clock::time_point notBefore, deadline;
    };
    struct Answer {
        std::uint64_t ticket, serial;
        Existence existence;
    };

    explicit Shared(Probe p) : probe(std::move(p)) {}

    // A worker's life: take a job whose root has a worker free, look, post the answer.
    void work() {
        std::unique_lock lock(mutex);
        while (!stopped) {
            const Clock::time_point now = Clock::now();
            // Checks that waited for typing to pause join their root's queue once due.
            Clock::time_point wake = Clock::time_point::max();
            for (auto it = delayed.begin(); it != delayed.end();) {
                if (it->notBefore <= now) {
                    queues[it->root].push_back(std::move(*it));
                    it = delayed.erase(it);
                } else {
                    wake = std::min(wake, it->notBefore);
                    ++it;
                }
            }
            Job job;
            bool found = false;
            for (auto& [root, queue] : queues) {
                if (inFlight[root] >= WorkersPerRoot) continue;
                while (!queue.empty() && !found) {
                    Job front = std::move(queue.front());
                    queue.pop_front();
                    // Already answered at its deadline, or no longer wanted.
                    if (front.deadline < now || cancelled.erase(front.serial)) continue;
                    job = std::move(front);
                    found = true;
                }
                if (found) break;
            }
            if (!found) {
                if (wake == Clock::time_point::max())
                    ready.wait(lock);
                else
                    ready.wait_until(lock, wake);
                continue;
            }
            ++inFlight[job.root];
            lock.unlock();
            Existence existence = Existence::Uncertain;
            try {
                existence = probe(job.path);
            } catch (...) {
            }
            lock.lock();
            --inFlight[job.root];
            cancelled.erase(job.serial);
            if (!stopped) {
                answers.push_back({job.ticket, job.serial, existence});
                if (answers.size() == 1) ::PostMessageW(target, AnswerMessage, 0, 0);
            }
            ready.notify_all(); // a worker of this root is free again
        }
    }

    const Probe probe;
    std::mutex mutex;
    std::condition_variable ready;
    std::map<std::wstring, std::deque<Job>> queues;
    std::map<std::wstring, unsigned> inFlight;
    std::vector<Job> delayed;
    std::unordered_set<std::uint64_t> cancelled;
    std::vector<Answer> answers;
    HWND target = nullptr;
    bool stopped = false;
    bool started = false;
};

Win32FileSystem::Win32FileSystem(std::chrono::milliseconds timeout, Probe probe)
    : timeout_(timeout), shared_(std::make_shared<Shared>(std::move(probe))) {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Win32FileSystem::procedure;
    wc.hInstance = instance;
    wc.lpszClassName = ClassName;
    // Registered once per process; a second registration fails, and the first one holds.
    ::RegisterClassExW(&wc);
    window_.reset(::CreateWindowExW(0, ClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    instance, nullptr));
    if (!window_) throw lastErrorFailure();
    ::SetWindowLongPtrW(window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    shared_->target = window_.get();
}

Win32FileSystem::~Win32FileSystem() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopped = true;
        shared_->queues.clear();
        shared_->delayed.clear();
        shared_->answers.clear();
    }
    shared_->ready.notify_all();
    ::SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
}

void Win32FileSystem::check(std::uint64_t ticket, const std::u16string& path,
                            std::chrono::milliseconds after) {
    cancel(ticket);
    const Clock::time_point notBefore = Clock::now() + after;
    const std::uint64_t serial = nextSerial_++;
    Shared::Job job{ticket, serial, wide(path), L"", notBefore, notBefore + timeout_};
    job.root = rootOf(job.path);
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->started) {
            shared_->started = true;
            // Detached: a worker stuck on a dead share must not hold up the program's end. Each
            // keeps the shared state alive for as long as it runs.
            for (unsigned k = 0; k < Workers; ++k)
                std::thread([shared = shared_] { shared->work(); }).detach();
        }
        if (after.count() > 0)
            shared_->delayed.push_back(std::move(job));
        else
            shared_->queues[job.root].push_back(std::move(job));
    }
    shared_->ready.notify_one();
    deadlines_[ticket] = {notBefore + timeout_, serial};
    if (!timing_) {
        timing_ = ::SetTimer(window_.get(), DeadlineTimer, DeadlineTick, nullptr) != 0;
    }
}

void Win32FileSystem::cancel(std::uint64_t ticket) {
    const auto it = deadlines_.find(ticket);
    if (it == deadlines_.end()) return;
    const std::uint64_t serial = it->second.serial;
    deadlines_.erase(it);
    std::lock_guard lock(shared_->mutex);
    shared_->cancelled.insert(serial);
}

void Win32FileSystem::answer(std::uint64_t ticket, std::uint64_t serial, Existence existence) {
    const auto it = deadlines_.find(ticket);
    // Cancelled, answered at its deadline, or asked again since.
    if (it == deadlines_.end() || it->second.serial != serial) return;
    deadlines_.erase(it);
    if (sink_) sink_->checked(ticket, existence);
}

void Win32FileSystem::deliver() {
    std::vector<Shared::Answer> answers;
    {
        std::lock_guard lock(shared_->mutex);
        answers.swap(shared_->answers);
    }
    for (const auto& a : answers)
        answer(a.ticket, a.serial, a.existence);
}

void Win32FileSystem::expire() {
    const Clock::time_point now = Clock::now();
    std::vector<std::pair<std::uint64_t, std::uint64_t>> late;
    for (const auto& [ticket, outstanding] : deadlines_)
        if (outstanding.deadline <= now) late.emplace_back(ticket, outstanding.serial);
    std::sort(late.begin(), late.end());
    for (const auto& [ticket, serial] : late)
        answer(ticket, serial, Existence::Uncertain);
    if (deadlines_.empty() && timing_) {
        ::KillTimer(window_.get(), DeadlineTimer);
        timing_ = false;
    }
}

LRESULT CALLBACK Win32FileSystem::procedure(HWND hwnd, UINT message, WPARAM wParam,
                                            LPARAM lParam) noexcept {
    try {
        auto* self = reinterpret_cast<Win32FileSystem*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self && message == AnswerMessage) {
            self->deliver();
            return 0;
        }
        if (self && message == WM_TIMER && wParam == DeadlineTimer) {
            self->expire();
            return 0;
        }
    } catch (...) {
        // A failure ends the answer's handling; it never unwinds into the system's code.
        return 0;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

std::vector<std::u16string> Win32FileSystem::filesIn(const std::u16string& folder) {
    const std::wstring pattern = longPath(wide(folder) + L"*");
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

bool Win32FileSystem::sameName(const std::u16string& a, const std::u16string& b) const {
    const std::wstring wa = wide(a), wb = wide(b);
    return ::CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(),
                                  static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
}

} // namespace bm::win32
