#pragma once
// brindlemark-batch merge: the reports of a run's shards joined into the one report that a single
// run would have written.

#include "platform/console.hpp"
#include "platform/files.hpp"

#include <string>
#include <vector>

namespace bm::batch {

// args: "merge" [--report FILE] REPORT... Writes the joined report (one header, the documents in
// the order of their full paths compared without regard to case, each document's rows as its
// shard wrote them) to FILE or standard output. Refuses, with exit code 2 and before writing
// anything, reports that can't be read, that are not reports of list or repoint, that are of
// different kinds, or that hold the same document. Otherwise gives the exit code that one run
// with these rows would have given: 1 when a row failed, stayed missing or was ambiguous (for
// list: a missing or unreadable target), else 0.
int merge(const std::vector<std::u16string>& args, files::FileSystem& fs, console::Console& con);

} // namespace bm::batch
