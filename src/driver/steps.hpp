#pragma once
// The last-failure record and skip-on-failure mode.

#include "platform/failure.hpp"

#include <cstdint>
#include <string>
#include <utility>

namespace bm::driver {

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

} // namespace bm::driver
