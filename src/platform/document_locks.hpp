#pragma once
// The seam for the lock that a run of ours holds on a document from opening it to after its
// save, so that two runs (the window and the batch program, here or on another machine) never
// interleave their changes of one document. No platform headers.

#include <memory>
#include <string>
#include <string_view>

namespace bm::locks {

// Held until destroyed.
class Lock {
  public:
    virtual ~Lock() = default;
};

struct Attempt {
    enum class Outcome {
        Taken,      // `lock` holds it
        InUse,      // another run holds it
        Unavailable // no lock can be had here (a read-only folder, say): `description` says why
    };
    Outcome outcome = Outcome::Unavailable;
    std::unique_ptr<Lock> lock;
    std::u16string description;
};

class DocumentLocks {
  public:
    virtual ~DocumentLocks() = default;
    // Every name of one file (another spelling, a link) gives the same lock. Doesn't wait for
    // another run, and doesn't throw Failure.
    virtual Attempt lock(std::u16string_view document) = 0;
};

} // namespace bm::locks
