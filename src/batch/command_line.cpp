/*
 * Turns the arguments into Options or throws a UsageError at the first thing that is wrong. The
 * first argument settles the mode, or ends the parse early for help, version and worker calls. One
 * loop then sorts the rest into paths and options, and an option's value is fetched by a lambda
 * that moves the loop's index on. Options may stand in any order, so rules that involve several of
 * them are checked after the loop. Paths are stored as given, without a look at the file system.
 */
#include "batch/command_line.hpp"

#include "batch/control_characters.hpp"
#include "batch/help.hpp"
#include "batch/text.hpp"
#include "batch/usage_error.hpp"
#include "platform/in_quotes.hpp"

namespace bm::batch {

namespace {

// Reads a plain decimal number, digits only: "12" gives 12 and "007" gives 7, while "", "+5" and
// "4x" give nothing. The limit of six digits keeps the value at 999999 or less, so the sum can't
// overflow.
std::optional<std::size_t> whole(std::u16string_view text) {
    if (text.empty() || text.size() > 6) return std::nullopt;
    std::size_t v = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        v = v * 10 + static_cast<std::size_t>(c - u'0');
    }
    return v;
}

bool isHelpOption(std::u16string_view a) {
    return a == u"--help" || a == u"-h" || a == u"/?";
}

// A path or rule that holds a control character is refused, with its place: argument position
// counts from 1 after the program's name, as a script writes them.
void refuseControlCharacters(const std::u16string& arg, std::size_t position,
                             std::u16string_view what) {
    const auto at = firstControlCharacter(arg);
    if (!at) return;
    // position is the index in args, so args[2] is reported as argument 3.
    throw UsageError(u"Argument " + decimal(static_cast<std::int64_t>(position) + 1) + u" (" +
                     std::u16string(what) + u") holds " + controlCharacterAt(arg, *at) +
                     u", which no path or rule can hold.");
}

} // namespace

Options parseCommandLine(const std::vector<std::u16string>& args) {
    Options o;
    if (args.empty()) throw UsageError(u"No command was given.");
    const std::u16string& command = args[0];
    if (isHelpOption(command)) {
        o.help = true;
        return o;
    }
    if (command == u"help") {
        if (args.size() > 2) throw UsageError(u"help takes one COMMAND at most.");
        // "help --help" is treated like "help" alone and shows the help for all commands.
        if (args.size() == 2 && isHelpOption(args[1])) {
            o.help = true;
            return o;
        }
        // Checked here because run() looks the topic up and uses the result without a further
        // test.
        if (args.size() == 2 && !help::isTopic(args[1]))
            throw UsageError(u"Unknown command " + inQuotes(args[1]) + u": " + help::Commands);
        o.help = true;
        if (args.size() == 2) o.helpTopic = args[1];
        return o;
    }
    // Recognised only when it stands alone; with more arguments it falls through and is refused as
    // an unknown command. The same holds for --worker.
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
    else if (command == u"tree")
        o.mode = Mode::Tree;
    else if (command == u"where-used")
        o.mode = Mode::WhereUsed;
    else if (command == u"undo")
        o.mode = Mode::Undo;
    else if (command == u"move")
        o.mode = Mode::Move;
    else
        throw UsageError(u"Unknown command " + inQuotes(command) + u": " + help::Commands);

    // COMMAND --help: that command's help, whatever else the line holds.
    for (std::size_t i = 1; i < args.size() && args[i] != u"--"; ++i)
        if (isHelpOption(args[i])) {
            // This scan runs before options are checked, so a faulty line still gets its help. It
            // does not tell values from options: in "list --report --help" the last word counts as
            // a request for help.
            o.help = true;
            o.helpTopic = command;
            return o;
        }

    // These options have defaults in Options, so a repeated one could not be told from a first one
    // without a flag. shardCountText serves as its own flag and keeps the text for the error
    // message.
    bool jobsGiven = false, shardGiven = false, formatGiven = false, optionsEnd = false;
    std::optional<std::u16string> shardCountText;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::u16string& a = args[i];
        // An empty argument and a lone "-" count as paths. After "--" everything does, so a file
        // whose name starts with a dash can be given.
        if (optionsEnd || a.empty() || a[0] != u'-' || a == u"-") {
            refuseControlCharacters(a, i, u"a PATH");
            o.paths.push_back(a);
            continue;
        }
        if (a == u"--") {
            optionsEnd = true;
            continue;
        }
        // Gives the next argument and moves i onto it, so the loop does not read it again as an
        // option. Call it once for each option. What it finds is taken as it is, even with a
        // leading dash: "--report --quiet" names a report "--quiet". The reference a still means
        // the option after i has moved.
        const auto value = [&]() -> const std::u16string& {
            if (i + 1 >= args.size()) throw UsageError(a + u" needs a value.");
            refuseControlCharacters(args[i + 1], i + 1, u"the value of " + a);
            return args[++i];
        };
        // These checks can run inside the loop because the mode was settled by the first argument.
        // They are called before value(), so an option in the wrong command is named as such even
        // if its value is missing.
        const auto repointOnly = [&] {
            if (o.mode != Mode::Repoint) throw UsageError(a + u" is an option of repoint only.");
        };
        const auto repointOrMove = [&] {
            if (o.mode != Mode::Repoint && o.mode != Mode::Move)
                throw UsageError(a + u" is an option of repoint and move only.");
        };
        const auto notUndo = [&] {
            if (o.mode == Mode::Undo) throw UsageError(a + u" is not an option of undo.");
        };
        if (a == u"--report") {
            // Tested before value() assigns, since afterwards a second --report would look like
            // the first.
            if (o.report) throw UsageError(u"--report is given twice.");
            o.report = value();
            if (o.report->empty()) throw UsageError(u"--report needs a file name.");
        } else if (a == u"--report-format") {
            if (formatGiven) throw UsageError(u"--report-format is given twice.");
            formatGiven = true;
            const auto& v = value();
            if (v == u"csv")
                o.reportFormat = ReportFormat::Csv;
            else if (v == u"excel")
                o.reportFormat = ReportFormat::Excel;
            else
                throw UsageError(u"--report-format needs csv or excel, not " + inQuotes(v) + u".");
        } else if (a == u"--journal") {
            repointOrMove();
            if (o.journal) throw UsageError(u"--journal is given twice.");
            o.journal = value();
            if (o.journal->empty()) throw UsageError(u"--journal needs a folder.");
        } else if (a == u"--no-journal") {
            repointOrMove();
            o.noJournal = true;
        } else if (a == u"--last") {
            if (o.mode != Mode::Undo) throw UsageError(u"--last is an option of undo only.");
            o.last = true;
        } else if (a == u"--jobs") {
            notUndo();
            if (jobsGiven) throw UsageError(u"--jobs is given twice.");
            jobsGiven = true;
            const auto& v = value();
            // Refuses 0, anything above MaxJobs and anything that is not a plain number; the
            // message quotes the text as typed.
            const auto n = whole(v);
            if (!n || *n < 1 || *n > MaxJobs)
                throw UsageError(u"--jobs needs a whole number from 1 to " +
                                 decimal(static_cast<std::int64_t>(MaxJobs)) + u", not " +
                                 inQuotes(v) + u".");
            o.jobs = *n;
        } else if (a == u"--shard") {
            // Sharding is left to list, repoint and where-used.
            if (o.mode == Mode::Tree || o.mode == Mode::Move)
                throw UsageError(a + u" is not an option of " +
                                 (o.mode == Mode::Tree ? u"tree." : u"move."));
            notUndo();
            if (shardGiven) throw UsageError(u"--shard is given twice.");
            shardGiven = true;
            const auto& v = value();
            // Only noted here: shard and shards keep their defaults until run() reads the
            // scheduler's variables.
            if (v == u"auto") {
                o.shardAuto = true;
                continue;
            }
            // "2/8" splits into K = 2 and N = 8. K counts from 0, so "8/8" is refused and "7/8" is
            // the last shard. "1/2/3" fails too, because "2/3" after the first slash is not a
            // number.
            const std::size_t slash = v.find(u'/');
            const auto k = slash == std::u16string::npos ? std::nullopt : whole(v.substr(0, slash));
            const auto n =
                slash == std::u16string::npos ? std::nullopt : whole(v.substr(slash + 1));
            if (!k || !n || *n < 1 || *k >= *n)
                throw UsageError(u"--shard needs K/N with 0 <= K < N, or auto, not " + inQuotes(v) +
                                 u".");
            o.shard = *k;
            o.shards = *n;
        } else if (a == u"--shard-count") {
            if (shardCountText) throw UsageError(u"--shard-count is given twice.");
            shardCountText = value();
            const auto n = whole(*shardCountText);
            if (!n || *n < 1)
                throw UsageError(u"--shard-count needs a whole number of tasks, 1 or more, not " +
                                 inQuotes(*shardCountText) + u".");
            o.shardCount = *n;
        } else if (a == u"--quiet") {
            o.quiet = true;
        } else if (a == u"--dry-run") {
            repointOrMove();
            o.dryRun = true;
        } else if (a == u"--replace") {
            repointOnly();
            // All three kinds of rule go into one list, which keeps the order in which they were
            // given across kinds.
            o.rules.push_back({RuleOption::Kind::Replace, value()});
        } else if (a == u"--map") {
            repointOnly();
            o.rules.push_back({RuleOption::Kind::Map, value()});
        } else if (a == u"--search") {
            repointOnly();
            o.rules.push_back({RuleOption::Kind::Search, value()});
        } else if (a == u"--in") {
            if (o.mode != Mode::WhereUsed && o.mode != Mode::Move)
                throw UsageError(a + u" is an option of where-used and move only.");
            o.in.push_back(value());
            // Tested after the push, which does no harm because the throw discards o.
            if (o.in.back().empty()) throw UsageError(u"--in needs a PATH.");
        } else {
            throw UsageError(u"Unknown option " + inQuotes(a) + u".");
        }
    }
    // Can't be decided in the loop, since --shard auto may come after --shard-count.
    if (o.shardCount && !o.shardAuto)
        throw UsageError(u"--shard-count goes with --shard auto only.");
    if (o.mode == Mode::Repoint && o.rules.empty())
        throw UsageError(u"repoint needs at least one --replace, --map or --search.");
    if (o.journal && o.noJournal)
        throw UsageError(u"--journal and --no-journal can't be given together.");
    if (o.mode == Mode::Undo) {
        if (o.last && !o.paths.empty())
            throw UsageError(u"undo takes a JOURNAL or --last, not both.");
        // Exactly one path must remain here; undo() takes the first without testing for it.
        if (!o.last && o.paths.size() != 1)
            throw UsageError(o.paths.empty() ? u"undo needs a JOURNAL folder or --last."
                                             : u"undo takes one JOURNAL.");
        return o;
    }
    if (o.mode == Mode::WhereUsed) {
        if (o.in.empty()) throw UsageError(u"where-used needs at least one --in PATH.");
        if (o.paths.empty()) throw UsageError(u"No TARGET was given.");
        return o;
    }
    if (o.mode == Mode::Move) {
        if (o.in.empty()) throw UsageError(u"move needs at least one --in PATH.");
        // The two paths are the SOURCE and the DEST in that order; the places to search come from
        // --in.
        if (o.paths.size() != 2)
            throw UsageError(o.paths.size() < 2 ? u"move needs a SOURCE and a DEST."
                                                : u"move takes one SOURCE and one DEST.");
        return o;
    }
    // Reached by list, repoint and tree, the modes that have not returned above.
    if (o.paths.empty())
        throw UsageError(o.mode == Mode::Tree ? u"No DOCUMENT was given." : u"No PATH was given.");
    return o;
}

} // namespace bm::batch
