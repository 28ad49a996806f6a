// A diagram described by its content (levels, variables and their values,
// zones, dates, lithology, groups, texts) and written as a diagram file of any
// version, field by field from the layout tables of kvxgen_layouts.hpp. Every
// field the description does not set is zero. Tests build files with known
// values from it; `kvxgen --demo` writes the shipped sample with it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/kvxgen/kvxgen.hpp"

namespace kvxgen {

// Flag bytes of a data entry.
inline constexpr std::uint8_t flag_null = 0x01;
inline constexpr std::uint8_t flag_num = 0x02;
inline constexpr std::uint8_t flag_rare = 0x04;

struct Entry {
    float x = 0.0f;
    std::uint8_t flag = flag_num;
};

struct Variable {
    std::string code;
    std::string name;
    std::vector<Entry> entries;  // the block's count word is their number
    std::int8_t graphtype = 0;
    std::int8_t exag = 0;  // non-zero: the variable asks for an exaggerated silhouette
    bool automin = true;
    bool automax = true;
    double min = 0.0;
    double max = 0.0;
    std::string label;  // of its x axis
};

struct Level {
    float depth = 0.0f;
    std::string name;  // at most 10 characters
};

struct Span {
    double top = 0.0;
    double bottom = 0.0;
    std::string text;
};

struct LithBox {
    double top = 0.0;
    double bottom = 0.0;
    std::int16_t code = 0;
};

struct KeyEntry {
    std::int16_t code = 0;  // stored from 1.24
    std::string label;
};

struct Group {
    std::string code1;
    std::string code2;
    std::string name;
};

struct FreeText {
    double x = 0.0;
    double y = 0.0;
    std::string text;
};

struct Diagram {
    std::string version{current_version_text};  // the header's version text
    std::array<std::string, 4> heading;
    std::string footer;
    std::string y_label;
    std::vector<Level> levels;
    std::vector<Variable> variables;
    std::vector<double> zones;  // boundary depths
    std::vector<Span> zone_labels;
    std::vector<Span> dates;
    std::vector<LithBox> lith;
    std::vector<KeyEntry> key;
    std::vector<Group> groups;
    std::vector<FreeText> text;
    bool dendrogram = false;  // the section, with zero merges and order words
};

// The diagram as a file of its version. Texts are written as given (bytes of
// the file's 8-bit character set) and cut to fit their field.
[[nodiscard]] std::vector<std::uint8_t> write_diagram(const Diagram& d);

// Entries for values: a value marked as a number, rare where below
// `rare_below`.
[[nodiscard]] std::vector<Entry> entries_of(const std::vector<float>& values, float rare_below = 0.0f);

// A diagram from a description, one item a line, a keyword first; a text
// takes the rest of its line:
//   version TEXT          the header's version text (default the current one)
//   heading TEXT          up to four heading lines
//   footer TEXT, ylabel TEXT
//   level DEPTH [NAME]
//   var CODE [NAME]       a variable; the lines below until the next var are its own:
//     values V V ...      its data entries: a number (nan, inf, -inf taken), "-" for
//                         an entry with no value, a number followed by "r" for a rare one
//     axis MIN MAX        its x axis is not automatic but from MIN to MAX
//     exag                its graph style asks for exaggeration
//     label TEXT          its x axis label
//   zone DEPTH, zonelabel TOP BOTTOM TEXT, date TOP BOTTOM TEXT
//   lith TOP BOTTOM CODE, key CODE TEXT, group CODE1 CODE2 NAME, text TEXT
//   dendrogram            the dendrogram section, its merges all zero
// Throws std::invalid_argument on a line it cannot read.
[[nodiscard]] Diagram parse_diagram(std::string_view description);

// The demo: a pollen diagram of a lake core at version 1.21, the same every
// time.
[[nodiscard]] Diagram demo_diagram();

}  // namespace kvxgen
