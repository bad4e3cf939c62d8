#pragma once
// The batch program's console on Win32: UTF-8 to files and pipes, UTF-16 to a real console.

#ifndef _WIN32
#error "platform/win32 is the Windows backend; it is built for Windows only"
#endif

#include "platform/console.hpp"

#include <windows.h>

#include <string>

namespace bm::win32 {

// Standard output or error.
class StandardStream final : public files::Output {
  public:
    explicit StandardStream(DWORD which);
    void write(std::string_view bytes) override;
    bool interactive() const noexcept { return console_; }

  private:
    HANDLE handle_;
    bool console_;
};

class Win32Console final : public console::Console {
  public:
    Win32Console();
    files::Output& out() override { return out_; }
    void error(std::string_view text) noexcept override;
    bool errorIsInteractive() const override { return err_.interactive(); }
    bool outIsInteractive() const override { return out_.interactive(); }
    std::optional<std::string> readLine() override;
    double seconds() const override;
    std::optional<std::u16string> variable(std::u16string_view name) const override;

  private:
    StandardStream out_, err_;
    std::string input_;
    bool inputEnded_ = false;
};

} // namespace bm::win32
