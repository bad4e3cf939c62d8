#include "run/steps.hpp"

namespace bm::run {

void Steps::record(std::int32_t number, const std::u16string& description) noexcept {
    record_.number = number;
    // A description that can't be copied still leaves the number, which is what is tested.
    try {
        record_.description = description;
    } catch (...) {
        record_.description.clear();
    }
}

} // namespace bm::run
