// Where a rounded value of the show crosses a rounding boundary n + 0.5 as the scene phase grows:
// the cases where an estimate of the value may round either way, so that only the library's
// value gives the right pixel.
#pragma once
#include <cmath>
#include <utility>

// The two adjacent doubles low < high, the first pair at or after `from` (searched in steps of
// `step`), between which value(phase) passes a half: floor(value - 0.5) differs at the two.
template <typename Value> std::pair<double, double> halfCrossing(Value value, double from, double step) {
    const auto side = [&](double phase) { return std::floor(value(phase) - 0.5); };
    double low = from, high = from + step;
    while (side(high) == side(low)) {
        low = high;
        high += step;
    }
    for (double middle = (low + high) / 2; middle != low && middle != high; middle = (low + high) / 2) {
        (side(middle) == side(low) ? low : high) = middle;
    }
    return {low, high};
}
