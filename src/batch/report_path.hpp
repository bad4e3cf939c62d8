#pragma once
// A report must not be written over what the run reads: creating it would empty that file before
// it is read. The comparison is by file identity, so another spelling, another case, the
// "\\?\" form or a link can't slip past.

#include "platform/files.hpp"

#include <optional>
#include <string>
#include <vector>

namespace bm::batch {

struct RunInput {
    enum class Role {
        Document,
        Map,
        Journal, // the journal of a run, once runs keep one: never a report's place either
    };
    Role role;
    std::u16string path; // full
    std::optional<files::FileId> id;
};

// The identity of path, or nullopt when it can't be had (nothing there, or the check failed).
std::optional<files::FileId> identityOf(files::FileSystem& fs, const std::u16string& path);

// Throws UsageError when the report (given as typed, and its full form) is one of the inputs.
void refuseReportOverInputs(files::FileSystem& fs, const std::u16string& given,
                            const std::u16string& full, const std::vector<RunInput>& inputs);

} // namespace bm::batch
