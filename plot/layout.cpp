// Across, from the left: the depth axis with its label, the level names and
// the depth ticks; the lithology column; one panel per variable; the dates;
// the zone labels; the dendrogram. Down: the title, the groups and the
// variables' names; the panels; their x axes, the lithology key, the footer
// line, the picture's notes and the free texts.
#include "plot/layout.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string_view>

#include "plot/glyphs.h"
#include "plot/svg.h"
#include "plot/ticks.h"

namespace kvx::plot {

namespace {

constexpr double margin = 10;
constexpr double default_axis_length = 150;
constexpr double mm_per_percent = 0.5;
constexpr double scaled_panel_width = 30;  // a panel on its own scale
constexpr double panel_gap = 3;
constexpr double lith_width = 8;
constexpr double dendrogram_width = 35;
constexpr double tick_length = 1.5;
constexpr double line_step = 1.4;  // of a text's size, from one line to the next
// The smallest type a page is fitted with, as a share of full size: level
// names of 1.4 mm, tick labels of 1.54 mm (4 pt), still legible in print.
constexpr double smallest_type = 0.7;
constexpr double least_name_size = 1.4;
constexpr double least_axis_length = 20;
constexpr double longest_name = 52;  // mm at full size; longer names are shortened

// The margin of the page: 10 mm at full size, down to 3 mm at the smallest type.
double margin_at(double f) { return 3 + 7 * (f - smallest_type) / (1 - smallest_type); }

TypeSizes scaled(double f) {
    const TypeSizes full;
    return {full.title * f, full.heading * f, full.name * f, full.group * f,
            full.tick * f,  full.label * f,   full.level * f};
}

}  // namespace

namespace {

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto l = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (l(a[i]) != l(b[i])) return false;
    }
    return true;
}

bool listed(const Panel& p, const std::vector<std::string>& names) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) {
        return (!p.code.empty() && same_name(n, p.code)) || (!p.name.empty() && same_name(n, p.name));
    });
}

// A text cut to `room` mm at `size`, an ellipsis in place of what is left out.
std::string shortened(const std::string& s, double size, double room) {
    if (text_width(s, size) <= room) return s;
    const std::string ellipsis = "\xE2\x80\xA6";
    std::string cut = s;
    while (!cut.empty() && text_width(cut + ellipsis, size) > room) {
        cut.pop_back();
        // Never half a character of UTF-8.
        while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80) cut.pop_back();
        if (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0xC0) cut.pop_back();
    }
    while (!cut.empty() && cut.back() == ' ') cut.pop_back();
    return cut + ellipsis;
}

// A text in lines of at most `room` mm at `size`, broken at spaces; a word
// longer than a line is shortened.
std::vector<std::string> wrapped(const std::string& s, double size, double room) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t space = s.find(' ', i);
        const std::string word = s.substr(i, space == std::string::npos ? std::string::npos : space - i);
        i = space == std::string::npos ? s.size() : space + 1;
        std::string joined = line;
        if (!joined.empty()) joined += ' ';
        joined += word;
        if (line.empty() || text_width(joined, size) <= room) {
            line = joined;
        } else {
            lines.push_back(shortened(line, size, room));
            line = word;
        }
    }
    if (!line.empty() || lines.empty()) lines.push_back(shortened(line, size, room));
    return lines;
}

std::string count_words(std::size_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// What a cut file's picture lacks, by the counts the file announced.
std::string not_drawn(const Contents& d, bool tree) {
    std::vector<std::string> parts;
    const auto missing = [&](std::size_t read, std::size_t announced, std::string_view one, std::string_view many) {
        if (read >= announced) return;
        std::string s = count_words(announced - read, one, many);
        if (read > 0) s += " of " + std::to_string(announced);
        parts.push_back(s);
    };
    missing(d.levels.size(), d.level_count, "level", "levels");
    std::size_t unread = 0, first = 0;
    for (std::size_t i = 0; i < d.panels.size(); ++i) {
        if (!d.panels[i].read && unread++ == 0) first = i + 1;
    }
    if (d.panels.size() < d.variable_count) {
        if (unread == 0) first = d.panels.size() + 1;
        unread += d.variable_count - d.panels.size();
    }
    if (unread > 0) {
        parts.push_back(unread == 1 ? "the data of variable " + std::to_string(first)
                                    : "the data of variables " + std::to_string(first) + " to " +
                                          std::to_string(d.variable_count));
    }
    missing(d.groups.size(), d.group_count, "group", "groups");
    missing(d.zones.size(), d.zone_count, "zone", "zones");
    missing(d.zone_labels.size(), d.zone_label_count, "zone label", "zone labels");
    missing(d.dates.size(), d.date_count, "date", "dates");
    missing(d.lith.size(), d.lith_count, "lithology unit", "lithology units");
    missing(d.key.size(), d.key_count, "key entry", "key entries");
    missing(d.free_text.size(), d.text_count, "text", "texts");
    if (tree) parts.emplace_back("the dendrogram (a tree of part of the levels would mislead)");
    if (parts.empty()) return "";
    std::string s = "Not drawn: ";
    for (std::size_t i = 0; i < parts.size(); ++i) s += (i == 0 ? "" : ", ") + parts[i];
    return s + ".";
}

// The variables the clustering takes, by the options.
std::vector<std::size_t> clustered_variables(const Contents& d, const Options& o) {
    std::vector<std::size_t> v;
    for (std::size_t i = 0; i < d.panels.size(); ++i) {
        const Panel& p = d.panels[i];
        const bool take = o.cluster == Options::Cluster::all ||
                          (o.cluster == Options::Cluster::percentages && p.percentage) ||
                          (o.cluster == Options::Cluster::listed && listed(p, o.cluster_names));
        if (take) v.push_back(i);
    }
    if (v.empty() && o.cluster == Options::Cluster::percentages) {
        for (std::size_t i = 0; i < d.panels.size(); ++i) v.push_back(i);
    }
    return v;
}

// One try at a layout with type of a given size: the page as narrow or as
// wide as asked, or natural.
class Attempt {
public:
    Attempt(const Contents& d, const Options& o, double f, const std::vector<std::string>& warnings,
            const std::vector<std::string>& notes)
        : d_(d), o_(o), f_(f), t_(scaled(f)), m_(margin_at(f)), warnings_(warnings), notes_(notes) {}

    // Whether the layout fits; `l` holds it.
    bool run(Layout& l, double u_given = 0);
    // The width the page would need with panels at `u` times their natural width.
    double width_at(double u);
    [[nodiscard]] double least_height() const { return top_total() + least_axis_length + bottom_total(); }

private:
    void across();
    bool place_panels(double u, Layout& l);
    [[nodiscard]] double top_total() const;
    // The size of line i of the title: the first heading line's lines are the title's.
    [[nodiscard]] double title_size(std::size_t i) const { return i < title_first_ ? t_.title : t_.heading; }
    [[nodiscard]] double bottom_total() const;

    const Contents& d_;
    const Options& o_;
    double f_;
    TypeSizes t_;
    double m_;  // the page's margin
    const std::vector<std::string>& warnings_;
    const std::vector<std::string>& notes_;
    std::vector<std::string> warning_lines_;
    // Across, before the panels and after them.
    double left_ = 0, right_ = 0;
    double ylabel_x_ = 0, level_x_ = 0, axis_x_ = 0, lith_x_ = 0;
    double dates_ = 0, zones_ = 0;
    bool tree_ = false;
    std::vector<double> natural_;
    double natural_sum_ = 0;
    double name_size_ = 0;
    double name_room_ = 0;
    double page_width_ = 0;
    std::vector<std::string> title_, footer_, notes_lines_, free_;
    std::size_t title_first_ = 0;  // lines of the first heading line
    std::size_t key_rows_ = 0;
};

double Attempt::top_total() const {
    double title = 0;
    for (std::size_t i = 0; i < title_.size(); ++i) title += title_size(i) * line_step;
    if (title > 0) title += 2;
    title += static_cast<double>(warning_lines_.size()) * t_.label * line_step + (warning_lines_.empty() ? 0 : 2);
    const double groups = d_.group_count > 0 ? t_.group * line_step + 3 : 0;
    return m_ + title + groups + name_room_ + 2;
}

double Attempt::bottom_total() const {
    double b = tick_length + t_.tick * line_step + t_.label * line_step + 2;
    if (d_.key_count > 0) b += 8 * static_cast<double>(std::max<std::size_t>(1, key_rows_));
    b += static_cast<double>(footer_.size()) * t_.heading * line_step + (footer_.empty() ? 0 : 1);
    b += static_cast<double>(notes_lines_.size()) * t_.label * line_step;
    // Free texts as the counts record says, so that the room is there from the start.
    b += static_cast<double>(std::max(free_.size(), d_.text_count)) * t_.label * line_step;
    return b + m_;
}

void Attempt::across() {
    double x = m_;
    ylabel_x_ = x + t_.label;
    if (!d_.y_label.empty()) x += t_.label * line_step + 1;
    double names = 0;
    for (const Level& l : d_.levels) names = std::max(names, text_width(l.name, t_.level));
    level_x_ = x + names;
    if (names > 0) x += names + 2;
    double depth_labels = 0;
    const double step = round_step((d_.bottom - d_.top) / 10);
    for (const double v : multiples(d_.top, d_.bottom, step)) {
        depth_labels = std::max(depth_labels, text_width(number(v), t_.tick));
    }
    axis_x_ = x + depth_labels + 1 + tick_length;
    x = axis_x_ + 2;
    lith_x_ = x;
    if (!d_.lith.empty() || d_.key_count > 0) x += lith_width + panel_gap * f_;
    left_ = x;

    natural_.clear();
    for (const Panel& p : d_.panels) {
        natural_.push_back(p.percentage ? (p.high - p.low) * mm_per_percent : scaled_panel_width);
    }
    natural_sum_ = std::accumulate(natural_.begin(), natural_.end(), 0.0);

    right_ = 0;
    dates_ = 0;
    for (const Band& b : d_.dates) dates_ = std::max(dates_, text_width(b.label, t_.label));
    if (!d_.dates.empty()) right_ += dates_ + 4 + panel_gap * f_;
    zones_ = 0;
    for (const Band& b : d_.zone_labels) zones_ = std::max(zones_, text_width(b.label, t_.name));
    if (!d_.zones.empty() || !d_.zone_labels.empty()) right_ += zones_ + 6;
    tree_ = d_.values.size() >= 2;
    if (tree_) right_ += dendrogram_width * f_ + panel_gap * f_;
}

bool Attempt::place_panels(double u, Layout& l) {
    l.panels.assign(d_.panels.size(), {});
    double x = left_;
    const double apart = tick_label_apart * t_.tick;
    double least_pitch = 1e300;
    for (std::size_t i = 0; i < d_.panels.size(); ++i) {
        const Panel& p = d_.panels[i];
        PanelLayout& pl = l.panels[i];
        if (i > 0) {
            // Room after the last panel: the gap, or more where its last tick
            // label and this one's first would come closer than they may.
            const PanelLayout& prev = l.panels[i - 1];
            double gap = panel_gap * f_;
            const double prev_right = prev.x + prev.width;
            double over_prev = 0;
            if (!prev.ticks.empty())
                over_prev = std::max(0.0, label_extent(prev.ticks.back(), t_.tick).second - prev_right);
            const std::vector<Tick> own = axis_ticks(p.low, p.high, 0, natural_[i] * u,
                                                     p.percentage ? 10 : (p.high - p.low) / 3, t_.tick);
            double over_this = 0;
            if (!own.empty()) over_this = std::max(0.0, -label_extent(own.front(), t_.tick).first);
            gap = std::max(gap, over_prev + over_this + apart);
            least_pitch = std::min(least_pitch, prev.width + gap);
            x = prev_right + gap;
        }
        pl.x = x;
        pl.width = natural_[i] * u;
        if (!(pl.width > 0)) return false;
        pl.ticks = axis_ticks(p.low, p.high, pl.x, pl.width, p.percentage ? 10 : (p.high - p.low) / 3, t_.tick);
        // Tick marks that could not be told apart: a page this narrow does not hold it.
        for (std::size_t k = 1; o_.width && k < pl.ticks.size(); ++k) {
            if (pl.ticks[k].x - pl.ticks[k - 1].x < least_tick_gap - 1e-6) return false;
        }
        const double zero = std::clamp(0.0, p.low, p.high);
        pl.zero = pl.x + (zero - p.low) / (p.high - p.low) * pl.width;
        // The labels that must stand do not touch each other. On a page of
        // its natural width a panel too narrow for them (a stored range of a
        // per cent or two) keeps the first, and the others where there is room.
        double right = -1e300;
        for (Tick& tk : pl.ticks) {
            if (!tk.required) continue;
            const auto [left, right_end] = label_extent(tk, t_.tick);
            if (left < right + apart) {
                if (o_.width) return false;
                tk.required = false;
                continue;
            }
            right = right_end;
        }
    }
    if (!d_.panels.empty()) {
        least_pitch = std::min(least_pitch, l.panels.back().width + panel_gap * f_);
        name_size_ = std::min(t_.name, least_pitch * 0.8);
        if (name_size_ < least_name_size) return false;
    } else {
        name_size_ = t_.name;
    }
    return true;
}

double Attempt::width_at(double u) {
    Layout l;
    if (!place_panels(u, l)) return -1;
    const double end = l.panels.empty() ? left_ : l.panels.back().x + l.panels.back().width + panel_gap * f_;
    return end + right_ + m_;
}

bool Attempt::run(Layout& l, double u_given) {
    l = Layout{};
    l.type = t_;
    l.margin = m_;
    across();
    double u = 1;
    if (u_given > 0) {
        u = u_given;
    } else if (o_.width && natural_sum_ > 0) {
        // The panels take what the rest leaves; the gaps grow a little with
        // narrower panels, so a few rounds settle it.
        double w_at = width_at(1);
        if (w_at < 0) w_at = left_ + natural_sum_ + right_ + m_;
        double fixed = w_at - natural_sum_;
        for (int round = 0; round < 6; ++round) {
            u = (*o_.width - fixed) / natural_sum_;
            if (!(u > 0)) return false;
            const double w = width_at(u);
            if (w < 0) return false;
            fixed = w - natural_sum_ * u;
        }
        u = (*o_.width - fixed) / natural_sum_ * (1 - 1e-9);
    }
    if (!place_panels(u, l)) return false;
    double x = l.panels.empty() ? left_ : l.panels.back().x + l.panels.back().width + panel_gap * f_;
    l.ylabel_x = ylabel_x_;
    l.level_x = level_x_;
    l.axis_x = axis_x_;
    l.lith_x = lith_x_;
    l.dates_x = x;
    if (!d_.dates.empty()) x += dates_ + 4 + panel_gap * f_;
    l.zones_x = x;
    if (!d_.zones.empty() || !d_.zone_labels.empty()) x += zones_ + 6;
    l.dend_x = x;
    l.dend_width = dendrogram_width * f_;
    if (tree_) x += l.dend_width + panel_gap * f_;
    const double content = x + m_;
    if (o_.width) {
        if (content > *o_.width + 0.5) return false;
        page_width_ = *o_.width;
    } else {
        page_width_ = content;
        for (std::size_t i = 0; i < d_.heading.size(); ++i) {
            page_width_ = std::max(page_width_, 2 * m_ + text_width(d_.heading[i], i == 0 ? t_.title : t_.heading));
        }
    }
    // The picture's own notes in lines of at least 160 mm: a page of its
    // natural width grows for them.
    if (!o_.width) {
        double widest = 0;
        for (const std::vector<std::string>* v : {&warnings_, &notes_}) {
            for (const std::string& n : *v) widest = std::max(widest, text_width(n, t_.label));
        }
        page_width_ = std::max(page_width_, std::min(widest, 160.0) + 2 * m_ + 0.01);
    }
    l.width = page_width_;
    const double room = page_width_ - 2 * m_;

    // The texts of the page, in lines as wide as it.
    title_.clear();
    title_first_ = 0;
    for (std::size_t i = 0; i < d_.heading.size(); ++i) {
        for (std::string& line : wrapped(d_.heading[i], i == 0 ? t_.title : t_.heading, room)) {
            title_.push_back(std::move(line));
            if (i == 0) title_first_ = title_.size();
        }
    }
    footer_ = d_.footer.empty() ? std::vector<std::string>{} : wrapped(d_.footer, t_.heading, room);
    warning_lines_.clear();
    for (const std::string& n : warnings_) {
        for (std::string& line : wrapped(n, t_.label, room)) warning_lines_.push_back(std::move(line));
    }
    notes_lines_.clear();
    for (const std::string& n : notes_) {
        for (std::string& line : wrapped(n, t_.label, room)) notes_lines_.push_back(std::move(line));
    }
    free_.clear();
    for (const std::string& s : d_.free_text) free_.push_back(shortened(s, t_.label, room));
    // The key, in rows as wide as the page.
    l.key.clear();
    key_rows_ = 0;
    {
        double kx = lith_x_;
        std::size_t row = 0;
        for (std::size_t i = 0; i < d_.key.size(); ++i) {
            const double w = 6 + text_width(d_.key[i].label, t_.label);
            if (kx > lith_x_ && kx + w > page_width_ - m_) {
                ++row;
                kx = lith_x_;
            }
            l.key.push_back({i, kx, static_cast<double>(row) * 6});
            kx += w + 4;
            key_rows_ = row + 1;
        }
    }

    // Names: as long as the longest, but no longer than a limit; a longer
    // one is shortened (its full name stays in the panel's attributes).
    double longest = 0;
    for (const Panel& p : d_.panels)
        longest = std::max(longest, text_width(p.name.empty() ? p.code : p.name, name_size_));
    name_room_ = std::min(longest, longest_name * f_);
    l.type.name = name_size_;
    l.name_room = name_room_;
    for (std::size_t i = 0; i < d_.panels.size(); ++i) {
        std::vector<NameSpan> spans = name_spans(d_.panels[i], o_);
        std::string whole;
        for (const NameSpan& s : spans) whole += s.text;
        if (text_width(whole, name_size_) > name_room_ + 1e-9) {
            // Shortened, in the style of its first part.
            spans = {{shortened(whole, name_size_, name_room_), spans.front().italic}};
        }
        l.panels[i].name = std::move(spans);
    }

    // Down.
    const double top = top_total();
    const double bottom = bottom_total();
    double length = default_axis_length;
    if (o_.height) {
        length = *o_.height - top - bottom;
        if (length < least_axis_length) return false;
    }
    double title_h = 0;
    for (std::size_t i = 0; i < title_.size(); ++i) title_h += title_size(i) * line_step;
    l.title_top = m_;
    l.warning_top = m_ + title_h + (title_h > 0 ? 2 : 0);
    const double warnings_h = static_cast<double>(warning_lines_.size()) * t_.label * line_step +
                              (warning_lines_.empty() ? 0 : 2);
    l.warnings = warning_lines_;
    l.group_y = l.warning_top + warnings_h + t_.group * line_step;
    l.plot_top = top;
    l.plot_bottom = top + length;
    l.per_depth = length / (d_.bottom - d_.top);
    l.height = o_.height ? *o_.height : l.plot_bottom + bottom;
    l.footer_y = l.plot_bottom + tick_length + t_.tick * line_step + t_.label * line_step + 2 +
                 (d_.key_count > 0 ? 8 * static_cast<double>(std::max<std::size_t>(1, key_rows_)) : 0);
    l.notes = notes_lines_;

    // The depth axis: about ten ticks, their labels apart.
    l.depth_axis = std::any_of(d_.levels.begin(), d_.levels.end(),
                               [](const Level& v) { return std::isfinite(v.depth); });
    if (l.depth_axis) {
        double step = round_step((d_.bottom - d_.top) / 10);
        for (int i = 0; i < 80 && step > 0 && step * l.per_depth < t_.tick * 1.2; ++i) step = step_up(step);
        for (const double v : multiples(d_.top, d_.bottom, step)) {
            l.depth_ticks.push_back({v, l.plot_top + (v - d_.top) * l.per_depth, true});
        }
    }
    l.title_lines = title_;
    l.title_sizes.clear();
    for (std::size_t i = 0, k = 0; i < d_.heading.size(); ++i) {
        for (const std::string& line : wrapped(d_.heading[i], i == 0 ? t_.title : t_.heading, room)) {
            (void)line;
            l.title_sizes.push_back(i == 0 ? t_.title : t_.heading);
            ++k;
        }
    }
    l.footer_lines = footer_;
    l.free_lines = free_;
    return true;
}

}  // namespace

double estimated_axis_length(const Contents&, const Options& o) {
    if (!o.height) return default_axis_length;
    // The texts above and under the panels at full size, before they are read.
    const TypeSizes t;
    const double above = margin + 2 * t.title * line_step + t.group * line_step + 3 + longest_name;
    const double under = tick_length + 2 * t.tick * line_step + 2 * t.label * line_step + 12 + margin;
    return std::max(least_axis_length, *o.height - above - under);
}

std::vector<NameSpan> name_spans(const Panel& p, const Options& o) {
    const std::string& name = p.name.empty() ? p.code : p.name;
    if (listed(p, o.upright_names)) return {{name, false}};
    if (listed(p, o.italic_names)) return {{name, true}};
    if (o.italic) return taxon_spans(name);
    return {{name, false}};
}

Laid lay_out(const Contents& d, const Options& o) {
    Laid laid;
    std::vector<std::string> warnings, notes;
    const bool want_tree = o.dendrogram || o.auto_zones;
    if (!d.cut.empty()) {
        warnings.push_back("This file is incomplete: it " + d.cut + ".");
        const std::string missing = not_drawn(d, want_tree);
        if (!missing.empty()) warnings.push_back(missing);
    }
    const bool depths = std::any_of(d.levels.begin(), d.levels.end(),
                                    [](const Level& v) { return std::isfinite(v.depth); });
    if (d.levels.empty() || !depths) {
        warnings.emplace_back(d.levels.empty() ? "The file holds no levels: there are no values to draw."
                                               : "No level has a depth that is a number: there are no values to draw.");
    }
    Layout l;
    std::vector<std::size_t> clustered;
    std::vector<Merge> merges;
    std::vector<std::size_t> depth_order;
    std::optional<BrokenStick> zones;
    if (d.values.size() >= 2) {
        clustered = clustered_variables(d, o);
        std::string which = o.cluster == Options::Cluster::listed
                                ? "the " + count_words(clustered.size(), "variable", "variables") + " chosen"
                            : o.cluster == Options::Cluster::all
                                ? "all " + count_words(clustered.size(), "variable", "variables")
                            : clustered.size() == d.panels.size() &&
                                    std::none_of(d.panels.begin(), d.panels.end(),
                                                 [](const Panel& p) { return p.percentage; })
                                ? "all " + count_words(clustered.size(), "variable", "variables") +
                                      " (none is a percentage)"
                                : "the " + count_words(clustered.size(), "percentage variable", "percentage variables");
        notes.push_back("Dendrogram: CONISS of " + which + ".");
    } else if (want_tree && !d.dendrogram_note.empty()) {
        notes.push_back("No dendrogram: " + d.dendrogram_note + ".");
    }
    if (d.values.size() >= 2) {
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < d.levels.size() && i < d.values.size(); ++i) {
            if (std::isfinite(d.levels[i].depth)) order.push_back(i);
        }
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return d.levels[a].depth < d.levels[b].depth; });
        std::vector<std::vector<double>> rows;
        rows.reserve(order.size());
        for (const std::size_t i : order) {
            std::vector<double> row;
            row.reserve(clustered.size());
            for (const std::size_t v : clustered) row.push_back(d.values[i][v]);
            rows.push_back(std::move(row));
        }
        merges = constrained_clustering(rows);
        depth_order = order;

        if (o.auto_zones && !merges.empty()) {
            zones = broken_stick(merges);
            notes.push_back("Broken stick: the data support " + count_words(zones->groups, "zone", "zones") +
                            " (drawn in red across the dendrogram).");
        }
    }
    // Whichever size of type fits, the largest; or none.
    const int steps = static_cast<int>(std::lround((1 - smallest_type) / 0.05));
    bool fitted = false;
    for (int k = 0; k <= steps && !fitted; ++k) {
        Attempt a(d, o, 1 - 0.05 * k, warnings, notes);
        fitted = a.run(l);
        if (fitted || k < steps) continue;
        // The smallest page that holds it at the smallest type, for the message.
        if (o.width) {
            double lo = 1e-6, hi = 1e6;
            for (int i = 0; i < 60; ++i) {
                const double mid = std::sqrt(lo * hi);
                (a.width_at(mid) < 0 ? lo : hi) = mid;
            }
            const double need = std::max(a.width_at(hi), 0.0);
            if (need > *o.width + 0.5 || !o.height) {
                laid.refusal = "the diagram does not fit a page " + mm(*o.width) + " mm wide: its " +
                               count_words(d.panels.size(), "panel", "panels") + " and their labels need at least " +
                               mm(std::ceil(need)) + " mm";
                return laid;
            }
        }
        Layout trial;
        Options natural_height = o;
        natural_height.height.reset();
        Attempt b(d, natural_height, smallest_type, warnings, notes);
        (void)b.run(trial);
        laid.refusal = "the diagram does not fit a page " + mm(o.height.value_or(0)) +
                       " mm high: with a depth axis of at least " + mm(least_axis_length) + " mm it needs at least " +
                       mm(std::ceil(b.least_height())) + " mm";
        return laid;
    }

    l.merges = std::move(merges);
    l.depth_order = std::move(depth_order);
    l.clustered = std::move(clustered);
    l.zones = std::move(zones);
    laid.layout = std::move(l);
    return laid;
}

}  // namespace kvx::plot
