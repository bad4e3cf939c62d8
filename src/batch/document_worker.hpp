#pragma once
// One document at a time, through the document server by its dispatch ids: open it, read its
// references, decide each one's new target from the rules, re-point them and, unless it is a dry
// run, save it as "Set And Close" does. A dry run closes the document unsaved instead.

#include "batch/existence.hpp"
#include "batch/report.hpp"
#include "batch/rules.hpp"
#include "platform/automation.hpp"
#include "platform/document_locks.hpp"
#include "platform/files.hpp"
#include "run/steps.hpp"

#include <chrono>
#include <cstddef>
#include <exception>
#include <string>
#include <unordered_map>
#include <vector>

namespace bm::batch {

struct Job {
    Mode mode = Mode::List;
    bool dryRun = false;
    std::u16string journal; // the journal's folder, where each save's copy goes; empty: none
};

// The document server can't be created: the run can't go on.
class ServerUnavailable : public std::exception {
  public:
    explicit ServerUnavailable(std::u16string description) : description_(std::move(description)) {}
    const std::u16string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return "document server unavailable"; }

  private:
    std::u16string description_;
};

// A document server keeps every document it opened until it is closed (it has no call that
// closes one document), and a CAD system's server holds a whole model in memory for each. So the
// server is closed and made anew after this many documents, which keeps what one process holds
// bounded however large the run. Opening no longer grows slower with what the server holds, so
// the number only weighs that memory against the cost of a new server, spread over this many.
inline constexpr std::size_t DocumentsPerServer = 64;

// The document server of one worker, made at the first document and renewed after
// DocumentsPerServer of them.
class ServerSession {
  public:
    explicit ServerSession(automation::Automation& au) : au_(au) {}
    ~ServerSession() { close(); }
    ServerSession(const ServerSession&) = delete;
    ServerSession& operator=(const ServerSession&) = delete;

    // The server to open one more document with. Throws ServerUnavailable.
    automation::Object& forDocument();
    // Closes the server, skipping its failure; the next document gets a new one.
    void close() noexcept;

  private:
    automation::Automation& au_;
    automation::Object server_;
    std::size_t opened_ = 0;
};

class DocumentWorker {
  public:
    DocumentWorker(automation::Automation& au, files::FileSystem& fs, probe::Probe& probe,
                   locks::DocumentLocks& locks, const Rules& rules, Job job,
                   std::chrono::milliseconds existenceLimit = probe::Deadline);
    ~DocumentWorker();
    DocumentWorker(const DocumentWorker&) = delete;
    DocumentWorker& operator=(const DocumentWorker&) = delete;

    // Throws ServerUnavailable; every other failure ends up in the rows.
    // sequence: the document's position in the run, which names its copy in the journal.
    DocumentResult process(const std::u16string& document, std::size_t sequence = 0);
    // Closes the server, skipping its failure. process() creates a new one when called again.
    void close() noexcept;

  private:
    // What an opened document gives: the document, its reference list, their count and, once
    // read, each reference (none where its read failed).
    struct Opened {
        automation::Object document, list;
        std::int32_t count = 0;
        std::vector<automation::Object> refs;
    };
    // Each step of a document records its failure in record; false when it can't be had.
    bool open(automation::Object& srv, std::u16string& path, Opened& opened, run::Steps& steps,
              run::LastFailure& record);
    // Each reference read and its new target decided; true for those to re-point.
    std::vector<bool> readAndDecide(Opened& opened, DocumentResult& result, run::Steps& steps,
                                    run::LastFailure& record);
    // Re-points the decided references and, unless it is a dry run, keeps the journal's copy
    // and saves the document.
    void repointAndSave(automation::Object& srv, const std::u16string& path, Opened& opened,
                        const std::vector<bool>& decided, std::size_t sequence,
                        DocumentResult& result, run::Steps& steps, run::LastFailure& record);
    // Standard parts are referenced by many documents: each file is checked once per process.
    probe::Result exists(const std::u16string& path);

    const Rules& rules_;
    Job job_;
    files::FileSystem& fs_;
    locks::DocumentLocks& locks_;
    ExistenceCheck existence_;
    std::unordered_map<std::u16string, probe::Result> known_;
    ServerSession server_;
    std::optional<journal::Copies> copies_;
};

} // namespace bm::batch
