#pragma once
// The batch program's console contract: one table of cases that the console double passes
// natively and the Win32 backend passes under Wine. Each runner supplies the bed.

#include "platform/console.hpp"

#include <memory>
#include <string>

namespace bm::contract {

class ConsoleBed {
  public:
    virtual ~ConsoleBed() = default;
    // Its standard output and error go to files (or a double's own), not to a console.
    virtual console::Console& console() = 0;
    // What was written to standard output and error so far.
    virtual std::string outText() = 0;
    virtual std::string errText() = 0;
    // Sets an environment variable of the program, removed again with the bed.
    virtual void setVariable(const std::u16string& name, const std::u16string& value) = 0;
};

std::unique_ptr<ConsoleBed> makeConsoleBed();

} // namespace bm::contract
