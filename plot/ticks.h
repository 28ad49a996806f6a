// The ticks of an axis: round steps, as many as can be told apart, and the
// labels that must stand (the first, 0 and the last) kept from touching.
#pragma once

#include <utility>
#include <vector>

namespace kvx::plot {

inline constexpr double least_tick_gap = 1;       // mm between two tick marks
inline constexpr double tick_label_apart = 0.45;  // of the tick size: between two tick labels, about two spaces

struct Tick {
    double value;
    double x;        // on the page
    bool required;   // labelled whatever else is there: the ends and 0
    int anchor = 0;  // its label centred on it (0), ending at it (-1) or starting at it (1)
};

// Where a tick's label stands across, from its left to its right, at type of `size`.
[[nodiscard]] std::pair<double, double> label_extent(const Tick& t, double size);

// A round step, 1, 2 or 5 times a power of ten, at or above `raw`, and the
// next one up.
[[nodiscard]] double round_step(double raw);
[[nodiscard]] double step_up(double step);

// The multiples of `step` from low to high.
[[nodiscard]] std::vector<double> multiples(double low, double high, double step);

// The ticks of an axis `width` mm long from `x` on, from low to high: a
// round step near `nominal`, at least two ticks, tick marks at least 1 mm
// apart where the axis is long enough, every label apart from the next where
// a step allows it, and the labels that must stand not touching at type of
// `size`.
[[nodiscard]] std::vector<Tick> axis_ticks(double low, double high, double x, double width, double nominal,
                                           double size);

// Where a tick's label stands across, from its left to its right, at type of `size`.
[[nodiscard]] std::pair<double, double> label_extent(const Tick& t, double size);

}  // namespace kvx::plot
