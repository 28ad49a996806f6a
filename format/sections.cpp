#include "format/sections.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "format/portable.h"
#include "format/walk.h"

namespace kvx {

namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The conversion's sink: every current record, and the runs of data entries
// as the reader holds them, go to the writer as they come.
struct WriterSink {
    RecordWriter& out;
    void open(const Place&, Shape) {}
    void close(const Place&) {}
    template <Record R>
    void record(const Place&, const R& r) {
        out.write(r);
    }
    template <Record R>
    void run(const Place&, std::span<const unsigned char> records) {
        out.write(records.data(), records.size());
    }
    [[nodiscard]] bool discards() const noexcept { return out.discards(); }
    [[nodiscard]] bool passes_over_entries() const noexcept { return out.passes_over_entries(); }
    void passed_over(std::uint64_t n) { out.passed_over(n); }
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
    return read_double(number);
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

bool convert_file(double version, RecordReader& in, RecordWriter& out, Place& at) {
    out.write(current_header.data(), current_header.size());
    return convert_body(version, in, out, at);
}

bool convert_file(double version, RecordReader& in, RecordWriter& out) {
    Place at;
    return convert_file(version, in, out, at);
}

bool convert_body(double version, RecordReader& in, RecordWriter& out) {
    Place at;
    return convert_body(version, in, out, at);
}

bool convert_body(double version, RecordReader& in, RecordWriter& out, Place& at) {
    WriterSink sink{out};
    return walk_body(version, in, sink, at);
}

bool converts_to_itself(std::span<const unsigned char> first_bytes, bool entries_repaired, std::uint64_t end,
                        std::uint64_t file_size) noexcept {
    return first_bytes.size() >= header_size &&
           std::equal(current_header.begin(), current_header.end(), first_bytes.begin()) && !entries_repaired &&
           end == file_size;
}

std::string format_version(double v) {
    // Room for every finite double with two decimals: a header may hold
    // "9e99", a number of a hundred digits.
    char text[std::numeric_limits<double>::max_exponent10 + 8];
    const int n = std::snprintf(text, sizeof text, "%4.2f", v);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof text) return "?";
    return text;
}

}  // namespace kvx
