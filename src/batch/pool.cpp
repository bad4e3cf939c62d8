#include "batch/pool.hpp"

#include "batch/protocol.hpp"

#include <deque>
#include <memory>

namespace bm::batch {

namespace {

struct Slot {
    std::unique_ptr<workers::Channel> channel;
    std::deque<std::size_t> outstanding; // sent, not yet answered, in order
    bool broken = false;                 // the worker is gone; a new one is needed
    std::u16string cannotStart;          // why no worker can be had for this slot
};

class Pool {
  public:
    Pool(workers::Launcher& launcher, std::size_t jobs, const std::vector<std::string>& jobLines,
         const std::vector<std::u16string>& documents)
        : launcher_(launcher), jobLines_(jobLines), documents_(documents), slots_(jobs) {}

    PoolEnd run(const ResultSink& sink) {
        const std::size_t n = documents_.size();
        for (std::size_t w = 0; w < slots_.size(); ++w)
            start(slots_[w]);
        std::size_t next = 0;
        for (std::size_t i = 0; i < n; ++i) {
            for (; next < n && next < i + slots_.size() * DocumentsAhead; ++next)
                send(slots_[next % slots_.size()], next);
            DocumentResult result;
            if (!receive(slots_[i % slots_.size()], i, result)) return end_;
            if (!sink(i, std::move(result))) return end_;
        }
        for (Slot& s : slots_)
            finish(s);
        return end_;
    }

  private:
    void start(Slot& s) {
        s.broken = false;
        try {
            s.channel = launcher_.start();
            for (const auto& l : jobLines_)
                s.channel->send(l);
        } catch (const Failure& f) {
            s.channel.reset();
            s.cannotStart = u"No worker process could be started: " + f.description();
        }
    }

    void send(Slot& s, std::size_t i) {
        s.outstanding.push_back(i);
        if (!s.channel || s.broken) return;
        try {
            s.channel->send(protocol::documentLine(i, documents_[i]));
        } catch (const Failure&) {
            s.broken = true; // found out when the answer is awaited
        }
    }

    static DocumentResult failed(const std::u16string& document, std::u16string detail) {
        return {document, {{0, {}, {}, Action::OpenFailed, Existence::Unknown, std::move(detail)}}};
    }

    // False when the run must stop: the document server can't be created.
    bool receive(Slot& s, std::size_t i, DocumentResult& result) {
        s.outstanding.pop_front(); // i: documents are answered in the order sent
        if (!s.channel) {
            result = failed(documents_[i], s.cannotStart);
            return true;
        }
        protocol::ResultReader reader;
        while (!s.broken) {
            std::optional<std::string> text;
            try {
                text = s.channel->receive();
            } catch (const Failure&) {
                break;
            }
            if (!text) break;
            switch (reader.feed(*text, i)) {
            case protocol::ResultReader::State::More:
                continue;
            case protocol::ResultReader::State::Done:
                result = reader.takeResult(documents_[i]);
                return true;
            case protocol::ResultReader::State::ServerFailed:
                end_ = {true, reader.serverFailure()};
                return false;
            case protocol::ResultReader::State::Broken:
                s.broken = true;
                break;
            }
        }
        // The worker ended while on this document (which may have ended it). A new worker
        // takes the documents after it.
        result = failed(documents_[i], u"The worker process ended before it reported on this "
                                       u"document, which may or may not have been changed.");
        s.channel.reset();
        start(s);
        if (s.channel) {
            const std::deque<std::size_t> again = std::move(s.outstanding);
            s.outstanding.clear();
            for (std::size_t k : again)
                send(s, k);
        }
        return true;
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

} // namespace bm::batch
