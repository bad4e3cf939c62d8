#pragma once
// The batch program's command line.

#include "batch/report.hpp"
#include "batch/sheet.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace bm::batch {

struct RuleOption {
    enum class Kind { Replace, Map, Search };
    Kind kind;
    std::u16string value;
};

struct Options {
    Mode mode = Mode::List;
    bool help = false;
    std::u16string helpTopic; // a command, or empty for all of them
    bool version = false;
    bool worker = false;
    bool dryRun = false;
    bool quiet = false;
    std::optional<std::u16string> report;
    ReportFormat reportFormat = ReportFormat::Csv;
    std::optional<std::u16string> journal; // --journal DIR
    bool noJournal = false;
    bool last = false; // undo --last
    std::size_t jobs = 1;
    std::size_t shard = 0, shards = 1;
    bool shardAuto = false;                // --shard auto: K and N from the scheduler
    std::optional<std::size_t> shardCount; // --shard-count N, for --shard auto
    std::vector<RuleOption> rules;         // in the order given
    std::vector<std::u16string> paths;     // where-used: the TARGETs; undo: the journal
    std::vector<std::u16string> in;        // where-used: the --in paths
};

inline constexpr std::size_t MaxJobs = 64;

// Throws UsageError.
Options parseCommandLine(const std::vector<std::u16string>& args);

extern const char* const UsageText; // the short usage, shown after a refused command line

} // namespace bm::batch
