#pragma once
// Process facilities: what the platform gives the program about its own start.

#include <string>

namespace bm::process {

class Process {
  public:
    virtual ~Process() = default;
    // The command line after the program's own name, as the platform separates it.
    virtual std::u16string argumentText() const = 0;
    // The folder that holds the executable, without a trailing backslash.
    virtual std::u16string executableFolder() const = 0;
};

} // namespace bm::process
