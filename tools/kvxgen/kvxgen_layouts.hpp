// Record layouts of the diagram file format, as field tables.
//
// This table is written independently of the converter's record structs on
// purpose: the generator builds its files and its expected outputs from it, so
// a wrong offset in the converter shows up as a difference instead of being
// reproduced by shared code. Every layout, current and older, lists its fields
// in file order with the offset, width and kind of each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvxgen {

// What a field holds. Numbers are little-endian; text is a NUL-terminated
// string inside a fixed array; bytes is an opaque array that nothing reads.
enum class Kind : std::uint8_t { i8, u8, i16, f32, f64, text, bytes };

struct Field {
    std::string name;      // nested arrays are flattened: "d_color[3].red", "axis_labels[2]"
    std::uint32_t offset;  // from the start of the record
    std::uint32_t width;   // in bytes
    Kind kind;
};

struct Layout {
    std::string name;    // "YAXIS", "YAXIS110", "vdx", "HEADER", ...
    std::uint32_t size;  // bytes in the file
    std::vector<Field> fields;

    // Field by name, or nullptr.
    [[nodiscard]] const Field* find(std::string_view field) const noexcept;
};

// Every layout of the format: the 8-byte file header ("HEADER"), every current
// record, every older record layout, and the three bare 16-bit words of the
// body ("vdx", "nlevs", "order").
[[nodiscard]] const std::vector<Layout>& layouts();

// Layout by name, or nullptr / std::out_of_range.
[[nodiscard]] const Layout* find_layout(std::string_view name) noexcept;
[[nodiscard]] const Layout& layout(std::string_view name);

// Name of the current layout that an older one is upgraded to: the name with
// its trailing version digits removed ("XAXIS116" -> "XAXIS"). A current name
// maps to itself.
[[nodiscard]] std::string_view current_name(std::string_view layout_name) noexcept;

// Consistency of the table: fields of every layout start at 0, follow one
// another without gaps or overlaps, end at the layout's size, have unique
// names and widths that fit their kind. Returns one message per problem; an
// empty result means the table is sound.
[[nodiscard]] std::vector<std::string> check_layouts();

}  // namespace kvxgen
