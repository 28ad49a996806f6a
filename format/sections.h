// The frame of a diagram file: the 8-byte header that names the version, and
// the body, a fixed sequence of sections whose layouts follow that version and
// whose lengths follow the counts record. There are no markers, lengths or
// checksums in the file: a reader finds its way by version, sizes and counts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "format/stream.h"

namespace kvx {

inline constexpr std::size_t header_size = 8;
// Versions are numbers with two decimals; the current one in hundredths.
inline constexpr int current_version_hundredths = 126;
inline constexpr double current_version = current_version_hundredths / 100.0;
inline constexpr double oldest_version = 1.10;

// The header every converted file gets: "kvx " and the current version with
// two decimals.
inline constexpr std::array<unsigned char, header_size> current_header = [] {
    constexpr int v = current_version_hundredths;
    static_assert(v >= 100 && v < 1000, "one digit before the point");
    // clang-format off
    return std::array<unsigned char, header_size>{'k', 'v', 'x', ' ', static_cast<unsigned char>('0' + v / 100), '.',
                                                  static_cast<unsigned char>('0' + v / 10 % 10),
                                                  static_cast<unsigned char>('0' + v % 10)};
    // clang-format on
}();

enum class HeaderVerdict {
    accepted,
    not_a_diagram_file,  // too short, no "kvx " magic, or no usable version number
    too_old,             // "file" in place of a version, or a version below 1.10
};

struct Header {
    HeaderVerdict verdict;
    double version;  // meaningful when accepted
};

// Judge the first bytes of a file (all of them if it is shorter than a header).
[[nodiscard]] Header read_header(std::span<const unsigned char> first_bytes) noexcept;

// The version number at the start of the version text, read as a decimal
// number: leading blanks, an optional sign, digits with an optional point and
// further digits, an optional exponent. Empty when the text holds no number.
[[nodiscard]] std::optional<double> parse_version(std::span<const unsigned char> text) noexcept;

// The sections of a body, in file order (format/README.md's section table),
// with the variable blocks and the three sections of each block. Whatever
// names them for a reader (words, keys of a document) is made above the
// format, from a table in this order.
enum class Section : std::uint8_t {
    counts,
    colour_table,
    line_widths,
    font,
    rare_species_symbol,
    diagram_limits,
    lithology_options,
    graph_style,  // the diagram-level one
    x_axis,       // the diagram-level one
    y_axis,
    variable_descriptions,
    variable_index_words,
    levels,
    heading_lines,
    footer_line,
    variable_blocks,
    variable_block,
    block_count_word,
    variable_graph_style,
    variable_x_axis,
    data_entries,
    dendrogram_options,
    dendrogram_merges,
    order_words,
    groups,
    zone_defaults,
    zones,
    zone_label_options,
    zone_labels,
    date_options,
    dates,
    lithology_boxes,
    lithology_key,
    free_text,
};
inline constexpr std::size_t section_count = static_cast<std::size_t>(Section::free_text) + 1;

// Where the walk stands: the record it is about to read, kept up to date as
// it goes, so that a file that ends early can be said to end inside which
// record, and where that record begins.
struct Place {
    Section section = Section::counts;
    std::string_view record_type;  // its current layout: "SAMPLES", "DATA"; "word" for a bare word
    std::string_view layout;       // the layout the file stores it in ("KVVARS118"), once read
    std::int32_t index = 0;        // which record of the section, from 1; 0 in a section of one record
    std::int32_t variable = 0;     // the variable block it belongs to, from 1; 0 outside the blocks
    std::uint64_t offset = 0;      // the reader's position where the record begins
};

// A version as the messages show it: two decimals, at least four characters
// ("1.10").
[[nodiscard]] std::string format_version(double v);

// Convert the body of a file of the given version: every section in order,
// each record read in the layout its version calls for and written in the
// current one. Reading stops after the last section; anything behind it is
// left unread. Returns whether the repair changed any data entry (for a
// writer that discards: would have changed). Throws ShortRead or WriteFailed from the two ends;
// `at` then tells the record that was being read.
bool convert_body(double version, RecordReader& in, RecordWriter& out, Place& at);
bool convert_body(double version, RecordReader& in, RecordWriter& out);

// The whole converted file after an accepted header: the current header, then
// the body converted as above.
bool convert_file(double version, RecordReader& in, RecordWriter& out, Place& at);
bool convert_file(double version, RecordReader& in, RecordWriter& out);

// Whether a completed conversion gives the file back byte for byte, by the
// walk's word rather than by comparing bytes: the file's first bytes are the
// current header, the repair changed no data entry (the conversion returned
// false), and the last section ends
// where the file does. Records of the current layouts pass through unchanged.
[[nodiscard]] bool converts_to_itself(std::span<const unsigned char> first_bytes, bool entries_repaired,
                                      std::uint64_t end, std::uint64_t file_size) noexcept;

}  // namespace kvx
