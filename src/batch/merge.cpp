/*
 * Joins the reports of several runs into one report and works out the exit code for the joined
 * rows. merge() parses its arguments, then has readReport() check each input and cut it into
 * Blocks, one per document. The Blocks gather in one list, which is sorted, written out under a
 * single header and judged row by row by rowFails(). Refusals are thrown as UsageError, and the
 * output file is created after the last of these checks on the inputs, so a refused input leaves
 * the output untouched.
 */
#include "batch/merge.hpp"

#include "batch/batch.hpp"
#include "batch/csv.hpp"
#include "batch/report.hpp"
#include "batch/text.hpp"
#include "batch/usage_error.hpp"
#include "platform/failure.hpp"
#include "platform/in_quotes.hpp"
#include "platform/path_rules.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

namespace bm::batch {

namespace {

std::u16string n16(std::size_t n) {
    return decimal(static_cast<std::int64_t>(n));
}

// What the command line asked for. Without a report the joined text goes to standard output;
// inputs keep the order given, and their positions are used later to name a report in messages.
struct Given {
    std::optional<std::u16string> report;
    std::vector<std::u16string> inputs;
};

// Starts at 1 because args[0] is the command's own name. The arguments merge, --report, o.csv, --,
// -a.csv give the report o.csv and the single input -a.csv, since nothing after -- is read as an
// option.
Given parseMerge(const std::vector<std::u16string>& args) {
    Given g;
    bool optionsEnd = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::u16string& a = args[i];
        // An empty argument and a lone - are taken as inputs too, so they are judged as paths
        // later and not as unknown options.
        if (optionsEnd || a.empty() || a[0] != u'-' || a == u"-") {
            g.inputs.push_back(a);
        } else if (a == u"--") {
            optionsEnd = true;
        } else if (a == u"--report") {
            if (g.report) throw UsageError(u"--report is given twice.");
            if (i + 1 >= args.size()) throw UsageError(u"--report needs a value.");
            // Takes the next argument as it stands, even one that begins with a dash. The bounds
            // check above has to come first.
            g.report = args[++i];
            if (g.report->empty()) throw UsageError(u"--report needs a file name.");
        } else {
            throw UsageError(u"Unknown option " + inQuotes(a) + u" of merge.");
        }
    }
    if (g.inputs.empty()) throw UsageError(u"merge needs at least one REPORT.");
    return g;
}

// One document's rows, as one shard's report holds them.
struct Block {
    std::u16string key;   // the document's comparison form
    std::string document; // as the report spells it
    std::size_t from = 0; // which report
    // Whole records, the document's field included, so that they can be written back unchanged in
    // content.
    std::vector<std::vector<std::string>> rows;
};

struct Report {
    Mode mode = Mode::List;
    std::vector<Block> blocks;
};

// Walks the enumeration by number from 0, so a new action is accepted here once ActionCount covers
// it and actionName() can spell it.
bool isAction(const std::string& text) {
    for (std::size_t i = 0; i < ActionCount; ++i)
        if (text == actionName(static_cast<Action>(i))) return true;
    return false;
}

// Whether a row would make one run's exit code 1 (see Tally).
bool rowFails(Mode mode, const std::vector<std::string>& row) {
    // In a list report the answer "unknown" does not fail a row by itself; "no" does, and so does
    // an empty third field.
    if (mode == Mode::List) return row[3] == "no" || row[2].empty();
    const std::string& action = row[4];
    return action == "failed" || action == "missing" || action == "ambiguous" ||
           action == "open-failed" || action == "save-failed";
}

Report readReport(files::FileSystem& fs, const std::u16string& given, const std::u16string& path,
                  std::size_t number) {
    const std::u16string name = u"The report " + inQuotes(given);
    files::Type type;
    try {
        // The type is asked before reading so that a folder and a missing file each get their own
        // message.
        type = fs.type(path);
    } catch (const Failure& f) {
        throw UsageError(u"Can't tell what " + inQuotes(given) + u" is: " + f.description());
    }
    if (type != files::Type::File)
        throw UsageError(name +
                         (type == files::Type::Folder ? u" is a folder." : u" does not exist."));
    std::string text;
    try {
        text = fs.read(path);
    } catch (const Failure& f) {
        throw UsageError(name + u" could not be read: " + f.description());
    }
    // A byte order mark would otherwise become part of the first field, and the header comparison
    // below would fail.
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    const csv::Parsed parsed = csv::parse(text);
    if (!parsed.error.empty())
        throw UsageError(name + u" is not CSV: " + u16(parsed.error) + u" on line " +
                         n16(parsed.errorLine) + u".");
    if (parsed.records.empty()) throw UsageError(name + u" is empty.");

    Report r;
    // The parsed header is spelled again by csv::record and compared with what the report writer
    // produces, so the match decides the kind of the report from its content and not from its file
    // name.
    const std::string header = csv::record(parsed.records[0].fields);
    if (header == listHeader())
        r.mode = Mode::List;
    else if (header == repointHeader())
        r.mode = Mode::Repoint;
    else
        throw UsageError(name + u" is not a report of list or repoint: its first line is not "
                                u"their header.");
    // Rows with another number of fields are refused, which is what lets the code below and
    // rowFails() use fixed field positions without checking them.
    const std::size_t width = parsed.records[0].fields.size();

    std::map<std::u16string, std::size_t> seen; // document key -> its block
    for (std::size_t i = 1; i < parsed.records.size(); ++i) {
        const csv::Record& record = parsed.records[i];
        const std::u16string at = name + u", line " + n16(record.line);
        if (record.fields.size() != width)
            throw UsageError(at + u": " + n16(record.fields.size()) + u" fields, not " +
                             n16(width) + u".");
        const auto& f = record.fields;
        const bool known = r.mode == Mode::List
                               ? (f[3] == "yes" || f[3] == "no" || f[3] == "unknown")
                               : isAction(f[4]);
        if (f[0].empty() || !known)
            throw UsageError(at + u": not a row of a report of " +
                             (r.mode == Mode::List ? u"list." : u"repoint."));
        // A new block starts when the document's spelling differs from the row before. Rows for A,
        // A, B make two blocks; rows for A, B, A are refused at the third, because A's key is
        // already in seen.
        if (r.blocks.empty() || r.blocks.back().document != f[0]) {
            const auto document = fromUtf8(f[0]);
            if (!document) throw UsageError(at + u": the document is not UTF-8 text.");
            std::u16string key = pathrules::key(*document, foldOf(fs));
            if (seen.count(key))
                throw UsageError(name + u" names " + inQuotes(*document) +
                                 u" in two places: it is not one run's report.");
            // The key is copied into the map before the next line moves it into the block, so
            // these two steps can't change places.
            seen.emplace(key, r.blocks.size());
            r.blocks.push_back({std::move(key), f[0], number, {}});
        }
        r.blocks.back().rows.push_back(f);
    }
    return r;
}

} // namespace

int merge(const std::vector<std::u16string>& args, files::FileSystem& fs, console::Console& con) {
    const Given g = parseMerge(args);
    const auto full = [&](const std::u16string& path) {
        try {
            return fs.fullPath(path);
        } catch (const Failure& f) {
            throw UsageError(inQuotes(path) + u" is not a usable path: " + f.description());
        }
    };

    std::vector<std::u16string> inputKeys;
    std::optional<Mode> mode;
    std::size_t modeFrom = 0;
    std::vector<Block> blocks;
    std::map<std::u16string, std::size_t> owner; // document key -> report
    for (std::size_t i = 0; i < g.inputs.size(); ++i) {
        const std::u16string path = full(g.inputs[i]);
        // Comparing keys and not the given text catches one file that is named in two ways, such
        // as by a relative and a full path.
        inputKeys.push_back(pathrules::key(path, foldOf(fs)));
        // The same report named twice would overlap itself whole.
        for (std::size_t j = 0; j < i; ++j)
            if (inputKeys[j] == inputKeys.back())
                throw UsageError(u"The report " + inQuotes(g.inputs[i]) + u" is given twice.");
        Report r = readReport(fs, g.inputs[i], path, i);
        // The first report sets the kind for the run; modeFrom remembers which one it was so that
        // the message can name both sides.
        if (mode && *mode != r.mode)
            throw UsageError(u"The reports are of different kinds: " +
                             inQuotes(g.inputs[modeFrom]) + u" is a report of " +
                             (*mode == Mode::List ? u"list" : u"repoint") + u", " +
                             inQuotes(g.inputs[i]) + u" one of " +
                             (r.mode == Mode::List ? u"list." : u"repoint."));
        if (!mode) {
            mode = r.mode;
            modeFrom = i;
        }
        for (Block& b : r.blocks) {
            // One shared document is enough to refuse the merge, even when both reports hold the
            // same rows for it.
            if (const auto it = owner.find(b.key); it != owner.end())
                throw UsageError(u"The reports overlap: " +
                                 inQuotes(fromUtf8(b.document).value_or(u"")) + u" is in both " +
                                 inQuotes(g.inputs[it->second]) + u" and " + inQuotes(g.inputs[i]) +
                                 u".");
            owner.emplace(b.key, i);
            blocks.push_back(std::move(b));
        }
    }
    // Creating the output over an input would destroy that input, so this is settled before
    // fs.create is reached.
    if (g.report) {
        const std::u16string key = pathrules::key(full(*g.report), foldOf(fs));
        for (std::size_t i = 0; i < inputKeys.size(); ++i)
            if (inputKeys[i] == key)
                throw UsageError(u"--report " + inQuotes(*g.report) +
                                 u" is one of the reports to merge.");
    }

    // The order of one run: documents by their full paths compared without regard to case.
    std::stable_sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) {
        return a.key != b.key ? a.key < b.key : a.document < b.document;
    });
    // mode is set here, because parseMerge() refuses an empty list of inputs and the first report
    // read fills it.
    std::string text = *mode == Mode::List ? listHeader() : repointHeader();
    bool failed = false;
    std::size_t rows = 0;
    for (const Block& b : blocks)
        for (const auto& row : b.rows) {
            text += csv::record(row);
            failed = failed || rowFails(*mode, row);
            ++rows;
        }

    // Made this late so that the complete text exists before an older file of that name is
    // replaced.
    std::unique_ptr<files::Output> file;
    if (g.report) {
        const std::u16string path = full(*g.report);
        try {
            file = fs.create(path);
        } catch (const Failure& f) {
            throw UsageError(u"The report " + inQuotes(*g.report) + u" can't be written: " +
                             f.description());
        }
    }
    try {
        (file ? *file : con.out()).write(text);
    } catch (const Failure& f) {
        // Some output may exist by now, so this is a failed run with exit code 1 and not a
        // refusal.
        con.error("brindlemark-batch: the report could not be written: " + toUtf8(f.description()) +
                  "\n");
        return 1;
    }
    // Sent to the error stream, which keeps standard output free for the CSV text.
    con.error("Merged " + std::to_string(g.inputs.size()) +
              (g.inputs.size() == 1 ? " report: " : " reports: ") + std::to_string(blocks.size()) +
              (blocks.size() == 1 ? " document, " : " documents, ") + std::to_string(rows) +
              (rows == 1 ? " row.\n" : " rows.\n"));
    return failed ? 1 : 0;
}

} // namespace bm::batch
