#include "sections.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "counts.h"
#include "dendrogram.h"
#include "graphs.h"
#include "lithology.h"
#include "style.h"
#include "variables.h"
#include "zones.h"

namespace kvx {

namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

using word = i16;  // the bare 16-bit words: vdx, nlevs, order

// The walk's steps, each keeping `at` on the record about to be read. A
// section of one record is entered and read in one step; a repeated one is
// entered, then each record is numbered as it comes.
class Walk {
public:
    Walk(double version, RecordReader& in, RecordWriter& out, Place& at)
        : version_(version), in_(in), out_(out), at_(at) {}

    void enter(std::string_view section, std::string_view item, std::string_view record) {
        at_.section = section;
        at_.item = item;
        at_.record = record;
        at_.index = 0;
        at_.offset = in_.position();
    }
    void in_variable(std::int32_t v) { at_.variable = v; }

    // A record with one layout in all versions, copied as it stands.
    template <Record R>
    R copy(std::string_view section, std::string_view record_name) {
        enter(section, section, record_name);
        const R r = in_.read<R>();
        out_.write(r);
        return r;
    }
    // A run of them is taken in bulk, where the reader holds it: a record at
    // a time, a few bytes each, would cost more than the bytes themselves.
    template <Record R>
    void copy_each(std::string_view section, std::string_view item, std::string_view record_name,
                   std::int16_t count) {
        enter(section, item, record_name);
        in_bulk(sizeof(R), count, [](std::span<unsigned char>, std::size_t) {});
    }

    // A record read in the layout the file's version calls for, older or
    // current, and written in the current one.
    template <typename Read>
    auto convert(std::string_view section, std::string_view record_name, Read read) {
        enter(section, section, record_name);
        const auto r = read(in_, version_);
        out_.write(r);
        return r;
    }
    template <typename Read>
    void convert_each(std::string_view section, std::string_view item, std::string_view record_name,
                      std::int16_t count, Read read) {
        enter(section, item, record_name);
        for (std::int16_t i = 0; i < count; ++i) {
            number(i + 1);
            out_.write(read(in_, version_));
        }
    }

    // Data entries are repaired where the reader holds them and written from
    // there: they are most of a large file, and this way they are never
    // copied on the way through.
    void data_entries(std::int16_t count) {
        enter("data entries", "data entry", "DATA");
        in_bulk(sizeof(DATA), count, [this](std::span<unsigned char> entries, std::size_t n) {
            if (!out_.discards()) repair_data_entries(entries.data(), n);
        });
    }

private:
    // `count` records of `unit` bytes, taken as runs of whole records from
    // where the reader holds them, worked on in place by `work` (the run and
    // its number of records) and written from there. Each run is numbered by
    // its first record: a file that ends inside a record ends the run before
    // it, so the next run starts with that record.
    template <typename Work>
    void in_bulk(std::size_t unit, std::int16_t count, Work work) {
        std::size_t left = count > 0 ? static_cast<std::size_t>(count) : 0;
        std::size_t done = 0;
        while (left > 0) {
            number(static_cast<std::int32_t>(done + 1));
            const std::span<unsigned char> run = in_.read_units(unit, left);
            const std::size_t n = run.size() / unit;
            work(run, n);
            out_.write(run.data(), run.size());
            left -= n;
            done += n;
        }
    }

    void number(std::int32_t index) {
        at_.index = index;
        at_.offset = in_.position();
    }

    double version_;
    RecordReader& in_;
    RecordWriter& out_;
    Place& at_;
};


}  // namespace

std::optional<double> parse_version(std::span<const unsigned char> text) noexcept {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::string number;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') number += '-';
        ++i;
    }
    std::size_t digits = 0;
    while (i < n && is_digit(text[i])) number += static_cast<char>(text[i++]), ++digits;
    if (i < n && text[i] == '.') {
        number += '.';
        ++i;
        while (i < n && is_digit(text[i])) number += static_cast<char>(text[i++]), ++digits;
    }
    if (digits == 0) return std::nullopt;
    // An exponent counts only when at least one digit follows it.
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (j < n && (text[j] == '+' || text[j] == '-')) exponent += static_cast<char>(text[j++]);
        if (j < n && is_digit(text[j])) {
            while (j < n && is_digit(text[j])) exponent += static_cast<char>(text[j++]);
            number += exponent;
        }
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc{} || end != number.data() + number.size()) return std::nullopt;
    return value;
}

Header read_header(std::span<const unsigned char> first_bytes) noexcept {
    if (first_bytes.size() < header_size || std::memcmp(first_bytes.data(), "kvx ", 4) != 0) {
        return {HeaderVerdict::not_a_diagram_file, 0};
    }
    const auto version_text = first_bytes.subspan(4, 4);
    if (std::memcmp(version_text.data(), "file", 4) == 0) return {HeaderVerdict::too_old, 0};
    const std::optional<double> version = parse_version(version_text);
    if (!version || !std::isfinite(*version)) return {HeaderVerdict::not_a_diagram_file, 0};
    if (*version < oldest_version) return {HeaderVerdict::too_old, *version};
    return {HeaderVerdict::accepted, *version};
}

void convert_file(double version, RecordReader& in, RecordWriter& out, Place& at) {
    out.write(current_header.data(), current_header.size());
    convert_body(version, in, out, at);
}

void convert_file(double version, RecordReader& in, RecordWriter& out) {
    Place at;
    convert_file(version, in, out, at);
}

void convert_body(double version, RecordReader& in, RecordWriter& out) {
    Place at;
    convert_body(version, in, out, at);
}

void convert_body(double version, RecordReader& in, RecordWriter& out, Place& at) {
    Walk w(version, in, out, at);
    at.variable = 0;

    // 1. counts record; its counts govern the rest of the file
    const KVN n = w.convert("counts record", "KVN", read_kvn);
    const std::int16_t vars = n.vars.get();
    const std::int16_t levs = n.levs.get();

    // 2-7. chart-wide style
    w.convert("colour table", "COLORS", read_colors);
    w.copy<LINEWIDTH>("line widths", "LINEWIDTH");
    w.convert("font", "FONT", read_font);
    w.copy<RARESPECIES>("rare-species symbol", "RARESPECIES");
    w.copy<DIAG_LIMITS>("diagram limits and borders", "DIAG_LIMITS");
    w.convert("lithology column options", "LITHOPTIONS", read_lithoptions);

    // 8-10. diagram-level graph style and axes
    w.convert("diagram-level graph style", "GRAPHS", read_graphs);
    w.convert("diagram-level x axis", "XAXIS", read_xaxis);
    w.convert("y axis", "YAXIS", read_yaxis);

    // 11-15. variable descriptions, index words, levels, heading and footer lines
    w.convert_each("variable descriptions", "variable description", "KVVARS", vars, read_kvvars);
    w.copy_each<word>("variable index words", "variable index word", "word", vars);
    w.copy_each<SAMPLES>("levels", "level", "SAMPLES", levs);
    w.copy_each<TEXT_BLOCK>("heading lines", "heading line", "TEXT_BLOCK", 4);
    w.copy<TEXT_BLOCK>("footer line", "TEXT_BLOCK");

    // 16. variable blocks, each with its own count of data entries
    for (std::int16_t v = 0; v < vars; ++v) {
        w.in_variable(v + 1);
        const word nlevs = w.copy<word>("block count word", "word");
        w.convert("the variable's graph style", "GRAPHS", read_graphs);
        w.convert("the variable's x axis", "XAXIS", read_xaxis);
        w.data_entries(nlevs.get());
    }
    w.in_variable(0);

    // 17-19. dendrogram: a switch, sized by the levels
    if (n.dend.get() != 0) {
        w.copy<DGROPTIONS>("dendrogram options", "DGROPTIONS");
        w.copy_each<DENDROGRAM>("dendrogram merges", "dendrogram merge", "DENDROGRAM",
                                static_cast<std::int16_t>(levs > 0 ? levs - 1 : 0));
        w.copy_each<word>("order words", "order word", "word", levs);
    }

    // 20. groups
    w.convert_each("groups", "group", "GROUP", n.groups.get(), read_group);

    // 21-22. zones
    if (n.zones.get() > 0) {
        w.convert("zone defaults", "ZONEDEFAULT", read_zonedefault);
        w.convert_each("zones", "zone", "ZONE", n.zones.get(), read_zone);
    }

    // 23-24. zone labels
    if (n.zlabels.get() > 0) {
        w.copy<ZONEOPTIONS>("zone-label options", "ZONEOPTIONS");
        w.copy_each<ZONE_LABELS>("zone labels", "zone label", "ZONE_LABELS", n.zlabels.get());
    }

    // 25-26. dates
    if (n.dates.get() > 0) {
        w.copy<DATE_OPTIONS>("date options", "DATE_OPTIONS");
        w.copy_each<DATES>("dates", "date", "DATES", n.dates.get());
    }

    // 27-29. lithology boxes, lithology key, free text
    w.convert_each("lithology boxes", "lithology box", "LITH", n.lith.get(), read_lith);
    w.convert_each("lithology key", "lithology key entry", "LITHKEY", n.lithboxes.get(), read_lithkey);
    w.copy_each<TEXT>("free text", "free text", "TEXT", n.text.get());
}

}  // namespace kvx
