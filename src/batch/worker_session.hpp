#pragma once
// The worker side of --jobs: a copy of the program that takes its job and documents as lines on
// standard input and answers each document with its rows on standard output.

#include "batch/document_worker.hpp"
#include "batch/rules.hpp"
#include "platform/automation.hpp"
#include "platform/console.hpp"
#include "platform/document_locks.hpp"
#include "platform/files.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bm::batch {

class WorkerSession {
  public:
    WorkerSession(automation::Automation& au, files::FileSystem& fs, probe::Probe& probe,
                  locks::DocumentLocks& locks,
                  std::chrono::milliseconds existenceLimit = probe::Deadline);
    ~WorkerSession();

    // One line from the batch program; gives the lines to answer with.
    std::vector<std::string> feed(std::string_view line);
    // The end of the input: closes the document server.
    void finish() noexcept;
    // 0; 3 once the document server could not be created; 2 after a line that made no sense.
    int exitCode() const noexcept { return exitCode_; }

  private:
    automation::Automation& au_;
    files::FileSystem& fs_;
    probe::Probe& probe_;
    locks::DocumentLocks& locks_;
    std::chrono::milliseconds limit_;
    Rules rules_;
    Job job_;
    bool started_ = false;
    std::unique_ptr<DocumentWorker> worker_;
    int exitCode_ = 0;
};

// Runs a worker on the console's standard input and output; gives its exit code.
int serveWorker(console::Console& con, automation::Automation& au, files::FileSystem& fs,
                probe::Probe& probe, locks::DocumentLocks& locks,
                std::chrono::milliseconds existenceLimit = probe::Deadline);

} // namespace bm::batch
