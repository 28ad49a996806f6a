// The drawing of a laid-out diagram as SVG: every length in mm, the page's
// origin at its top left.
#include "plot/draw.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "plot/glyphs.h"
#include "plot/layout.h"
#include "plot/svg.h"

namespace kvx::plot {

namespace {

constexpr double tick_length = 1.5;
constexpr double line_step = 1.4;
constexpr double apart = 0.5;  // the least room between two texts
constexpr double lith_width = 8;
constexpr double lone_bar = 0.8;  // the height of a value with no neighbour in its run
// Beyond this many panels a panel has no tooltip (<title>): its code and name
// are in its group's attributes and its name is drawn, and the bytes saved
// keep the picture of the largest files under 5 MiB.
constexpr std::size_t most_titled_panels = 1000;

// A text's box on the page, for keeping texts apart.
struct Box {
    double left, top, right, bottom;
    double gap = apart;  // the room it keeps from others across
    [[nodiscard]] bool meets(const Box& o) const {
        const double g = std::max(gap, o.gap);
        return left < o.right + g && o.left < right + g && top < o.bottom && o.top < bottom;
    }
};

// Texts placed one by one; a text that would meet one placed before is left
// out, unless it must stand.
class Placed {
public:
    bool take(const Box& b, bool must = false) {
        if (!must) {
            for (const Box& o : boxes_) {
                if (o.meets(b)) return false;
            }
        }
        boxes_.push_back(b);
        return true;
    }

private:
    std::vector<Box> boxes_;
};

int pattern_of(std::int16_t code) { return ((code % 6) + 6) % 6; }

class Drawing {
public:
    Drawing(const Contents& d, const Options& o, const Layout& l) : d_(d), o_(o), l_(l) {}
    void write(std::ostream& out);

private:
    [[nodiscard]] double y_of(double depth) const { return l_.plot_top + (depth - d_.top) * l_.per_depth; }
    [[nodiscard]] bool on_axis(double depth) const {
        return l_.depth_axis && std::isfinite(depth) && depth >= d_.top && depth <= d_.bottom;
    }
    void panels();
    void left();
    void right();
    void top();
    void bottom();
    void dendrogram();
    void defs();
    void path(std::string_view cls, const PathData& d);
    void text(double x, double y, std::string_view cls, std::string_view s);
    void upwards(double x, double y, std::string_view cls, const std::vector<NameSpan>& spans);
    void upwards(double x, double y, std::string_view cls, std::string_view s) {
        upwards(x, y, cls, {{std::string(s), false}});
    }

    const Contents& d_;
    const Options& o_;
    const Layout& l_;
    std::string body_;
    Placed labels_;
};

void Drawing::text(double x, double y, std::string_view cls, std::string_view s) {
    El(body_, "text")("class", cls)("x", mm(x))("y", mm(y)).text(s);
}

// A text rotated to read upwards, its baseline through (x, y); a name of
// italic and upright parts as spans, a wholly italic one in the class taxon.
void Drawing::upwards(double x, double y, std::string_view cls, const std::vector<NameSpan>& spans) {
    El t(body_, "text");
    const bool all_italic = std::all_of(spans.begin(), spans.end(), [](const NameSpan& s) { return s.italic; });
    t("class", all_italic ? std::string(cls) + " taxon"
                          : std::string(cls))("transform", "translate(" + mm(x) + "," + mm(y) + ") rotate(-90)");
    if (all_italic || spans.size() == 1) {
        std::string whole;
        for (const NameSpan& s : spans) whole += s.text;
        t.text(whole);
        return;
    }
    std::string m;
    for (const NameSpan& s : spans) {
        if (s.italic) {
            El(m, "tspan")("class", "taxon").markup(escaped(s.text));
            m.pop_back();  // the element's line end: the text runs on
        } else {
            m += escaped(s.text);
        }
    }
    t.markup(m);
}

void Drawing::path(std::string_view cls, const PathData& d) {
    if (!d.empty()) El(body_, "path")("class", cls)("d", d.str()).empty();
}

void Drawing::write(std::ostream& out) {
    defs();
    El(body_, "rect")("width", "100%")("height", "100%")("fill", "#fff").empty();
    panels();
    left();
    right();
    top();
    bottom();
    std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    El(head, "svg")("xmlns", "http://www.w3.org/2000/svg")("width", mm(l_.width) + "mm")(
        "height", mm(l_.height) + "mm")("viewBox", "0 0 " + mm(l_.width) + " " + mm(l_.height))
        .open();
    head += "<style>\n";
    head += "text { font-family: " + std::string(font_family) + "; fill: #000; }\n";
    const TypeSizes& t = l_.type;
    // clang-format off
    const std::pair<const char*, std::string> classes[] = {
        {"title",   "font-size: " + mm(t.title) + "px; font-weight: bold;"},
        {"heading", "font-size: " + mm(t.heading) + "px;"},
        {"name",    "font-size: " + mm(t.name) + "px;"},
        {"taxon",   "font-style: italic;"},
        {"group",   "font-size: " + mm(t.group) + "px; font-weight: bold; text-anchor: middle;"},
        {"tick",    "font-size: " + mm(t.tick) + "px; text-anchor: middle;"},
        {"tick-end", "font-size: " + mm(t.tick) + "px; text-anchor: end;"},
        {"tick-start", "font-size: " + mm(t.tick) + "px;"},
        {"depth",   "font-size: " + mm(t.tick) + "px; text-anchor: end;"},
        {"label",   "font-size: " + mm(t.label) + "px;"},
        {"caption", "font-size: " + mm(t.label) + "px; text-anchor: middle;"},
        {"level",   "font-size: " + mm(t.level) + "px; fill: #444; text-anchor: end;"},
        {"note",    "font-size: " + mm(t.label) + "px; fill: #b71c1c;"},
        {"axis",    "stroke: #000; stroke-width: 0.2; fill: none;"},
        {"sil",     "fill: #2e7d32; stroke: #1b5e20; stroke-width: 0.15;"},
        {"exag",    "fill: #c8e6c9; stroke: none;"},
        {"line",    "fill: none; stroke: #1b5e20; stroke-width: 0.3;"},
        {"bar",     "fill: none; stroke: #2e7d32; stroke-width: 0.6;"},
        {"rare",    "fill: none; stroke: none; marker-start: url(#rare); marker-mid: url(#rare); marker-end: url(#rare);"},
        {"plus",    "fill: none; stroke: #000; stroke-width: 0.2;"},
        {"zone",    "stroke: #555; stroke-width: 0.25; stroke-dasharray: 1.5 0.8;"},
        {"autozone", "stroke: #c62828; stroke-width: 0.4;"},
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

void Drawing::panels() {
    const TypeSizes& t = l_.type;
    for (std::size_t i = 0; i < d_.panels.size(); ++i) {
        const Panel& p = d_.panels[i];
        const PanelLayout& at = l_.panels[i];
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
        const double span = p.high - p.low;
        const auto x_of = [&](double v) { return at.x + std::clamp((v - p.low) / span, 0.0, 1.0) * at.width; };
        const double zero = at.zero;
        // The exaggerated silhouette: its distance from 0 so many times.
        const auto x_exag = [&](double v) {
            const double x = zero + (x_of(v) - zero) * o_.exaggerate;
            return std::clamp(x, at.x, at.x + at.width);
        };
        const bool exaggerated = p.exaggerate && o_.exaggerate > 1 && o_.style != Style::bars;
        const double top = l_.plot_top, bottom = l_.plot_bottom;
        // A run's vertices on the page, the first a move where `move`: of a
        // straight stretch down the page (values beyond the scale, drawn at
        // its edge, or equal to the hundredth of a mm) only its ends.
        const auto trace = [&](PathData& d, const std::vector<Vertex>& run, const auto& x, bool move) {
            const auto hx = [&](std::size_t k) { return std::llround(x(run[k].value) * 100); };
            for (std::size_t k = 0; k < run.size(); ++k) {
                const bool inner = k > 0 && k + 1 < run.size() && hx(k - 1) == hx(k) && hx(k + 1) == hx(k);
                if (inner) continue;
                if (k == 0 && move) {
                    d.move(x(run[k].value), y_of(run[k].depth));
                } else {
                    d.line(x(run[k].value), y_of(run[k].depth));
                }
            }
        };
        for (const auto& run : p.runs) {
            if (run.size() == 1 && o_.style != Style::bars) {
                // A value with no neighbour (a single level, or one between
                // gaps): a bar of its own that can be seen.
                const double y = std::clamp(y_of(run[0].depth), top + lone_bar / 2, bottom - lone_bar / 2);
                if (exaggerated) {
                    PathData e;
                    e.move(zero, y - lone_bar / 2).across(x_exag(run[0].value)).by('v', lone_bar).across(zero).close();
                    path("exag", e);
                }
                PathData d;
                d.move(zero, y - lone_bar / 2).across(x_of(run[0].value)).by('v', lone_bar).across(zero).close();
                path("sil", d);
                continue;
            }
            if (exaggerated) {
                PathData d;
                d.move(zero, y_of(run.front().depth));
                trace(d, run, x_exag, false);
                d.line(zero, y_of(run.back().depth)).close();
                path("exag", d);
            }
            PathData d;
            if (o_.style == Style::bars) {
                for (const Vertex& v : run) d.move(zero, y_of(v.depth)).across(x_of(v.value));
                path("bar", d);
                continue;
            }
            const bool area = o_.style == Style::area;
            if (area) d.move(zero, y_of(run.front().depth));
            trace(d, run, x_of, !area);
            if (area) d.line(zero, y_of(run.back().depth)).close();
            path(area ? "sil" : "line", d);
        }
        // The rare entries: a path through the centres of their marks, each
        // vertex marked with a + (the marker "rare" of the definitions).
        PathData rare;
        for (const Vertex& v : p.rare) {
            const double cx = x_of(v.value) + 1.2;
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
        // The axes, one path: the panel's left edge and its x axis with
        // ticks; where 0 is inside, a line down from it too.
        if (l_.depth_axis) {
            PathData a;
            a.move(at.x, top).down(bottom).across(at.x + at.width);
            // Where 0 is inside the panel, a line down from it, through its tick.
            const bool zero_line = zero > at.x + 0.01;
            if (zero_line) a.move(zero, top).down(bottom + tick_length);
            const double ly = bottom + tick_length + t.tick * 1.1;
            // The labels that must stand first, then the others where there is room.
            for (const bool pass : {true, false}) {
                for (const Tick& tk : at.ticks) {
                    if (tk.required != pass) continue;
                    if (pass && !(zero_line && tk.value == 0)) a.move(tk.x, bottom).by('v', tick_length);
                    const auto [left, right] = label_extent(tk, t.tick);
                    if (labels_.take({left, ly - t.tick, right, ly, t.tick * 0.45}, pass)) {
                        text(tk.x, ly,
                             tk.anchor < 0   ? "tick-end"
                             : tk.anchor > 0 ? "tick-start"
                                             : "tick",
                             number(tk.value));
                    }
                }
            }
            for (const Tick& tk : at.ticks) {
                if (!tk.required) a.move(tk.x, bottom).by('v', tick_length);
            }
            path("axis", a);
            if (!p.axis_label.empty()) {
                const double w = text_width(p.axis_label, t.label);
                const double cx = at.x + at.width / 2;
                const double cy = bottom + tick_length + t.tick * line_step + t.label * 1.1;
                if (labels_.take({cx - w / 2, cy - t.label, cx + w / 2, cy})) text(cx, cy, "caption", p.axis_label);
            }
        }
        // The name, rotated to read upwards, its glyphs standing on the panel's left edge.
        const double nx = at.x + t.name * 0.75;
        const double ny = top - 1;
        upwards(nx, ny, "name", at.name);
        std::string whole;
        for (const NameSpan& s : at.name) whole += s.text;
        labels_.take({at.x, ny - text_width(whole, t.name), at.x + t.name, ny}, true);
        body_ += "</g>\n";
    }
}

void Drawing::left() {
    const TypeSizes& t = l_.type;
    if (l_.depth_axis) {
        El(body_, "g")("id", "depth-axis")("data-top", exact(d_.top))("data-bottom", exact(d_.bottom))(
            "data-y-top", mm(l_.plot_top))("data-mm-per-unit", exact(l_.per_depth))
            .open();
        PathData a;
        a.move(l_.axis_x, l_.plot_top).down(l_.plot_bottom);
        for (const Tick& tk : l_.depth_ticks) {
            a.move(l_.axis_x - tick_length, tk.x).across(l_.axis_x);
            const std::string label = number(tk.value);
            const double w = text_width(label, t.tick);
            const double lx = l_.axis_x - tick_length - 0.5;
            if (labels_.take({lx - w, tk.x - t.tick / 2, lx, tk.x + t.tick / 2})) {
                text(lx, tk.x + t.tick * 0.35, "depth", label);
            }
        }
        path("axis", a);
        if (!d_.y_label.empty()) {
            const double cy = (l_.plot_top + l_.plot_bottom) / 2;
            upwards(l_.ylabel_x, cy, "caption", d_.y_label);
            const double w = text_width(d_.y_label, t.label);
            labels_.take({l_.ylabel_x - t.label, cy - w / 2, l_.ylabel_x, cy + w / 2});
        }
        body_ += "</g>\n";
    }
    // The levels' names at their levels, as many as have room.
    El(body_, "g")("id", "levels").open();
    for (const Level& lv : d_.levels) {
        if (lv.name.empty() || !on_axis(lv.depth)) continue;
        const double y = y_of(lv.depth);
        const double w = text_width(lv.name, t.level);
        if (labels_.take({l_.level_x - w, y - t.level / 2, l_.level_x, y + t.level / 2})) {
            text(l_.level_x, y + t.level * 0.35, "level", lv.name);
        }
    }
    body_ += "</g>\n";
    if (!d_.lith.empty() && l_.depth_axis) {
        El(body_, "g")("id", "lithology").open();
        for (const LithUnit& u : d_.lith) {
            if (!std::isfinite(u.top) || !std::isfinite(u.bottom)) continue;
            const double a = std::clamp(std::min(u.top, u.bottom), d_.top, d_.bottom);
            const double b = std::clamp(std::max(u.top, u.bottom), d_.top, d_.bottom);
            if (!(b > a)) continue;
            El(body_, "rect")("class", "lith")("x", mm(l_.lith_x))("y", mm(y_of(a)))("width", mm(lith_width))(
                "height", mm(y_of(b) - y_of(a)))("fill", "url(#lith-" + std::to_string(pattern_of(u.code)) + ")")(
                "data-code", std::to_string(u.code))("data-top", exact(u.top))("data-bottom", exact(u.bottom))
                .empty();
        }
        body_ += "</g>\n";
    }
}

void Drawing::right() {
    const TypeSizes& t = l_.type;
    // Zone lines across every panel, each in a group of its own.
    const double from = d_.lith.empty() ? l_.axis_x : l_.lith_x;
    const double to = l_.zones_x + (d_.zone_labels.empty() ? 0 : 2);
    for (std::size_t i = 0; i < d_.zones.size(); ++i) {
        const double z = d_.zones[i];
        if (!on_axis(z)) continue;
        El(body_, "g")("id", "zone-" + std::to_string(i + 1))("data-depth", exact(z)).open();
        path("zone", PathData().move(from, y_of(z)).across(to));
        body_ += "</g>\n";
    }
    if (!d_.zone_labels.empty() && l_.depth_axis) {
        El(body_, "g")("id", "zone-labels").open();
        for (const Band& b : d_.zone_labels) {
            if (!std::isfinite(b.top) || !std::isfinite(b.bottom)) continue;
            const double mid = std::clamp((b.top + b.bottom) / 2, d_.top, d_.bottom);
            const double y = y_of(mid) + t.name * 0.35;
            const double w = text_width(b.label, t.name);
            if (labels_.take({l_.zones_x + 3, y - t.name, l_.zones_x + 3 + w, y}))
                text(l_.zones_x + 3, y, "name", b.label);
        }
        body_ += "</g>\n";
    }
    if (!d_.dates.empty() && l_.depth_axis) {
        El(body_, "g")("id", "dates").open();
        for (const Band& b : d_.dates) {
            if (!on_axis(b.top) || !on_axis(b.bottom)) continue;
            const double mid = (b.top + b.bottom) / 2;
            const double y = y_of(mid);
            El(body_, "path")("class", "axis")("d", PathData().move(l_.dates_x, y).by('h', 2).str())("data-depth",
                                                                                                     exact(mid))
                .empty();
            const double w = text_width(b.label, t.label);
            const double ly = y + t.label * 0.35;
            if (labels_.take({l_.dates_x + 3, ly - t.label, l_.dates_x + 3 + w, ly})) {
                text(l_.dates_x + 3, ly, "label", b.label);
            }
        }
        body_ += "</g>\n";
    }
    if (!l_.merges.empty()) dendrogram();
}

void Drawing::dendrogram() {
    const TypeSizes& t = l_.type;
    double most = 0;
    for (const Merge& m : l_.merges) most = std::max(most, m.dispersion);
    if (!(most > 0) || !std::isfinite(most)) most = 1;
    const double x0 = l_.dend_x + 2;
    const double w = l_.dend_width - 5;
    const auto x_of = [&](double dispersion) { return x0 + dispersion / most * w; };
    // Where each cluster stands: its depth (the mean of its two parts') and its height.
    std::vector<double> y(l_.depth_order.size()), h(l_.depth_order.size(), 0);
    for (std::size_t k = 0; k < l_.depth_order.size(); ++k) y[k] = y_of(d_.levels[l_.depth_order[k]].depth);
    std::string codes;
    for (const std::size_t v : l_.clustered) codes += (codes.empty() ? "" : " ") + d_.panels[v].code;
    El(body_, "g")("id", "dendrogram")("data-x", mm(x0))("data-mm-per-unit", exact(w / most))("data-variables", codes)
        .open();
    for (const Merge& m : l_.merges) {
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
    PathData a;
    a.move(x_of(0), l_.plot_bottom).across(x_of(most));
    for (const Tick& tk : axis_ticks(0, most, x0, w, most / 3, t.tick)) {
        a.move(tk.x, l_.plot_bottom).by('v', tick_length);
        const std::string label = number(tk.value);
        const double lw = text_width(label, t.tick);
        const double ly = l_.plot_bottom + tick_length + t.tick * 1.1;
        if (labels_.take({tk.x - lw / 2, ly - t.tick, tk.x + lw / 2, ly})) text(tk.x, ly, "tick", label);
    }
    path("axis", a);
    const double ly = l_.plot_bottom + tick_length + t.tick * line_step + t.label * 1.1;
    text(x_of(most / 2), ly, "caption", "Total sum of squares");
    upwards(x0 + t.name * 0.75, l_.plot_top - 1, "name", "CONISS");
    body_ += "</g>\n";
    if (l_.zones) {
        // The zones the broken-stick model supports: solid red lines across
        // the tree's column only, never dashed grey across the panels as
        // the file's own zones are.
        const BrokenStick& b = *l_.zones;
        El(body_, "g")("id", "zones-auto")("data-groups", std::to_string(b.groups)).open();
        for (const std::size_t s : b.starts) {
            const double depth = (d_.levels[l_.depth_order[s - 1]].depth + d_.levels[l_.depth_order[s]].depth) / 2;
            El(body_, "path")("class", "autozone")("d", PathData().move(l_.dend_x, y_of(depth)).across(x0 + w).str())(
                "data-depth", exact(depth))
                .empty();
        }
        body_ += "</g>\n";
    }
}

void Drawing::top() {
    double y = l_.title_top;
    for (std::size_t i = 0; i < l_.title_lines.size(); ++i) {
        const double size = l_.title_sizes[i];
        y += size * line_step;
        text(l_.margin, y - size * 0.3, size == l_.type.title ? "title" : "heading", l_.title_lines[i]);
    }
    if (!l_.warnings.empty()) {
        // What the picture lacks, said across it under the title.
        El(body_, "g")("id", "warning").open();
        y = l_.warning_top;
        for (const std::string& line : l_.warnings) {
            y += l_.type.label * line_step;
            text(l_.margin, y - l_.type.label * 0.3, "note", line);
        }
        body_ += "</g>\n";
    }
    if (d_.groups.empty()) return;
    const TypeSizes& t = l_.type;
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
        const double left = l_.panels[a].x, right = l_.panels[b].x + l_.panels[b].width;
        const double y0 = l_.group_y + 1.5;
        path("axis", PathData().move(left, y0 + 1.5).down(y0).across(right).down(y0 + 1.5));
        const double w = text_width(g.name, t.group);
        const double cx = (left + right) / 2;
        if (labels_.take({cx - w / 2, l_.group_y - t.group, cx + w / 2, l_.group_y}))
            text(cx, l_.group_y, "group", g.name);
    }
    body_ += "</g>\n";
}

void Drawing::bottom() {
    const TypeSizes& t = l_.type;
    const double key_y = l_.plot_bottom + tick_length + t.tick * line_step + t.label * line_step + 2;
    if (d_.key_count > 0 && !l_.key.empty()) {
        El(body_, "g")("id", "lithology-key").open();
        for (const KeyPlace& k : l_.key) {
            const KeyEntry& e = d_.key[k.entry];
            // Before codes were stored with the key, entry i was that of box i.
            std::int16_t code = e.code;
            if (code == 0 && k.entry < d_.lith.size()) code = d_.lith[k.entry].code;
            const double y = key_y + k.y;
            const double w = text_width(e.label, t.label);
            if (!labels_.take({k.x, y + 1, k.x + 6 + w, y + 5})) continue;
            El(body_, "rect")("class", "lith")("x", mm(k.x))("y", mm(y + 1))("width", "4")("height", "3")(
                "fill", "url(#lith-" + std::to_string(pattern_of(code)) + ")")
                .empty();
            text(k.x + 5, y + 3.8, "label", e.label);
        }
        body_ += "</g>\n";
    }
    double y = l_.footer_y;
    for (const std::string& line : l_.footer_lines) {
        y += t.heading * line_step;
        text(l_.margin, y - t.heading * 0.3, "heading", line);
    }
    if (!l_.footer_lines.empty()) y += 1;
    if (!l_.notes.empty()) {
        El(body_, "g")("id", "notes").open();
        for (const std::string& line : l_.notes) {
            y += t.label * line_step;
            text(l_.margin, y - t.label * 0.3, "label", line);
        }
        body_ += "</g>\n";
    }
    for (const std::string& line : l_.free_lines) {
        y += t.label * line_step;
        text(l_.margin, y - t.label * 0.3, "label", line);
    }
}

}  // namespace

void write_svg(const Contents& d, const Options& options, const Layout& layout, std::ostream& out) {
    Drawing drawing(d, options, layout);
    drawing.write(out);
}

}  // namespace kvx::plot
