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
    "                            [--report FILE] [--jobs N] [--shard K/N] [--quiet]\n"
    "                            [--journal DIR | --no-journal] PATH...\n"
    "  brindlemark-batch undo    [--report FILE] (JOURNAL | --last)\n"
    "PATH is a document (.ipt, .iam, .idw) or a folder, searched for them recursively.\n"
    "repoint keeps a journal of what it saves, in %LOCALAPPDATA%\\Brindlemark\\journal\\ unless\n"
    "--journal DIR names another folder; undo puts its documents back (--last: the newest).\n";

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
    else if (command == u"undo")
        o.mode = Mode::Undo;
    else
        throw UsageError(u"Unknown command " + q(command) + u": use list, repoint or undo.");

    bool jobsGiven = false, shardGiven = false, optionsEnd = false;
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
        const auto notUndo = [&] {
            if (o.mode == Mode::Undo) throw UsageError(a + u" is not an option of undo.");
        };
        if (a == u"--report") {
            if (o.report) throw UsageError(u"--report is given twice.");
            o.report = value();
            if (o.report->empty()) throw UsageError(u"--report needs a file name.");
        } else if (a == u"--journal") {
            repointOnly();
            if (o.journal) throw UsageError(u"--journal is given twice.");
            o.journal = value();
            if (o.journal->empty()) throw UsageError(u"--journal needs a folder.");
        } else if (a == u"--no-journal") {
            repointOnly();
            o.noJournal = true;
        } else if (a == u"--last") {
            if (o.mode != Mode::Undo) throw UsageError(u"--last is an option of undo only.");
            o.last = true;
        } else if (a == u"--jobs") {
            notUndo();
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
            notUndo();
            if (shardGiven) throw UsageError(u"--shard is given twice.");
            shardGiven = true;
            const auto& v = value();
            const std::size_t slash = v.find(u'/');
            const auto k = slash == std::u16string::npos ? std::nullopt : whole(v.substr(0, slash));
            const auto n =
                slash == std::u16string::npos ? std::nullopt : whole(v.substr(slash + 1));
            if (!k || !n || *n < 1 || *k >= *n)
                throw UsageError(u"--shard needs K/N with 0 <= K < N, not " + q(v) + u".");
            o.shard = *k;
            o.shards = *n;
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
    if (o.mode == Mode::Repoint && o.rules.empty())
        throw UsageError(u"repoint needs at least one --replace, --map or --search.");
    if (o.journal && o.noJournal)
        throw UsageError(u"--journal and --no-journal can't be given together.");
    if (o.mode == Mode::Undo) {
        if (o.last && !o.paths.empty())
            throw UsageError(u"undo takes a JOURNAL or --last, not both.");
        if (!o.last && o.paths.size() != 1)
            throw UsageError(o.paths.empty() ? u"undo needs a JOURNAL folder or --last."
                                             : u"undo takes one JOURNAL.");
        return o;
    }
    if (o.paths.empty()) throw UsageError(u"No PATH was given.");
    return o;
}

} // namespace bm::batch
