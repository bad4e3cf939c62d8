/*
 * Turns the targets into folded keys, lists the documents under the --in paths and writes one CSV
 * record for each match of a reference with a target. Documents are read in this process or by a
 * pool, and both routes feed the same sink, so take, write and the counters work alike for either.
 * A bad target or report path ends the run with UsageError before a document is opened. Later
 * failures are printed and remembered in incomplete_, which finish turns into the exit code.
 */
#include "batch/where_used.hpp"

#include "batch/csv.hpp"
#include "batch/document_worker.hpp"
#include "batch/pool.hpp"
#include "batch/progress.hpp"
#include "batch/protocol.hpp"
#include "batch/report_path.hpp"
#include "batch/rules.hpp"
#include "batch/text.hpp"
#include "batch/usage_error.hpp"
#include "platform/in_quotes.hpp"

#include <memory>

namespace bm::batch {

namespace {

constexpr const char* Program = "brindlemark-batch: ";

// Turns a Failure into a UsageError that quotes the path as it was typed, for targets and the
// report path alike.
std::u16string fullOf(files::FileSystem& fs, const std::u16string& path) {
    try {
        return pathrules::normal(fs.fullPath(path));
    } catch (const Failure& f) {
        throw UsageError(inQuotes(path) + u" is not a usable path: " + f.description());
    }
}

std::vector<UseTarget> targetsOf(files::FileSystem& fs, const std::vector<std::u16string>& given,
                                 const pathrules::Fold& fold) {
    std::vector<UseTarget> out;
    for (const auto& g : given) {
        if (g.empty()) throw UsageError(u"A TARGET is empty.");
        const std::u16string full = fullOf(fs, g);
        // Read from the text as given; back() relies on the empty check above. A trailing
        // separator settles the question without asking the file system, so a folder that no
        // longer exists can still be a target.
        bool folder = pathrules::isSeparator(g.back());
        if (!folder) {
            try {
                folder = fs.type(full) == files::Type::Folder;
            } catch (const Failure& f) {
                throw UsageError(u"Can't tell what " + inQuotes(g) + u" is: " + f.description());
            }
        }
        // fullOf has already normalized the path, hence keyOfNormal here, while uses() takes key()
        // for the raw text of a reference. Both need the same fold, or equal paths would not
        // compare equal.
        out.push_back({g, pathrules::keyOfNormal(full, fold), folder});
    }
    return out;
}

class WhereUsed {
  public:
    // The options and the environment are held by reference, and the fold captures the file system
    // by reference, so all of them must outlive this object.
    WhereUsed(Environment& env, const Options& o)
        : env_(env), o_(o),
          fold_([&fs = env.files](std::u16string_view text) { return fs.fold(text); }) {}

    int main() {
        const auto targets = targetsOf(env_.files, o_.paths, fold_);
        std::vector<Unreadable> unreadable;
        // Every document of the run, with the identities the listings told, not only this
        // shard's: no shard's report may be written over any of them.
        const std::vector<RunInput> found = foundDocuments(env_.files, o_.in, unreadable);
        const auto documents = shardOf(pathsOf(found), o_.shard, o_.shards);
        for (const auto& u : unreadable)
            env_.console.error("Warning: the folder " + toUtf8(inQuotes(u.folder)) +
                               " could not be searched: " + toUtf8(u.description) + "\n");
        // The run goes on with the folders that could be searched, but it can no longer end with
        // Ok.
        incomplete_ = !unreadable.empty();

        // Owns the report file until main returns; out_ only borrows it.
        std::unique_ptr<files::Output> file;
        if (o_.report) {
            const std::u16string path = fullOf(env_.files, *o_.report);
            // Never over a document, whatever name the report is given by.
            refuseReportOverInputs(env_.files, *o_.report, path, found);
            try {
                file = env_.files.create(path);
            } catch (const Failure& f) {
                throw UsageError(u"The report " + inQuotes(*o_.report) + u" can't be written: " +
                                 f.description());
            }
        }
        out_ = file ? file.get() : &env_.console.out();
        sharesConsole_ = !file && env_.console.outIsInteractive();
        // Written before progress_ exists, which is why write, noServer and finish test that
        // pointer for null. If the header can't be written, no document is opened.
        if (!write(csv::record({"target", "document", "index", "reference"}))) return finish();

        progress_ = std::make_unique<Progress>(env_.console, documents.size(),
                                               !o_.quiet && env_.console.errorIsInteractive());
        const Job job{Mode::WhereUsed, false, {}};
        // Returning false asks for the run to stop, which happens once the report can't be
        // written. Progress moves on only after the document's rows are out.
        const ResultSink sink = [&](std::size_t i, DocumentResult&& r) {
            if (!take(targets, r)) return false;
            progress_->advance(i + 1, documents[i]);
            return true;
        };
        if (o_.jobs <= 1) {
            const Rules none(env_.files);
            DocumentWorker worker(env_.automation, env_.files, env_.probe, env_.locks, none, job,
                                  env_.existenceLimit);
            try {
                for (std::size_t i = 0; i < documents.size(); ++i)
                    if (!sink(i, worker.process(documents[i]))) break;
            } catch (const ServerUnavailable& e) {
                // Leaves without the summary; records written so far stay in the report.
                return noServer(e.description());
            }
        } else {
            const Rules none(env_.files);
            const PoolEnd end =
                runPool(env_.launcher, o_.jobs, protocol::jobLines(job, none), documents, sink);
            if (end.serverFailed) return noServer(end.serverFailure);
        }
        return finish();
    }

  private:
    // Gathers a document's records and writes them in one go. It uses progress_ unchecked, so it
    // may run only after main has set it.
    bool take(const std::vector<UseTarget>& targets, const DocumentResult& r) {
        if (sharesConsole_) progress_->clear();
        ++documents_;
        const std::string document = toUtf8(r.document);
        std::string rows;
        for (const Row& row : r.rows) {
            // An open failure is a row but not a reference: the document stays in documents_ and
            // references_ doesn't move.
            if (row.action == Action::OpenFailed) {
                progress_->clear();
                env_.console.error("Error: " + toUtf8(inQuotes(r.document)) +
                                   " did not open: " + toUtf8(row.detail) + "\n");
                ++unopened_;
                incomplete_ = true;
                continue;
            }
            ++references_;
            // A reference that can't be read still counts in references_, but it is never compared
            // with the targets.
            if (row.action == Action::Failed) {
                progress_->clear();
                env_.console.error("Error: reference " + std::to_string(row.index) + " of " +
                                   toUtf8(inQuotes(r.document)) +
                                   " could not be read: " + toUtf8(row.detail) + "\n");
                ++unreadable_;
                incomplete_ = true;
                continue;
            }
            bool found = false;
            for (const UseTarget& t : targets) {
                if (!uses(t, r.document, row.old, fold_)) continue;
                found = true;
                rows += csv::record(
                    {toUtf8(t.given), document, std::to_string(row.index), toUtf8(row.old)});
            }
            if (found) ++found_;
        }
        return write(rows);
    }

    bool write(const std::string& text) {
        // A document without matches has nothing to write and must not stop the run.
        if (text.empty()) return true;
        try {
            out_->write(text);
            return true;
        } catch (const Failure& f) {
            if (progress_) progress_->clear();
            env_.console.error(std::string(Program) + "the report could not be written: " +
                               toUtf8(f.description()) + "\n");
            incomplete_ = true;
            return false;
        }
    }

    int noServer(const std::u16string& description) {
        if (progress_) progress_->clear();
        env_.console.error(std::string(Program) +
                           "the document server can't be created: " + toUtf8(description) + "\n");
        return exitcode::NoServer;
    }

    // The summary goes to the error output, so the report holds CSV records alone. With three
    // documents, one unopened, and twelve references, two of them matching a single target, it
    // reads "3 documents (1 open-failed); 12 references, 2 of them to the target."
    int finish() {
        if (progress_) progress_->clear();
        const auto n = [](std::size_t v) { return std::to_string(v); };
        std::string documents = n(documents_) + (documents_ == 1 ? " document" : " documents");
        if (unopened_ > 0) documents += " (" + n(unopened_) + " open-failed)";
        std::string refs = n(references_) + (references_ == 1 ? " reference" : " references");
        refs +=
            ", " + n(found_) + " of them to " + (o_.paths.size() == 1 ? "the target" : "a target");
        if (unreadable_ > 0) refs += ", " + n(unreadable_) + " unreadable";
        env_.console.error("Summary: " + documents + "; " + refs + ".\n");
        return incomplete_ ? exitcode::Failed : exitcode::Ok;
    }

    Environment& env_;
    const Options& o_;
    pathrules::Fold fold_;
    files::Output* out_ = nullptr;
    // True when records and progress show on the same interactive console; take then clears the
    // progress before writing.
    bool sharesConsole_ = false;
    std::unique_ptr<Progress> progress_;
    std::size_t documents_ = 0, unopened_ = 0, references_ = 0, unreadable_ = 0, found_ = 0;
    bool incomplete_ = false;
};

} // namespace

bool uses(const UseTarget& target, std::u16string_view document, std::u16string_view reference,
          const pathrules::Fold& fold) {
    if (reference.empty()) return false;
    std::u16string k;
    // Only a reference without a root is joined to the document's folder: sub\b.ipt in C:\p\a.iam
    // is compared as C:\p\sub\b.ipt. One with a root is keyed as it stands.
    if (pathrules::rootOf(reference).kind == pathrules::RootKind::None)
        k = pathrules::key(pathrules::join(pathrules::folderOf(document), reference), fold);
    else
        k = pathrules::key(reference, fold);
    // A file target needs an equal key, so a reference below a path that was taken for a file
    // doesn't match.
    return target.folder ? pathrules::within(k, target.key) : k == target.key;
}

int whereUsed(Environment& env, const Options& o) {
    return WhereUsed(env, o).main();
}

} // namespace bm::batch
