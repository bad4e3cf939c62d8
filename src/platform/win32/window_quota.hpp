#pragma once
// How many native controls the row view may hold at once.

#include <cstddef>

namespace bm::win32 {

// Windows gives a process a fixed number of window objects (10 000 unless an administrator
// changed it), and Wine's server even crashes near its own table size. The row view stays far
// below it, leaving room for message boxes and the open-file dialog.
std::size_t realisedControlBudget();

} // namespace bm::win32
