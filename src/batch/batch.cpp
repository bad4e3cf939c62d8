/*
 * Turns one command line into a run and an exit code. Refused input travels as UsageError up to
 * run(), which prints the reason with the short usage. Listing and re-pointing go through
 * BatchRun: rules and documents are gathered, the journal and then the report are opened, and each
 * document's result passes through one sink that updates the tally, the journal and the report.
 * That sink returns false to stop the run early. Undo takes a separate path that reads a journal,
 * restores its documents and reports on them. Reports go to a file or standard output, while
 * messages and summaries go to the error stream.
 */
#include "batch/batch.hpp"

#include "batch/command_line.hpp"
#include "batch/control_characters.hpp"
#include "batch/csv.hpp"
#include "batch/document_worker.hpp"
#include "batch/documents.hpp"
#include "batch/help.hpp"
#include "batch/merge.hpp"
#include "batch/move.hpp"
#include "batch/pool.hpp"
#include "batch/progress.hpp"
#include "batch/protocol.hpp"
#include "batch/report.hpp"
#include "batch/report_path.hpp"
#include "batch/rule_building.hpp"
#include "batch/rules.hpp"
#include "batch/shard_environment.hpp"
#include "batch/sheet.hpp"
#include "batch/text.hpp"
#include "batch/tree.hpp"
#include "batch/usage_error.hpp"
#include "batch/where_used.hpp"
#include "batch/worker_session.hpp"
#include "brindlemark/version.h"
#include "journal/journal.hpp"
#include "platform/in_quotes.hpp"
#include "platform/path_rules.hpp"

#include <algorithm>
#include <iterator>
#include <memory>
#include <set>
#include <unordered_set>

namespace bm::batch {

namespace {

constexpr const char* Program = "brindlemark-batch: ";

} // namespace

namespace {

// One listing or re-pointing run, meant for a single call of main(). It keeps references to the
// environment and the options, so both must outlive it.
class BatchRun {
  public:
    BatchRun(Environment& env, const Options& o) : env_(env), o_(o) {}

    int main() {
        // Comes before the rules and folders are read, so a report format that doesn't suit the
        // console is refused at once.
        sheet::refuseOnConsole(o_.reportFormat, o_.report.has_value(),
                               env_.console.outIsInteractive());
        std::vector<Unreadable> unreadable;
        std::vector<RunInput> inputs;
        const Rules rules = buildRules(env_.files, o_.rules, unreadable, inputs);
        rules_ = &rules;
        // One flag per rule row, all false at first: take() sets them from each result and
        // warnUnusedRules() reads them at the end.
        used_.assign(rules.rows().size(), false);
        std::vector<RunInput> found = foundDocuments(env_.files, o_.paths, unreadable);
        const std::vector<std::u16string> all = pathsOf(found);
        // Every document of the run, not only this shard's: another shard's report must not be
        // written over one either.
        inputs.insert(inputs.end(), std::make_move_iterator(found.begin()),
                      std::make_move_iterator(found.end()));
        const auto documents = shardOf(all, o_.shard, o_.shards);

        std::u16string reportPath;
        if (o_.report) {
            reportPath = givenPath(env_.files, *o_.report);
            // At this point inputs holds what buildRules() added as well as every document found,
            // so the report can replace none of them. The check must stay ahead of create() below.
            refuseReportOverInputs(env_.files, *o_.report, reportPath, inputs);
        }
        warnUnreadable(env_.console, unreadable);
        for (std::size_t i = 0; i < unreadable.size(); ++i)
            tally_.folderUnreadable();
        total_ = documents.size();

        // Before any document is opened, so that a journal that can't be kept stops the run
        // while nothing is changed.
        openJournal();
        std::unique_ptr<files::Output> file;
        if (o_.report) {
            const std::u16string& path = reportPath;
            // Needs the folder that openJournal() settled, which is why the journal is opened
            // before the report. Without a journal there is nothing to check.
            if (manifest_ && journal::inside(env_.files, manifest_->folder(), path))
                throw UsageError(u"The report " + inQuotes(*o_.report) +
                                 u" would be written into the journal.");
            try {
                file = env_.files.create(path);
            } catch (const Failure& f) {
                throw UsageError(u"The report " + inQuotes(*o_.report) + u" can't be written: " +
                                 f.description());
            }
        }
        out_ = file ? file.get() : &env_.console.out();
        // Declared after file, so it is destroyed first, while the output it was built on still
        // exists.
        std::unique_ptr<sheet::SheetOutput> sheet;
        if (o_.reportFormat == ReportFormat::Excel) {
            sheet = std::make_unique<sheet::SheetOutput>(*out_);
            out_ = sheet.get();
        }
        // True when report rows and the progress display share a terminal; take() then clears the
        // display before it writes rows.
        sharesConsole_ = !file && env_.console.outIsInteractive();
        // A header that can't be written ends the run before any document is opened. finish()
        // still prints the summary, and progress_ is still null then.
        if (!write(o_.mode == Mode::List ? listHeader() : repointHeader())) return finish();

        progress_ = std::make_unique<Progress>(env_.console, documents.size(),
                                               !o_.quiet && env_.console.errorIsInteractive());
        // An empty journal folder tells the workers to keep no copies.
        const Job job{o_.mode, o_.dryRun, manifest_ ? manifest_->folder() : std::u16string()};
        // Both ways of running below hand their results to this sink, so tallying, journalling and
        // reporting happen in this process only. The index i is a position in this shard's
        // documents, not in the whole run's list.
        const ResultSink sink = [&](std::size_t i, DocumentResult&& r) {
            return take(i, std::move(r), documents);
        };
        // With one job the documents are processed in this process, in order. With more, the pool
        // gets the same job and rules as protocol lines.
        if (o_.jobs <= 1) {
            DocumentWorker worker(env_.automation, env_.files, env_.probe, env_.locks, rules, job,
                                  env_.existenceLimit);
            try {
                for (std::size_t i = 0; i < documents.size(); ++i)
                    if (!sink(i, worker.process(documents[i], i))) break;
            } catch (const ServerUnavailable& e) {
                return noServer(e.description());
            }
        } else {
            const PoolEnd end =
                runPool(env_.launcher, o_.jobs, protocol::jobLines(job, rules), documents, sink);
            if (end.serverFailed) return noServer(end.serverFailure);
        }
        return finish();
    }

  private:
    // A run that may save keeps a journal, unless told not to.
    void openJournal() {
        // Only a re-pointing run that really saves gets past this line; otherwise manifest_ stays
        // empty, which the rest of the class reads as "no journal".
        if (o_.mode != Mode::Repoint || o_.dryRun || o_.noJournal) return;
        std::u16string folder;
        if (o_.journal) {
            folder = givenPath(env_.files, *o_.journal);
            if (givenType(env_.files, folder) == files::Type::File)
                throw UsageError(u"The journal " + inQuotes(*o_.journal) +
                                 u" is a file, not a folder.");
        } else {
            // A missing profile gives an empty root too, so both cases end in the same refusal
            // below. A root that isn't empty therefore implies that env_.profile is set, which the
            // dereference further down relies on.
            const std::u16string root =
                env_.profile ? journal::defaultRoot(*env_.profile) : std::u16string();
            if (root.empty())
                throw UsageError(u"There is no place for the journal (LOCALAPPDATA is not set): "
                                 u"name one with --journal DIR, or use --no-journal.");
            folder = journal::newFolder(root, *env_.profile);
        }
        try {
            manifest_.emplace(env_.files, folder, "brindlemark-batch", env_.profile);
        } catch (const Failure& f) {
            throw UsageError(u"The journal " + inQuotes(folder) + u" can't be written: " +
                             f.description() +
                             u" Name another with --journal DIR, or use "
                             u"--no-journal.");
        }
    }

    // A failed write is reported and tallied here, so callers need only stop when they get false.
    // The exception goes no further.
    bool write(const std::string& text) {
        try {
            out_->write(text);
            return true;
        } catch (const Failure& f) {
            // The header is written before progress_ exists, hence the test.
            if (progress_) progress_->clear();
            env_.console.error(std::string(Program) + "the report could not be written: " +
                               toUtf8(f.description()) + "\n");
            tally_.reportFailed();
            return false;
        }
    }

    // Handles one finished document and returns whether the run should go on. The order matters:
    // the tally and the rule flags are updated before the journal and the report, so a document
    // whose recording fails is still counted.
    bool take(std::size_t i, DocumentResult&& r, const std::vector<std::u16string>& documents) {
        if (sharesConsole_) progress_->clear();
        if (o_.mode == Mode::List) {
            for (const Row& row : r.rows) {
                if (row.action == Action::OpenFailed || row.action == Action::Failed)
                    progress_->clear();
                if (row.action == Action::OpenFailed)
                    env_.console.error("Error: " + toUtf8(inQuotes(r.document)) +
                                       " did not open: " + toUtf8(row.detail) + "\n");
                else if (row.action == Action::Failed)
                    env_.console.error("Error: reference " + std::to_string(row.index) + " of " +
                                       toUtf8(inQuotes(r.document)) +
                                       " could not be read: " + toUtf8(row.detail) + "\n");
            }
        }
        tally_.add(o_.mode, r);
        // An index outside the rule table is ignored instead of writing past the flags.
        for (const std::size_t rule : r.rulesUsed)
            if (rule < used_.size()) used_[rule] = true;
        ++taken_;
        bool journalled = true;
        if (r.kept) {
            try {
                // A worker sets kept only when its job names a journal folder, and main() takes
                // that folder from manifest_, so manifest_ holds a value here.
                manifest_->add(*r.kept);
            } catch (const Failure& f) {
                // The document is saved, but undo would not know it: no more are saved.
                if (progress_) progress_->clear();
                env_.console.error(std::string(Program) + "the journal could not be written, " +
                                   "so the run stops; " + toUtf8(inQuotes(r.document)) +
                                   " was saved and its copy is in " +
                                   toUtf8(inQuotes(manifest_->folder())) + ": " +
                                   toUtf8(f.description()) + "\n");
                tally_.journalFailed();
                journalled = false;
            }
        }
        // write() comes first in the condition on purpose: the rows of a document that was saved
        // but not journalled still reach the report before the run stops.
        if (!write(csvRows(o_.mode, r)) || !journalled) return false;
        progress_->advance(i + 1, documents[i]);
        return true;
    }

    // Returns its own exit code and bypasses finish(), so neither the summary nor the warnings
    // about unused rules are printed.
    int noServer(const std::u16string& description) {
        if (progress_) progress_->clear();
        env_.console.error(std::string(Program) +
                           "the document server can't be created: " + toUtf8(description) + "\n");
        return exitcode::NoServer;
    }

    // The unused rules and the journal's folder must reach the tally before the summary and the
    // exit code are taken from it.
    int finish() {
        if (progress_) progress_->clear();
        warnUnusedRules();
        if (manifest_) {
            if (manifest_->recordsAnything()) tally_.journal(manifest_->folder());
            manifest_->finish();
        }
        env_.console.error(tally_.summary(o_.mode));
        return tally_.exitCode();
    }

    // A rule whose old path named no reference's target is most likely mistyped. Only said of a
    // run that went through every document.
    void warnUnusedRules() {
        // After an early stop an unflagged rule proves nothing: if 4 of 10 documents were taken,
        // the other 6 might have used it.
        if (!rules_ || taken_ < total_) return;
        std::size_t unused = 0;
        for (std::size_t i = 0; i < used_.size(); ++i) {
            if (used_[i]) continue;
            ++unused;
            const RuleRow& r = rules_->rows()[i];
            env_.console.error("Warning: rule " + toUtf8(r.old) + "=" + toUtf8(r.newPath) +
                               " matched no reference (" + toUtf8(r.where) + ").\n");
        }
        tally_.rulesUnused(unused);
    }

    Environment& env_;
    const Options& o_;
    Tally tally_;
    // Points to a local of main(), so it is valid only while main() runs; finish() is called from
    // inside it.
    const Rules* rules_ = nullptr;
    std::vector<bool> used_;
    std::size_t taken_ = 0, total_ = 0;
    // Not owned: the console's output, the report file, or the Excel wrapper around either of
    // them.
    files::Output* out_ = nullptr;
    bool sharesConsole_ = false;
    std::unique_ptr<Progress> progress_;
    std::optional<journal::Manifest> manifest_;
};

// undo: each document of a journal back as it was before its run.
int undo(Environment& env, const Options& o) {
    std::u16string folder;
    if (o.last) {
        const std::u16string root =
            env.profile ? journal::defaultRoot(*env.profile) : std::u16string();
        if (root.empty())
            throw UsageError(u"There is no default place for journals (LOCALAPPDATA is not set): "
                             u"name the JOURNAL.");
        std::optional<std::u16string> found;
        try {
            found = journal::newest(env.files, root);
        } catch (const Failure& f) {
            throw UsageError(u"The journals in " + inQuotes(root) + u" can't be read: " +
                             f.description());
        }
        if (!found) throw UsageError(u"There is no journal in " + inQuotes(root) + u".");
        folder = *found;
    } else {
        // Without --last the options must hold at least one path, since front() on an empty vector
        // is undefined.
        folder = givenPath(env.files, o.paths.front());
    }
    journal::Contents contents;
    try {
        // The whole journal is read before the report is created or a document restored, so an
        // unreadable one is refused with nothing changed.
        contents = journal::read(env.files, folder);
    } catch (const Failure& f) {
        throw UsageError(f.description());
    }

    std::unique_ptr<files::Output> file;
    if (o.report) {
        const std::u16string path = givenPath(env.files, *o.report);
        if (journal::inside(env.files, folder, path))
            throw UsageError(u"The report " + inQuotes(*o.report) +
                             u" would be written into the "
                             u"journal.");
        try {
            // Created before the undo starts, so a report path that can't be written is refused
            // while the documents are untouched.
            file = env.files.create(path);
        } catch (const Failure& f) {
            throw UsageError(u"The report " + inQuotes(*o.report) + u" can't be written: " +
                             f.description());
        }
    }
    const auto rows = journal::undo(env.files, folder, contents);
    std::string text = csv::record({"document", "action", "detail"});
    // Indexed by the numeric value of the outcome. A new outcome beyond the fourth would need a
    // larger array and a longer loop below.
    std::size_t counts[4] = {};
    bool failed = false;
    for (const auto& r : rows) {
        text +=
            csv::record({toUtf8(r.document), journal::outcomeName(r.outcome), toUtf8(r.detail)});
        ++counts[static_cast<std::size_t>(r.outcome)];
        // A single document that changed since or failed makes the exit code Failed, though the
        // remaining rows are still reported.
        failed = failed || r.outcome == journal::Outcome::ChangedSince ||
                 r.outcome == journal::Outcome::Failed;
    }
    bool written = true;
    try {
        (file ? *file : env.console.out()).write(text);
        // Closed inside the try, so that a failure on closing counts as a failed report too. By
        // now the documents have been restored, and a lost report changes only the message and the
        // exit code.
        if (file) file->close();
    } catch (const Failure& f) {
        env.console.error(std::string(Program) +
                          "the report could not be written: " + toUtf8(f.description()) + "\n");
        written = false;
    }
    std::string summary =
        "Summary: " + std::to_string(rows.size()) + (rows.size() == 1 ? " document" : " documents");
    std::string detail;
    // Outcomes with no documents are left out. Three rows split 2 and 1 give "Summary: 3
    // documents: " and two counts joined by a comma; no rows at all give just "Summary: 0
    // documents" and the journal.
    for (std::size_t i = 0; i < 4; ++i) {
        if (counts[i] == 0) continue;
        detail += (detail.empty() ? "" : ", ") + std::to_string(counts[i]) + " " +
                  journal::outcomeName(static_cast<journal::Outcome>(i));
    }
    if (!detail.empty()) summary += ": " + detail;
    env.console.error(summary + "; journal \"" + toUtf8(folder) + "\".\n");
    return failed || !written ? exitcode::Failed : exitcode::Ok;
}

} // namespace

int run(const std::vector<std::u16string>& args, Environment& env) {
    Options o;
    try {
        // merge gets the raw arguments, before the general parser sees them, but stays inside the
        // try so that its UsageError also ends in the usage text and exit code 2.
        if (!args.empty() && args[0] == u"merge") return merge(args, env.files, env.console);
        o = parseCommandLine(args);
        if (o.help || o.version) {
            try {
                env.console.out().write(
                    o.help ? (o.helpTopic.empty() ? help::all() : *help::of(o.helpTopic))
                           : "brindlemark-batch " BM_VERSION_STRING "\n");
            } catch (const Failure&) {
                return exitcode::Failed;
            }
            return exitcode::Ok;
        }
        // Worker mode returns before the shard is worked out or a mode is chosen.
        if (o.worker)
            return serveWorker(env.console, env.automation, env.files, env.probe, env.locks,
                               env.existenceLimit);
        // Must come before BatchRun, which picks its documents by o.shard and o.shards. The choice
        // is announced on the error stream, which keeps it out of a report on standard output.
        if (o.shardAuto) {
            const ShardChoice c = shardFromEnvironment(
                [&](std::u16string_view name) { return env.console.variable(name); }, o.shardCount);
            o.shard = c.shard;
            o.shards = c.shards;
            env.console.error("Shard " + std::to_string(c.shard) + "/" + std::to_string(c.shards) +
                              ", from " + toUtf8(c.source) + ".\n");
        }
        if (o.mode == Mode::Tree) return runTree(env, o);
        if (o.mode == Mode::WhereUsed) return whereUsed(env, o);
        if (o.mode == Mode::Undo) return undo(env, o);
        if (o.mode == Mode::Move) return move(env, o);
        // Only the List and Repoint modes are meant to get here: main() and openJournal() tell
        // just those two apart.
        return BatchRun(env, o).main();
    } catch (const UsageError& e) {
        env.console.error(std::string(Program) + toUtf8(e.reason()) + "\n" + UsageText);
        return exitcode::Usage;
    }
}

} // namespace bm::batch
