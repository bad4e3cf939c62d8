#pragma once
// brindlemark-batch: lists, checks and re-points the references of many documents.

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

namespace exit_code {
inline constexpr int Ok = 0;
inline constexpr int Failed = 1;
inline constexpr int Usage = 2;
inline constexpr int NoServer = 3;
} // namespace exit_code

// A part, assembly or drawing: .ipt, .iam or .idw, in any case.
bool isDocumentName(std::u16string_view name) noexcept;

// The file system's own comparison of names, for the path rules.
pathrules::Fold foldOf(const files::FileSystem& fs);

// The arguments after the program's name. Gives the exit code.
int run(const std::vector<std::u16string>& args, Environment& env);

// Every document under the paths, in the order of their full paths compared without regard to
// case, without repeats; then the shard's share: position mod shards == shard. Throws
// UsageError. Folders that can't be read are reported through unreadable.
struct Unreadable {
    std::u16string folder;
    std::u16string description;
};
std::vector<std::u16string> documentsOf(files::FileSystem& fs,
                                        const std::vector<std::u16string>& paths,
                                        std::vector<Unreadable>& unreadable);
std::vector<std::u16string> shardOf(const std::vector<std::u16string>& documents, std::size_t shard,
                                    std::size_t shards);

} // namespace bm::batch
