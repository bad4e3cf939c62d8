// The file system contract's bed under Windows or Wine: the Win32 backend, on a folder of its
// own under the temporary folder.

#include "contract/file_system_contract.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/win32_file_system.hpp"
#include "platform/win32/win32_toolkit.hpp"

#include <windows.h>

#include <string>
#include <vector>

namespace bm::contract {
namespace {

// Tracks what it makes so that the destructor can take it away again; the folder itself goes last,
// when it is empty.
class Win32FileSystemBed final : public FileSystemBed {
  public:
    Win32FileSystemBed() {
        static int made = 0;
        wchar_t temp[MAX_PATH + 1] = {};
        ::GetTempPathW(MAX_PATH + 1, temp);
        // GetTempPathW ends its answer with a backslash, so the name is appended directly. The
        // process id keeps runs side by side apart and the counter keeps beds of one process
        // apart: the first bed of process 4120 gets bm-contract-4120-1\.
        folder_ = std::wstring(temp) + L"bm-contract-" + std::to_wstring(::GetCurrentProcessId()) +
                  L"-" + std::to_wstring(++made) + L"\\";
        ::CreateDirectoryW(folder_.c_str(), nullptr);
    }
    ~Win32FileSystemBed() override {
        // Newest first, because RemoveDirectoryW takes an empty folder only: a file made inside a
        // made folder must go before it. DeleteFileW fails on a folder, which leads to the second
        // call.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            if (!::DeleteFileW(it->c_str())) ::RemoveDirectoryW(it->c_str());
        ::RemoveDirectoryW(folder_.c_str());
    }
    toolkit::Toolkit& toolkit() override { return tk_; }
    filecheck::FileSystem& files() override { return fs_; }
    std::u16string folder() override { return win32::utf16(folder_); }
    void makeFile(const std::u16string& name) override {
        const std::wstring path = folder_ + win32::wide(name);
        const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        // Closed at once, since the handle was opened with share mode 0 and would keep others from
        // opening the file.
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
        made_.push_back(path);
    }
    void makeFolder(const std::u16string& name) override {
        const std::wstring path = folder_ + win32::wide(name);
        ::CreateDirectoryW(path.c_str(), nullptr);
        made_.push_back(path);
    }

  private:
    std::wstring folder_;
    std::vector<std::wstring> made_;
    win32::Win32Toolkit tk_;
    win32::Win32FileSystem fs_;
};

} // namespace

std::unique_ptr<FileSystemBed> makeFileSystemBed() {
    return std::make_unique<Win32FileSystemBed>();
}

} // namespace bm::contract
