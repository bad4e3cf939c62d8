#pragma once
// The automation contract: one table of cases that the fake automation passes natively and the
// Win32 backend, with the replacement document server, passes under Wine. Each runner supplies
// the bed.

#include "platform/automation.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bm::contract {

class AutomationBed {
  public:
    virtual ~AutomationBed() = default;
    // No CAD application runs.
    virtual automation::Automation& automation() = 0;
    // A document whose references are parts of these names, in this order; gives its path.
    virtual std::u16string document(const std::vector<std::u16string>& parts) = 0;
    // The full path the server reports for the reference to a part of that name.
    virtual std::u16string partPath(const std::u16string& part) = 0;
    // A file elsewhere that the reference to that part accepts as its new target.
    virtual std::u16string movedPart(const std::u16string& part) = 0;
    // A part file that is not there; none where the server's documents have no disk under them
    // (the window tests' scripted documents, whose references take any target).
    virtual std::optional<std::u16string> missingPart() = 0;
};

// Defined by each runner.
std::unique_ptr<AutomationBed> makeAutomationBed();

} // namespace bm::contract
