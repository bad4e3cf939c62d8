#pragma once

#include "driver/main_module.hpp"

namespace bm::driver {

// Fills the window with one row per reference, inside the caller's skip-on-failure mode.
void BuildReferenceRows(MainModule& m, Steps& steps);

} // namespace bm::driver
