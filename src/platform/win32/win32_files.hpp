#pragma once
// The batch program's file system on Win32: attributes, folder listings, whole-file reads and
// writes, and names compared as the file system compares them.

#ifndef _WIN32
#error "platform/win32 is the Windows backend; it is built for Windows only"
#endif

#include "platform/files.hpp"
#include "platform/profile.hpp"

#include <string>
#include <string_view>

namespace bm::win32 {

// Holds no state, so a check that is still blocked in a call when the program ends harms
// nothing.
class Win32Files final : public files::FileSystem {
  public:
    std::u16string fullPath(std::u16string_view path) override;
    files::Type type(std::u16string_view path) override;
    std::vector<files::Entry> list(std::u16string_view folder) override;
    std::string read(std::u16string_view path) override;
    std::unique_ptr<files::Output> create(std::u16string_view path) override;
    std::optional<files::FileId> identity(std::u16string_view path) override;
    void makeFolders(std::u16string_view folder) override;
    std::u16string finalPath(std::u16string_view path) override;
    void replace(std::u16string_view from, std::u16string_view to) override;
    bool readOnly(std::u16string_view path) override;
    void rename(std::u16string_view from, std::u16string_view to) override;
    void remove(std::u16string_view path) override;
    std::u16string fold(std::u16string_view text) const override;
};

// %LOCALAPPDATA% (or the shell's folder for it), this process's id and the system clock.
class Win32Profile final : public profile::Profile {
  public:
    std::u16string localAppData() override;
    std::uint32_t processId() override;
    std::int64_t utcMilliseconds() override;
};

// The probe's long form of a path (win32_probe.hpp), under the name the batch program's code
// knows it by.
std::wstring longPathForm(std::u16string_view path);

// The bytes a file may have to be read whole (a map file).
inline constexpr unsigned long long MaxReadBytes = 256ull * 1024 * 1024;

} // namespace bm::win32
