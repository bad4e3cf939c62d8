#include "batch/pool.hpp"

#include "batch/protocol.hpp"

#include <deque>
#include <memory>

namespace bm::batch {

namespace {

struct Pending {
    std::size_t document;
    bool delivered; // the worker got it; it may have worked on it
};

struct Slot {
    std::unique_ptr<workers::Channel> channel;
    std::deque<Pending> outstanding; // handed to this slot, not yet answered, in order
    bool cannotSend = false;         // a send failed: the worker is gone
    std::u16string cannotStart;      // why no worker can be had for this slot
};

const char16_t* const WorkerEnded = u"The worker process ended before it reported on this "
                                    u"document, which may or may not have been changed.";

class Pool {
  public:
    Pool(workers::Launcher& launcher, std::size_t jobs, const std::vector<std::string>& jobLines,
         const std::vector<std::u16string>& documents)
        : launcher_(launcher), jobLines_(jobLines), documents_(documents), slots_(jobs) {}

    PoolEnd run(const ResultSink& sink) {
        for (Slot& s : slots_)
            start(s);
        std::size_t next = 0;
        // The sink may add documents (tree does), so their count is read at every step.
        for (std::size_t i = 0; i < documents_.size(); ++i) {
            if (!stopping_)
                for (; next < documents_.size() && next < i + slots_.size() * DocumentsAhead;
                     ++next)
                    send(slots_[next % slots_.size()], next);
            Slot& s = slots_[i % slots_.size()];
            // Once the run stops, only what the other workers already have is taken in, so the
            // report holds every document that was worked on.
            if (stopping_ &&
                (!s.channel || s.outstanding.empty() || s.outstanding.front().document != i ||
                 !s.outstanding.front().delivered))
                continue;
            DocumentResult result;
            if (!receive(s, i, result)) {
                stopping_ = true;
                s.channel.reset();
                s.outstanding.clear();
                continue;
            }
            if (!sink(i, std::move(result))) return end_;
        }
        for (Slot& s : slots_)
            finish(s);
        return end_;
    }

  private:
    void start(Slot& s) {
        s.cannotSend = false;
        try {
            s.channel = launcher_.start();
            for (const auto& l : jobLines_)
                s.channel->send(l);
        } catch (const Failure& f) {
            s.channel.reset();
            s.cannotStart = u"No worker process could be started: " + f.description();
        }
    }

    void deliver(Slot& s, Pending& p) {
        if (!s.channel || s.cannotSend) return;
        try {
            s.channel->send(protocol::documentLine(p.document, documents_[p.document]));
            p.delivered = true;
        } catch (const Failure&) {
            s.cannotSend = true; // the answers it gave so far are still read
        }
    }

    void send(Slot& s, std::size_t i) {
        s.outstanding.push_back({i, false});
        deliver(s, s.outstanding.back());
    }

    static DocumentResult failed(const std::u16string& document, std::u16string detail) {
        return {document,
                {{0, {}, {}, Action::OpenFailed, probe::Answer::CantTell, std::move(detail)}}};
    }

    enum class Heard { Result, ServerFailed, Ended };

    Heard listen(Slot& s, std::size_t i, DocumentResult& result) {
        protocol::ResultReader reader;
        for (;;) {
            std::optional<std::string> text;
            try {
                text = s.channel->receive();
            } catch (const Failure&) {
                return Heard::Ended;
            }
            if (!text) return Heard::Ended;
            switch (reader.feed(*text, i)) {
            case protocol::ResultReader::State::More:
                continue;
            case protocol::ResultReader::State::Done:
                result = reader.takeResult(documents_[i]);
                return Heard::Result;
            case protocol::ResultReader::State::ServerFailed:
                if (!end_.serverFailed) end_ = {true, reader.serverFailure()};
                return Heard::ServerFailed;
            case protocol::ResultReader::State::Broken:
                return Heard::Ended;
            }
        }
    }

    // A new worker for the slot, given again what the old one had not answered.
    void restart(Slot& s) {
        s.channel.reset();
        start(s);
        for (Pending& p : s.outstanding) {
            p.delivered = false;
            deliver(s, p);
        }
    }

    // False when the run must stop: the document server can't be created.
    bool receive(Slot& s, std::size_t i, DocumentResult& result) {
        for (int attempt = 0;; ++attempt) {
            if (!s.channel) {
                s.outstanding.pop_front();
                result = failed(documents_[i], s.cannotStart);
                return true;
            }
            const bool delivered = s.outstanding.front().delivered;
            const Heard heard = delivered ? listen(s, i, result) : Heard::Ended;
            if (heard == Heard::ServerFailed) return false;
            if (heard == Heard::Result) {
                s.outstanding.pop_front();
                return true;
            }
            // The worker ended. If it had this document, the document may be what ended it:
            // it is reported, and a new worker takes the ones after it. If it never got it, a
            // new worker is given it (once; a second failure reports it).
            if (delivered || attempt > 0 || stopping_) {
                s.outstanding.pop_front();
                result = failed(documents_[i], WorkerEnded);
                if (stopping_) {
                    s.channel.reset();
                    s.outstanding.clear();
                } else {
                    restart(s);
                }
                return true;
            }
            restart(s);
        }
    }

    static void finish(Slot& s) {
        if (!s.channel) return;
        try {
            s.channel->closeInput();
            while (s.channel->receive()) {
            }
            s.channel->wait();
        } catch (const Failure&) {
        }
        s.channel.reset();
    }

    workers::Launcher& launcher_;
    const std::vector<std::string>& jobLines_;
    const std::vector<std::u16string>& documents_;
    std::vector<Slot> slots_;
    PoolEnd end_;
    bool stopping_ = false;
};

} // namespace

PoolEnd runPool(workers::Launcher& launcher, std::size_t jobs,
                const std::vector<std::string>& jobLines,
                const std::vector<std::u16string>& documents, const ResultSink& sink) {
    if (documents.empty()) return {};
    if (jobs > documents.size()) jobs = documents.size();
    if (jobs == 0) jobs = 1;
    return Pool(launcher, jobs, jobLines, documents).run(sink);
}

PoolEnd runGrowingPool(workers::Launcher& launcher, std::size_t jobs,
                       const std::vector<std::string>& jobLines,
                       const std::vector<std::u16string>& documents, const ResultSink& sink) {
    if (documents.empty()) return {};
    return Pool(launcher, jobs == 0 ? 1 : jobs, jobLines, documents).run(sink);
}

} // namespace bm::batch
