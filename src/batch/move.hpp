#pragma once
// move: one file or folder moved to another place, and every reference to it or into it
// re-pointed, in the documents under the --in paths and in those that move with it. Planned in
// full before anything is touched, and undone in full when anything fails after the move.

#include "batch/batch.hpp"
#include "batch/command_line.hpp"

namespace bm::batch {

// Runs move; the exit code. Throws UsageError.
int move(Environment& env, const Options& o);

} // namespace bm::batch
