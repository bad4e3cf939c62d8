#pragma once
// The worker-process seam of the batch program: another copy of the program, started to work on
// documents, spoken to in lines over its standard input and output. No platform headers.

#include "platform/failure.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace bm::workers {

class Channel {
  public:
    // Ends the worker if it still runs.
    virtual ~Channel() = default;
    // One line to the worker, without its line end. Throws Failure when the worker is gone.
    virtual void send(std::string_view line) = 0;
    // Ends the worker's input: it finishes what it was sent and ends.
    virtual void closeInput() = 0;
    // The worker's next line without its line end; nullopt once its output ended. Throws Failure.
    virtual std::optional<std::string> receive() = 0;
    // Waits for the worker to end (ending it after a grace time); its exit code.
    virtual int wait() = 0;
};

class Launcher {
  public:
    virtual ~Launcher() = default;
    // Starts a worker. Throws Failure.
    virtual std::unique_ptr<Channel> start() = 0;
};

} // namespace bm::workers
