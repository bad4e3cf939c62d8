#pragma once
// The program's entry into its own logic.

#include "platform/automation.hpp"
#include "platform/document_locks.hpp"
#include "platform/file_system.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/profile.hpp"
#include "platform/toolkit.hpp"

namespace bm::driver {

// Runs the whole program once. Returns the process exit code. The document is locked against
// other runs of ours from its opening to after its save. journalFiles and profile give "Set And
// Close" its journal (none when either is null).
int Main(toolkit::Toolkit& tk, automation::Automation& au, process::Process& pr,
         filecheck::FileSystem& fs, locks::DocumentLocks& locks,
         files::FileSystem* journalFiles = nullptr, profile::Profile* profile = nullptr);

} // namespace bm::driver
