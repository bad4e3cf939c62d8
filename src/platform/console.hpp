#pragma once
// The console seam of the batch program: standard input, output and error, whether a person
// watches them, a clock for the progress line, and the environment variables the program was
// started with. No platform headers.

#include "platform/files.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace bm::console {

class Console {
  public:
    virtual ~Console() = default;
    // Standard output, UTF-8.
    virtual files::Output& out() = 0;
    // Standard error, UTF-8. Never fails: a message that can't be shown is dropped.
    virtual void error(std::string_view text) noexcept = 0;
    // Whether standard error (or output) is an interactive console rather than a file or pipe.
    virtual bool errorIsInteractive() const = 0;
    virtual bool outIsInteractive() const = 0;
    // The next line of standard input without its line end; nullopt at its end. Throws Failure.
    virtual std::optional<std::string> readLine() = 0;
    // Seconds on a steady clock.
    virtual double seconds() const = 0;
    // The value of an environment variable; nullopt when it is not set or is empty.
    virtual std::optional<std::u16string> variable(std::u16string_view name) const = 0;
};

} // namespace bm::console
