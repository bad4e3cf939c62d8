#pragma once
// The window's existence checks over Win32: the probe runs on worker threads, never on the
// window's, in the order the check scheduler gives, and the answers come back as messages to a
// window of their own, which the toolkit's pump hands on. A probe that passes its deadline is
// answered by it; a share that hangs holds at most a few workers, so that checks elsewhere go on.

#ifndef _WIN32
#error "platform/win32 is the Windows backend; it is built for Windows only"
#endif

#include "platform/check_scheduler.hpp"
#include "platform/file_system.hpp"
#include "platform/win32/raii.hpp"
#include "platform/win32/win32_probe.hpp"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

namespace bm::win32 {

class Win32FileSystem final : public filecheck::FileSystem {
  public:
    static constexpr unsigned Workers = 6;
    // Workers that one share may hold at a time; a local drive may have them all.
    static constexpr unsigned WorkersPerShare = 2;

    // Made on the window's thread, whose pump delivers the answers. The probe looks at paths on
    // the worker threads, and is kept alive by them for as long as one runs.
    explicit Win32FileSystem(std::shared_ptr<probe::Probe> probe = std::make_shared<Win32Probe>(),
                             std::chrono::milliseconds deadline = probe::Deadline);
    Win32FileSystem(const Win32FileSystem&) = delete;
    Win32FileSystem& operator=(const Win32FileSystem&) = delete;
    // Returns at once: a worker still waiting on a dead share finishes alone, and its answer
    // goes nowhere.
    ~Win32FileSystem() override;

    void setSink(filecheck::CheckSink* sink) override { sink_ = sink; }
    void check(std::uint64_t ticket, const std::u16string& path, filecheck::Order order,
               std::chrono::milliseconds after) override;
    void cancel(std::uint64_t ticket) override;
    void setView(std::int32_t first, std::int32_t last) override;
    std::vector<std::u16string> filesIn(const std::u16string& folder) override;
    probe::Answer lookNow(const std::u16string& path) override;
    bool sameName(const std::u16string& a, const std::u16string& b) const override;

    // For tests: checks asked and not yet answered.
    std::size_t openChecks() const noexcept { return open_.size(); }

    struct Shared;

  private:
    friend struct WindowBinding;
    bool handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void deliver();
    void expire();
    void answer(std::uint64_t ticket, probe::Answer answer);

    std::shared_ptr<Shared> shared_;
    unique_hwnd window_; // message-only, on the window's thread
    filecheck::CheckSink* sink_ = nullptr;
    std::unordered_set<std::uint64_t> open_; // tickets asked and not yet answered or cancelled
    bool timing_ = false;
};

} // namespace bm::win32
