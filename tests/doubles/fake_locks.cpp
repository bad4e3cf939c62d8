/*
 * Answers lock requests from the test's path tables and counts the locks given out; held drops
 * when the caller destroys its lock.
 */
#include "doubles/fake_locks.hpp"

namespace bm::fakes {

namespace {

class CountedLock final : public locks::Lock {
  public:
    explicit CountedLock(int& held) : held_(held) { ++held_; }
    ~CountedLock() override { --held_; }

  private:
    int& held_;
};

} // namespace

locks::Attempt FakeDocumentLocks::lock(std::u16string_view document) {
    const std::u16string path(document);
    asked.push_back(path);
    locks::Attempt a;
    // Tested first, so a path in both sets is refused with this description and not as in use.
    if (unlockable.count(path)) {
        a.description = u"The lock file can't be created.";
        return a;
    }
    if (inUse.count(path)) {
        a.outcome = locks::Attempt::Outcome::InUse;
        return a;
    }
    ++taken;
    a.outcome = locks::Attempt::Outcome::Taken;
    a.lock = std::make_unique<CountedLock>(held);
    return a;
}

} // namespace bm::fakes
