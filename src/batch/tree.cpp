/*
 * Walks the references of the given documents breadth first, then reports them depth first with
 * the cycles found and a summary. The queue starts as the DOCUMENTs given and grows while results
 * arrive: a reference to an existing document is queued when its file identity is new. Results are
 * stored in queue order, so one position names the same document in the queue, the results, the
 * roots and the identity map. Once the queue is used up, rows are ordered and cycles sought from
 * the stored results alone, the report is written, and the summary settles whether the run failed.
 * A document server that can't be created ends the run before a report is begun.
 */
#include "batch/tree.hpp"

#include "batch/batch.hpp"
#include "batch/csv.hpp"
#include "batch/document_worker.hpp"
#include "batch/pool.hpp"
#include "batch/progress.hpp"
#include "batch/protocol.hpp"
#include "batch/report_path.hpp"
#include "batch/sheet.hpp"
#include "batch/text.hpp"
#include "batch/usage_error.hpp"
#include "platform/in_quotes.hpp"

#include <memory>
#include <optional>
#include <unordered_map>

namespace bm::batch {

// The file's volume and number where they can be had, so two spellings of one file are one
// document; otherwise the folded path, which joins only the spellings that fold alike. The
// prefixes keep the two kinds from matching each other: volume 3, file 41 gives "id:3:41", which
// no "name:" key can equal.
std::u16string documentIdentity(files::FileSystem& fs, std::u16string_view path) {
    if (const auto id = identityOf(fs, std::u16string(path)))
        return u"id:" + decimal(static_cast<std::int64_t>(id->volume)) + u":" +
               decimal(static_cast<std::int64_t>(id->file));
    return u"name:" + pathrules::key(path, foldOf(fs));
}

std::string treeHeader() {
    return csv::record({"depth", "document", "index", "target", "exists"});
}

// The cells follow treeHeader's order. An OpenFailed row is about the whole document, not a
// reference, so its index cell stays empty and the last cell holds the action's name in place of
// an existence.
std::string treeRow(std::size_t depth, const DocumentResult& document, const Row& row) {
    const bool opened = row.action != Action::OpenFailed;
    return csv::record({std::to_string(depth), toUtf8(document.document),
                        opened ? std::to_string(row.index) : std::string(), toUtf8(row.old),
                        opened ? existenceName(row.exists) : actionName(Action::OpenFailed)});
}

// A cycle's last name repeats its first, so A, B, A gives "cycle: A -> B -> A".
std::string cycleLine(const std::vector<std::u16string>& cycle) {
    std::string out = "cycle: ";
    for (std::size_t i = 0; i < cycle.size(); ++i)
        out += (i > 0 ? " -> " : "") + toUtf8(cycle[i]);
    return out + "\n";
}

namespace {

constexpr const char* Program = "brindlemark-batch: ";

// A reference is followed when its target exists and is a document.
bool leadsToDocument(const Row& row) {
    // A target that is missing or gave no answer is reported and counted but not opened, and a
    // reference that could not be read is not followed whatever its exists says.
    return row.action != Action::OpenFailed && row.action != Action::Failed &&
           row.exists == probe::Answer::Exists && isDocumentName(pathrules::fileName(row.old));
}

// What the walk found: every document opened, the report's rows in order, and the cycles.
struct TreeRow {
    std::size_t depth;
    std::size_t document; // into TreeResult::documents
    std::size_t row;      // into that document's rows
};

struct TreeResult {
    std::vector<DocumentResult> documents;           // in the order they were opened
    std::vector<TreeRow> order;                      // the report's rows
    std::vector<std::vector<std::u16string>> cycles; // each from a document back to itself
};

class Walk {
  public:
    Walk(Environment& env, const Options& o) : env_(env), o_(o) {}

    // Returns the exit code. UsageError can come from the checks before the walk, but also after
    // it, from the second report check or from creating the report.
    int main() {
        // Every DOCUMENT is checked before anything is opened.
        for (const auto& given : o_.paths)
            root(given);
        if (o_.report) reportPath_ = full(*o_.report);
        // The first of two checks: only the DOCUMENTs given are known yet, so a report naming one
        // of them is refused before any is opened.
        refuseReportThatIsADocument();
        sheet::refuseOnConsole(o_.reportFormat, o_.report.has_value(),
                               env_.console.outIsInteractive());

        progress_ = std::make_unique<Progress>(env_.console, queue_.size(),
                                               !o_.quiet && env_.console.errorIsInteractive());
        // Always true, so a document that does not open is a row in the report and never stops the
        // walk.
        const ResultSink sink = [&](std::size_t i, DocumentResult&& r) {
            take(i, std::move(r));
            return true;
        };
        if (o_.jobs <= 1) {
            const Rules none(env_.files);
            DocumentWorker worker(env_.automation, env_.files, env_.probe, env_.locks, none,
                                  Job{Mode::List, false, {}}, env_.existenceLimit);
            try {
                // The size is read again at each turn because the sink lengthens the queue.
                // process has returned before the sink runs, so its argument is no longer in use
                // when the vector reallocates.
                for (std::size_t i = 0; i < queue_.size(); ++i)
                    sink(i, worker.process(queue_[i]));
            } catch (const ServerUnavailable& e) {
                return noServer(e.description());
            }
        } else {
            const Rules none(env_.files);
            // The pool holds queue_ by reference and sees what take adds to it. runPool would cap
            // the workers at the number of DOCUMENTs: one assembly with --jobs 8 would get a
            // single worker.
            const PoolEnd end =
                runGrowingPool(env_.launcher, o_.jobs,
                               protocol::jobLines(Job{Mode::List, false, {}}, none), queue_, sink);
            if (end.serverFailed) return noServer(end.serverFailure);
        }
        progress_->clear();
        // Only now is every document of the tree known.
        refuseReportThatIsADocument();

        order();
        findCycles();
        for (const auto& c : result_.cycles)
            env_.console.error(cycleLine(c));
        const bool written = writeReport();
        // summary must come before the return below, as it is what sets failed_.
        env_.console.error(summary());
        return !written || failed_ || !result_.cycles.empty() ? exitcode::Failed : exitcode::Ok;
    }

  private:
    void refuseReportThatIsADocument() const {
        // Asked afresh at each call, not through the walk's cache, since the report is no document
        // of the walk. A report that does not exist yet is compared by its folded name.
        if (reportPath_ && byIdentity_.count(documentIdentity(env_.files, *reportPath_)))
            throw UsageError(u"The report " + inQuotes(*o_.report) +
                             u" is a document of the tree; it would be overwritten.");
    }

    std::u16string full(const std::u16string& path) {
        try {
            return env_.files.fullPath(path);
        } catch (const Failure& f) {
            throw UsageError(inQuotes(path) + u" is not a usable path: " + f.description());
        }
    }

    void root(const std::u16string& given) {
        const std::u16string path = full(given);
        files::Type t;
        try {
            t = env_.files.type(path);
        } catch (const Failure& f) {
            throw UsageError(u"Can't tell what " + inQuotes(path) + u" is: " + f.description());
        }
        if (t == files::Type::Missing) throw UsageError(inQuotes(given) + u" does not exist.");
        if (t == files::Type::Folder)
            throw UsageError(inQuotes(given) + u" is a folder: tree takes documents.");
        if (!isDocumentName(pathrules::fileName(path)))
            throw UsageError(inQuotes(given) +
                             u" is not a document: its name must end in .ipt, .iam "
                             u"or .idw.");
        // A DOCUMENT given twice, in whatever spelling shares its identity, is queued once and
        // becomes one root.
        if (const auto at = enqueue(path)) roots_.push_back(*at);
    }

    // The document's place in the queue when it is new to the walk.
    std::optional<std::size_t> enqueue(const std::u16string& path) {
        // The queue's size is the position the path gets if it is new, so the push must follow
        // directly or map and queue would disagree.
        const auto [it, added] = byIdentity_.emplace(identityOfDocument(path), queue_.size());
        if (!added) return std::nullopt;
        queue_.push_back(path);
        return it->second;
    }

    // Asked once per name in a walk: a project's parts are reached from many assemblies, and each
    // asking opens the file. It also keeps a name's identity one for the walk, should a save by
    // another run give its file a new one between finding a document and ordering the report.
    const std::u16string& identityOfDocument(const std::u16string& path) {
        // The reference returned stays good as the map grows, since an unordered_map's elements
        // don't move on a rehash.
        auto it = identities_.find(path);
        if (it == identities_.end())
            it = identities_.emplace(path, documentIdentity(env_.files, path)).first;
        return it->second;
    }

    std::optional<std::size_t> documentOf(const Row& row) {
        if (!leadsToDocument(row)) return std::nullopt;
        // Uses the same cached identity that take queued the target under, so order and findCycles
        // find each document the walk reached.
        const auto it = byIdentity_.find(identityOfDocument(row.old));
        return it == byIdentity_.end() ? std::nullopt : std::optional(it->second);
    }

    // Results come in queue order, whatever the number of processes, so the queue and the
    // report are the same for any --jobs.
    void take(std::size_t i, DocumentResult&& r) {
        for (const Row& row : r.rows) {
            if (row.action == Action::OpenFailed) {
                progress_->clear();
                env_.console.error("Error: " + toUtf8(inQuotes(r.document)) +
                                   " did not open: " + toUtf8(row.detail) + "\n");
            } else if (row.action == Action::Failed) {
                progress_->clear();
                env_.console.error("Error: reference " + std::to_string(row.index) + " of " +
                                   toUtf8(inQuotes(r.document)) +
                                   " could not be read: " + toUtf8(row.detail) + "\n");
            } else if (leadsToDocument(row)) {
                enqueue(row.old);
            }
        }
        // After the loop, so the total already counts what this document added.
        progress_->setTotal(queue_.size());
        progress_->advance(i + 1, queue_[i]);
        // Must happen exactly once per queue position, in order: every stored position relies on
        // documents[i] being the result of queue_[i].
        result_.documents.push_back(std::move(r));
    }

    // Depth first in reference order: each reference's row, then, the first time a document is
    // reached, its own rows. A DOCUMENT given is always listed at depth 0, so a use of it from
    // another is not descended.
    void order() {
        const auto& docs = result_.documents;
        std::vector<bool> listed(docs.size(), false), isRoot(docs.size(), false);
        for (std::size_t r : roots_)
            isRoot[r] = true;
        struct Frame {
            std::size_t document, depth, next;
        };
        // With A using B and C, B using C, and C using D, the rows are A-B at depth 0, B-C at 1,
        // C-D at 2, then A-C at 0, with C not listed again. A document without references adds no
        // row of its own.
        for (std::size_t r : roots_) {
            std::vector<Frame> stack{{r, 0, 0}};
            listed[r] = true;
            while (!stack.empty()) {
                Frame& f = stack.back();
                if (f.next >= docs[f.document].rows.size()) {
                    stack.pop_back();
                    continue;
                }
                const std::size_t at = f.next++;
                result_.order.push_back({f.depth, f.document, at});
                const auto child = documentOf(docs[f.document].rows[at]);
                if (child && !listed[*child] && !isRoot[*child]) {
                    listed[*child] = true;
                    // f may dangle after this push, so nothing may use it afterwards.
                    stack.push_back({*child, f.depth + 1, 0});
                }
            }
        }
    }

    // Every reference that leads back to a document on the path from a DOCUMENT to it closes a
    // cycle. Found on the whole graph, so a cycle through two DOCUMENTs given is found too.
    void findCycles() {
        const auto& docs = result_.documents;
        // OnPath is on the current path; Done has had all its references followed. Neither is
        // entered again, so each reference is looked at once and the search ends even on a cyclic
        // graph.
        enum class State : unsigned char { New, OnPath, Done };
        std::vector<State> state(docs.size(), State::New);
        struct Frame {
            std::size_t document, next;
        };
        for (std::size_t r : roots_) {
            if (state[r] != State::New) continue;
            std::vector<Frame> path{{r, 0}};
            state[r] = State::OnPath;
            while (!path.empty()) {
                Frame& f = path.back();
                if (f.next >= docs[f.document].rows.size()) {
                    state[f.document] = State::Done;
                    path.pop_back();
                    continue;
                }
                const auto child = documentOf(docs[f.document].rows[f.next++]);
                if (!child) continue;
                if (state[*child] == State::OnPath) {
                    std::vector<std::u16string> cycle;
                    std::size_t from = 0;
                    // Needs no bound: a document that is OnPath is in path. For the path R, A, B
                    // and a reference from B to A, from stops at 1 and the cycle is A, B, A,
                    // without R. A document that refers to itself gives A, A.
                    while (path[from].document != *child)
                        ++from;
                    for (std::size_t k = from; k < path.size(); ++k)
                        cycle.push_back(docs[path[k].document].document);
                    cycle.push_back(docs[*child].document);
                    result_.cycles.push_back(std::move(cycle));
                } else if (state[*child] == State::New) {
                    state[*child] = State::OnPath;
                    path.push_back({*child, 0});
                }
            }
        }
    }

    // Written once the walk is done, when the report is known not to be one of its documents.
    bool writeReport() {
        std::unique_ptr<files::Output> file;
        if (reportPath_) {
            try {
                // Failing to create the report is a usage error; failing while writing it, below,
                // returns false, so the summary is still printed and the exit code is Failed.
                file = env_.files.create(*reportPath_);
            } catch (const Failure& f) {
                throw UsageError(u"The report " + inQuotes(*o_.report) + u" can't be written: " +
                                 f.description());
            }
        }
        files::Output* out = file ? file.get() : &env_.console.out();
        // Declared after file, so it is destroyed first: it holds a reference to the output
        // beneath it.
        std::unique_ptr<sheet::SheetOutput> sheet;
        if (o_.reportFormat == ReportFormat::Excel) {
            sheet = std::make_unique<sheet::SheetOutput>(*out);
            out = sheet.get();
        }
        try {
            std::string text = treeHeader();
            for (const TreeRow& t : result_.order) {
                const DocumentResult& d = result_.documents[t.document];
                text += treeRow(t.depth, d, d.rows[t.row]);
                // Flushed from 65536 bytes on, and only between records, because SheetOutput takes
                // whole CSV records.
                if (text.size() >= 1 << 16) {
                    out->write(text);
                    text.clear();
                }
            }
            out->write(text);
            return true;
        } catch (const Failure& f) {
            env_.console.error(std::string(Program) + "the report could not be written: " +
                               toUtf8(f.description()) + "\n");
            return false;
        }
    }

    std::string summary() {
        std::size_t unopened = 0, references = 0, missing = 0, unreachable = 0, unreadable = 0;
        for (const DocumentResult& d : result_.documents)
            for (const Row& r : d.rows) {
                // Not a reference, so it counts as an unopened document only.
                if (r.action == Action::OpenFailed) {
                    ++unopened;
                    continue;
                }
                ++references;
                if (r.action == Action::Failed)
                    ++unreadable;
                else if (r.exists == probe::Answer::Missing)
                    ++missing;
                else if (r.exists != probe::Answer::Exists)
                    ++unreachable; // no answer, whatever the reason
            }
        // Cycles are not included here; main tests them separately for the exit code.
        failed_ = unopened + missing + unreachable + unreadable > 0;
        const auto count = [](std::size_t n, const char* one, const char* many) {
            return std::to_string(n) + " " + (n == 1 ? one : many);
        };
        std::string out = "Summary: " + count(result_.documents.size(), "document", "documents");
        if (unopened > 0) out += " (" + std::to_string(unopened) + " open-failed)";
        out += "; " + count(references, "reference", "references") + ": " +
               std::to_string(missing) + " missing, " + std::to_string(unreachable) +
               " unreachable";
        if (unreadable > 0) out += ", " + std::to_string(unreadable) + " unreadable";
        out += "; " + count(result_.cycles.size(), "cycle", "cycles") + ".\n";
        return out;
    }

    int noServer(const std::u16string& description) {
        progress_->clear();
        env_.console.error(std::string(Program) +
                           "the document server can't be created: " + toUtf8(description) + "\n");
        return exitcode::NoServer;
    }

    Environment& env_;
    const Options& o_;
    // Append only: positions in it are kept in byIdentity_ and roots_.
    std::vector<std::u16string> queue_; // every document to open, in the order found
    std::unordered_map<std::u16string, std::size_t> byIdentity_;
    std::unordered_map<std::u16string, std::u16string> identities_; // by the name as reached
    std::vector<std::size_t> roots_;
    std::optional<std::u16string> reportPath_;
    // Null until main has passed its first checks; take and noServer use it untested, so they may
    // run only after that.
    std::unique_ptr<Progress> progress_;
    TreeResult result_;
    bool failed_ = false;
};

} // namespace

int runTree(Environment& env, const Options& o) {
    return Walk(env, o).main();
}

} // namespace bm::batch
