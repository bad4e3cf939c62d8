#pragma once
// Worker processes of the batch program: this program again, started with CreateProcessW, its
// standard input and output on pipes.

#ifndef _WIN32
#error "platform/win32 is the Windows backend; it is built for Windows only"
#endif

#include "platform/workers.hpp"

#include <string>

namespace bm::win32 {

class WorkerLauncher final : public workers::Launcher {
  public:
    // program: the executable to start; arguments: what follows its name on the command line.
    WorkerLauncher(std::wstring program, std::wstring arguments);
    std::unique_ptr<workers::Channel> start() override;

  private:
    std::wstring program_, arguments_;
};

// The full path of this process's executable.
std::wstring executablePath();

} // namespace bm::win32
