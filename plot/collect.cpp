#include "collect.h"

#include <algorithm>
#include <limits>

namespace kvx::plot {

namespace {

// The width of a percentage panel: its largest value rounded up to a
// multiple of 5, at least 5.
double percentage_width(double largest) { return std::max(5.0, std::ceil(largest / 5.0 - 1e-9) * 5.0); }

// A round number at or above x: 1, 2 or 5 times a power of ten.
double round_up(double x) {
    if (!(x > 0) || !std::isfinite(x)) return x;
    const double p = std::pow(10.0, std::floor(std::log10(x)));
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * p >= x * (1 - 1e-12)) return m * p;
    }
    return 10 * p;
}
double round_down(double x) { return x < 0 ? -round_up(-x) : 0; }

// Vertices of equal position across, one above the other, are one straight
// stretch: only its ends are kept.
void thin(std::vector<Vertex>& run) {
    if (run.size() < 3) return;
    constexpr double same = 1e-5;
    std::size_t kept = 1;
    for (std::size_t i = 1; i + 1 < run.size(); ++i) {
        const bool inner = std::fabs(run[i].across - run[kept - 1].across) < same &&
                           std::fabs(run[i + 1].across - run[i].across) < same;
        if (!inner) run[kept++] = run[i];
    }
    run[kept++] = run.back();
    run.resize(kept);
}

// Two neighbouring rows as one, the upper first: its smallest and largest
// value and its first rare entry, each where it lies.
Collector::Row join(const Collector::Row& a, const Collector::Row& b) {
    Collector::Row r = a.value ? a : b;
    if (a.value && b.value) {
        if (b.low < a.low) {
            r.low = b.low;
            r.low_depth = b.low_depth;
        }
        if (b.high > a.high) {
            r.high = b.high;
            r.high_depth = b.high_depth;
        }
        if (!a.rare && b.rare) {
            r.rare = true;
            r.rare_value = b.rare_value;
            r.rare_depth = b.rare_depth;
        }
    }
    r.gap = a.gap || b.gap;
    return r;
}

// What a panel's drawing costs: its vertices, twice where an exaggerated
// silhouette repeats them, two more per run for its ends on the axis, and
// its marks.
std::size_t cost(const Panel& p, bool exaggerated) {
    std::size_t n = p.rare.size();
    for (const auto& run : p.runs) n += (run.size() + 2) * (exaggerated ? 2 : 1);
    return n;
}

}  // namespace

void Collector::start_blocks(const Place&) {
    bool any = false;
    double top = 0, bottom = 0;
    for (const Level& l : d_.levels) {
        if (!std::isfinite(l.depth)) continue;
        top = any ? std::min(top, l.depth) : l.depth;
        bottom = any ? std::max(bottom, l.depth) : l.depth;
        any = true;
    }
    if (!(bottom > top)) bottom = top + 1;
    // A range wider than a double can hold between its ends is drawn from
    // the largest finite value down.
    if (!std::isfinite(bottom - top)) top = bottom - std::numeric_limits<double>::max();
    d_.top = top;
    d_.bottom = bottom;
    const double rows = std::max(1.0, std::round(axis_length(d_, options_) * 10));
    rows_.assign(static_cast<std::size_t>(rows), Row{});
    rows_per_depth_ = rows / (bottom - top);

    if (options_.dendrogram) {
        const std::size_t levels = d_.levels.size();
        const std::size_t vars = d_.panels.size();
        if (levels > most_clustered_levels || levels * vars > most_clustered_values) {
            d_.dendrogram_note = "more than 10000 levels or 4 million values to cluster";
        } else {
            d_.values.assign(levels, std::vector<double>(vars, 0.0));
        }
    }
}

void Collector::start_block(const Place& at) {
    variable_ = static_cast<std::size_t>(at.variable) - 1;
    block_ = variable_ < d_.panels.size() ? &d_.panels[variable_] : nullptr;
    axis_ = {};
    std::fill(rows_.begin(), rows_.end(), Row{});
    any_ = false;
    all_percentages_ = true;
}

void Collector::entry(std::size_t index, const DATA& e) {
    if (block_ == nullptr || index >= d_.levels.size()) return;
    const double depth = d_.levels[index].depth;
    if (!std::isfinite(depth)) return;
    const double at = (depth - d_.top) * rows_per_depth_;
    const auto r = std::min(rows_.size() - 1, static_cast<std::size_t>(std::max(0.0, at)));
    Row& row = rows_[r];
    const unsigned char flag = e.flag.get();
    const auto x = static_cast<double>(e.x.get());
    if ((flag & data_flag::null) != 0 || !std::isfinite(x)) {
        row.gap = true;
        return;
    }
    if (!d_.values.empty()) d_.values[index][variable_] = x;
    if (!row.value || x < row.low) {
        row.low = x;
        row.low_depth = depth;
    }
    if (!row.value || x > row.high) {
        row.high = x;
        row.high_depth = depth;
    }
    row.value = true;
    if ((flag & data_flag::rare) != 0 && !row.rare) {
        row.rare = true;
        row.rare_value = x;
        row.rare_depth = depth;
    }
    low_ = any_ ? std::min(low_, x) : x;
    high_ = any_ ? std::max(high_, x) : x;
    any_ = true;
    all_percentages_ = all_percentages_ && x >= 0 && x <= 100;
}

void Collector::end_block() {
    Panel& p = *block_;
    block_ = nullptr;
    const bool auto_low = axis_.automin.get() != 0 || !std::isfinite(axis_.min.get());
    const bool auto_high = axis_.automax.get() != 0 || !std::isfinite(axis_.max.get());
    const double largest = any_ ? high_ : 0;
    if (all_percentages_) {
        p.low = auto_low ? 0 : axis_.min.get();
        p.high = auto_high ? percentage_width(largest) : axis_.max.get();
    } else {
        p.low = auto_low ? round_down(low_) : axis_.min.get();
        p.high = auto_high ? round_up(high_) : axis_.max.get();
    }
    if (!(p.high > p.low) || !std::isfinite(p.high - p.low)) {
        p.low = any_ && std::isfinite(low_) ? low_ : 0;
        p.high = p.low + 1;
        if (!std::isfinite(p.high - p.low) || !(p.high > p.low)) {
            p.low = 0;
            p.high = 1;
        }
    }
    p.percentage = all_percentages_ && p.low >= 0 && p.high <= 100;

    // The curve at rows of 0.1 mm; where it would take more than the
    // panel's share of the picture, at rows twice as tall, as often as it takes.
    curve(p, rows_);
    const std::size_t panels = std::max<std::size_t>(1, d_.panels.size());
    const std::size_t share = std::max(least_curve_share, curve_budget / panels);
    const bool exaggerated = p.exaggerate && options_.exaggerate > 1 && options_.style != Style::bars;
    std::vector<Row> rows;
    for (std::size_t tall = 2; cost(p, exaggerated) > share && tall / 2 < rows_.size(); tall *= 2) {
        const std::vector<Row>& from = tall == 2 ? rows_ : rows;
        std::vector<Row> joined;
        joined.reserve(from.size() / 2 + 1);
        for (std::size_t k = 0; k < from.size(); k += 2)
            joined.push_back(k + 1 < from.size() ? join(from[k], from[k + 1]) : from[k]);
        rows = std::move(joined);
        curve(p, rows);
    }
}

void Collector::curve(Panel& p, const std::vector<Row>& rows) const {
    p.runs.clear();
    p.rare.clear();
    const double span = p.high - p.low;
    const auto across = [&](double x) { return std::clamp((x - p.low) / span, 0.0, 1.0); };
    std::vector<Vertex> run;
    const auto end_run = [&] {
        if (run.empty()) return;
        if (options_.style != Style::bars) thin(run);
        p.runs.push_back(std::move(run));
        run.clear();
    };
    for (const Row& row : rows) {
        if (!row.value) {
            if (row.gap) end_run();
            continue;
        }
        Vertex a{across(row.low), row.low_depth};
        Vertex b{across(row.high), row.high_depth};
        if (b.depth < a.depth) std::swap(a, b);
        run.push_back(a);
        if (row.low_depth != row.high_depth || row.low != row.high) run.push_back(b);
        // A mark is 1.2 mm tall: one that would overlap the last is left out.
        constexpr double mark_rows = 12;
        const bool room = p.rare.empty() || (row.rare_depth - p.rare.back().depth) * rows_per_depth_ >= mark_rows;
        if (row.rare && room) p.rare.push_back({across(row.rare_value), row.rare_depth});
    }
    end_run();
}

}  // namespace kvx::plot
