// The probe contract's bed under Windows or Wine: the Win32 probe, on a folder of its own under
// the temporary folder.

#include "contract/probe_contract.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/win32_probe.hpp"

#include <windows.h>

#include <string>
#include <vector>

namespace bm::contract {
namespace {

class Win32ProbeBed final : public ProbeBed {
  public:
    Win32ProbeBed() {
        static int made = 0;
        wchar_t temp[MAX_PATH + 1] = {};
        ::GetTempPathW(MAX_PATH + 1, temp);
        // The process id and the counter make the name unique among running processes and among
        // the beds of this one. The closing backslash lets makeFile and makeFolder append a name
        // directly.
        folder_ = win32::utf16(temp) + u"bm-probe-" +
                  win32::utf16(std::to_wstring(::GetCurrentProcessId())) + u"-" +
                  win32::utf16(std::to_wstring(++made)) + u"\\";
        ::CreateDirectoryW(win32::longPath(folder_).c_str(), nullptr);
    }
    ~Win32ProbeBed() override {
        // Undoes the making in reverse, so that the contents of a made folder are gone before
        // RemoveDirectoryW, which refuses a folder that is not empty, reaches it. An entry that
        // DeleteFileW cannot delete is tried as a folder.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            if (!::DeleteFileW(it->c_str())) ::RemoveDirectoryW(it->c_str());
        ::RemoveDirectoryW(win32::longPath(folder_).c_str());
    }
    probe::Probe& probe() override { return probe_; }
    std::u16string folder() override { return folder_; }
    void makeFile(const std::u16string& name) override {
        const std::wstring path = win32::longPath(folder_ + name);
        // An existing file of that name is emptied by CREATE_ALWAYS; the new file has no content.
        const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
        made_.push_back(path);
    }
    void makeFolder(const std::u16string& name) override {
        const std::wstring path = win32::longPath(folder_ + name);
        ::CreateDirectoryW(path.c_str(), nullptr);
        made_.push_back(path);
    }
    std::u16string deadShare() override { return u"\\\\nosuchserver-bm\\share"; }

  private:
    std::u16string folder_;
    // Holds the paths as longPath returned them, in the order of making, so the destructor can
    // pass them to Windows unchanged.
    std::vector<std::wstring> made_;
    win32::Win32Probe probe_;
};

} // namespace

std::unique_ptr<ProbeBed> makeProbeBed() {
    return std::make_unique<Win32ProbeBed>();
}

} // namespace bm::contract
