// The console contract's bed under Windows or Wine: the Win32 console, made while standard output
// and error are files of the bed's own, so that what it wrote can be read back.

#include "contract/console_contract.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/win32_console.hpp"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace bm::contract {
namespace {

// Captures what the Win32 console writes by putting two temporary files in place of the process's
// standard streams while the console is constructed, then restoring the old streams so that the
// test runner's own output is unaffected. The text methods read the files back by path while the
// console still holds them open. Environment variables set through the bed are remembered and
// removed with it.
class Win32ConsoleBed final : public ConsoleBed {
  public:
    Win32ConsoleBed() {
        // With the process id, the count keeps the files of beds in the same or in parallel runs
        // apart.
        static int made = 0;
        wchar_t temp[MAX_PATH + 1] = {};
        ::GetTempPathW(MAX_PATH + 1, temp);
        const std::wstring base = std::wstring(temp) + L"bm-console-" +
                                  std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(++made);
        outPath_ = base + L".out";
        errPath_ = base + L".err";
        const HANDLE out = open(outPath_), err = open(errPath_);
        const HANDLE oldOut = ::GetStdHandle(STD_OUTPUT_HANDLE);
        const HANDLE oldErr = ::GetStdHandle(STD_ERROR_HANDLE);
        ::SetStdHandle(STD_OUTPUT_HANDLE, out);
        ::SetStdHandle(STD_ERROR_HANDLE, err);
        // The console takes its streams when it is made.
        con_ = std::make_unique<win32::Win32Console>();
        ::SetStdHandle(STD_OUTPUT_HANDLE, oldOut);
        ::SetStdHandle(STD_ERROR_HANDLE, oldErr);
        handles_ = {out, err};
    }
    ~Win32ConsoleBed() override {
        // The console goes before the handles it writes to are closed, and they are closed before
        // the files are deleted.
        con_.reset();
        for (HANDLE h : handles_)
            ::CloseHandle(h);
        ::DeleteFileW(outPath_.c_str());
        ::DeleteFileW(errPath_.c_str());
        // A null value deletes the variable, so later tests in this process don't see it.
        for (const auto& name : set_)
            ::SetEnvironmentVariableW(name.c_str(), nullptr);
    }

    console::Console& console() override { return *con_; }
    std::string outText() override { return read(outPath_); }
    std::string errText() override { return read(errPath_); }
    void setVariable(const std::u16string& name, const std::u16string& value) override {
        set_.push_back(win32::wide(name));
        ::SetEnvironmentVariableW(set_.back().c_str(), win32::wide(value).c_str());
    }

  private:
    static HANDLE open(const std::wstring& path) {
        return ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    static std::string read(const std::wstring& path) {
        // Sharing for writing is required here, because the bed's own write handle is still open.
        const HANDLE h =
            ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        // Text that no case would expect, so a failed open shows up in the comparison instead of
        // passing as empty output.
        if (h == INVALID_HANDLE_VALUE) return "(unreadable)";
        std::string text;
        char chunk[4096];
        DWORD n = 0;
        // At the end of the file ReadFile succeeds with 0 bytes, so both conditions are needed.
        while (::ReadFile(h, chunk, sizeof chunk, &n, nullptr) && n > 0)
            text.append(chunk, n);
        ::CloseHandle(h);
        return text;
    }

    std::wstring outPath_, errPath_;
    std::vector<HANDLE> handles_;
    std::vector<std::wstring> set_;
    std::unique_ptr<win32::Win32Console> con_;
};

} // namespace

std::unique_ptr<ConsoleBed> makeConsoleBed() {
    return std::make_unique<Win32ConsoleBed>();
}

} // namespace bm::contract
