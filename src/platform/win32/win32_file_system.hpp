#pragma once
// The file system seam over Win32: checks run on a few worker threads, never on the window's,
// and their answers come back as messages to a window of their own, which the toolkit's pump
// hands on. A check that takes too long is answered Uncertain at its deadline; a share that
// hangs holds at most a few workers, so that checks elsewhere go on.

#ifndef _WIN32
#error "platform/win32 is the Windows backend; it is built for Windows only"
#endif

#include "platform/file_system.hpp"
#include "platform/win32/raii.hpp"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace bm::win32 {

class Win32FileSystem final : public filecheck::FileSystem {
  public:
    // How a path is looked at, on a worker thread.
    using Probe = std::function<filecheck::Existence(const std::wstring& path)>;
    static constexpr std::chrono::milliseconds DefaultTimeout{5000};
    static constexpr unsigned Workers = 6;
    // Workers that one share or drive may hold at a time.
    static constexpr unsigned WorkersPerRoot = 2;

    // The system's own look at a path: a file, nothing (or a folder), or no answer.
    static filecheck::Existence probe(const std::wstring& path);

    // Made on the window's thread, whose pump delivers the answers.
    explicit Win32FileSystem(std::chrono::milliseconds timeout = DefaultTimeout,
                             Probe probe = &Win32FileSystem::probe);
    Win32FileSystem(const Win32FileSystem&) = delete;
    Win32FileSystem& operator=(const Win32FileSystem&) = delete;
    // Returns at once: a worker still waiting on a dead share finishes alone, and its answer
    // goes nowhere.
    ~Win32FileSystem() override;

    void setSink(filecheck::CheckSink* sink) override { sink_ = sink; }
    void check(std::uint64_t ticket, const std::u16string& path,
               std::chrono::milliseconds after) override;
    void cancel(std::uint64_t ticket) override;
    std::vector<std::u16string> filesIn(const std::u16string& folder) override;
    bool sameName(const std::u16string& a, const std::u16string& b) const override;

    // For tests: checks asked and not yet answered.
    std::size_t openChecks() const noexcept { return deadlines_.size(); }

    struct Shared;

  private:
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wParam,
                                      LPARAM lParam) noexcept;
    void deliver();
    void expire();
    // Answers the check of ticket, when it is still the one of that serial.
    void answer(std::uint64_t ticket, std::uint64_t serial, filecheck::Existence existence);

    struct Outstanding {
        std::chrono::steady_clock::time_point deadline;
        std::uint64_t serial; // a ticket asked again is a new check
    };

    std::chrono::milliseconds timeout_;
    std::shared_ptr<Shared> shared_;
    unique_hwnd window_; // message-only, on the window's thread
    filecheck::CheckSink* sink_ = nullptr;
    std::unordered_map<std::uint64_t, Outstanding> deadlines_;
    std::uint64_t nextSerial_ = 1;
    bool timing_ = false;
};

// The path as the system takes it beyond MAX_PATH characters: \\?\C:\... or \\?\UNC\server\...
std::wstring longPath(const std::wstring& path);

} // namespace bm::win32
