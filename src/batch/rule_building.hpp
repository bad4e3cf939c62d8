#pragma once
// The rules of a run from its options: --replace, --map files read and checked, --search
// folders walked for files.

#include "batch/command_line.hpp"
#include "batch/documents.hpp"
#include "batch/report_path.hpp"
#include "batch/rules.hpp"
#include "platform/files.hpp"

#include <vector>

namespace bm::batch {

// In the order given. Throws UsageError. Each map file read is added to inputs, so that the
// report can't overwrite it; search folders that can't be read go to unreadable.
Rules buildRules(files::FileSystem& fs, const std::vector<RuleOption>& options,
                 std::vector<Unreadable>& unreadable, std::vector<RunInput>& inputs);

} // namespace bm::batch
