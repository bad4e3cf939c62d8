#pragma once
// The last-failure record and skip-on-failure mode.
//
// Every step of a procedure in this mode is independent: a step that fails is recorded and
// abandoned, and the next one runs as if nothing happened. That is what lets a run that could not
// read a path, place a row or save still close down in order: hand the document over, unload the
// window and close the server. A step therefore never relies on a value that an earlier step was
// meant to leave behind. Where it needs one, it reads it anew from its source, which is why
// `Count` is read again before the array is sized, again for the gathering loop's bound and once
// more by the row builder: each read is its own step and may succeed where an earlier one failed.

#include "platform/failure.hpp"

#include <cstdint>
#include <new>
#include <string>
#include <utility>

namespace bm::run {

struct LastFailure {
    std::int32_t number = 0;
    std::u16string description;

    void clear() noexcept {
        number = 0;
        description.clear();
    }
    bool failed() const noexcept { return number != 0; }
};

// Skip-on-failure mode, bound to the run's record. Constructing it enters the mode, which clears
// the record. A failed step is recorded and abandoned; whatever it obtained is released by RAII.
class Steps {
  public:
    explicit Steps(LastFailure& record) : record_(record) { record_.clear(); }

    template <class F> void run(F&& step) noexcept {
        try {
            std::forward<F>(step)();
        } catch (const Failure& f) {
            record(f.number(), f.description());
        } catch (const std::bad_alloc&) {
            record(hr::OutOfMemory, u"Out of memory");
        } catch (...) {
            record(hr::Unexpected, u"Unexpected failure");
        }
    }

    // Enters the mode again: to the same effect, it clears the record.
    void enter() noexcept { record_.clear(); }

  private:
    void record(std::int32_t number, const std::u16string& description) noexcept;
    LastFailure& record_;
};

} // namespace bm::run
