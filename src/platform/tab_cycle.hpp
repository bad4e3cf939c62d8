#pragma once
// The order in which Tab walks the window: the focusable single controls before the rows, then
// the rows one by one (within a row, its columns by their tab positions), then the single
// controls after the rows, and round again. The rows are walked as data, so that Tab reaches a
// row whose controls aren't made yet. Plain logic, no window system.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace bm::tabcycle {

enum class Part { Before, Rows, After };

// Where Tab stands: a single control before or after the rows, or a column of a row.
struct Stop {
    Part part = Part::Before;
    std::size_t single = 0; // among the singles before or after the rows
    std::int16_t row = 0;
    std::size_t column = 0;
    bool operator==(const Stop&) const = default;
};

// What the window holds, as the cycle sees it.
class Stops {
  public:
    virtual ~Stops() = default;
    // The focusable single controls before and after the rows.
    virtual std::size_t before() const = 0;
    virtual std::size_t after() const = 0;
    // The focusable columns of the rows.
    virtual std::size_t columns() const = 0;
    // The nearest row beyond `from` (above it going forward, below it going back) that has an
    // element in the column.
    virtual std::optional<std::int16_t> rowBeyond(std::size_t column, int from,
                                                  bool forward) const = 0;
    // The stop's control takes the focus now: it exists and is shown.
    virtual bool takesFocus(const Stop& stop) const = 0;
};

// One step through the cycle; false when it has no stop at all. A stop that names no control
// (a single past the end) steps to the next part.
bool advance(const Stops& stops, Stop& stop, bool forward);

// Where Tab (forward) or Shift+Tab goes from a stop, or from nowhere: the first stop of the cycle
// (its last, going back) that takes the focus. None when no stop does.
std::optional<Stop> next(const Stops& stops, const std::optional<Stop>& from, bool forward);

} // namespace bm::tabcycle
