#include "plot/collect.h"

#include "plot/layout.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

namespace kvx::plot {

namespace {

// The width of a percentage panel: its largest value rounded up to a
// multiple of 5, at least 5.
double percentage_width(double largest) { return std::max(5.0, std::ceil(largest / 5.0 - 1e-9) * 5.0); }

// A round number at or above x: 1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6 or 8 times
// a power of ten, so that the values take at least three quarters of it.
double round_up(double x) {
    if (!(x > 0) || !std::isfinite(x)) return x;
    const double p = std::pow(10.0, std::floor(std::log10(x)));
    for (const double m : {1.0, 1.2, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0, 6.0, 8.0, 10.0}) {
        if (m * p >= x * (1 - 1e-12)) return m * p;
    }
    return 10 * p;
}

// What an axis label says of its variable's values.
enum class Says { nothing, percent, other };

Says label_says(std::string_view label) {
    while (!label.empty() && label.front() == ' ') label.remove_prefix(1);
    while (!label.empty() && label.back() == ' ') label.remove_suffix(1);
    if (label.empty()) return Says::nothing;
    std::string l(label);
    for (char& c : l) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const bool percent = l.find('%') != std::string::npos || l.find("percent") != std::string::npos ||
                         l.find("per cent") != std::string::npos;
    return percent ? Says::percent : Says::other;
}

// Vertices of equal position across, one above the other, are one straight
// stretch: only its ends are kept.
void thin(std::vector<Vertex>& run) {
    if (run.size() < 3) return;
    std::size_t kept = 1;
    for (std::size_t i = 1; i + 1 < run.size(); ++i) {
        const bool inner = run[i].value == run[kept - 1].value && run[i + 1].value == run[i].value;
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
    if (any && !(bottom > top)) {
        // One level (or all at one depth): an axis around it.
        const double half = std::fabs(top) < 1e6 ? 1.0 : std::fabs(top) * 0.01;
        top -= half;
        bottom += half;
    }
    if (!(bottom > top)) bottom = top + 1;
    // A range wider than a double can hold between its ends is drawn from
    // the largest finite value down.
    if (!std::isfinite(bottom - top)) top = bottom - std::numeric_limits<double>::max();
    d_.top = top;
    d_.bottom = bottom;
    const double rows = std::max(1.0, std::round(estimated_axis_length(d_, options_) * 10));
    rows_.assign(static_cast<std::size_t>(rows), Row{});
    rows_per_depth_ = rows / (bottom - top);

    if (options_.dendrogram || options_.auto_zones) {
        const std::size_t levels = d_.levels.size();
        const std::size_t vars = d_.panels.size();
        if (levels < 2) {
            d_.dendrogram_note = "a tree needs two levels or more";
        } else if (levels > most_clustered_levels || levels * vars > most_clustered_values) {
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
    axis_read_ = false;
    std::fill(rows_.begin(), rows_.end(), Row{});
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
    Panel& p = *block_;
    p.read = true;
    p.smallest = p.any ? std::min(p.smallest, x) : x;
    p.largest = p.any ? std::max(p.largest, x) : x;
    p.any = true;
}

void Collector::end_block(bool whole) {
    Panel& p = *block_;
    block_ = nullptr;
    // A block read to its end is drawn, entries or none; one cut short only
    // with the entries read.
    p.read = p.read || whole;
    // A block cut before its x axis was read has an automatic one.
    p.auto_low = !axis_read_ || axis_.automin.get() != 0 || !std::isfinite(axis_.min.get());
    p.auto_high = !axis_read_ || axis_.automax.get() != 0 || !std::isfinite(axis_.max.get());
    p.stored_low = p.auto_low ? 0 : axis_.min.get();
    p.stored_high = p.auto_high ? 0 : axis_.max.get();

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
        Vertex a{row.low, row.low_depth};
        Vertex b{row.high, row.high_depth};
        if (b.depth < a.depth) std::swap(a, b);
        run.push_back(a);
        if (row.low_depth != row.high_depth || row.low != row.high) run.push_back(b);
        // A mark is 1.2 mm tall: one that would overlap the last is left out.
        constexpr double mark_rows = 12;
        const bool room = p.rare.empty() || (row.rare_depth - p.rare.back().depth) * rows_per_depth_ >= mark_rows;
        if (row.rare && room) p.rare.push_back({row.rare_value, row.rare_depth});
    }
    end_run();
}

void Collector::finish() {
    if (block_ != nullptr) end_block(false);
    choose_scales(d_);
}

void choose_scales(Contents& d) {
    // What each group says of its members without a label of their own: a
    // group named as a percentage, or one whose labelled members say
    // per cent, is of percentages; one whose labelled members all say
    // something else is not.
    std::vector<Says> by_group(d.panels.size(), Says::nothing);
    const auto index_of = [&](std::string_view code) {
        for (std::size_t i = 0; i < d.panels.size(); ++i) {
            if (d.panels[i].code == code) return i;
        }
        return d.panels.size();
    };
    for (const GroupSpan& g : d.groups) {
        std::size_t a = index_of(g.code1), b = index_of(g.code2);
        if (a == d.panels.size()) continue;
        if (b == d.panels.size()) b = a;
        if (b < a) std::swap(a, b);
        Says says = label_says(g.name) == Says::percent ? Says::percent : Says::nothing;
        bool other = false;
        for (std::size_t i = a; i <= b && says == Says::nothing; ++i) {
            const Says s = label_says(d.panels[i].axis_label);
            if (s == Says::percent) says = Says::percent;
            other = other || s == Says::other;
        }
        if (says == Says::nothing && other) says = Says::other;
        for (std::size_t i = a; i <= b; ++i) {
            if (by_group[i] == Says::nothing) by_group[i] = says;
        }
    }
    for (std::size_t i = 0; i < d.panels.size(); ++i) {
        Panel& p = d.panels[i];
        Says says = label_says(p.axis_label);
        if (says == Says::nothing) says = by_group[i];
        const bool within = !p.any || (p.smallest >= 0 && p.largest <= 100);
        bool percentage = false;
        switch (says) {
            case Says::percent: percentage = within; break;
            case Says::other: percentage = false; break;
            // Nothing said: values within 0 to 100 are taken for percentages,
            // unless all are too small for a percentage panel to show them.
            case Says::nothing: percentage = within && (!p.any || p.largest >= 0.1); break;
        }
        const double smallest = p.any ? p.smallest : 0;
        const double largest = p.any ? p.largest : 0;
        if (percentage) {
            p.low = p.auto_low ? 0 : p.stored_low;
            p.high = p.auto_high ? percentage_width(largest) : p.stored_high;
        } else {
            // Every automatic axis holds 0, so that a silhouette filled from
            // 0 shows each value as its distance from 0.
            p.low = p.auto_low ? (smallest < 0 ? -round_up(-smallest) : 0) : p.stored_low;
            p.high = p.auto_high ? (largest > 0 ? round_up(largest) : 0) : p.stored_high;
            if (p.auto_low && p.auto_high && !(p.high > p.low)) p.high = 1;
        }
        if (!(p.high > p.low) || !std::isfinite(p.high - p.low)) {
            p.low = p.any && std::isfinite(smallest) ? smallest : 0;
            p.high = p.low + 1;
            if (!std::isfinite(p.high - p.low) || !(p.high > p.low)) {
                p.low = 0;
                p.high = 1;
            }
        }
        p.percentage = percentage && p.low >= 0 && p.high <= 100;
    }
}

}  // namespace kvx::plot
