/*
 * Overwrites the shared record, so it describes the latest failed step.
 */
#include "driver/steps.hpp"

namespace bm::driver {

void Steps::record(std::int32_t number, const std::u16string& description) noexcept {
    record_.number = number;
    record_.description = description;
}

} // namespace bm::driver
