#pragma once
// A double of the per-document locks for the window program: paths held by another run, and a
// record of what this run took.

#include "platform/document_locks.hpp"

#include <set>
#include <string>
#include <vector>

namespace bm::fakes {

class FakeDocumentLocks final : public locks::DocumentLocks {
  public:
    locks::Attempt lock(std::u16string_view document) override;

    std::set<std::u16string> inUse;      // held by another run, until the test lets go
    std::set<std::u16string> unlockable; // no lock can be had
    std::vector<std::u16string> asked;   // every attempt, in order
    int held = 0;                        // locks of this run held now
    int taken = 0;
};

} // namespace bm::fakes
