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

template <Record R>
void copy_record(RecordReader& in, RecordWriter& out) {
    out.write(in.read<R>());
}

// Counts are 16-bit signed; zero or less means no records.
template <Record R>
void copy_records(RecordReader& in, RecordWriter& out, std::int16_t count) {
    for (std::int16_t i = 0; i < count; ++i) copy_record<R>(in, out);
}

template <typename ReadCurrent>
void upgrade_records(RecordWriter& out, std::int16_t count, ReadCurrent read_current) {
    for (std::int16_t i = 0; i < count; ++i) out.write(read_current());
}

// Data entries are repaired where the reader holds them and written from
// there: they are most of a large file, and this way they are never copied on
// the way through.
void copy_data_entries(RecordReader& in, RecordWriter& out, std::int16_t count) {
    std::size_t left = count > 0 ? static_cast<std::size_t>(count) : 0;
    while (left > 0) {
        const std::span<unsigned char> entries = in.read_units(sizeof(DATA), left);
        const std::size_t n = entries.size() / sizeof(DATA);
        repair_data_entries(entries.data(), n);
        out.write(entries.data(), entries.size());
        left -= n;
    }
}

using word = i16;  // the bare 16-bit words: vdx, nlevs, order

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

void convert_file(double version, RecordReader& in, RecordWriter& out) {
    out.write(current_header.data(), current_header.size());
    convert_body(version, in, out);
}

void convert_body(double version, RecordReader& in, RecordWriter& out) {
    // 1. counts record; its counts govern the rest of the file
    const KVN n = read_kvn(in, version);
    out.write(n);
    const std::int16_t vars = n.vars.get();
    const std::int16_t levs = n.levs.get();

    // 2-7. chart-wide style
    out.write(read_colors(in, version));
    copy_record<LINEWIDTH>(in, out);
    out.write(read_font(in, version));
    copy_record<RARESPECIES>(in, out);
    copy_record<DIAG_LIMITS>(in, out);
    out.write(read_lithoptions(in, version));

    // 8-10. diagram-level graph style and axes
    out.write(read_graphs(in, version));
    out.write(read_xaxis(in, version));
    out.write(read_yaxis(in, version));

    // 11-15. variable descriptions, index words, levels, heading and footer lines
    upgrade_records(out, vars, [&] { return read_kvvars(in, version); });
    copy_records<word>(in, out, vars);
    copy_records<SAMPLES>(in, out, levs);
    copy_records<TEXT_BLOCK>(in, out, 4);
    copy_record<TEXT_BLOCK>(in, out);

    // 16. variable blocks, each with its own count of data entries
    for (std::int16_t v = 0; v < vars; ++v) {
        const word nlevs = in.read<word>();
        out.write(nlevs);
        out.write(read_graphs(in, version));
        out.write(read_xaxis(in, version));
        copy_data_entries(in, out, nlevs.get());
    }

    // 17-19. dendrogram: a switch, sized by the levels
    if (n.dend.get() != 0) {
        copy_record<DGROPTIONS>(in, out);
        copy_records<DENDROGRAM>(in, out, static_cast<std::int16_t>(levs > 0 ? levs - 1 : 0));
        copy_records<word>(in, out, levs);
    }

    // 20. groups
    upgrade_records(out, n.groups.get(), [&] { return read_group(in, version); });

    // 21-22. zones
    if (n.zones.get() > 0) {
        out.write(read_zonedefault(in, version));
        upgrade_records(out, n.zones.get(), [&] { return read_zone(in, version); });
    }

    // 23-24. zone labels
    if (n.zlabels.get() > 0) {
        copy_record<ZONEOPTIONS>(in, out);
        copy_records<ZONE_LABELS>(in, out, n.zlabels.get());
    }

    // 25-26. dates
    if (n.dates.get() > 0) {
        copy_record<DATE_OPTIONS>(in, out);
        copy_records<DATES>(in, out, n.dates.get());
    }

    // 27-29. lithology boxes, lithology key, free text
    upgrade_records(out, n.lith.get(), [&] { return read_lith(in, version); });
    upgrade_records(out, n.lithboxes.get(), [&] { return read_lithkey(in, version); });
    copy_records<TEXT>(in, out, n.text.get());
}

}  // namespace kvx
