#pragma once
// The program's entry into its own logic.

#include "platform/automation.hpp"
#include "platform/file_system.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/profile.hpp"
#include "platform/toolkit.hpp"

namespace bm::driver {

// Runs the whole program once. Returns the process exit code. journalFiles and profile give
// "Set And Close" its journal (none when either is null).
int Main(toolkit::Toolkit& tk, automation::Automation& au, process::Process& pr,
         filecheck::FileSystem& fs, files::FileSystem* journalFiles = nullptr,
         profile::Profile* profile = nullptr);

} // namespace bm::driver
