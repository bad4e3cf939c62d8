#pragma once
// Finding the documents of a run: the paths given on the command line, the folders walked for
// documents, the order and the shard's share.

#include "batch/report_path.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/path_rules.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace bm::batch {

// A part, assembly or drawing: .ipt, .iam or .idw, in any case.
bool isDocumentName(std::u16string_view name) noexcept;

// The file system's own comparison of names, for the path rules.
pathrules::Fold foldOf(const files::FileSystem& fs);

// A path given on the command line, made full; what it names. Both throw UsageError.
std::u16string givenPath(files::FileSystem& fs, const std::u16string& path);
files::Type givenType(files::FileSystem& fs, const std::u16string& path);

struct Unreadable {
    std::u16string folder;
    std::u16string description;
};
// A warning on stderr for each folder that could not be read.
void warnUnreadable(console::Console& con, const std::vector<Unreadable>& unreadable);

// Every file (or every document) under a folder. Linked folders are not followed.
void filesUnder(files::FileSystem& fs, const std::u16string& root, bool documentsOnly,
                std::vector<std::u16string>& out, std::vector<Unreadable>& unreadable);

// Every document under the paths, in the order of their full paths compared without regard to
// case, without repeats, each with its identity. Throws UsageError. Folders that can't be read
// are reported through unreadable.
std::vector<RunInput> foundDocuments(files::FileSystem& fs,
                                     const std::vector<std::u16string>& given,
                                     std::vector<Unreadable>& unreadable);
// The paths of found, in its order.
std::vector<std::u16string> pathsOf(const std::vector<RunInput>& found);
std::vector<std::u16string> shardOf(const std::vector<std::u16string>& documents, std::size_t shard,
                                    std::size_t shards);

} // namespace bm::batch
