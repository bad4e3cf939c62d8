/*
 * Answers the lines of the batch program, one at a time, for a worker process. Settings lines fill
 * the job and the rules; the first document line builds the document worker from them, and from
 * then on further settings are refused. Each document line is answered with its result lines. A
 * nonzero exit code is final: the session ignores later input, and the serving loop stops once it
 * has sent the pending answer.
 */
#include "batch/worker_session.hpp"

#include "batch/protocol.hpp"
#include "batch/text.hpp"
#include "batch/usage_error.hpp"

#include <charconv>

namespace bm::batch {

namespace {

// A mode missing from this list is refused as unknown, so a new mode has to be added here too.
std::optional<Mode> modeNamed(const std::u16string& name) {
    for (const Mode m : {Mode::List, Mode::Repoint, Mode::WhereUsed})
        if (name == u16(protocol::modeName(m))) return m;
    return std::nullopt;
}

std::optional<RuleRow::Kind> kindNamed(const std::u16string& name) {
    for (const auto k : {RuleRow::Kind::Exact, RuleRow::Kind::Prefix, RuleRow::Kind::Replace})
        if (name == u16(protocol::kindName(k))) return k;
    return std::nullopt;
}

} // namespace

WorkerSession::WorkerSession(automation::Automation& au, files::FileSystem& fs, probe::Probe& probe,
                             locks::DocumentLocks& locks, std::chrono::milliseconds limit)
    : au_(au), fs_(fs), probe_(probe), locks_(locks), limit_(limit), rules_(fs) {}

WorkerSession::~WorkerSession() = default;

void WorkerSession::finish() noexcept {
    // There is no worker when the input ended before any document line.
    if (worker_) worker_->close();
}

std::vector<std::string> WorkerSession::feed(std::string_view text) {
    if (exitCode_ != 0) return {};
    const auto f = protocol::fields(text);
    // Records a line that made no sense; it gets no answer, just the exit code.
    const auto broken = [&] {
        exitCode_ = 2;
        return std::vector<std::string>{};
    };
    if (!f || f->empty()) return broken();
    const auto& v = *f;
    try {
        // Once started_ is set, a settings line fails this test and the similar ones below and
        // ends up as broken, since the worker has already been built from job_ and rules_.
        if (v[0] == u"job" && v.size() == 3 && !started_) {
            const auto mode = modeNamed(v[1]);
            if (!mode) return broken();
            job_.mode = *mode;
            job_.dryRun = v[2] == u"1";
        } else if (v[0] == u"journal" && v.size() == 2 && !started_) {
            job_.journal = v[1];
        } else if (v[0] == u"rule" && v.size() == 5 && !started_) {
            const auto kind = kindNamed(v[1]);
            if (!kind) return broken();
            rules_.addRow({*kind, v[2], v[3], v[4]});
        } else if (v[0] == u"search" && v.size() == 1 && !started_) {
            rules_.countSearchFolder();
        } else if (v[0] == u"found" && v.size() == 2 && !started_) {
            rules_.addFound(v[1]);
        } else if (v[0] == u"doc" && v.size() == 3) {
            std::size_t sequence = 0;
            const std::string digits = toUtf8(v[1]);
            const auto [end, ec] =
                std::from_chars(digits.data(), digits.data() + digits.size(), sequence);
            // The whole field must be a number in range: "12x" stops before the end, and an empty
            // field or "-1" gives an error code.
            if (ec != std::errc() || end != digits.data() + digits.size()) return broken();
            // Built once and kept for the documents that follow.
            if (!worker_)
                worker_ = std::make_unique<DocumentWorker>(au_, fs_, probe_, locks_, rules_, job_,
                                                           limit_);
            started_ = true;
            try {
                return protocol::resultLines(sequence, worker_->process(v[2], sequence));
            } catch (const ServerUnavailable& e) {
                exitCode_ = 3;
                return {protocol::serverLine(e.description())};
            }
        } else {
            return broken();
        }
    } catch (const UsageError&) {
        return broken();
    }
    return {};
}

int serveWorker(console::Console& con, automation::Automation& au, files::FileSystem& fs,
                probe::Probe& probe, locks::DocumentLocks& locks,
                std::chrono::milliseconds existenceLimit) {
    WorkerSession session(au, fs, probe, locks, existenceLimit);
    try {
        while (auto text = con.readLine()) {
            std::string answer;
            for (const auto& l : session.feed(*text))
                answer += l + "\n";
            // Written before the exit code is tested, so the line saying that the server could not
            // be created still goes out. Settings lines produce no answer and cause no write.
            if (!answer.empty()) con.out().write(answer);
            if (session.exitCode() != 0) break;
        }
    } catch (const Failure& f) {
        // The batch program went away; nothing is left to answer.
        con.error("brindlemark-batch worker: " + toUtf8(f.description()) + "\n");
        session.finish();
        return 1;
    }
    session.finish();
    return session.exitCode();
}

} // namespace bm::batch
