#pragma once
// The benchmarks' build only (brindlemark_server_timing.exe): the time that the program spends
// in calls to the outside components, so that a benchmark can tell the program's own share of a
// step from the time it waits on the server.

#include "platform/automation.hpp"

#include <memory>

namespace bm::app {

// Where the timed calls add up: ticks of the performance counter and the number of calls, kept
// in memory that another process can read while the program runs.
struct ServerTime;

// Gives an Automation whose objects time every call (and every interface query) into the
// component and add it to a counter named "Local\BrindlemarkServerTime.<process id>", which
// holds three 64-bit numbers: the ticks, the calls and the counter's frequency. Only the file
// picker of the platform's own dialog is left untimed: it waits on the user.
std::unique_ptr<automation::Automation> timedAutomation(automation::Automation& inner);

} // namespace bm::app
