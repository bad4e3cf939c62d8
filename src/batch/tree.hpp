#pragma once
// brindlemark-batch tree: the references of documents and, recursively, of every document that
// they name and that exists, depth first in reference order, as a bill of materials reads.

#include "batch/batch.hpp"
#include "batch/command_line.hpp"
#include "batch/report.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace bm::batch {

// What makes two paths the same document, for "each document is opened once" and for cycles.
// The one place that says it.
// By file identity where the file system gives one (another spelling or a link is the same
// document), else by the folded name.
std::u16string documentIdentity(files::FileSystem& fs, std::u16string_view path);

// The report and its parts, for the command and its tests.
std::string treeHeader();
std::string treeRow(std::size_t depth, const DocumentResult& document, const Row& row);
std::string cycleLine(const std::vector<std::u16string>& cycle);

int runTree(Environment& env, const Options& o);

} // namespace bm::batch
