/*
 * Moves SOURCE to DEST and re-points the references to it in the documents found under the given
 * paths and inside SOURCE. A run goes through fixed stages: the places are resolved, the journal
 * and the report are opened, every document found is opened to plan its changes, and after that
 * the move is made and the planned documents are saved at their new places. A refusal during the
 * plan ends the run with nothing moved, whereas a failure after it leads to a rollback from the
 * journal's copies or the bytes in memory. The list of planned documents ties the stages together:
 * the plan fills it with paths, changes and locks, the saves add each document's former bytes, and
 * the rollback and the report read it.
 */
#include "batch/move.hpp"

#include "batch/csv.hpp"
#include "batch/document_worker.hpp"
#include "batch/progress.hpp"
#include "batch/report.hpp"
#include "batch/report_path.hpp"
#include "batch/sheet.hpp"
#include "batch/text.hpp"
#include "batch/usage_error.hpp"
#include "batch/where_used.hpp"
#include "components/document_server.hpp"
#include "journal/journal.hpp"
#include "platform/in_quotes.hpp"
#include "platform/path_rules.hpp"
#include "run/messages.hpp"
#include "run/steps.hpp"

#include <algorithm>
#include <memory>
#include <set>

namespace bm::batch {

namespace {

namespace ds = components::docserver;
using automation::Object;

constexpr const char* Program = "brindlemark-batch: ";
// The cast keeps the bit pattern in the signed type of a failure number. A rename that fails with
// it becomes a copy; another number stops the run.
constexpr std::int32_t NotSameDevice = static_cast<std::int32_t>(0x80070011u);

// One reference to re-point. The index counts from 1, as the document server does; old is the text
// as the document gave it, perhaps relative, and newTarget is a path built on DEST.
struct Change {
    std::int32_t index = 0;
    std::u16string old, newTarget;
};

// A document is planned when it must change, when it lies inside SOURCE, or both. With no changes
// it gives no report rows, but it can still be saved for the sake of its outside references.
struct Planned {
    std::u16string path;  // where it is before the move
    std::u16string after; // where it is after the move
    bool inside = false;  // it moves with SOURCE
    std::vector<Change> changes;
    // Inside SOURCE: its references elsewhere, as the plan read them. One that the document
    // holds relative to itself would name another file after the move; it is kept at its file.
    std::vector<std::pair<std::int32_t, std::u16string>> outside;
    std::unique_ptr<locks::Lock> lock;
    std::optional<journal::Entry> kept; // its copy, once kept
    // Filled just before the save. Empty, with no kept copy either, tells the rollback that there
    // is nothing to put back.
    std::string before;                 // its bytes before its save
};

// A failure of the run after something was touched.
struct Stop {
    // Shown on the console and repeated as the detail of every row of the rolled-back report.
    std::u16string reason;
};

// The state of a single run, so main is to be called once. The environment and the options are
// held by reference and must outlive the object.
class MoveRun {
  public:
    MoveRun(Environment& env, const Options& o)
        : env_(env), o_(o), fold_(foldOf(env.files)), server_(env.automation) {}

    // Gives the exit code. Bad places, a bad journal or a bad report leave as a UsageError before
    // the plan opens a document; what goes wrong from the plan on ends in a report or a message
    // and a code.
    int main() {
        sheet::refuseOnConsole(o_.reportFormat, o_.report.has_value(),
                               env_.console.outIsInteractive());
        // Must come before the search and the checks below: it sets the source's path, key and
        // type, which they compare against.
        resolvePlaces();
        std::vector<Unreadable> unreadable;
        std::vector<std::u16string> given = o_.in;
        // The documents that move need planning too, since they may refer to each other or hold
        // relative references. A single file that is no document has nothing to open and is left
        // out.
        if (sourceType_ == files::Type::Folder || isDocumentName(pathrules::fileName(source_)))
            given.push_back(source_);
        // With the identities that the folders' listings told: asking each document again
        // opens every one of them before the plan opens them all once more.
        std::vector<RunInput> found;
        {
            // The documents inside SOURCE are usually under an --in path as well.
            std::set<std::u16string> seen;
            // Compared by key, the first find wins and the order of the search is kept. With --in
            // C:\Work and SOURCE C:\Work\Parts, a document under Parts is found twice and planned
            // once.
            for (auto& d : foundDocuments(env_.files, given, unreadable))
                if (seen.insert(keyOf(d.path)).second) found.push_back(std::move(d));
        }
        const std::vector<std::u16string> documents = pathsOf(found);

        std::u16string reportPath;
        if (o_.report) {
            reportPath = full(*o_.report);
            reportPath_ = reportPath;
            // These checks come before the report is created, so a refused path is not created or
            // overwritten.
            refuseReportOverInputs(env_.files, *o_.report, reportPath, found);
            if (movesWithSource(reportPath))
                throw UsageError(u"The report " + inQuotes(*o_.report) +
                                 u" lies inside SOURCE, which is moved.");
        }
        // Has to precede the creation of the report: the journal's folder must be known to refuse
        // a report inside it.
        openJournal();
        if (o_.report) {
            if (journal::inside(env_.files, journalFolder_, reportPath))
                throw UsageError(u"The report " + inQuotes(*o_.report) +
                                 u" would be written into the journal.");
            try {
                file_ = env_.files.create(reportPath);
            } catch (const Failure& f) {
                // The journal was opened a moment ago and holds nothing of use yet, so it goes
                // before the error is passed on.
                discardJournal();
                throw UsageError(u"The report " + inQuotes(*o_.report) + u" can't be written: " +
                                 f.description());
            }
        }
        // Everything is written through out_. For Excel the sheet is laid over the file or
        // standard output, and out_ then points to the sheet, which still writes to the stream
        // beneath it.
        out_ = file_ ? file_.get() : &env_.console.out();
        if (o_.reportFormat == ReportFormat::Excel) {
            sheet_ = std::make_unique<sheet::SheetOutput>(*out_);
            out_ = sheet_.get();
        }

        for (const auto& u : unreadable) {
            env_.console.error("Error: the folder " + toUtf8(inQuotes(u.folder)) +
                               " could not be searched: " + toUtf8(u.description) + "\n");
            // A document in a folder that was not searched might refer to SOURCE and would be left
            // with a broken reference, so this refuses the move and the plan is not even begun.
            refused_ = true;
        }
        progress_ = std::make_unique<Progress>(env_.console, documents.size(),
                                               !o_.quiet && env_.console.errorIsInteractive());
        try {
            if (!refused_) plan(documents);
        } catch (const ServerUnavailable& e) {
            // Nothing has been moved or saved at this stage, so no rollback is needed, unlike for
            // the same exception during execute.
            return noServer(e.description());
        }
        progress_->clear();
        // Fixes the order of the saves, of the copies' numbers and of the report rows: by the
        // place after the move, under the file system's case rule, whatever order the search
        // found.
        std::sort(planned_.begin(), planned_.end(), [&](const Planned& a, const Planned& b) {
            return pathrules::key(a.after, fold_) < pathrules::key(b.after, fold_);
        });
        // Looked at only after the whole plan, so that the user gets every refusal of it at once
        // and not just the first.
        if (refused_) {
            env_.console.error("The move is refused: nothing was touched.\n");
            writeReport(refusedRows_);
            discardJournal();
            return summary(exitcode::Failed, "refused");
        }
        // No journal was opened for a dry run. The locks taken by the plan go with the run's
        // object.
        if (o_.dryRun) {
            writeReport(rows(Action::WouldChange, {}));
            return summary(exitcode::Ok, "would be moved");
        }

        try {
            execute();
        } catch (const Stop& stop) {
            return rollBack(stop.reason);
        } catch (const ServerUnavailable& e) {
            return rollBack(u"The document server can't be created: " + e.description());
        }
        // The locks are held until the journal is finished, so a document can't be taken by
        // another run while its record is still open.
        finishJournal();
        for (auto& p : planned_)
            p.lock.reset();
        return summary(exitcode::Ok, "moved");
    }

  private:
    // The form that the arithmetic on paths relies on: without a trailing separator, the length of
    // SOURCE is exactly where the rest of a path inside it begins. "C:\Work\Parts\" becomes
    // "C:\Work\Parts", 13 characters, and the rest of "C:\Work\Parts\Bolt" is "\Bolt".
    std::u16string full(const std::u16string& path) {
        try {
            return std::u16string(
                pathrules::withoutTrailingSeparators(pathrules::normal(env_.files.fullPath(path))));
        } catch (const Failure& f) {
            throw UsageError(inQuotes(path) + u" is not a usable path: " + f.description());
        }
    }

    // Takes the path as the user typed it as well, for the message; path itself is the full form.
    files::Type typeOf(const std::u16string& path, const std::u16string& given) {
        try {
            return env_.files.type(path);
        } catch (const Failure& f) {
            throw UsageError(u"Can't tell what " + inQuotes(given) + u" is: " + f.description());
        }
    }

    std::u16string keyOf(std::u16string_view path) const { return pathrules::key(path, fold_); }

    // True for SOURCE itself and for what lies in it. Needs sourceKey_, so it can't be asked
    // before resolvePlaces has run.
    bool movesWithSource(const std::u16string& path) const {
        const std::u16string k = keyOf(path);
        return k == sourceKey_ || pathrules::within(k, sourceKey_);
    }

    // SOURCE and DEST, refused before anything is opened when the move can't be made.
    void resolvePlaces() {
        // The two places are taken by index without a check: the options must hold both.
        const std::u16string& givenSource = o_.paths[0];
        const std::u16string& givenDest = o_.paths[1];
        source_ = full(givenSource);
        dest_ = full(givenDest);
        if (pathrules::split(source_).empty())
            throw UsageError(u"SOURCE " + inQuotes(givenSource) +
                             u" is a root, which can't be moved.");
        if (pathrules::split(dest_).empty())
            throw UsageError(u"DEST " + inQuotes(givenDest) + u" is a root.");
        sourceType_ = typeOf(source_, givenSource);
        if (sourceType_ == files::Type::Missing)
            throw UsageError(u"SOURCE " + inQuotes(givenSource) + u" does not exist.");
        sourceKey_ = keyOf(source_);
        const std::u16string destKey = keyOf(dest_);
        // A folder can't be moved into itself. Where the fold ignores case, a new name that
        // differs from the old one only in case has the same key and is refused here too.
        if (destKey == sourceKey_ || pathrules::within(destKey, sourceKey_))
            throw UsageError(u"DEST " + inQuotes(givenDest) + u" lies inside SOURCE " +
                             inQuotes(givenSource) + u".");
        // Since DEST must be new, the move never merges with or replaces what is there, and a
        // rollback may treat all of DEST as this run's own.
        if (typeOf(dest_, givenDest) != files::Type::Missing)
            throw UsageError(u"DEST " + inQuotes(givenDest) + u" exists already.");
        destParent_ =
            std::u16string(pathrules::withoutTrailingSeparators(pathrules::folderOf(dest_)));
        // The folder above DEST is not created on the way, so that an undone move leaves no extra
        // folder behind.
        if (typeOf(destParent_, givenDest) != files::Type::Folder)
            throw UsageError(u"The folder " + inQuotes(destParent_) + u" that is to hold DEST " +
                             inQuotes(givenDest) + u" does not exist.");
    }

    // The journal holds the way back of the rollback too, so a run without one still keeps a
    // temporary one, removed at its end.
    void openJournal() {
        // Leaves the manifest, the copies and the folder's name unset; the methods that use them
        // test for that.
        if (o_.dryRun) return;
        std::u16string folder;
        if (o_.journal) {
            folder = full(*o_.journal);
            if (typeOf(folder, *o_.journal) == files::Type::File)
                throw UsageError(u"The journal " + inQuotes(*o_.journal) +
                                 u" is a file, not a folder.");
        } else {
            // With --no-journal the default root is still used when there is one. Otherwise the
            // temporary journal goes beside DEST, named by process number: process 4120 gives
            // "~bm-move-4120.tmp".
            const std::u16string root =
                env_.profile ? journal::defaultRoot(*env_.profile) : std::u16string();
            if (root.empty() && !o_.noJournal)
                throw UsageError(u"There is no place for the journal (LOCALAPPDATA is not set): "
                                 u"name one with --journal DIR, or use --no-journal.");
            const std::uint32_t pid = env_.profile ? env_.profile->processId() : 0;
            folder = root.empty()
                         ? pathrules::join(destParent_,
                                           u"~bm-move-" + decimal(static_cast<std::int64_t>(pid)) +
                                               u".tmp")
                         : journal::newFolder(root, *env_.profile);
        }
        // The copies would change their path in the middle of the run, and the rollback would look
        // for them at the old one.
        if (movesWithSource(folder))
            throw UsageError(u"The journal " + inQuotes(folder) +
                             u" lies inside SOURCE, which is moved.");
        try {
            manifest_.emplace(env_.files, folder, "brindlemark-batch", env_.profile);
        } catch (const Failure& f) {
            throw UsageError(u"The journal " + inQuotes(folder) + u" can't be written: " +
                             f.description() +
                             u" Name another with --journal DIR, or use --no-journal.");
        }
        // Set only once the manifest could be opened, so a name that is not empty stands for a
        // journal that this run has on disk.
        journalFolder_ = folder;
        copies_.emplace(env_.files, folder);
    }

    // Removes what this run put into its journal (and the folder, when nothing else is in it).
    void discardJournal() noexcept {
        if (!manifest_) return;
        // The manifest is finished before its file is removed. The folder has to come last, as it
        // can only go once it is empty; a removal that fails is passed over, because this is
        // tidying and must not change the outcome.
        manifest_->finish();
        const auto quietly = [&](const std::u16string& path) {
            try {
                env_.files.remove(path);
            } catch (...) {
            }
        };
        for (const auto& p : planned_)
            if (p.kept) quietly(pathrules::join(journalFolder_, p.kept->copy));
        quietly(pathrules::join(journalFolder_, journal::ManifestName));
        quietly(journalFolder_);
        manifest_.reset();
        // An empty name keeps the summary from pointing to a journal that is gone.
        journalFolder_.clear();
    }

    // For a run that succeeded. A temporary journal has done its work then and is removed; a real
    // one stays, and its folder's name with it for the summary.
    void finishJournal() noexcept {
        if (!manifest_) return;
        if (o_.noJournal) {
            discardJournal();
            return;
        }
        manifest_->finish();
        manifest_.reset();
    }

    // Notes a refusal and returns, so the plan goes on to the next reference or document. The
    // progress line is cleared first, or the message would run into it.
    void refuse(const std::u16string& document, Row row, const std::u16string& message) {
        progress_->clear();
        env_.console.error("Error: " + toUtf8(inQuotes(document)) + " " + toUtf8(message) + "\n");
        refusedRows_.push_back({document, {std::move(row)}});
        refused_ = true;
    }

    // Opens every document (each under its lock), and finds what must change.
    void plan(const std::vector<std::u16string>& documents) {
        // Reads and decides only: no document is changed here. A document that needs nothing and
        // lies outside SOURCE loses its lock at the end of its turn; the locks of planned ones are
        // kept.
        UseTarget target{source_, sourceKey_, sourceType_ == files::Type::Folder};
        for (std::size_t i = 0; i < documents.size(); ++i) {
            Planned p;
            p.path = documents[i];
            p.inside = movesWithSource(p.path);
            // Of the normal form, which SOURCE has too (a --in path may be given in the long form).
            p.after = p.inside ? dest_ + pathrules::normal(p.path).substr(source_.size()) : p.path;
            // Taken before the document is opened, so what the plan reads is covered by the lock.
            // Whether it was in use is judged further down, and only if the document must change:
            // one that is merely read does not refuse the move.
            locks::Attempt lock = env_.locks.lock(p.path);
            Object& srv = server_.forDocument();
            run::LastFailure record;
            run::Steps steps(record);
            std::u16string path = p.path;
            Object doc, list;
            std::int32_t count = 0;
            steps.run([&] {
                doc = ds::OpenDocument(srv, path);
                list = ds::ReferencedFiles(doc);
                count = automation::toInt32(ds::Count(list));
                // The loop over the references would pass over a negative count in silence, and
                // the document would seem to have none.
                if (count < 0)
                    throw Failure(hr::BadIndex, u"The document gives a negative count of "
                                                u"references.");
            });
            if (record.failed()) {
                refuse(p.path,
                       {0, {}, {}, Action::OpenFailed, probe::Answer::CantTell, record.description},
                       u"did not open, so what in it must change is not known: " +
                           record.description);
                progress_->advance(i + 1, p.path);
                continue;
            }
            for (std::int32_t k = 1; k <= count; ++k) {
                std::u16string old;
                steps.run([&] { old = ds::FilePath(ds::Item(list, k)); });
                // One unreadable reference refuses the move, but the others are still read so that
                // each failure gets its own row.
                if (record.failed()) {
                    refuse(p.path,
                           {k, {}, {}, Action::Failed, probe::Answer::CantTell, record.description},
                           u"reference " + decimal(k) + u" could not be read: " +
                               record.description);
                    steps.enter();
                    continue;
                }
                if (!uses(target, p.path, old, fold_)) {
                    // Kept for documents that move only: the others stay where they are, so their
                    // relative references go on naming the same file.
                    if (p.inside) p.outside.emplace_back(k, old);
                    continue;
                }
                // A relative reference is resolved from the document's folder before the move. For
                // C:\Work\Main that holds "Parts\Bolt" this gives C:\Work\Parts\Bolt; cut after
                // the 13 characters of SOURCE C:\Work\Parts, "\Bolt" is left, and the new target
                // is D:\Store\Parts\Bolt for DEST D:\Store\Parts.
                std::u16string normalOld =
                    pathrules::rootOf(old).kind == pathrules::RootKind::None
                        ? pathrules::normal(pathrules::join(pathrules::folderOf(p.path), old))
                        : pathrules::normal(old);
                normalOld = std::u16string(pathrules::withoutTrailingSeparators(normalOld));
                p.changes.push_back({k, old, dest_ + normalOld.substr(source_.size())});
            }
            // Finding out now that a document can't be saved costs nothing, whereas after the move
            // it would cost a rollback. Not being able to tell counts as a refusal too.
            if (!p.changes.empty()) {
                std::u16string why;
                if (lock.outcome == locks::Attempt::Outcome::InUse) {
                    why = run::message::DocumentInUse;
                } else {
                    try {
                        if (env_.files.readOnly(p.path)) why = u"The document is read-only.";
                    } catch (const Failure& f) {
                        why = u"Whether it can be written can't be told: " + f.description();
                    }
                }
                if (!why.empty()) {
                    for (const Change& c : p.changes)
                        refusedRows_.push_back({p.path,
                                                {{c.index, c.old, c.newTarget, Action::SaveFailed,
                                                  probe::Answer::CantTell, why}}});
                    progress_->clear();
                    env_.console.error("Error: " + toUtf8(inQuotes(p.path)) +
                                       " must change but can't be written: " + toUtf8(why) + "\n");
                    refused_ = true;
                }
                p.lock = std::move(lock.lock);
                references_ += p.changes.size();
                // Moves the entry away, so the count of its changes is taken before this.
                planned_.push_back(std::move(p));
            } else if (p.inside) {
                // Planned even without changes: its outside references may need keeping, and its
                // lock has to be let go before SOURCE can be renamed.
                p.lock = std::move(lock.lock);
                planned_.push_back(std::move(p));
            }
            progress_->advance(i + 1, documents[i]);
        }
        // What the plan opened is read again after the move, from the new places.
        server_.close();
    }

    // Turns a failed write into a Stop, since a move that the journal doesn't know of could not be
    // undone from it later.
    void recordMove(const journal::Move& m) {
        if (!manifest_) return;
        try {
            manifest_->add(m);
        } catch (const Failure& f) {
            throw Stop{u"The journal could not be written: " + f.description()};
        }
    }

    // The part that touches things. Its order serves the rollback: journal first, then the move,
    // the locks, the saves and the report, and the removal of a copied SOURCE at the very end.
    void execute() {
        journal::Move m{source_, dest_, sourceType_ == files::Type::Folder, true};
        const auto volumeOf = [&](const std::u16string& path) -> std::optional<std::uint64_t> {
            if (auto id = identityOf(env_.files, path)) return id->volume;
            return std::nullopt;
        };
        const auto from = volumeOf(source_), to = volumeOf(destParent_);
        // A copy is chosen at once only when both volumes are known and differ. If either is
        // unknown the rename is tried, and its failure number tells whether a copy is needed after
        // all.
        m.renamed = !(from && to && *from != *to);
        recordMove(m);
        // A folder with a lock file open in it can't be renamed on Windows: the documents that
        // move are let go for the move, and taken again at their new place.
        for (auto& p : planned_)
            if (p.inside) p.lock.reset();
        if (m.renamed) {
            try {
                env_.files.rename(source_, dest_);
                // Set after the rename, so a rename that failed is not "undone" by the rollback.
                moved_ = m;
            } catch (const Failure& f) {
                if (f.number() != NotSameDevice)
                    throw Stop{u"SOURCE could not be moved: " + f.description()};
                m.renamed = false;
                // The first record said that the move was a rename; this one tells the journal
                // that it is a copy, before the copying starts.
                recordMove(m);
            }
        }
        if (!m.renamed) {
            // Across volumes the source stays until every save has succeeded.
            moved_ = m;
            try {
                journal::copyTree(env_.files, source_, dest_);
            } catch (const Failure& f) {
                throw Stop{u"SOURCE could not be copied to DEST: " + f.description()};
            }
        }
        // All locks are taken again before the first save, so a document that someone opened in
        // the meantime stops the run while none has been changed. Documents outside SOURCE still
        // hold theirs from the plan.
        for (auto& p : planned_) {
            if (!p.inside || (p.changes.empty() && p.outside.empty())) continue;
            locks::Attempt lock = env_.locks.lock(p.after);
            if (lock.outcome == locks::Attempt::Outcome::InUse)
                throw Stop{inQuotes(p.after) + u": " + run::message::DocumentInUse};
            p.lock = std::move(lock.lock);
        }

        std::size_t sequence = 0;
        for (auto& p : planned_) {
            if (p.changes.empty() && p.outside.empty()) continue;
            // The number moves on only for a document that was saved, so the names of the copies
            // are numbered without gaps.
            if (repoint(p, sequence)) ++sequence;
        }
        server_.close();

        // The report is part of the run: one that can't be written is a failure like another.
        if (!writeReport(rows(Action::Changed, {}))) throw Stop{reportFailure_};
        // Comes after the report, so that a report that fails still finds SOURCE whole and only
        // the copy has to be taken back.
        if (!m.renamed) {
            try {
                journal::removeTree(env_.files, source_);
            } catch (const Failure& f) {
                throw Stop{u"SOURCE could not be removed after its copy: " + f.description()};
            }
        }
    }

    // Re-points one document at its place after the move, with the calls of repoint, and saves
    // it after its copy is in the journal. Whether it was saved.
    bool repoint(Planned& p, std::size_t sequence) {
        Object& srv = server_.forDocument();
        run::LastFailure record;
        run::Steps steps(record);
        // The reason is put together before the server is closed, while the failure's description
        // is at hand. The result is returned and not thrown, so the throw stays visible at each
        // call.
        const auto stop = [&](const std::u16string& what) {
            const std::u16string reason = inQuotes(p.after) + u": " + what + record.description;
            server_.close();
            return Stop{reason};
        };
        std::u16string path = p.after;
        Object doc, list;
        steps.run([&] {
            doc = ds::OpenDocument(srv, path);
            list = ds::ReferencedFiles(doc);
        });
        if (record.failed()) throw stop(u"it did not open: ");
        for (const Change& c : p.changes) {
            steps.run([&] {
                Object ref = ds::Item(list, c.index);
                // A document that moved with SOURCE may hold the reference relative to itself,
                // and so name the new place already.
                const std::u16string now = ds::FilePath(ref);
                // Two answers are accepted: the text that the plan read, or the new target, which
                // a relative reference gives once its document has moved. Anything else would mean
                // overwriting someone's later edit.
                if (now != c.old && keyOf(now) != keyOf(c.newTarget))
                    throw Failure(hr::Unexpected,
                                  u"reference " + decimal(c.index) +
                                      u" is no longer what the plan read: the document was "
                                      u"changed since.");
                ds::ReplaceTarget(ref, c.newTarget);
            });
            if (record.failed())
                throw stop(u"reference " + decimal(c.index) + u" could not be re-pointed: ");
        }
        bool kept = false;
        // Say Lid in C:\Work\Parts refers to "..\Std\Nut", read by the plan as C:\Work\Std\Nut.
        // Moved to D:\Store\Parts it would name D:\Store\Std\Nut, so it is pointed back at the
        // first path. A reference that still gives its old path is left as it is.
        for (const auto& [index, old] : p.outside) {
            steps.run([&] {
                Object ref = ds::Item(list, index);
                if (keyOf(ds::FilePath(ref)) == keyOf(old)) return;
                ds::ReplaceTarget(ref, old);
                kept = true;
            });
            if (record.failed())
                throw stop(u"reference " + decimal(index) + u" could not be kept at " +
                           inQuotes(old) + u": ");
        }
        // Returning here leaves the document without a copy and without bytes in memory, so the
        // rollback passes it by. One with changes is always saved.
        if (p.changes.empty() && !kept) return false;
        try {
            // Both are taken before the save, as afterwards the former bytes are gone. The bytes
            // in memory also serve if the copy can't be read during a rollback.
            p.before = env_.files.read(p.after);
            if (copies_) p.kept = copies_->keep(p.after, journal::copyName(sequence, p.after));
        } catch (const Failure& f) {
            server_.close();
            throw Stop{inQuotes(p.after) + u": the journal could not keep a copy of it: " +
                       f.description()};
        }
        steps.run([&] { ds::AddDocument(ds::SaveSet(srv), doc, path); });
        // Without the check the save would run although the document had not been put into the
        // set.
        if (!record.failed()) steps.run([&] { ds::PerformSave(ds::SaveSet(srv)); });
        if (record.failed()) throw stop(u"it could not be saved: ");
        if (copies_ && p.kept) {
            // In this order the manifest receives the entry as it stands after the save. If adding
            // it fails, the entry is already in the plan, so the rollback still puts this document
            // back.
            copies_->saved(*p.kept);
            try {
                manifest_->add(*p.kept);
            } catch (const Failure& f) {
                server_.close();
                throw Stop{u"The journal could not be written: " + f.description()};
            }
        }
        return true;
    }

    // Every document put back, then the move undone.
    int rollBack(const std::u16string& reason) {
        // The server goes first, so that it doesn't hold open the files that are about to be
        // rewritten and moved. From here on failures are collected, not thrown: one document that
        // can't be put back must not keep the others from it.
        server_.close();
        progress_->clear();
        env_.console.error("Error: " + toUtf8(reason) + "\nThe run is rolled back.\n");
        std::vector<std::u16string> failures;
        for (auto& p : planned_) {
            if (!p.kept && p.before.empty()) continue;
            try {
                std::string bytes = p.before;
                if (p.kept) {
                    try {
                        bytes = env_.files.read(pathrules::join(journalFolder_, p.kept->copy));
                    } catch (const Failure&) {
                        bytes = p.before; // the copy in memory is the same bytes
                    }
                }
                // A document that was copied but never reached its save still has the same bytes
                // and is not written again.
                if (env_.files.read(p.after) != bytes)
                    journal::safeWrite(env_.files, p.after, bytes);
            } catch (const Failure& f) {
                failures.push_back(inQuotes(p.after) + u" could not be put back: " +
                                   f.description());
            }
        }
        // As before the move, a folder with open lock files in it could not be renamed back. The
        // other documents stay locked until the move is undone.
        for (auto& p : planned_)
            if (p.inside) p.lock.reset();
        if (moved_) {
            try {
                journal::moveBack(env_.files, *moved_);
            } catch (const Failure& f) {
                failures.push_back(u"The move could not be undone: " + f.description());
            }
        }
        for (auto& p : planned_)
            p.lock.reset();
        if (failures.empty()) {
            discardJournal();
        } else {
            // The journal stays on disk, even one that was to be temporary, because its copies are
            // now needed to finish the undoing by hand.
            manifest_.reset();
            for (const auto& f : failures)
                env_.console.error("Error: " + toUtf8(f) + "\n");
            if (!journalFolder_.empty())
                env_.console.error("The journal " + toUtf8(inQuotes(journalFolder_)) +
                                   " holds the way back: undo it to finish.\n");
        }
        const std::u16string detail = reason;
        // The report is written anew, in full: what it said before (if anything) is not so.
        bool canWrite = true;
        if (file_) {
            try {
                file_ = env_.files.create(reportPath_);
                out_ = file_.get();
                // The old sheet was laid over the old output, so a new file needs a new sheet.
                if (sheet_) {
                    sheet_ = std::make_unique<sheet::SheetOutput>(*out_);
                    out_ = sheet_.get();
                }
            } catch (const Failure& f) {
                env_.console.error(std::string(Program) + "the report could not be written: " +
                                   toUtf8(f.description()) + "\n");
                canWrite = false;
            }
        }
        // The result is not looked at: the run has failed already, and writeReport has told the
        // user.
        if (canWrite) writeReport(rows(Action::RolledBack, detail));
        return summary(exitcode::Failed,
                       failures.empty() ? "rolled back" : "NOT fully rolled back");
    }

    // Names each document by its place after the move, whatever the action, also when nothing was
    // moved or all was put back. The answer is CantTell throughout because a move does not probe
    // the targets.
    std::vector<DocumentResult> rows(Action action, const std::u16string& detail) const {
        std::vector<DocumentResult> out;
        for (const auto& p : planned_) {
            if (p.changes.empty()) continue;
            DocumentResult r{p.after, {}};
            for (const Change& c : p.changes)
                r.rows.push_back(
                    {c.index, c.old, c.newTarget, action, probe::Answer::CantTell, detail});
            out.push_back(std::move(r));
        }
        return out;
    }

    // Writes the whole report in one go, so it is called once for each output opened. With no
    // results it writes the header alone.
    bool writeReport(const std::vector<DocumentResult>& results) {
        std::string text = repointHeader();
        for (const auto& r : results)
            text += csvRows(Mode::Repoint, r);
        try {
            out_->write(text);
            // Closed within the try, because some write errors show only when the file is closed.
            // They must count, as execute stops the run on them.
            if (file_) file_->close();
            return true;
        } catch (const Failure& f) {
            env_.console.error(std::string(Program) + "the report could not be written: " +
                               toUtf8(f.description()) + "\n");
            reportFailure_ = u"The report could not be written: " + f.description();
            return false;
        }
    }

    // For the plan only, when there is nothing to put back. The exit code differs from that of a
    // refused or rolled-back move.
    int noServer(const std::u16string& description) {
        progress_->clear();
        for (auto& p : planned_)
            p.lock.reset();
        discardJournal();
        env_.console.error(std::string(Program) +
                           "the document server can't be created: " + toUtf8(description) + "\n");
        return exitcode::NoServer;
    }

    // Goes to the error stream, so a report on standard output stays free of it. The counts are
    // those of the plan, not of what was saved: one change gives "1 reference to change in 1
    // document", also after a rollback.
    int summary(int code, const char* what) {
        std::size_t documents = 0;
        for (const auto& p : planned_)
            if (!p.changes.empty()) ++documents;
        std::string text =
            "Summary: " + toUtf8(inQuotes(source_)) + " to " + toUtf8(inQuotes(dest_)) + " " +
            what + "; " + std::to_string(references_) +
            (references_ == 1 ? " reference" : " references") + " to change in " +
            std::to_string(documents) + (documents == 1 ? " document" : " documents");
        // The journal is named only when it was kept after a successful move; a failed run says on
        // its own where the way back lies.
        if (code == exitcode::Ok && !o_.dryRun && !o_.noJournal && !journalFolder_.empty())
            text += "; journal " + toUtf8(inQuotes(journalFolder_));
        env_.console.error(text + ".\n");
        return code;
    }

    Environment& env_;
    const Options& o_;
    pathrules::Fold fold_;
    std::u16string source_, dest_, destParent_, sourceKey_;
    files::Type sourceType_ = files::Type::Missing;
    std::vector<Planned> planned_;
    // Separate from the planned documents, since one that did not open never gets planned and
    // still needs a row.
    std::vector<DocumentResult> refusedRows_;
    bool refused_ = false;
    std::size_t references_ = 0;
    // Empty as long as there is no move to undo.
    std::optional<journal::Move> moved_;
    std::optional<journal::Manifest> manifest_;
    std::optional<journal::Copies> copies_;
    std::u16string journalFolder_;
    std::unique_ptr<files::Output> file_;
    std::unique_ptr<sheet::SheetOutput> sheet_;
    // Owns nothing: it points to the sheet, the file or the console's output, and must be set
    // again whenever one of them is replaced.
    files::Output* out_ = nullptr;
    std::unique_ptr<Progress> progress_;
    std::u16string reportFailure_, reportPath_;
    // Declared last and so destroyed first, before the outputs and the locks in the planned
    // documents.
    ServerSession server_;
};

} // namespace

// A UsageError passes through to the caller, which has to report it.
int move(Environment& env, const Options& o) {
    return MoveRun(env, o).main();
}

} // namespace bm::batch
