#pragma once
// brindlemark-batch: lists, checks and re-points the references of many documents.

#include "batch/documents.hpp"
#include "batch/existence.hpp"
#include "platform/automation.hpp"
#include "platform/console.hpp"
#include "platform/document_locks.hpp"
#include "platform/files.hpp"
#include "platform/path_rules.hpp"
#include "platform/profile.hpp"
#include "platform/workers.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace bm::batch {

struct Environment {
    automation::Automation& automation;
    files::FileSystem& files;
    probe::Probe& probe;
    console::Console& console;
    workers::Launcher& launcher;
    locks::DocumentLocks& locks;
    std::chrono::milliseconds existenceLimit = probe::Deadline;
    // Where the journals go by default; none: no default place (--journal DIR still works).
    profile::Profile* profile = nullptr;
};

namespace exitcode {
inline constexpr int Ok = 0;
inline constexpr int Failed = 1;
inline constexpr int Usage = 2;
inline constexpr int NoServer = 3;
} // namespace exitcode

// The arguments after the program's name. Gives the exit code.
int run(const std::vector<std::u16string>& args, Environment& env);

} // namespace bm::batch
