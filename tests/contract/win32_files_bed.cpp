// The file-system contract's bed under Windows or Wine: the Win32 backend, on a folder of its own
// under the temporary folder.

#include "contract/files_contract.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/win32_files.hpp"

#include <windows.h>

#include <string>

namespace bm::contract {
namespace {

// Deletes the folder with its whole tree, depth first. The folder is given without a trailing
// backslash. If it does not exist, the search finds nothing and the final removal fails without
// effect.
void removeAll(const std::u16string& folder) {
    WIN32_FIND_DATAW d{};
    const HANDLE h = ::FindFirstFileW(win32::longPathForm(folder + u"\\*").c_str(), &d);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::u16string name = win32::utf16(d.cFileName);
            // Without this skip the recursion would enter the folder itself and its parent. The
            // continue jumps to the loop's condition, so FindNextFileW still moves on.
            if (name == u"." || name == u"..") continue;
            const std::u16string p = folder + u"\\" + name;
            if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                removeAll(p);
            else
                ::DeleteFileW(win32::longPathForm(p).c_str());
        } while (::FindNextFileW(h, &d));
        ::FindClose(h);
    }
    ::RemoveDirectoryW(win32::longPathForm(folder).c_str());
}

class Win32FilesBed final : public FilesBed {
  public:
    Win32FilesBed() {
        static int made = 0;
        wchar_t temp[MAX_PATH + 1] = {};
        ::GetTempPathW(MAX_PATH + 1, temp);
        // Expands short 8.3 parts of the temporary path, so that folder() reports the long names.
        wchar_t full[MAX_PATH + 1] = {};
        ::GetLongPathNameW(temp, full, MAX_PATH + 1);
        folder_ = win32::utf16(full) + u"bm-files-" +
                  win32::utf16(std::to_wstring(::GetCurrentProcessId())) + u"-" +
                  win32::utf16(std::to_wstring(++made));
        // Process ids are reused, so an earlier run that was cut short may have left a folder of
        // this very name; the bed has to start empty.
        removeAll(folder_);
        ::CreateDirectoryW(win32::longPathForm(folder_).c_str(), nullptr);
    }
    ~Win32FilesBed() override { removeAll(folder_); }
    files::FileSystem& files() override { return files_; }
    std::u16string folder() override { return folder_ + u"\\"; }
    std::u16string deadShare() override { return u"\\\\nosuchserver-bm\\share"; }

  private:
    // Kept without a trailing backslash, as removeAll expects; folder() adds it for callers.
    std::u16string folder_;
    win32::Win32Files files_;
};

} // namespace

std::unique_ptr<FilesBed> makeFilesBed() {
    return std::make_unique<Win32FilesBed>();
}

} // namespace bm::contract
