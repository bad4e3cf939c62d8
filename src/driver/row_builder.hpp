#pragma once

#include "run/main_module.hpp"
#include "run/steps.hpp"
#include "window/show_target_form.hpp"

namespace bm::driver {

// Fills the window with one row per reference, inside the caller's skip-on-failure mode.
void BuildReferenceRows(run::MainModule& m, window::ShowTargetForm& form, run::Steps& steps);

} // namespace bm::driver
