#pragma once
// where-used: which references, in the documents under the --in paths, point at a file or into
// a folder. Read-only: documents are opened and closed unsaved.

#include "batch/batch.hpp"
#include "batch/command_line.hpp"
#include "platform/path_rules.hpp"

#include <string>
#include <vector>

namespace bm::batch {

// A TARGET of where-used, by the path rules.
struct UseTarget {
    std::u16string given; // as on the command line, for the report
    std::u16string key;   // pathrules::key of its full path
    bool folder = false;  // an existing folder, or given with a trailing separator
};

// Whether a reference of `document` (a full path) points at the target: the file itself, or
// anything inside the folder, by whole components. A relative reference is taken from the
// document's folder.
bool uses(const UseTarget& target, std::u16string_view document, std::u16string_view reference,
          const pathrules::Fold& fold);

// Runs where-used; the exit code. Throws UsageError.
int whereUsed(Environment& env, const Options& o);

} // namespace bm::batch
