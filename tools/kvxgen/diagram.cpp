// Diagram files written from their content, and the demo diagram.
#include "tools/kvxgen/diagram.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "tools/kvxgen/kvxgen.hpp"

namespace kvxgen {
namespace {

// One record in the layout a version stores it in, zero but for the fields
// set. A field the stored layout lacks but the current one has is one that
// older files do not hold: setting it does nothing.
class Rec {
public:
    Rec(std::string_view current, double version)
        : stored_(stored_layout(current, version)), current_(layout(current)), bytes_(stored_.size, 0) {}

    Rec& num(std::string_view field, double v) {
        const Field* f = field_of(field);
        if (f == nullptr) return *this;
        std::uint8_t* p = bytes_.data() + f->offset;
        switch (f->kind) {
            case Kind::i8:
            case Kind::u8: p[0] = static_cast<std::uint8_t>(static_cast<std::int64_t>(v) & 0xFF); break;
            case Kind::i16: put(p, static_cast<std::uint16_t>(static_cast<std::int64_t>(v) & 0xFFFF), 2); break;
            case Kind::f32: put(p, std::bit_cast<std::uint32_t>(static_cast<float>(v)), 4); break;
            case Kind::f64: put(p, std::bit_cast<std::uint64_t>(v), 8); break;
            case Kind::text:
            case Kind::bytes: throw std::invalid_argument("not a number field: " + std::string(field));
        }
        return *this;
    }
    // A float stored as it is, NaN and infinities included.
    Rec& f32(std::string_view field, float v) {
        const Field* f = field_of(field);
        if (f != nullptr) put(bytes_.data() + f->offset, std::bit_cast<std::uint32_t>(v), 4);
        return *this;
    }
    // A text and its terminator, cut to fit.
    Rec& text(std::string_view field, std::string_view s) {
        const Field* f = field_of(field);
        if (f == nullptr) return *this;
        const std::size_t n = std::min<std::size_t>(s.size(), f->width - 1);
        std::memcpy(bytes_.data() + f->offset, s.data(), n);
        return *this;
    }
    void to(std::vector<std::uint8_t>& out) const { out.insert(out.end(), bytes_.begin(), bytes_.end()); }

private:
    const Field* field_of(std::string_view name) const {
        if (const Field* f = stored_.find(name)) return f;
        if (current_.find(name) != nullptr) return nullptr;
        throw std::invalid_argument(current_.name + " has no field " + std::string(name));
    }
    static void put(std::uint8_t* p, std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFFu);
    }

    const Layout& stored_;
    const Layout& current_;
    std::vector<std::uint8_t> bytes_;
};

std::int16_t count(std::size_t n) {
    if (n > 32767) throw std::invalid_argument("more than 32767 records in one section");
    return static_cast<std::int16_t>(n);
}

}  // namespace

std::vector<std::uint8_t> write_diagram(const Diagram& d) {
    std::string header = "kvx " + d.version;
    header.resize(8, ' ');
    const double v = parse_version(d.version);
    // Before 1.24 the key has as many entries as there are boxes, and before
    // 1.20 there is neither.
    if (v < 1.20 && (!d.lith.empty() || !d.key.empty())) throw std::invalid_argument("no lithology before 1.20");
    if (v < 1.24 && d.key.size() != d.lith.size()) throw std::invalid_argument("one key entry per box before 1.24");
    std::vector<std::uint8_t> out(header.begin(), header.end());
    const auto rec = [v](std::string_view current) { return Rec(current, v); };

    rec("KVN")
        .num("vars", count(d.variables.size()))
        .num("levs", count(d.levels.size()))
        .num("groups", count(d.groups.size()))
        .num("zones", count(d.zones.size()))
        .num("zlabels", count(d.zone_labels.size()))
        .num("dates", count(d.dates.size()))
        .num("dend", d.dendrogram ? 1 : 0)
        .num("text", count(d.text.size()))
        .num("lith", count(d.lith.size()))
        .num("lithboxes", count(d.key.size()))
        .to(out);
    for (const char* r : {"COLORS", "LINEWIDTH", "FONT", "RARESPECIES", "DIAG_LIMITS"}) rec(r).to(out);
    rec("LITHOPTIONS").num("on", d.lith.empty() ? 0 : 1).num("keyOn", d.key.empty() ? 0 : 1).to(out);
    rec("GRAPHS").to(out);
    rec("XAXIS").num("automin", 1).num("automax", 1).to(out);
    rec("YAXIS").num("automin", 1).num("automax", 1).text("label1", d.y_label).to(out);
    for (const Variable& var : d.variables) rec("KVVARS").text("code", var.code).text("name", var.name).to(out);
    for (std::size_t i = 0; i < d.variables.size(); ++i) rec("vdx").num("vdx", static_cast<double>(i + 1)).to(out);
    for (const Level& l : d.levels) rec("SAMPLES").f32("num", l.depth).text("name", l.name).to(out);
    for (const std::string& h : d.heading) rec("TEXT_BLOCK").text("line", h).to(out);
    rec("TEXT_BLOCK").text("line", d.footer).to(out);
    for (const Variable& var : d.variables) {
        rec("nlevs").num("nlevs", count(var.entries.size())).to(out);
        rec("GRAPHS").num("graphtype", var.graphtype).num("exag", var.exag).to(out);
        rec("XAXIS")
            .num("automin", var.automin ? 1 : 0)
            .num("automax", var.automax ? 1 : 0)
            .num("min", var.min)
            .num("max", var.max)
            .text("label", var.label)
            .to(out);
        for (const Entry& e : var.entries) rec("DATA").f32("x", e.x).num("flag", e.flag).to(out);
    }
    if (d.dendrogram) {
        rec("DGROPTIONS").num("on", 1).to(out);
        for (std::size_t i = 1; i < d.levels.size(); ++i) rec("DENDROGRAM").to(out);
        for (std::size_t i = 0; i < d.levels.size(); ++i) rec("order").num("order", static_cast<double>(i)).to(out);
    }
    for (const Group& g : d.groups)
        rec("GROUP").text("code1", g.code1).text("code2", g.code2).text("name", g.name).to(out);
    if (!d.zones.empty()) {
        rec("ZONEDEFAULT").to(out);
        for (const double z : d.zones) rec("ZONE").num("depth", z).to(out);
    }
    if (!d.zone_labels.empty()) {
        rec("ZONEOPTIONS").to(out);
        for (const Span& z : d.zone_labels)
            rec("ZONE_LABELS").num("top", z.top).num("bottom", z.bottom).text("label", z.text).to(out);
    }
    if (!d.dates.empty()) {
        rec("DATE_OPTIONS").to(out);
        for (const Span& z : d.dates) rec("DATES").num("top", z.top).num("bot", z.bottom).text("date", z.text).to(out);
    }
    for (const LithBox& b : d.lith) rec("LITH").num("top", b.top).num("bot", b.bottom).num("code", b.code).to(out);
    for (const KeyEntry& k : d.key) rec("LITHKEY").num("plot", 'Y').num("code", k.code).text("label", k.label).to(out);
    for (const FreeText& t : d.text) rec("TEXT").num("x", t.x).num("y", t.y).text("string", t.text).to(out);
    return out;
}

std::vector<Entry> entries_of(const std::vector<float>& values, float rare_below) {
    std::vector<Entry> e;
    e.reserve(values.size());
    for (const float x : values) {
        e.push_back({x, static_cast<std::uint8_t>(flag_num | (x > 0.0f && x < rare_below ? flag_rare : 0))});
    }
    return e;
}

namespace {

double number_of(const std::string& s) {
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (s.empty() || end != s.c_str() + s.size()) throw std::invalid_argument("not a number: \"" + s + "\"");
    return v;
}

}  // namespace

namespace {

// One line of a description: its words, and where each begins in it.
struct Line {
    std::string text;
    std::vector<std::string> words;
    std::vector<std::size_t> starts;
    std::size_t number = 0;  // from 1

    // The rest of the line from word k: a text.
    [[nodiscard]] std::string rest(std::size_t k) const { return k < starts.size() ? text.substr(starts[k]) : ""; }
    [[nodiscard]] double value(std::size_t k) const { return number_of(words[k]); }
    [[noreturn]] void fail(const std::string& why) const {
        throw std::invalid_argument("line " + std::to_string(number) + ": " + why);
    }
};

// What a description is read into: the diagram, and how many heading lines
// it has so far.
struct Reading {
    Diagram d;
    std::size_t headings = 0;

    Variable& variable(const Line& line) {
        if (d.variables.empty()) line.fail("no var before it");
        return d.variables.back();
    }
};

// The items of a description (diagram.hpp): each by its first word, with the
// number of values it needs and what it puts into the diagram.
struct Item {
    std::string_view name;
    std::size_t values;
    void (*apply)(const Line&, Reading&);
};

constexpr Item items[] = {
    {"version", 1, [](const Line& l, Reading& r) { r.d.version = l.words[1]; }},
    {"heading", 0,
     [](const Line& l, Reading& r) {
         if (r.headings >= r.d.heading.size()) throw std::invalid_argument("more than four heading lines");
         r.d.heading[r.headings++] = l.rest(1);
     }},
    {"footer", 0, [](const Line& l, Reading& r) { r.d.footer = l.rest(1); }},
    {"ylabel", 0, [](const Line& l, Reading& r) { r.d.y_label = l.rest(1); }},
    {"level", 1,
     [](const Line& l, Reading& r) {
         r.d.levels.push_back({static_cast<float>(l.value(1)), l.rest(2)});
     }},
    {"var", 1,
     [](const Line& l, Reading& r) {
         Variable v;
         v.code = l.words[1];
         v.name = l.rest(2);
         r.d.variables.push_back(std::move(v));
     }},
    {"values", 0,
     [](const Line& l, Reading& r) {
         for (std::size_t i = 1; i < l.words.size(); ++i) {
             std::string w = l.words[i];
             if (w == "-") {
                 r.variable(l).entries.push_back({0.0f, flag_null});
                 continue;
             }
             std::uint8_t flag = flag_num;
             if (w.size() > 1 && w.back() == 'r') {
                 flag |= flag_rare;
                 w.pop_back();
             }
             r.variable(l).entries.push_back({static_cast<float>(number_of(w)), flag});
         }
     }},
    {"axis", 2,
     [](const Line& l, Reading& r) {
         Variable& v = r.variable(l);
         v.automin = false;
         v.automax = false;
         v.min = l.value(1);
         v.max = l.value(2);
     }},
    {"exag", 0, [](const Line& l, Reading& r) { r.variable(l).exag = 1; }},
    {"label", 0, [](const Line& l, Reading& r) { r.variable(l).label = l.rest(1); }},
    {"zone", 1, [](const Line& l, Reading& r) { r.d.zones.push_back(l.value(1)); }},
    {"zonelabel", 2,
     [](const Line& l, Reading& r) {
         r.d.zone_labels.push_back({l.value(1), l.value(2), l.rest(3)});
     }},
    {"date", 2,
     [](const Line& l, Reading& r) {
         r.d.dates.push_back({l.value(1), l.value(2), l.rest(3)});
     }},
    {"lith", 3,
     [](const Line& l, Reading& r) {
         r.d.lith.push_back({l.value(1), l.value(2), static_cast<std::int16_t>(l.value(3))});
     }},
    {"key", 1,
     [](const Line& l, Reading& r) {
         r.d.key.push_back({static_cast<std::int16_t>(l.value(1)), l.rest(2)});
     }},
    {"group", 2,
     [](const Line& l, Reading& r) {
         r.d.groups.push_back({l.words[1], l.words[2], l.rest(3)});
     }},
    {"text", 0,
     [](const Line& l, Reading& r) {
         r.d.text.push_back({0.0, 0.0, l.rest(1)});
     }},
    {"dendrogram", 0, [](const Line&, Reading& r) { r.d.dendrogram = true; }},
};

}  // namespace

Diagram parse_diagram(std::string_view description) {
    Reading reading;
    std::size_t line_no = 0;
    while (!description.empty()) {
        const std::size_t nl = description.find('\n');
        Line line;
        line.text = description.substr(0, nl);
        line.number = ++line_no;
        description.remove_prefix(nl == std::string_view::npos ? description.size() : nl + 1);
        if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
        for (std::size_t i = 0; i < line.text.size();) {
            if (line.text[i] == ' ' || line.text[i] == '\t') {
                ++i;
                continue;
            }
            const std::size_t e = line.text.find_first_of(" \t", i);
            line.starts.push_back(i);
            line.words.push_back(line.text.substr(i, e == std::string::npos ? std::string::npos : e - i));
            i = e == std::string::npos ? line.text.size() : e;
        }
        if (line.words.empty() || line.words[0][0] == '#') continue;
        const std::string& k = line.words[0];
        const auto* const item = std::find_if(std::begin(items), std::end(items),
                                              [&](const Item& it) { return it.name == k; });
        if (item == std::end(items)) line.fail("unknown item " + k);
        if (line.words.size() < item->values + 1) line.fail(k + " needs " + std::to_string(item->values) + " values");
        item->apply(line, reading);
    }
    return reading.d;
}

namespace {

// A bell of height h centred at c (0 the bottom of the core, 1 its top).
double bell(double s, double c, double width, double h) {
    const double t = (s - c) / width;
    return h * std::exp(-t * t);
}
// A rise from 0 to h around c.
double rise(double s, double c, double width, double h) { return h / (1.0 + std::exp(-(s - c) / width)); }

}  // namespace

Diagram demo_diagram() {
    Diagram d;
    d.version = "1.21";
    d.heading = {"Lake Tarnmere, core TM-2: pollen percentage diagram", "", "", ""};
    d.footer = "Percentages of the pollen sum; + under 0.5 %";
    d.y_label = "Depth (cm)";

    struct Taxon {
        const char* code;
        const char* name;
        double (*curve)(double s);  // s: 0 at the bottom of the core, 1 at its top
    };
    // Late-glacial herbs, Salix and Betula at the bottom; then Pinus; then
    // Corylus, Ulmus and Quercus; then Alnus; Poaceae and Calluna rising at
    // the top as the land is cleared.
    // clang-format off
    static constexpr Taxon taxa[] = {
        {"BETU", "Betula",     [](double s) { return bell(s, 0.22, 0.10, 38) + 6; }},
        {"PINU", "Pinus",      [](double s) { return bell(s, 0.38, 0.09, 42) + 4 + rise(s, 0.9, 0.03, 4); }},
        {"ULMU", "Ulmus",      [](double s) { return bell(s, 0.58, 0.10, 11) * (1 - rise(s, 0.78, 0.02, 0.7)) + 0.4; }},
        {"QUER", "Quercus",    [](double s) { return rise(s, 0.55, 0.04, 14) - rise(s, 0.9, 0.03, 5) + 0.2; }},
        {"ALNU", "Alnus",      [](double s) { return rise(s, 0.66, 0.03, 26) - rise(s, 0.92, 0.03, 10) + 0.3; }},
        {"CORY", "Corylus",    [](double s) { return bell(s, 0.50, 0.07, 34) + rise(s, 0.5, 0.05, 6) + 0.2; }},
        {"FRAX", "Fraxinus",   [](double s) { return bell(s, 0.66, 0.10, 4) + 0.1; }},
        {"PICE", "Picea",      [](double s) { return 0.15 + bell(s, 0.8, 0.05, 0.3); }},
        {"SALI", "Salix",      [](double s) { return bell(s, 0.08, 0.07, 9) + 0.6; }},
        {"POAC", "Poaceae",    [](double s) { return bell(s, 0.0, 0.14, 26) + 3 + rise(s, 0.88, 0.03, 14); }},
        {"CYPE", "Cyperaceae", [](double s) { return bell(s, 0.02, 0.12, 16) + 1.5; }},
        {"ARTE", "Artemisia",  [](double s) { return bell(s, 0.0, 0.10, 18) + 0.2; }},
        {"CALL", "Calluna",    [](double s) { return rise(s, 0.9, 0.03, 9) + 0.3; }},
    };
    // clang-format on
    constexpr std::size_t levels = 40;
    constexpr std::size_t ntaxa = std::size(taxa);
    // Entries with no value: levels where a taxon was not counted.
    constexpr std::pair<std::size_t, std::size_t> not_counted[] = {{12, 7}, {27, 7}, {33, 6}};

    // Values in tenths of a per cent, so that each level adds up to 100 % exactly.
    std::vector<std::array<long, ntaxa>> tenths(levels);
    for (std::size_t l = 0; l < levels; ++l) {
        const double s = 1.0 - static_cast<double>(l) / (levels - 1.0);
        std::array<double, ntaxa> raw{};
        double sum = 0;
        for (std::size_t t = 0; t < ntaxa; ++t) {
            // A little irregularity, the same every time, as real counts have.
            const double wiggle = 1.0 + 0.12 * std::sin(static_cast<double>(l) * 2.3 + static_cast<double>(t) * 1.7);
            raw[t] = std::max(0.0, taxa[t].curve(s) * wiggle);
            for (const auto& [level, taxon] : not_counted) {
                if (level == l && taxon == t) raw[t] = 0;
            }
            sum += raw[t];
        }
        long total = 0;
        std::size_t largest = 0;
        for (std::size_t t = 0; t < ntaxa; ++t) {
            tenths[l][t] = std::lround(raw[t] / sum * 1000.0);
            total += tenths[l][t];
            if (tenths[l][t] > tenths[l][largest]) largest = t;
        }
        tenths[l][largest] += 1000 - total;
    }

    for (std::size_t l = 0; l < levels; ++l) {
        std::string name = std::to_string(l * 10);
        name.insert(0, 3 - name.size(), '0');
        d.levels.push_back({static_cast<float>(l * 10), "TM2-" + name});
    }
    for (std::size_t t = 0; t < ntaxa; ++t) {
        Variable var;
        var.code = taxa[t].code;
        var.name = taxa[t].name;
        var.label = "%";
        // The minor taxa are drawn with an exaggerated silhouette too.
        var.exag = static_cast<std::int8_t>(std::string_view("ULMU FRAX SALI ARTE CALL").find(taxa[t].code) !=
                                            std::string_view::npos);
        for (std::size_t l = 0; l < levels; ++l) {
            bool counted = true;
            for (const auto& [level, taxon] : not_counted) counted = counted && !(level == l && taxon == t);
            const float x = static_cast<float>(tenths[l][t]) / 10.0f;
            if (!counted) {
                var.entries.push_back({0.0f, flag_null});
            } else {
                var.entries.push_back({x, static_cast<std::uint8_t>(flag_num | (x < 0.5f ? flag_rare : 0))});
            }
        }
        d.variables.push_back(std::move(var));
    }

    d.zones = {95.0, 215.0, 315.0};
    d.zone_labels = {{0.0, 95.0, "TM-4"}, {95.0, 215.0, "TM-3"}, {215.0, 315.0, "TM-2"}, {315.0, 390.0, "TM-1"}};
    // Radiocarbon dates; the character set of the file is code page 437, where
    // 0xF1 is the plus-minus sign.
    d.dates = {{118.0, 122.0, "4870 \xF1 60 BP"},
               {248.0, 252.0, "8950 \xF1 80 BP"},
               {352.0, 356.0, "11630 \xF1 110 BP"}};
    d.lith = {{0.0, 60.0, 3}, {60.0, 330.0, 2}, {330.0, 390.0, 1}};
    d.key = {{3, "Peat"}, {2, "Gyttja"}, {1, "Clay"}};
    d.groups = {{"BETU", "SALI", "Trees and shrubs"}, {"POAC", "CALL", "Herbs"}};
    return d;
}

}  // namespace kvxgen
