#pragma once
// The program's entry into its own logic.

#include "platform/automation.hpp"
#include "platform/file_system.hpp"
#include "platform/process.hpp"
#include "platform/toolkit.hpp"

namespace bm::driver {

// Runs the whole program once. Returns the process exit code.
int Main(toolkit::Toolkit& tk, automation::Automation& au, process::Process& pr,
         filecheck::FileSystem& fs);

} // namespace bm::driver
