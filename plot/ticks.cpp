/*
 * Chooses the tick values of an axis and where their labels stand. axis_ticks starts from a round
 * step, goes down until the range holds two multiples, then up while marks or labels crowd, and
 * last turns the end labels outward if the required ones still touch. Each step tried is judged by
 * the values multiples lists for it.
 */
#include "plot/ticks.h"

#include <cmath>

#include "plot/glyphs.h"
#include "plot/svg.h"

namespace kvx::plot {

double round_step(double raw) {
    if (!(raw > 0) || !std::isfinite(raw)) return 0;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0}) {
        // The tolerance keeps a raw step that is a rounding error above 2 at 2. A raw 30 passes
        // over 10 and 20 and gives 50.
        if (m * p >= raw * (1 - 1e-12)) return m * p;
    }
    return 10 * p;
}
// The factor 1.5 carries a round step past itself but not past the next: 1 gives 2, 2 gives 5, 5
// gives 10.
double step_up(double step) { return round_step(step * 1.5); }

namespace {

// The next round step down.
double step_down(double step) {
    const double p = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    const double m = step / p;
    return m > 4 ? 2 * p : m > 1.5 ? p : p / 2;
}

}  // namespace

std::vector<double> multiples(double low, double high, double step) {
    std::vector<double> t;
    if (!(step > 0) || !std::isfinite(low) || !std::isfinite(high)) return t;
    // The 1e-9 lets in an end that division puts just off a whole number: 0.3 / 0.1 comes out
    // below 3.
    const double first = std::ceil(low / step - 1e-9);
    const double last = std::floor(high / step + 1e-9);
    // Far from zero, first + 1 may be first again: ticks are counted, not stepped.
    if (!(last - first <= 1000)) return t;
    for (int k = 0; first + k <= last; ++k) {
        if (k > 0 && first + k == first + k - 1) break;
        t.push_back((first + k) * step);
    }
    return t;
}

std::vector<Tick> axis_ticks(double low, double high, double x, double width, double nominal, double size) {
    const double span = high - low;
    const auto place = [&](double v) { return x + (v - low) / span * width; };
    double step = round_step(nominal);
    // From 3 to 9 with nominal 10: 10 has no multiple there, 5 has one, and 2 gives 4, 6 and 8.
    for (int i = 0; i < 80 && step > 0 && multiples(low, high, step).size() < 2; ++i) step = step_down(step);
    const auto crowded = [&](double s) {
        const std::vector<double> t = multiples(low, high, s);
        if (t.size() >= 2 && s / span * width < least_tick_gap) return true;
        // Every label apart from the next, so that none is left out.
        double right = -1e300;
        for (const double v : t) {
            const double w = text_width(number(v), size);
            const double at = place(v);
            if (at - w / 2 < right + tick_label_apart * size) return true;
            right = at + w / 2;
        }
        return false;
    };
    for (int i = 0; i < 80 && crowded(step); ++i) {
        const double up = step_up(step);
        // Two ticks matter more than crowding: a step that would leave fewer is not taken, even if
        // labels still touch.
        if (multiples(low, high, up).size() < 2) break;
        step = up;
    }
    std::vector<Tick> ticks;
    const std::vector<double> values = multiples(low, high, step);
    for (std::size_t k = 0; k < values.size(); ++k) {
        ticks.push_back({values[k], place(values[k]), k == 0 || k + 1 == values.size() || values[k] == 0});
    }
    // On a panel too narrow for its first and last labels centred on their
    // ticks, the first stands left of its tick and the last right of it.
    const auto apart_all = [&] {
        double right = -1e300;
        for (const Tick& t : ticks) {
            if (!t.required) continue;
            const auto [l, r] = label_extent(t, size);
            if (l < right + tick_label_apart * size) return false;
            right = r;
        }
        return true;
    };
    if (ticks.size() >= 2 && !apart_all()) {
        // Only the ends turn outward; a 0 between them stays centred.
        ticks.front().anchor = -1;
        ticks.back().anchor = 1;
    }
    return ticks;
}

std::pair<double, double> label_extent(const Tick& t, double size) {
    const double w = text_width(number(t.value), size);
    if (t.anchor < 0) return {t.x - w, t.x};
    if (t.anchor > 0) return {t.x, t.x + w};
    return {t.x - w / 2, t.x + w / 2};
}

}  // namespace kvx::plot
