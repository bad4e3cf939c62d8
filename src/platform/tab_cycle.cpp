#include "platform/tab_cycle.hpp"

#include <climits>

namespace bm::tabcycle {

namespace {

// The nearest row beyond `from` over every column.
std::optional<std::int16_t> rowBeyond(const Stops& stops, int from, bool forward) {
    std::optional<std::int16_t> row;
    for (std::size_t c = 0; c < stops.columns(); ++c) {
        const auto r = stops.rowBeyond(c, from, forward);
        if (r && (!row || (forward ? *r < *row : *r > *row))) row = r;
    }
    return row;
}

std::size_t countOf(const Stops& stops, Part part) {
    return part == Part::Before ? stops.before() : stops.after();
}

} // namespace

bool advance(const Stops& stops, Stop& stop, bool forward) {
    const std::size_t lastColumn = stops.columns() == 0 ? 0 : stops.columns() - 1;
    // Enters a part at its first stop (forward) or its last (backward); false when it is empty.
    auto enter = [&](Part part) {
        if (part == Part::Rows) {
            const auto row = rowBeyond(stops, forward ? INT_MIN : INT_MAX, forward);
            if (!row) return false;
            stop = {Part::Rows, 0, *row, forward ? 0 : lastColumn};
            return true;
        }
        const std::size_t count = countOf(stops, part);
        if (count == 0) return false;
        stop = {part, forward ? 0 : count - 1, 0, 0};
        return true;
    };
    constexpr Part cycle[] = {Part::Before, Part::Rows, Part::After};
    auto enterFrom = [&](Part part) {
        int i = part == Part::Before ? 0 : part == Part::Rows ? 1 : 2;
        for (int k = 0; k < 3; ++k) {
            i = forward ? (i + 1) % 3 : (i + 2) % 3;
            if (enter(cycle[i])) return true;
        }
        return false;
    };

    if (stop.part != Part::Rows) {
        const std::size_t count = countOf(stops, stop.part);
        if (forward && stop.single + 1 < count) {
            ++stop.single;
            return true;
        }
        if (!forward && stop.single > 0 && stop.single <= count) {
            --stop.single;
            return true;
        }
        return enterFrom(stop.part);
    }
    if (forward && stop.column + 1 < stops.columns()) {
        ++stop.column;
        return true;
    }
    if (!forward && stop.column > 0) {
        --stop.column;
        return true;
    }
    if (const auto row = rowBeyond(stops, stop.row, forward)) {
        stop = {Part::Rows, 0, *row, forward ? 0 : lastColumn};
        return true;
    }
    return enterFrom(Part::Rows);
}

std::optional<Stop> next(const Stops& stops, const std::optional<Stop>& from, bool forward) {
    Stop stop{};
    if (from) {
        stop = *from;
    } else {
        // From nowhere: as if from the end of the cycle (its start, going back).
        stop = forward ? Stop{Part::After, stops.after(), 0, 0} : Stop{Part::Before, 0, 0, 0};
    }
    if (!advance(stops, stop, forward)) return std::nullopt;
    // The walk is a cycle: once it is back where it first stood, no stop takes the focus.
    const Stop first = stop;
    do {
        if (stops.takesFocus(stop)) return stop;
        if (!advance(stops, stop, forward)) return std::nullopt;
    } while (!(stop == first));
    return std::nullopt;
}

} // namespace bm::tabcycle
