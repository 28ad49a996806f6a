// The house style: every length in mm, the page's origin at its top left.
// From the left: the depth axis with its label, the level names and the depth
// ticks; the lithology column; one panel per variable; the dates; the zone
// labels; the dendrogram. Above the panels the title, the groups and the
// variables' names; under them the x axes, the lithology key, the footer line
// and the free texts.
#include "draw.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "clustering.h"
#include "collect.h"
#include "glyphs.h"
#include "shortest.h"

namespace kvx::plot {

namespace {

constexpr double margin = 10;
constexpr double default_axis_length = 150;
constexpr double mm_per_percent = 0.5;
constexpr double scaled_panel_width = 30;  // a panel on its own scale
constexpr double panel_gap = 3;
constexpr double title_size = 5;
constexpr double heading_size = 3.5;
constexpr double name_size = 3;
constexpr double group_size = 3;
constexpr double tick_size = 2.2;
constexpr double label_size = 2.5;
constexpr double level_size = 2;
constexpr double lith_width = 8;
constexpr double dendrogram_width = 35;
constexpr double tick_length = 1.5;
constexpr double line_step = 1.4;  // of a text's size, from one line to the next
constexpr double apart = 0.5;      // the least room between two texts
// Beyond this many panels a panel has no tooltip (<title>): its code and name
// are in its group's attributes and its name is drawn, and the bytes saved
// keep the picture of the largest files under 5 MiB.
constexpr std::size_t most_titled_panels = 1000;

// A number as the drawing writes it: at most two decimals, the same on every
// system.
std::string mm(double v) {
    if (!std::isfinite(v)) v = 0;
    v = std::round(v * 100) / 100;
    if (v == 0) v = 0;  // no "-0"
    char b[64];
    const auto r = fixed_chars(b, b + sizeof b, v, 2);
    std::string s(b, r.ptr);
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

// A value as a tick label: at most four significant digits, without an
// exponent from 0.001 to a million.
std::string number(double v) {
    if (std::fabs(v) < 1e-12) v = 0;
    char b[64];
    const double a = std::fabs(v);
    if (a == 0 || (a >= 1e-3 && a < 1e6)) {
        const int digits = std::max(0, 3 - static_cast<int>(std::floor(std::log10(std::max(a, 1e-3)))));
        const auto r = fixed_chars(b, b + sizeof b, v, digits);
        std::string s(b, r.ptr);
        if (s.find('.') != std::string::npos) {
            while (s.back() == '0') s.pop_back();
            if (s.back() == '.') s.pop_back();
        }
        return s;
    }
    const auto r = general_chars(b, b + sizeof b, v, 4);
    return {b, r.ptr};
}

// A number in full, for the attributes that state a drawing's scales and
// results: the shortest text that reads back as the same double.
std::string exact(double v) {
    if (!std::isfinite(v)) return "0";
    char b[64];
    const auto r = shortest_chars(b, b + sizeof b, v);
    return {b, r.ptr};
}

std::string escaped(std::string_view s) {
    std::string e;
    for (const char c : s) {
        switch (c) {
            case '&': e += "&amp;"; break;
            case '<': e += "&lt;"; break;
            case '>': e += "&gt;"; break;
            case '"': e += "&quot;"; break;
            default: e += c;
        }
    }
    return e;
}

// One element of the SVG, written as its attributes are given, values and
// texts escaped: El(out, "rect")("x", "1")("y", "2").empty().
class El {
public:
    El(std::string& out, std::string_view name) : out_(out), name_(name) {
        out_ += '<';
        out_ += name;
    }
    El& operator()(std::string_view key, std::string_view value) {
        out_ += ' ';
        out_ += key;
        out_ += "=\"";
        out_ += escaped(value);
        out_ += '"';
        return *this;
    }
    // An element with no content, or one whose content follows, each ending
    // its line unless `line` is false.
    void empty(bool line = true) { out_ += line ? "/>\n" : "/>"; }
    void open(bool line = true) { out_ += line ? ">\n" : ">"; }
    void text(std::string_view t) {
        out_ += '>';
        out_ += escaped(t);
        out_ += "</";
        out_ += name_;
        out_ += ">\n";
    }

private:
    std::string& out_;
    std::string_view name_;
};

// A round step for about `count` ticks over `span`.
double tick_step(double span, double count) {
    const double raw = span / count;
    if (!(raw > 0) || !std::isfinite(raw)) return 0;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0}) {
        if (m * p >= raw) return m * p;
    }
    return 10 * p;
}

// Ticks at multiples of `step` from low to high.
std::vector<double> ticks(double low, double high, double step) {
    std::vector<double> t;
    if (!(step > 0) || !std::isfinite(low) || !std::isfinite(high)) return t;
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

// A name that reads as a taxon: a capital, then lower-case letters, perhaps
// followed by lower-case words ("Betula", "Quercus robur").
bool taxon_like(std::string_view name) {
    if (name.size() < 2 || name[0] < 'A' || name[0] > 'Z') return false;
    bool space = false;
    for (std::size_t i = 1; i < name.size(); ++i) {
        const char c = name[i];
        if (c == ' ' && !space && i + 1 < name.size()) {
            space = true;
            continue;
        }
        space = false;
        if ((c < 'a' || c > 'z') && c != '-' && c != '.') return false;
    }
    return true;
}

// A text's box on the page, for keeping texts apart.
struct Box {
    double left, top, right, bottom;
    [[nodiscard]] bool meets(const Box& o) const {
        return left < o.right + apart && o.left < right + apart && top < o.bottom && o.top < bottom;
    }
};

// Texts placed one by one; a text that would meet one placed before is left out.
class Placed {
public:
    bool take(const Box& b) {
        for (const Box& o : boxes_) {
            if (o.meets(b)) return false;
        }
        boxes_.push_back(b);
        return true;
    }

private:
    std::vector<Box> boxes_;
};

// A number of hundredths of a mm as the path data writes it: no trailing
// zeros and no leading zero ("-.6", "1.5", "12").
void put_hundredths(std::string& out, std::int64_t h) {
    if (h < 0) {
        out += '-';
        h = -h;
    }
    const std::int64_t whole = h / 100;
    const auto frac = static_cast<int>(h % 100);
    if (whole != 0 || frac == 0) out += std::to_string(whole);
    if (frac == 0) return;
    out += '.';
    out += static_cast<char>('0' + frac / 10);
    if (frac % 10 != 0) out += static_cast<char>('0' + frac % 10);
}

// A length on the page in hundredths of a mm, as every coordinate of a path
// is rounded: the relative commands then add up to the rounded absolute
// places exactly.
std::int64_t hundredths(double v) {
    if (!std::isfinite(v)) return 0;
    return std::llround(std::clamp(v, -1e12, 1e12) * 100);
}

// A path's data, put together a command at a time: the first move absolute,
// every other command relative to the pen, and a line along an axis as h or
// v, so that the data takes few bytes whatever the place of the panel.
class PathData {
public:
    PathData& move(double x, double y) {
        const std::int64_t hx = hundredths(x), hy = hundredths(y);
        if (d_.empty()) {
            d_ += 'M';
            pair(hx, hy);
        } else {
            d_ += 'm';
            pair(hx - x_, hy - y_);
        }
        x_ = start_x_ = hx;
        y_ = start_y_ = hy;
        return *this;
    }
    PathData& line(double x, double y) {
        const std::int64_t hx = hundredths(x), hy = hundredths(y);
        if (hy == y_) return to_x(hx);
        if (hx == x_) return to_y(hy);
        d_ += 'l';
        pair(hx - x_, hy - y_);
        x_ = hx;
        y_ = hy;
        return *this;
    }
    PathData& across(double x) { return to_x(hundredths(x)); }
    PathData& down(double y) { return to_y(hundredths(y)); }
    // A relative stretch along x ('h') or y ('v').
    PathData& by(char command, double d) {
        const std::int64_t h = hundredths(d);
        return command == 'h' ? to_x(x_ + h) : to_y(y_ + h);
    }
    [[nodiscard]] bool empty() const { return d_.empty(); }
    [[nodiscard]] const std::string& str() const { return d_; }
    void close() {
        d_ += 'z';
        x_ = start_x_;
        y_ = start_y_;
    }

private:
    PathData& to_x(std::int64_t hx) {
        d_ += 'h';
        put_hundredths(d_, hx - x_);
        x_ = hx;
        return *this;
    }
    PathData& to_y(std::int64_t hy) {
        d_ += 'v';
        put_hundredths(d_, hy - y_);
        y_ = hy;
        return *this;
    }
    void pair(std::int64_t a, std::int64_t b) {
        put_hundredths(d_, a);
        d_ += ',';
        put_hundredths(d_, b);
    }
    std::string d_;
    std::int64_t x_ = 0, y_ = 0;              // the pen
    std::int64_t start_x_ = 0, start_y_ = 0;  // where its subpath began
};

struct PanelPlace {
    double x;
    double width;
};

class Drawing {
public:
    Drawing(const Contents& d, const Options& o) : d_(d), o_(o) { lay_out(); }

    void write(std::ostream& out) {
        defs();
        El(body_, "rect")("width", "100%")("height", "100%")("fill", "#fff").empty();
        body_panels();
        body_left();
        body_right();
        body_top();
        body_bottom();
        std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        El(head, "svg")("xmlns", "http://www.w3.org/2000/svg")("width", mm(width_) + "mm")(
            "height", mm(height_) + "mm")("viewBox", "0 0 " + mm(width_) + " " + mm(height_))
            .open();
        head += "<style>\n";
        head += "text { font-family: " + std::string(font_family) + "; fill: #000; }\n";
        // clang-format off
        const std::pair<const char*, std::string> classes[] = {
            {"title",   "font-size: " + mm(title_size) + "px; font-weight: bold;"},
            {"heading", "font-size: " + mm(heading_size) + "px;"},
            {"name",    "font-size: " + mm(name_size_) + "px;"},
            {"taxon",   "font-style: italic;"},
            {"group",   "font-size: " + mm(group_size) + "px; font-weight: bold; text-anchor: middle;"},
            {"tick",    "font-size: " + mm(tick_size) + "px; text-anchor: middle;"},
            {"depth",   "font-size: " + mm(tick_size) + "px; text-anchor: end;"},
            {"label",   "font-size: " + mm(label_size) + "px;"},
            {"caption", "font-size: " + mm(label_size) + "px; text-anchor: middle;"},
            {"level",   "font-size: " + mm(level_size) + "px; fill: #444; text-anchor: end;"},
            {"axis",    "stroke: #000; stroke-width: 0.2; fill: none;"},
            {"sil",     "fill: #2e7d32; stroke: #1b5e20; stroke-width: 0.15;"},
            {"exag",    "fill: #c8e6c9; stroke: none;"},
            {"line",    "fill: none; stroke: #1b5e20; stroke-width: 0.3;"},
            {"bar",     "fill: none; stroke: #2e7d32; stroke-width: 0.6;"},
            {"rare",    "fill: none; stroke: none; marker-start: url(#rare); marker-mid: url(#rare); marker-end: url(#rare);"},
            {"plus",    "fill: none; stroke: #000; stroke-width: 0.2;"},
            {"zone",    "stroke: #555; stroke-width: 0.25; stroke-dasharray: 1.5 0.8;"},
            {"lith",    "stroke: #000; stroke-width: 0.2;"},
            {"dend",    "fill: none; stroke: #000; stroke-width: 0.2;"},
        };
        // clang-format on
        for (const auto& [name, style] : classes) {
            head += '.';
            head += name;
            head += " { ";
            head += style;
            head += " }\n";
        }
        head += "</style>\n";
        out << head << body_ << "</svg>\n";
    }

private:
    [[nodiscard]] double y_of(double depth) const { return plot_top_ + (depth - d_.top) * per_depth_; }
    [[nodiscard]] bool on_axis(double depth) const {
        return std::isfinite(depth) && depth >= d_.top && depth <= d_.bottom;
    }

    void lay_out();
    void body_panels();
    void body_left();
    void body_right();
    void body_top();
    void body_bottom();
    void dendrogram();
    void defs();
    void path(std::string_view cls, const PathData& d);
    // A text of a class, which sets its size and where it stands: from (x, y)
    // on, centred on x or ending at x.
    void text(double x, double y, std::string_view cls, std::string_view s);
    // A text rotated to read upwards, its baseline through (x, y).
    void upwards(double x, double y, std::string_view cls, std::string_view s);

    const Contents& d_;
    const Options& o_;
    std::string body_;
    Placed labels_;
    std::vector<PanelPlace> places_;
    std::vector<Merge> merges_;
    std::vector<std::size_t> depth_order_;  // of the levels clustered
    double width_ = 0, height_ = 0;
    double plot_top_ = 0, plot_bottom_ = 0, per_depth_ = 1;
    double axis_x_ = 0, lith_x_ = 0, dates_x_ = 0, zones_x_ = 0, dend_x_ = 0, right_ = 0;
    double ylabel_x_ = 0, level_x_ = 0;
    double title_top_ = 0, group_y_ = 0;
    double name_size_ = name_size;
    double unit_scale_ = 1;  // how much the panels are stretched to fill a page of a given width
};

void Drawing::text(double x, double y, std::string_view cls, std::string_view s) {
    El(body_, "text")("class", cls)("x", mm(x))("y", mm(y)).text(s);
}

void Drawing::upwards(double x, double y, std::string_view cls, std::string_view s) {
    El(body_, "text")("class", cls)("transform", "translate(" + mm(x) + "," + mm(y) + ") rotate(-90)").text(s);
}

// Room above the panels: title, groups and names.
struct Top {
    double title = 0, groups = 0, names = 0;
    [[nodiscard]] double total() const { return margin + title + groups + names; }
};

Top top_of(const Contents& d, double names) {
    Top t;
    for (std::size_t i = 0; i < d.heading.size(); ++i) t.title += (i == 0 ? title_size : heading_size) * line_step;
    if (t.title > 0) t.title += 2;
    if (d.group_count > 0) t.groups = group_size * line_step + 3;
    double longest = 0;
    for (const Panel& p : d.panels) longest = std::max(longest, text_width(p.name.empty() ? p.code : p.name, names));
    t.names = longest + 2;
    return t;
}

// Room under the panels: x axes, key, footer, free text.
double bottom_of(const Contents& d) {
    double b = tick_length + tick_size * line_step + label_size * line_step + 2;
    if (d.key_count > 0) b += 8;
    if (!d.footer.empty()) b += heading_size * line_step + 1;
    b += static_cast<double>(d.text_count) * label_size * line_step;
    return b + margin;
}

}  // namespace

double axis_length(const Contents& d, const Options& o) {
    if (!o.height) return default_axis_length;
    return std::max(20.0, *o.height - top_of(d, name_size).total() - bottom_of(d));
}

namespace {

void Drawing::lay_out() {
    // Across: what stands left of the panels, the panels, what stands right.
    double x = margin;
    ylabel_x_ = x + label_size;
    if (!d_.y_label.empty()) x += label_size * line_step + 1;
    double names = 0;
    for (const Level& l : d_.levels) names = std::max(names, text_width(l.name, level_size));
    level_x_ = x + names;
    if (names > 0) x += names + 2;
    double depth_labels = 0;
    const double step = tick_step(d_.bottom - d_.top, 10);
    for (const double t : ticks(d_.top, d_.bottom, step)) {
        depth_labels = std::max(depth_labels, text_width(number(t), tick_size));
    }
    axis_x_ = x + depth_labels + 1 + tick_length;
    x = axis_x_ + 2;
    lith_x_ = x;
    if (!d_.lith.empty() || d_.key_count > 0) x += lith_width + panel_gap;

    std::vector<double> natural;
    for (const Panel& p : d_.panels) {
        natural.push_back(p.percentage ? (p.high - p.low) * mm_per_percent : scaled_panel_width);
    }
    const double panels_width = std::accumulate(natural.begin(), natural.end(), 0.0);

    double right = 0;  // room right of the panels
    double dates = 0;
    for (const Band& b : d_.dates) dates = std::max(dates, text_width(b.label, label_size));
    if (!d_.dates.empty()) right += dates + 4 + panel_gap;
    double zones = 0;
    for (const Band& b : d_.zone_labels) zones = std::max(zones, text_width(b.label, name_size));
    if (!d_.zones.empty() || !d_.zone_labels.empty()) right += zones + 6;
    const bool tree = d_.values.size() >= 2;
    if (tree) right += dendrogram_width + panel_gap;

    const double gaps = panel_gap * static_cast<double>(d_.panels.size());
    if (o_.width && panels_width > 0) {
        const double room = *o_.width - x - right - margin - gaps;
        unit_scale_ = std::max(0.05, room / panels_width);
    }
    double pitch = 1e9;
    for (const double w : natural) {
        places_.push_back({x, w * unit_scale_});
        x += w * unit_scale_ + panel_gap;
        pitch = std::min(pitch, w * unit_scale_ + panel_gap);
    }
    name_size_ = std::min(name_size, pitch * 0.8);

    dates_x_ = x;
    if (!d_.dates.empty()) x += dates + 4 + panel_gap;
    zones_x_ = x;
    if (!d_.zones.empty() || !d_.zone_labels.empty()) x += zones + 6;
    dend_x_ = x;
    if (tree) x += dendrogram_width + panel_gap;
    right_ = x;
    width_ = o_.width ? std::max(*o_.width, x + margin) : x + margin;
    // The title may be wider than the diagram.
    for (std::size_t i = 0; i < d_.heading.size(); ++i) {
        const double w = text_width(d_.heading[i], i == 0 ? title_size : heading_size);
        if (!o_.width) width_ = std::max(width_, margin + w + margin);
    }

    // Down: title, groups, names, panels, what stands under them.
    const Top top = top_of(d_, name_size);
    title_top_ = margin;
    group_y_ = margin + top.title + group_size * line_step;
    plot_top_ = top.total();
    const double length = axis_length(d_, o_);
    plot_bottom_ = plot_top_ + length;
    per_depth_ = length / (d_.bottom - d_.top);
    height_ = plot_bottom_ + bottom_of(d_);
    if (o_.height) height_ = std::max(height_, *o_.height);

    if (tree) {
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < d_.levels.size() && i < d_.values.size(); ++i) {
            if (std::isfinite(d_.levels[i].depth)) order.push_back(i);
        }
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return d_.levels[a].depth < d_.levels[b].depth; });
        std::vector<std::vector<double>> rows;
        rows.reserve(order.size());
        for (const std::size_t i : order) rows.push_back(d_.values[i]);
        merges_ = constrained_clustering(rows);
        depth_order_ = order;
    }
}

void Drawing::defs() {
    // Lithology patterns, by the code modulo six: silt, clay, gyttja, peat,
    // sand, gravel.
    struct Pattern {
        double width, height;
        const char* fill;
        const char* mark;    // a path, or else a circle
        double radius;       // of the circle
        bool filled;         // the circle
        const char* stroke;  // the mark's width
    };
    // clang-format off
    static constexpr Pattern patterns[] = {
        {2,   2,   "#fff",    "M0,1 H2 M1,0 V2", 0,   false, "0.15"},
        {3,   1.5, "#d7ccc8", "M0,0.75 H3",      0,   false, "0.15"},
        {3,   2,   "#a1887f", "M0.3,1 H1.7",     0,   false, "0.2"},
        {2,   2,   "#5d4037", "M0,2 L2,0",       0,   false, "0.2"},
        {1.5, 1.5, "#fff59d", nullptr,           0.2, true,  "0"},
        {3,   3,   "#eeeeee", nullptr,           0.8, false, "0.15"},
    };
    // clang-format on
    body_ += "<defs>\n";
    for (std::size_t i = 0; i < std::size(patterns); ++i) {
        const Pattern& p = patterns[i];
        El(body_, "pattern")("id", "lith-" + std::to_string(i))("width", mm(p.width))("height",
                                                                                      mm(p.height))("patternUnits",
                                                                                                    "userSpaceOnUse")
            .open(false);
        El(body_, "rect")("width", mm(p.width))("height", mm(p.height))("fill", p.fill).empty(false);
        if (p.mark != nullptr) {
            El(body_, "path")("d", p.mark)("stroke", "#000")("stroke-width", p.stroke).empty(false);
        } else {
            El(body_, "circle")("cx", mm(p.width / 2))("cy", mm(p.height / 2))("r", mm(p.radius))(
                "fill", p.filled ? "#000" : "none")("stroke", "#000")("stroke-width", p.stroke)
                .empty(false);
        }
        body_ += "</pattern>\n";
    }
    // The mark of a rare entry, a + 1.2 mm wide centred on its vertex.
    El(body_, "marker")("id", "rare")("markerUnits", "userSpaceOnUse")("overflow", "visible").open(false);
    El(body_, "path")("class", "plus")("d", "M-.6,0h1.2m-.6,-.6v1.2").empty(false);
    body_ += "</marker>\n</defs>\n";
}

int pattern_of(std::int16_t code) { return ((code % 6) + 6) % 6; }

void Drawing::path(std::string_view cls, const PathData& d) {
    if (!d.empty()) El(body_, "path")("class", cls)("d", d.str()).empty();
}

void Drawing::body_panels() {
    for (std::size_t i = 0; i < d_.panels.size(); ++i) {
        const Panel& p = d_.panels[i];
        const PanelPlace& at = places_[i];
        El(body_, "g")("id", "variable-" + std::to_string(i + 1))("data-code", p.code)("data-name", p.name)(
            "data-x", mm(at.x))("data-width", mm(at.width))("data-low", exact(p.low))("data-high", exact(p.high))(
            "data-scale", p.percentage ? "percentage" : "own")
            .open();
        // Its code and name, which a viewer shows over the panel; on a page
        // of very many panels left to the group's attributes, so that the
        // picture stays small.
        if (d_.panels.size() <= most_titled_panels) {
            El(body_, "title").text(p.code.empty() || p.name.empty() ? p.code + p.name : p.code + " " + p.name);
        }
        const auto x_of = [&](double across) { return at.x + across * at.width; };
        const bool exaggerated = p.exaggerate && o_.exaggerate > 1 && o_.style != Style::bars;
        for (const auto& run : p.runs) {
            if (exaggerated) {
                PathData d;
                d.move(at.x, y_of(run.front().depth));
                for (const Vertex& v : run) d.line(x_of(std::min(1.0, v.across * o_.exaggerate)), y_of(v.depth));
                d.line(at.x, y_of(run.back().depth)).close();
                path("exag", d);
            }
            PathData d;
            if (o_.style == Style::bars) {
                for (const Vertex& v : run) d.move(at.x, y_of(v.depth)).across(x_of(v.across));
                path("bar", d);
                continue;
            }
            const bool area = o_.style == Style::area;
            if (area) d.move(at.x, y_of(run.front().depth));
            for (std::size_t k = 0; k < run.size(); ++k) {
                if (k == 0 && !area) {
                    d.move(x_of(run[k].across), y_of(run[k].depth));
                } else {
                    d.line(x_of(run[k].across), y_of(run[k].depth));
                }
            }
            if (area) {
                d.line(at.x, y_of(run.back().depth)).close();
            }
            path(area ? "sil" : "line", d);
        }
        // The rare entries: a path through the centres of their marks, each
        // vertex marked with a + (the marker "rare" of the definitions).
        PathData rare;
        for (const Vertex& v : p.rare) {
            const double cx = x_of(v.across) + 1.2;
            const double cy = y_of(v.depth);
            if (rare.empty()) {
                rare.move(cx, cy);
            } else {
                rare.line(cx, cy);
            }
        }
        // A lone mark: a path of one point has no vertex to mark.
        if (p.rare.size() == 1) rare.by('h', 0);
        path("rare", rare);
        // The axes, one path: the panel's left edge and its x axis with ticks.
        PathData t;
        t.move(at.x, plot_top_).down(plot_bottom_).across(at.x + at.width);
        const double span = p.high - p.low;
        const double step = p.percentage ? 10 : tick_step(span, 3);
        for (const double v : ticks(p.low, p.high, step)) {
            const double tx = at.x + (v - p.low) / span * at.width;
            t.move(tx, plot_bottom_).by('v', tick_length);
            const std::string label = number(v);
            const double w = text_width(label, tick_size);
            const double ly = plot_bottom_ + tick_length + tick_size * 1.1;
            if (labels_.take({tx - w / 2, ly - tick_size, tx + w / 2, ly})) text(tx, ly, "tick", label);
        }
        path("axis", t);
        if (!p.axis_label.empty()) {
            const double w = text_width(p.axis_label, label_size);
            const double cx = at.x + at.width / 2;
            const double ly = plot_bottom_ + tick_length + tick_size * line_step + label_size * 1.1;
            if (labels_.take({cx - w / 2, ly - label_size, cx + w / 2, ly})) text(cx, ly, "caption", p.axis_label);
        }
        // The name, rotated to read upwards, its glyphs standing on the panel's left edge.
        const double nx = at.x + name_size_ * 0.75;
        const double ny = plot_top_ - 1;
        // A variable without a name goes by its code.
        const std::string& name = p.name.empty() ? p.code : p.name;
        upwards(nx, ny, o_.italic && taxon_like(name) ? "name taxon" : "name", name);
        labels_.take({at.x, ny - text_width(name, name_size_), at.x + name_size_, ny});
        body_ += "</g>\n";
    }
}

void Drawing::body_left() {
    // The depth axis.
    El(body_, "g")("id", "depth-axis")("data-top", exact(d_.top))("data-bottom", exact(d_.bottom))(
        "data-y-top", mm(plot_top_))("data-mm-per-unit", exact(per_depth_))
        .open();
    PathData t;
    t.move(axis_x_, plot_top_).down(plot_bottom_);
    const double step = tick_step(d_.bottom - d_.top, 10);
    for (const double v : ticks(d_.top, d_.bottom, step)) {
        const double y = y_of(v);
        t.move(axis_x_ - tick_length, y).across(axis_x_);
        const std::string label = number(v);
        const double w = text_width(label, tick_size);
        const double lx = axis_x_ - tick_length - 0.5;
        if (labels_.take({lx - w, y - tick_size / 2, lx, y + tick_size / 2})) {
            text(lx, y + tick_size * 0.35, "depth", label);
        }
    }
    path("axis", t);
    if (!d_.y_label.empty()) {
        const double cy = (plot_top_ + plot_bottom_) / 2;
        upwards(ylabel_x_, cy, "caption", d_.y_label);
        const double w = text_width(d_.y_label, label_size);
        labels_.take({ylabel_x_ - label_size, cy - w / 2, ylabel_x_, cy + w / 2});
    }
    body_ += "</g>\n";
    // The levels' names at their levels, as many as have room.
    El(body_, "g")("id", "levels").open();
    for (const Level& l : d_.levels) {
        if (l.name.empty() || !on_axis(l.depth)) continue;
        const double y = y_of(l.depth);
        const double w = text_width(l.name, level_size);
        if (labels_.take({level_x_ - w, y - level_size / 2, level_x_, y + level_size / 2})) {
            text(level_x_, y + level_size * 0.35, "level", l.name);
        }
    }
    body_ += "</g>\n";
    // The lithology column.
    if (!d_.lith.empty()) {
        El(body_, "g")("id", "lithology").open();
        for (const LithUnit& u : d_.lith) {
            if (!std::isfinite(u.top) || !std::isfinite(u.bottom)) continue;
            const double a = std::clamp(std::min(u.top, u.bottom), d_.top, d_.bottom);
            const double b = std::clamp(std::max(u.top, u.bottom), d_.top, d_.bottom);
            if (!(b > a)) continue;
            El(body_, "rect")("class", "lith")("x", mm(lith_x_))("y", mm(y_of(a)))("width", mm(lith_width))(
                "height", mm(y_of(b) - y_of(a)))("fill", "url(#lith-" + std::to_string(pattern_of(u.code)) + ")")(
                "data-code", std::to_string(u.code))("data-top", exact(u.top))("data-bottom", exact(u.bottom))
                .empty();
        }
        body_ += "</g>\n";
    }
}

void Drawing::body_right() {
    // Zone lines across every panel, each in a group of its own.
    const double from = d_.lith.empty() ? axis_x_ : lith_x_;
    const double to = zones_x_ + (d_.zone_labels.empty() ? 0 : 2);
    for (std::size_t i = 0; i < d_.zones.size(); ++i) {
        const double z = d_.zones[i];
        if (!on_axis(z)) continue;
        El(body_, "g")("id", "zone-" + std::to_string(i + 1))("data-depth", exact(z)).open();
        path("zone", PathData().move(from, y_of(z)).across(to));
        body_ += "</g>\n";
    }
    if (!d_.zone_labels.empty()) {
        El(body_, "g")("id", "zone-labels").open();
        for (const Band& b : d_.zone_labels) {
            if (!std::isfinite(b.top) || !std::isfinite(b.bottom)) continue;
            const double mid = std::clamp((b.top + b.bottom) / 2, d_.top, d_.bottom);
            const double y = y_of(mid) + name_size * 0.35;
            const double w = text_width(b.label, name_size);
            if (labels_.take({zones_x_ + 3, y - name_size, zones_x_ + 3 + w, y}))
                text(zones_x_ + 3, y, "name", b.label);
        }
        body_ += "</g>\n";
    }
    if (!d_.dates.empty()) {
        El(body_, "g")("id", "dates").open();
        for (const Band& b : d_.dates) {
            if (!on_axis(b.top) || !on_axis(b.bottom)) continue;
            const double mid = (b.top + b.bottom) / 2;
            const double y = y_of(mid);
            El(body_, "path")("class", "axis")("d", PathData().move(dates_x_, y).by('h', 2).str())("data-depth",
                                                                                                   exact(mid))
                .empty();
            const double w = text_width(b.label, label_size);
            const double ly = y + label_size * 0.35;
            if (labels_.take({dates_x_ + 3, ly - label_size, dates_x_ + 3 + w, ly})) {
                text(dates_x_ + 3, ly, "label", b.label);
            }
        }
        body_ += "</g>\n";
    }
    if (!merges_.empty()) dendrogram();
}

void Drawing::dendrogram() {
    double most = 0;
    for (const Merge& m : merges_) most = std::max(most, m.dispersion);
    if (!(most > 0) || !std::isfinite(most)) most = 1;
    const double w = dendrogram_width - 5;
    const auto x_of = [&](double dispersion) { return dend_x_ + 2 + dispersion / most * w; };
    // Where each cluster stands: its depth (the mean of its two parts') and its height.
    std::vector<double> y(depth_order_.size()), h(depth_order_.size(), 0);
    for (std::size_t k = 0; k < depth_order_.size(); ++k) y[k] = y_of(d_.levels[depth_order_[k]].depth);
    El(body_, "g")("id", "dendrogram")("data-x", mm(dend_x_ + 2))("data-mm-per-unit", exact(w / most)).open();
    for (const Merge& m : merges_) {
        const double ya = y[m.first], yb = y[m.middle];
        const PathData d =
            PathData().move(x_of(h[m.first]), ya).across(x_of(m.dispersion)).down(yb).across(x_of(h[m.middle]));
        El(body_, "path")("class", "dend")("d", d.str())("data-first", std::to_string(m.first))(
            "data-middle", std::to_string(m.middle))("data-last", std::to_string(m.last))("data-dispersion",
                                                                                          exact(m.dispersion))
            .empty();
        y[m.first] = (ya + yb) / 2;
        h[m.first] = m.dispersion;
    }
    PathData t;
    t.move(x_of(0), plot_bottom_).across(x_of(most));
    for (const double v : ticks(0, most, tick_step(most, 3))) {
        t.move(x_of(v), plot_bottom_).by('v', tick_length);
        const std::string label = number(v);
        const double lw = text_width(label, tick_size);
        const double ly = plot_bottom_ + tick_length + tick_size * 1.1;
        if (labels_.take({x_of(v) - lw / 2, ly - tick_size, x_of(v) + lw / 2, ly})) text(x_of(v), ly, "tick", label);
    }
    path("axis", t);
    const double ly = plot_bottom_ + tick_length + tick_size * line_step + label_size * 1.1;
    text(x_of(most / 2), ly, "caption", "Total sum of squares");
    upwards(dend_x_ + 2 + name_size * 0.75, plot_top_ - 1, "name", "CONISS");
    body_ += "</g>\n";
}

void Drawing::body_top() {
    double y = title_top_;
    for (std::size_t i = 0; i < d_.heading.size(); ++i) {
        const double size = i == 0 ? title_size : heading_size;
        y += size * line_step;
        text(margin, y - size * 0.3, i == 0 ? "title" : "heading", d_.heading[i]);
    }
    if (d_.groups.empty()) return;
    El(body_, "g")("id", "groups").open();
    const auto index_of = [&](std::string_view code) {
        for (std::size_t i = 0; i < d_.panels.size(); ++i) {
            if (d_.panels[i].code == code) return i;
        }
        return d_.panels.size();
    };
    for (const GroupSpan& g : d_.groups) {
        std::size_t a = index_of(g.code1), b = index_of(g.code2);
        if (a == d_.panels.size()) continue;
        if (b == d_.panels.size()) b = a;
        if (b < a) std::swap(a, b);
        const double left = places_[a].x, right = places_[b].x + places_[b].width;
        const double y0 = group_y_ + 1.5;
        path("axis", PathData().move(left, y0 + 1.5).down(y0).across(right).down(y0 + 1.5));
        const double w = text_width(g.name, group_size);
        const double cx = (left + right) / 2;
        if (labels_.take({cx - w / 2, group_y_ - group_size, cx + w / 2, group_y_}))
            text(cx, group_y_, "group", g.name);
    }
    body_ += "</g>\n";
}

void Drawing::body_bottom() {
    double y = plot_bottom_ + tick_length + tick_size * line_step + label_size * line_step + 2;
    if (d_.key_count > 0) {
        El(body_, "g")("id", "lithology-key").open();
        double x = lith_x_;
        for (std::size_t i = 0; i < d_.key.size(); ++i) {
            const KeyEntry& k = d_.key[i];
            // Before codes were stored with the key, entry i was that of box i.
            std::int16_t code = k.code;
            if (code == 0 && i < d_.lith.size()) code = d_.lith[i].code;
            const double w = text_width(k.label, label_size);
            if (!labels_.take({x, y + 1, x + 6 + w, y + 5})) continue;
            El(body_, "rect")("class", "lith")("x", mm(x))("y", mm(y + 1))("width", "4")("height", "3")(
                "fill", "url(#lith-" + std::to_string(pattern_of(code)) + ")")
                .empty();
            text(x + 5, y + 3.8, "label", k.label);
            x += 6 + w + 4;
        }
        body_ += "</g>\n";
        y += 8;
    }
    if (!d_.footer.empty()) {
        y += heading_size * line_step;
        text(margin, y - heading_size * 0.3, "heading", d_.footer);
    }
    for (const std::string& t : d_.free_text) {
        y += label_size * line_step;
        text(margin, y - label_size * 0.3, "label", t);
    }
}

}  // namespace

void write_svg(const Contents& d, const Options& options, std::ostream& out) {
    Drawing drawing(d, options);
    drawing.write(out);
}

}  // namespace kvx::plot
