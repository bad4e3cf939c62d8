#include "batch/command_line.hpp"

#include "batch/text.hpp"
#include "batch/usage_error.hpp"

namespace bm::batch {

const char* const UsageText =
    "Usage:\n"
    "  brindlemark-batch --version\n"
    "  brindlemark-batch list    [--report FILE] [--jobs N] [--shard K/N] [--quiet] PATH...\n"
    "  brindlemark-batch repoint (--replace OLD=NEW | --map FILE | --search FOLDER)... "
    "[--dry-run]\n"
    "                            [--report FILE] [--jobs N] [--shard K/N] [--quiet] PATH...\n"
    "  brindlemark-batch merge   [--report FILE] REPORT...\n"
    "PATH is a document (.ipt, .iam, .idw) or a folder, searched for them recursively.\n"
    "--shard auto [--shard-count N] takes K and N from a Slurm array job, a Kubernetes Indexed\n"
    "Job or an Azure Batch job (N from --shard-count for both) or a Google Cloud Batch job.\n"
    "merge joins the shards' reports into one run's report.\n";

namespace {

std::optional<std::size_t> whole(std::u16string_view text) {
    if (text.empty() || text.size() > 6) return std::nullopt;
    std::size_t v = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        v = v * 10 + static_cast<std::size_t>(c - u'0');
    }
    return v;
}

std::u16string q(std::u16string_view text) {
    std::u16string out = u"\"";
    out += text;
    out += u'"';
    return out;
}

} // namespace

Options parseCommandLine(const std::vector<std::u16string>& args) {
    Options o;
    if (args.empty()) throw UsageError(u"No command was given.");
    const std::u16string& command = args[0];
    if (command == u"--help" || command == u"-h" || command == u"/?") {
        o.help = true;
        return o;
    }
    if (command == u"--version" && args.size() == 1) {
        o.version = true;
        return o;
    }
    if (command == u"--worker" && args.size() == 1) {
        o.worker = true;
        return o;
    }
    if (command == u"list")
        o.mode = Mode::List;
    else if (command == u"repoint")
        o.mode = Mode::Repoint;
    else
        throw UsageError(u"Unknown command " + q(command) + u": use list, repoint or merge.");

    bool jobsGiven = false, shardGiven = false, optionsEnd = false;
    std::optional<std::u16string> shardCountText;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::u16string& a = args[i];
        if (optionsEnd || a.empty() || a[0] != u'-' || a == u"-") {
            o.paths.push_back(a);
            continue;
        }
        if (a == u"--") {
            optionsEnd = true;
            continue;
        }
        const auto value = [&]() -> const std::u16string& {
            if (i + 1 >= args.size()) throw UsageError(a + u" needs a value.");
            return args[++i];
        };
        const auto repointOnly = [&] {
            if (o.mode != Mode::Repoint) throw UsageError(a + u" is an option of repoint only.");
        };
        if (a == u"--report") {
            if (o.report) throw UsageError(u"--report is given twice.");
            o.report = value();
            if (o.report->empty()) throw UsageError(u"--report needs a file name.");
        } else if (a == u"--jobs") {
            if (jobsGiven) throw UsageError(u"--jobs is given twice.");
            jobsGiven = true;
            const auto& v = value();
            const auto n = whole(v);
            if (!n || *n < 1 || *n > MaxJobs)
                throw UsageError(u"--jobs needs a whole number from 1 to " +
                                 decimal(static_cast<std::int64_t>(MaxJobs)) + u", not " + q(v) +
                                 u".");
            o.jobs = *n;
        } else if (a == u"--shard") {
            if (shardGiven) throw UsageError(u"--shard is given twice.");
            shardGiven = true;
            const auto& v = value();
            if (v == u"auto") {
                o.shardAuto = true;
                continue;
            }
            const std::size_t slash = v.find(u'/');
            const auto k = slash == std::u16string::npos ? std::nullopt : whole(v.substr(0, slash));
            const auto n =
                slash == std::u16string::npos ? std::nullopt : whole(v.substr(slash + 1));
            if (!k || !n || *n < 1 || *k >= *n)
                throw UsageError(u"--shard needs K/N with 0 <= K < N, or auto, not " + q(v) + u".");
            o.shard = *k;
            o.shards = *n;
        } else if (a == u"--shard-count") {
            if (shardCountText) throw UsageError(u"--shard-count is given twice.");
            shardCountText = value();
            const auto n = whole(*shardCountText);
            if (!n || *n < 1)
                throw UsageError(u"--shard-count needs a whole number of tasks, 1 or more, not " +
                                 q(*shardCountText) + u".");
            o.shardCount = *n;
        } else if (a == u"--quiet") {
            o.quiet = true;
        } else if (a == u"--dry-run") {
            repointOnly();
            o.dryRun = true;
        } else if (a == u"--replace") {
            repointOnly();
            o.rules.push_back({RuleOption::Kind::Replace, value()});
        } else if (a == u"--map") {
            repointOnly();
            o.rules.push_back({RuleOption::Kind::Map, value()});
        } else if (a == u"--search") {
            repointOnly();
            o.rules.push_back({RuleOption::Kind::Search, value()});
        } else {
            throw UsageError(u"Unknown option " + q(a) + u".");
        }
    }
    if (o.shardCount && !o.shardAuto)
        throw UsageError(u"--shard-count goes with --shard auto only.");
    if (o.mode == Mode::Repoint && o.rules.empty())
        throw UsageError(u"repoint needs at least one --replace, --map or --search.");
    if (o.paths.empty()) throw UsageError(u"No PATH was given.");
    return o;
}

} // namespace bm::batch
