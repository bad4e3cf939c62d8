#include "batch/document_worker.hpp"

#include "batch/text.hpp"
#include "components/document_server.hpp"
#include "components/repoint.hpp"
#include "platform/path_rules.hpp"
#include "run/messages.hpp"
#include "run/steps.hpp"

#include <algorithm>
#include <functional>
#include <vector>

namespace bm::batch {

namespace ds = components::docserver;
using automation::Object;

DocumentWorker::DocumentWorker(automation::Automation& au, files::FileSystem& fs,
                               probe::Probe& probe, locks::DocumentLocks& locks, const Rules& rules,
                               Job job, std::chrono::milliseconds limit)
    : rules_(rules), job_(job), fs_(fs), locks_(locks), existence_(probe, limit), server_(au) {
    if (!job_.journal.empty()) copies_.emplace(fs_, job_.journal);
}

DocumentWorker::~DocumentWorker() = default;

void DocumentWorker::close() noexcept {
    server_.close();
}

Object& ServerSession::forDocument() {
    if (opened_ >= DocumentsPerServer) close();
    if (server_.isNone()) {
        try {
            server_ = ds::create(au_);
        } catch (const Failure& f) {
            throw ServerUnavailable(f.description());
        }
    }
    ++opened_;
    return server_;
}

void ServerSession::close() noexcept {
    if (server_.isNone()) return;
    run::LastFailure record;
    run::Steps steps(record);
    steps.run([&] { ds::CloseServer(server_); });
    server_.reset();
    opened_ = 0;
}

probe::Result DocumentWorker::exists(const std::u16string& path) {
    std::u16string key =
        pathrules::key(path, [this](std::u16string_view text) { return fs_.fold(text); });
    if (auto it = known_.find(key); it != known_.end()) return it->second;
    probe::Result a = existence_.check(path);
    known_.emplace(std::move(key), a);
    return a;
}

DocumentResult DocumentWorker::process(const std::u16string& document, std::size_t sequence) {
    DocumentResult result{document, {}};
    // A run that saves holds the document's lock from before it is read to after its save, so
    // that two runs never interleave on it. One that finds it in use still reads the document,
    // and saves nothing. Where no lock can be had at all, the server's own check of the file
    // before it replaces it still stands.
    const bool saving = job_.mode == Mode::Repoint && !job_.dryRun;
    locks::Attempt lock;
    if (saving) lock = locks_.lock(document);
    const bool inUse = saving && lock.outcome == locks::Attempt::Outcome::InUse;
    Object& srv = server_.forDocument();

    run::LastFailure record;
    run::Steps steps(record);
    // The path goes by reference, so the server gets a variable of its own to write to.
    std::u16string path = document;
    Opened opened;
    if (!open(srv, path, opened, steps, record)) {
        result.rows.push_back(
            {0, {}, {}, Action::OpenFailed, probe::Answer::CantTell, record.description});
        return result;
    }
    const std::vector<bool> decided = readAndDecide(opened, result, steps, record);

    if (inUse) {
        for (std::size_t at = 0; at < decided.size(); ++at) {
            if (!decided[at]) continue;
            result.rows[at].action = Action::SaveFailed;
            result.rows[at].detail = run::message::DocumentInUse;
        }
        return result;
    }

    repointAndSave(srv, path, opened, decided, sequence, result, steps, record);
    return result;
}

bool DocumentWorker::open(Object& srv, std::u16string& path, Opened& opened, run::Steps& steps,
                          run::LastFailure& record) {
    steps.run([&] { opened.document = ds::OpenDocument(srv, path); });
    if (record.failed()) return false;
    steps.run([&] {
        opened.list = ds::ReferencedFiles(opened.document);
        opened.count = automation::toInt32(ds::Count(opened.list));
        if (opened.count < 0)
            throw Failure(hr::BadIndex, u"The document gives a negative count of "
                                        u"references.");
    });
    return !record.failed();
}

std::vector<bool> DocumentWorker::readAndDecide(Opened& opened, DocumentResult& result,
                                                run::Steps& steps, run::LastFailure& record) {
    const std::int32_t count = opened.count;
    std::vector<Object>& refs = opened.refs;
    refs.resize(static_cast<std::size_t>(count));
    result.rows.resize(static_cast<std::size_t>(count));
    std::vector<bool> decided(refs.size(), false);
    std::vector<std::size_t> matched; // the rules that matched a reference
    const ExistsCheck check = [this](const std::u16string& target) { return exists(target); };
    for (std::int32_t i = 1; i <= count; ++i) {
        const auto at = static_cast<std::size_t>(i - 1);
        Row& row = result.rows[at];
        row.index = i;
        steps.enter();
        steps.run([&] {
            refs[at] = ds::Item(opened.list, i);
            row.old = ds::FilePath(refs[at]);
        });
        if (record.failed()) {
            row.action = Action::Failed;
            row.detail = record.description;
            refs[at].reset();
            continue;
        }
        if (job_.mode == Mode::WhereUsed) continue; // the targets as the document holds them
        if (job_.mode == Mode::List) {
            row.exists = exists(row.old).answer;
            continue;
        }
        Decision d = rules_.decide(row.old, check, job_.dryRun, &matched);
        row.action = d.action;
        row.exists = d.exists;
        row.detail = std::move(d.detail);
        if (d.changes()) {
            row.newTarget = std::move(d.newTarget);
            decided[at] = true;
        }
    }

    std::sort(matched.begin(), matched.end());
    matched.erase(std::unique(matched.begin(), matched.end()), matched.end());
    result.rulesUsed = std::move(matched);
    return decided;
}

void DocumentWorker::repointAndSave(Object& srv, const std::u16string& path, Opened& opened,
                                    const std::vector<bool>& decided, std::size_t sequence,
                                    DocumentResult& result, run::Steps& steps,
                                    run::LastFailure& record) {
    // The batch stops a document at its first failed save step; its rows stay independent.
    ds::RepointAndSave sequenceOfCalls(ds::AfterFailedStep::StopDocument,
                                       [&](const std::function<void()>& call) {
                                           bool done = false;
                                           steps.run([&] {
                                               call();
                                               done = true;
                                           });
                                           return done;
                                       });

    // The dry run makes the same calls, so that a target the server refuses shows now.
    bool changed = false, replaced = false;
    for (std::size_t at = 0; at < decided.size(); ++at) {
        if (!decided[at]) continue;
        Row& row = result.rows[at];
        steps.enter();
        replaced = true;
        if (sequenceOfCalls.replaceTarget([&] { return opened.refs[at]; },
                                          [&] { return row.newTarget; })) {
            changed = true;
        } else {
            row.action = Action::Failed;
            row.detail = record.description;
        }
    }
    if (job_.dryRun) {
        // The server has no call that closes one document: closing the server drops what the
        // dry run changed, unsaved, and a later open reads the file anew.
        if (replaced) close();
        return;
    }
    if (!changed) return;

    // No document is saved without its way back: the journal's copy comes first.
    const std::u16string& document = result.document;
    if (copies_) {
        try {
            result.kept = copies_->keep(document, journal::copyName(sequence, document));
        } catch (const Failure& f) {
            for (Row& row : result.rows) {
                if (row.action != Action::Changed) continue;
                row.action = Action::SaveFailed;
                row.detail =
                    u"Not saved: the journal could not keep a copy of it: " + f.description();
            }
            return;
        }
    }

    // The save goes through the server, which writes the whole document or leaves the old one.
    steps.enter();
    if (!sequenceOfCalls.save([&]() -> Object& { return srv; }, opened.document, path)) {
        for (Row& row : result.rows) {
            if (row.action != Action::Changed) continue;
            row.action = Action::SaveFailed;
            row.detail = record.description;
        }
        // Our replacement server empties its save set whatever the outcome, but a CAD system's
        // server may keep a failed entry and try it again with the next document's save: a new
        // server starts with an empty one. Failed saves are rare, so this costs little.
        close();
    }
    if (result.kept) {
        if (record.failed()) {
            copies_->drop(*result.kept);
            result.kept.reset();
        } else {
            copies_->saved(*result.kept);
        }
    }
}

} // namespace bm::batch
