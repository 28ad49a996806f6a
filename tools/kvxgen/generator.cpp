// kvxgen: synthetic diagram files and the output the converter must make of
// them. See kvxgen.hpp for what the contents look like and how the model of
// the output is built.
#include "tools/kvxgen/kvxgen.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace kvxgen {
namespace {

// put_f32 and put_f64 copy the bits of a number straight into the file, so a platform with another
// floating-point format would write different bytes. This stops the build there.
static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<float>::is_iec559,
              "the format stores IEEE 754 numbers");

// ---------------------------------------------------------------- bytes

void put_u16(std::uint8_t* p, std::uint16_t v) {
    // Low byte first by shifting, so the bytes do not depend on the byte order of the machine:
    // 0x1234 is stored as 34 12.
    p[0] = static_cast<std::uint8_t>(v & 0xFFu);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put_i16(std::uint8_t* p, std::int16_t v) { put_u16(p, static_cast<std::uint16_t>(v)); }
std::int16_t get_i16(const std::uint8_t* p) {
    // The bytes are joined as unsigned and only then read as signed, which brings negative numbers
    // back: 95 FF gives 0xFF95, which is -107.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}
void put_u32(std::uint8_t* p, std::uint32_t v) {
    // Little-endian again, byte i taking bits 8*i to 8*i+7; the floating-point writers come
    // through here and put_u64 with their bit patterns.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFFu);
}
void put_u64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFFu);
}
void put_f32(std::uint8_t* p, float v) { put_u32(p, std::bit_cast<std::uint32_t>(v)); }
void put_f64(std::uint8_t* p, double v) { put_u64(p, std::bit_cast<std::uint64_t>(v)); }

// ---------------------------------------------------------------- contents

// Byte j of field f of record r.
std::uint8_t pattern(std::uint64_t r, std::uint32_t f, std::uint32_t j, std::uint32_t seed) {
    // In 64 bits throughout; only the low byte is kept, which is the same
    // in any width.
    const std::uint64_t f64 = f, j64 = j, seed64 = seed;
    // The factors 7, 29, 61 and 101 are odd, so stepping any one coordinate runs through all 256
    // byte values before one repeats, and neighbouring records, fields and bytes differ. Record 1,
    // field 2, byte 0, seed 0 gives 7 + 58 + 17 = 82, or 0x52.
    return static_cast<std::uint8_t>((r * 7u + f64 * 29u + j64 * 61u + seed64 * 101u + 0x11u) & 0xFFu);
}
// Filler after a terminator: never zero, never ASCII, so a converter that
// keeps it is seen at once.
std::uint8_t junk(std::uint64_t r, std::uint32_t f, std::uint32_t j, std::uint32_t seed) {
    // The low seven bits come from the pattern and the top bit is forced, so the result lies in
    // 0x80 to 0xFF: a pattern byte of 0x52 becomes 0xD2.
    return static_cast<std::uint8_t>(0x80u | (pattern(r, f, j, seed) & 0x7Fu));
}

// Decides whether a text field is filled to its last byte with no terminator. An entry may be "*",
// a bare field name, or a layout and a field joined by a dot, where the layout may be the stored
// one or its current name, so one entry can cover all versions of a record.
bool wants_unterminated(const Options& o, const Layout& l, const Field& f) {
    for (const std::string& s : o.unterminated) {
        // The whole entry is compared before it is split, because field names may hold a dot
        // themselves: "user.dash" has to match as a name and not be taken for field "dash" of
        // layout "user". For the same reason the split below is at the first dot, so
        // "ZONE.user.dash" leaves "user.dash" as the field.
        if (s == "*" || s == f.name) return true;
        const std::size_t dot = s.find('.');
        if (dot == std::string::npos) continue;
        const std::string_view lay = std::string_view(s).substr(0, dot);
        const std::string_view fld = std::string_view(s).substr(dot + 1);
        if (fld == f.name && (lay == l.name || lay == current_name(l.name))) return true;
    }
    return false;
}

// Mostly the label itself, so that a text tells where it came from; one text
// in eight is empty, one fills its field up to the terminator, one has some
// other length.
std::uint64_t text_length(const Options& o, std::uint64_t r, std::uint32_t i, std::uint32_t width, std::size_t label) {
    // The result is at most width - 1, so a terminator fits after it; width must not be zero, or
    // the subtraction wraps and the remainder divides by zero. With seed 0, record 0 gives an
    // empty text in field 0 (0 % 8 = 0) and a full one in field 3 (9 % 8 = 1).
    const std::uint64_t i64 = i;  // a field's index: no product of it overflows
    switch ((r * 7u + i64 * 3u + o.seed) % 8u) {
        case 0: return 0;
        case 1: return width - 1u;
        case 2: return (r * 13u + i64 * 5u + o.seed) % width;
        default: return std::min<std::uint64_t>(label, width - 1u);
    }
}

// Fills the fields of record r in a buffer of at least l.size bytes. The bytes depend on the
// options, the layout and r alone, so the same options give the same file each time. Bytes that
// belong to no field are left as they are, which is why the caller hands in a zeroed buffer.
void fill_record(const Options& o, const Layout& l, std::uint64_t r, std::uint8_t* b) {
    for (std::size_t fi = 0; fi < l.fields.size(); ++fi) {
        const Field& f = l.fields[fi];
        const auto i = static_cast<std::uint32_t>(fi);
        std::uint8_t* p = b + f.offset;
        if (f.kind != Kind::text) {
            for (std::uint32_t j = 0; j < f.width; ++j) p[j] = pattern(r, i, j, o.seed);
            continue;
        }
        // A letter of its own first, so that even texts of two characters
        // differ from field to field within a record.
        const std::string label = static_cast<char>('A' + fi % 26) + std::to_string(r) + ":" + f.name;
        // A length equal to the width means j never reaches len in the loop below, so neither
        // terminator nor junk is written. Otherwise the field is text, one zero, then junk.
        const std::uint64_t len = wants_unterminated(o, l, f) ? f.width : text_length(o, r, i, f.width, label.size());
        for (std::uint32_t j = 0; j < f.width; ++j) {
            if (j < len) {
                // The label starts over when the length asked for is longer than it, so a wide
                // field is filled with repeats instead of reading past the label.
                p[j] = static_cast<std::uint8_t>(label[j % label.size()]);
            } else if (j == len) {
                p[j] = 0;
            } else {
                p[j] = junk(r, i, j, o.seed);
            }
        }
    }
}

// A chosen string in a text field: terminator and junk after it when shorter
// than the field, no terminator when exactly as long.
void put_text(std::uint8_t* b, const Field& f, std::string_view s, std::uint64_t r, std::uint32_t seed) {
    // A string that does not fit is refused, not cut, so a code asked for in the options is either
    // in the file as given or an error. Three characters in an eight-byte field give the three,
    // one zero and four junk bytes.
    if (s.size() > f.width) {
        throw std::invalid_argument("text \"" + std::string(s) + "\" is longer than the " + std::to_string(f.width) +
                                    "-byte field " + f.name);
    }
    std::uint8_t* p = b + f.offset;
    for (std::uint32_t j = 0; j < f.width; ++j) {
        if (j < s.size()) {
            p[j] = static_cast<std::uint8_t>(s[j]);
        } else if (j == s.size()) {
            p[j] = 0;
        } else {
            p[j] = junk(r, 0, j, seed);
        }
    }
}

// ---------------------------------------------------------------- layout choice

struct Older {
    double below;  // a file whose version is below this reads `layout`
    const char* layout;
};
struct Choice {
    const char* current;
    std::vector<Older> older;  // thresholds in ascending order
};

const std::vector<Choice>& choices() {
    static const std::vector<Choice> table = {
        {"KVN", {{1.20, "KVN119"}, {1.24, "KVN123"}}},
        {"COLORS", {{1.12, "COLORS111"}}},
        {"FONT", {{1.13, "FONT112"}, {1.14, "FONT113"}, {1.15, "FONT114"}}},
        {"LITHOPTIONS", {{1.21, "LITHOPTIONS120"}}},
        {"GRAPHS", {{1.26, "GRAPHS125"}}},
        {"XAXIS", {{1.17, "XAXIS116"}, {1.18, "XAXIS117"}}},
        {"YAXIS", {{1.11, "YAXIS110"}, {1.18, "YAXIS117"}, {1.19, "YAXIS118"}}},
        {"KVVARS", {{1.19, "KVVARS118"}}},
        {"GROUP", {{1.19, "GROUP118"}}},
        {"ZONEDEFAULT", {{1.16, "ZONEDEFAULT115"}}},
        {"ZONE", {{1.16, "ZONE115"}}},
        {"LITH", {{1.22, "LITH121"}, {1.23, "LITH122"}}},
        {"LITHKEY", {{1.24, "LITHKEY123"}, {1.25, "LITHKEY124"}}},
    };
    return table;
}

// ---------------------------------------------------------------- upgrade model

// Fixed values of the fields that older layouts lack. Text fields get the
// empty text (all zero); FONT.type and KVN.lithboxes are derived from other
// fields in some upgrades (see expected_record).
struct Default {
    const char* layout;
    const char* field;
    double value;
};
// Keyed by current layout and field name. A field that some older layout lacks must have a line
// here, or expected_record throws and check_tables reports it. The value is kept as a double for
// all kinds and converted by put_value, so it has to fit the field's own type.
constexpr Default kDefaults[] = {
    {"KVN", "lith", 0.0},
    {"KVN", "lithboxes", 0.0},
    {"COLORS", "shades_of_gray", 0.0},
    {"FONT", "type", 1.0},
    {"FONT", "italic_num", 0.0},
    {"FONT", "name", 0.0},
    {"LITHOPTIONS", "keyOn", 0.0},
    {"LITHOPTIONS", "hiteKeyText", 0.25},
    {"LITHOPTIONS", "boxWidth", 1.2},
    {"GRAPHS", "zero_symbol", 1.0},
    {"XAXIS", "labeltic0", 0.0},
    {"YAXIS", "axisNo", 1.0},
    {"YAXIS", "space", 0.2},
    {"YAXIS", "xdist", 0.3},
    {"ZONEDEFAULT", "user.dash", 0.0},
    {"ZONEDEFAULT", "user.space", 0.0},
    {"ZONE", "user.dash", 0.0},
    {"ZONE", "user.space", 0.0},
    {"LITH", "humo", 0.0},
    {"LITH", "xshift", 0.0},
    {"LITH", "yshift", 0.0},
    {"LITHKEY", "plot", 89.0},  // 'Y'
    {"LITHKEY", "code", 0.0},
    {"LITHKEY", "humo", 0.0},
};

const Default* find_default(std::string_view layout_name, std::string_view field) {
    for (const Default& d : kDefaults) {
        if (layout_name == d.layout && field == d.field) return &d;
    }
    return nullptr;
}

void put_value(std::uint8_t* p, const Field& f, double v) {
    switch (f.kind) {
        // The step through the signed type matters for negative values: converting a negative
        // double straight to an unsigned byte is undefined, while signed to unsigned wraps as the
        // stored form needs.
        case Kind::i8: p[0] = static_cast<std::uint8_t>(static_cast<std::int8_t>(v)); break;
        case Kind::u8: p[0] = static_cast<std::uint8_t>(v); break;
        case Kind::i16: put_i16(p, static_cast<std::int16_t>(v)); break;
        case Kind::f32: put_f32(p, static_cast<float>(v)); break;
        case Kind::f64: put_f64(p, v); break;
        case Kind::text:
        case Kind::bytes: std::fill(p, p + f.width, std::uint8_t{0}); break;
    }
}

// String copy of a legacy text into a current field that holds zeros: the
// characters and the terminator; a text that fills its legacy field is kept
// whole, and the zero after it terminates it when the current field is larger.
void copy_text(const std::uint8_t* src, std::uint32_t src_width, std::uint8_t* dst) {
    // The destination width is not known here, so the current field must be at least as wide as
    // the legacy one, which check_tables tests. Junk after the legacy terminator is not copied;
    // the zeros already in the destination stay there instead.
    const std::uint8_t* end = src + src_width;
    const std::uint8_t* nul = std::find(src, end, std::uint8_t{0});
    const std::uint8_t* stop = nul == end ? end : nul + 1;
    std::copy(src, stop, dst);
}

// The legacy text of a field as a string (up to its terminator or the field's end).
std::string_view text_of(std::span<const std::uint8_t> bytes, const Field& f) {
    // The result is a view into the record's bytes and is valid only as long as they are. The
    // width limits the scan, since a full field has no terminator to stop at.
    const auto* p = reinterpret_cast<const char*>(bytes.data() + f.offset);
    std::size_t n = 0;
    while (n < f.width && p[n] != '\0') ++n;
    return {p, n};
}

const Layout& header_layout() { return layout("HEADER"); }

const std::string kOutputHeader = "kvx " + std::string(current_version_text);

}  // namespace

// ---------------------------------------------------------------- public helpers

namespace {

bool digit_at(std::string_view t, std::size_t i) { return i < t.size() && t[i] >= '0' && t[i] <= '9'; }

// The version number of a text by the header rules, or nothing.
std::optional<double> version_number(std::string_view t) {
    // Finds the longest leading number and ignores what follows, so " 1.2" and "1.2 " both give
    // 1.2. Scanning by hand keeps out forms that strtod would take by itself, such as "inf", "nan"
    // or hexadecimal; "0x10" reads as 0. At least one digit is needed, before or after the point,
    // so "." gives nothing.
    std::size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    const std::size_t start = i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t digits = 0;
    for (; digit_at(t, i); ++i) ++digits;
    if (i < t.size() && t[i] == '.') {
        for (++i; digit_at(t, i); ++i) ++digits;
    }
    if (digits == 0) return std::nullopt;
    std::size_t end = i;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        // The exponent counts only if a digit follows the letter and its optional sign. In "1.2e"
        // the end stays before the letter and the number is 1.2.
        std::size_t j = i + 1;
        if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
        if (digit_at(t, j)) {
            while (digit_at(t, j)) ++j;
            end = j;
        }
    }
    // A plain decimal number now, which strtod reads as it stands.
    return std::strtod(std::string(t.substr(start, end - start)).c_str(), nullptr);
}

}  // namespace

// A text with no number counts as version 0, which is below all thresholds, so stored_layout picks
// the oldest form of each record for it.
double parse_version(std::string_view version_text) { return version_number(version_text).value_or(0.0); }

HeaderJudgement judge_header(std::string_view first_bytes) {
    // The length test comes first because the version is read from bytes 4 to 7; anything shorter
    // than 8 bytes is not a diagram file, whatever it starts with.
    if (first_bytes.size() < 8 || first_bytes.substr(0, 4) != "kvx ") return {HeaderVerdict::not_a_diagram_file, 0};
    const std::string_view text = first_bytes.substr(4, 4);
    // This has to come before the number is read: "file" holds no number and would otherwise be
    // judged as not a diagram file instead of too old.
    if (text == "file") return {HeaderVerdict::too_old, 0};
    const std::optional<double> version = version_number(text);
    if (!version) return {HeaderVerdict::not_a_diagram_file, 0};
    if (*version < oldest_version) return {HeaderVerdict::too_old, *version};
    return {HeaderVerdict::accepted, *version};
}

// Gives the layout in which a file of this version stores the record that is called `current`
// today. The first threshold above the version wins, which is why the table must ascend, and the
// comparison is strict: version 1.20 is not below 1.20 and moves on to the next form.
const Layout& stored_layout(std::string_view current, double version) {
    for (const Choice& c : choices()) {
        if (current != c.current) continue;
        for (const Older& o : c.older) {
            if (version < o.below) return layout(o.layout);
        }
        break;
    }
    return layout(current);
}

// Four levels give a dendrogram of three merges and four order words. The lithology counts differ,
// 2 and 3, but a version whose counts record has lith and no lithboxes can hold only the 2, which
// then stands for both.
Counts every_section() {
    // clang-format off
    return {.vars = 3, .levs = 4, .groups = 2, .zones = 2, .zlabels = 2, .dates = 2, .dend = 1, .text = 2,
            .boxes = 1, .lith = 2, .lithboxes = 3};
    // clang-format on
}

const std::vector<std::uint8_t>& default_data_flags() {
    // No kind bit set (repaired), marks without a kind bit (repaired, marks
    // kept), each kind alone and both (unchanged), then mixtures.
    static const std::vector<std::uint8_t> flags = {0x00, 0x04, 0xF0, 0x01, 0x02, 0x03, 0x08,
                                                    0x0C, 0xFC, 0xFF, 0x05, 0x0A, 0x80, 0x7E};
    // Walk keeps a reference to this table for its whole life, so it has to be a static object. Of
    // the values, 0x00 becomes 0x02, 0x04 becomes 0x06 and 0xF0 becomes 0xF2, while 0x01, 0x02 and
    // 0x03 stay.
    return flags;
}

// The model of the conversion, one record at a time, in three ways: a header gives the fixed
// current header, a record already in its current layout is copied whole, and an older one is
// rebuilt by field name. The bytes must have exactly the stored layout's size, else
// std::invalid_argument.
std::vector<std::uint8_t> expected_record(const Layout& stored, std::span<const std::uint8_t> bytes) {
    if (bytes.size() != stored.size) {
        throw std::invalid_argument(stored.name + " record of " + std::to_string(bytes.size()) + " bytes, expected " +
                                    std::to_string(stored.size));
    }
    if (stored.name == "HEADER") return {kOutputHeader.begin(), kOutputHeader.end()};

    const Layout& cur = layout(current_name(stored.name));
    // Compares addresses, not contents, so `stored` must be the table's own object. A copy of a
    // current layout would fall through to the rebuild, which drops the junk after texts and skips
    // the flag repair below.
    if (&cur == &stored) {
        std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
        if (cur.name == "DATA") {
            std::uint8_t& flag = out[cur.find("flag")->offset];
            // An entry marked neither null (0x01) nor number (0x02) becomes a number, and its
            // other bits are kept: 0xF0 turns into 0xF2. Walk::put_flag applies the same rule for
            // the chunked path, so the two must change together.
            if ((flag & 0x03u) == 0) flag = static_cast<std::uint8_t>(flag | 0x02u);
        }
        return out;
    }

    // Starts from zeros because copy_text writes no further than the legacy text; the rest of a
    // wider field, and its terminator when the legacy text was full, come from here.
    std::vector<std::uint8_t> out(cur.size, 0);
    for (const Field& f : cur.fields) {
        std::uint8_t* dst = out.data() + f.offset;
        // A field the file stores wins over a fixed value. Fields other than text are copied by
        // the current width, so both layouts must give them the same width, which check_tables
        // tests.
        if (const Field* src = stored.find(f.name)) {
            if (f.kind == Kind::text) {
                copy_text(bytes.data() + src->offset, src->width, dst);
            } else {
                std::copy_n(bytes.data() + src->offset, f.width, dst);
            }
        } else if (const Default* d = find_default(cur.name, f.name)) {
            put_value(dst, f, d->value);
        } else {
            throw std::logic_error("no value for " + cur.name + "." + f.name + " from " + stored.name);
        }
    }

    // Values derived from other fields.
    if (cur.name == "KVN" && stored.find("lith") != nullptr) {
        // Files with one lithology count hold as many key entries as boxes.
        std::copy_n(bytes.data() + stored.find("lith")->offset, 2, out.data() + cur.find("lithboxes")->offset);
    }
    if (cur.name == "FONT" && stored.find("type") == nullptr) {
        // The oldest fonts carry their type in the number: -107 and below are type 2.
        const std::int16_t num = get_i16(bytes.data() + stored.find("num")->offset);
        // Replaces the fixed value 1 written by the loop above, so this has to come after it.
        // Number -107 gives type 2 and -106 gives type 1.
        out[cur.find("type")->offset] = num <= -107 ? 2 : 1;
    }
    if (cur.name == "KVVARS") {
        // The two special codes of older files become the current names.
        const Field& code = *cur.find("code");
        // Current KVVARS records returned earlier, so only older files get here. The whole text
        // must match: "=A" is renamed, while "=AB" stays as it is.
        const std::string_view old = text_of(bytes, *stored.find("code"));
        const std::string_view renamed = old == "=A" ? "Chron1" : old == "=D" ? "Depth1" : "";
        if (!renamed.empty()) {
            // The old code was already copied into the field, so it is cleared first; the new name
            // then stands alone, with zeros after it if the field is wider.
            std::fill_n(out.data() + code.offset, code.width, std::uint8_t{0});
            std::copy(renamed.begin(), renamed.end(), out.data() + code.offset);
        }
    }
    return out;
}

// Gathers the contradictions between the layout table, the version thresholds and the fixed values
// as readable lines; an empty result means none was found. For each older layout it asks that some
// version reads it, that each current field has a source or a fixed value, that widths agree, and
// that no stored field is lost in the upgrade.
std::vector<std::string> check_tables() {
    std::vector<std::string> problems = check_layouts();
    for (const Layout& l : layouts()) {
        const Layout* cur = find_layout(current_name(l.name));
        if (cur == nullptr || cur == &l) continue;
        bool chosen = false;
        for (const Choice& c : choices()) {
            for (const Older& o : c.older) chosen = chosen || l.name == o.layout;
        }
        if (!chosen) problems.push_back(l.name + ": no version reads it");
        for (const Field& f : cur->fields) {
            const Field* src = l.find(f.name);
            const std::string where = l.name + "." + f.name;
            if (src == nullptr) {
                if (find_default(cur->name, f.name) == nullptr) problems.push_back(where + ": no fixed value");
                continue;
            }
            if ((src->kind == Kind::text) != (f.kind == Kind::text)) problems.push_back(where + ": text and non-text");
            // A text may grow but not shrink, since copy_text does not cut: 10 bytes into 20 pass,
            // 10 into 8 are reported. Other fields are copied byte for byte and need equal widths.
            if (f.kind == Kind::text ? src->width > f.width : src->width != f.width) {
                problems.push_back(where + ": width " + std::to_string(src->width) + " into " +
                                   std::to_string(f.width));
            }
        }
        for (const Field& f : l.fields) {
            if (cur->find(f.name) == nullptr) problems.push_back(l.name + "." + f.name + ": dropped by the upgrade");
        }
    }
    for (const Choice& c : choices()) {
        double last = 0.0;
        for (const Older& o : c.older) {
            if (find_layout(o.layout) == nullptr) problems.push_back(std::string(o.layout) + ": not in the table");
            // stored_layout takes the first threshold above the version. If 1.24 stood before
            // 1.20, a 1.10 file would get the 1.24 entry's layout, and with two equal thresholds
            // the second would never be reached.
            if (o.below <= last) problems.push_back(std::string(c.current) + ": thresholds not ascending");
            last = o.below;
        }
    }
    return problems;
}

// ---------------------------------------------------------------- the walk

namespace {

// The header has exactly four bytes for the version, so a shorter text is filled with spaces:
// "1.2" becomes "1.2 ", which parses as the same number.
std::string padded_version(const std::string& text) {
    if (text.size() > 4) {
        throw std::invalid_argument("version text \"" + text + "\" is longer than 4 characters");
    }
    std::string v = text;
    v.resize(4, ' ');
    return v;
}

// Takes the counts record in its current layout, that is, after the upgrade. The lookups are not
// checked for null, and an older record may lack some of these fields.
Counts counts_of(std::span<const std::uint8_t> kvn) {
    const Layout& l = layout("KVN");
    auto at = [&](const char* name) { return get_i16(kvn.data() + l.find(name)->offset); };
    Counts c;
    c.vars = at("vars");
    c.levs = at("levs");
    c.groups = at("groups");
    c.zones = at("zones");
    c.zlabels = at("zlabels");
    c.dates = at("dates");
    c.dend = at("dend");
    c.text = at("text");
    c.boxes = at("boxes");
    c.lith = at("lith");
    c.lithboxes = at("lithboxes");
    return c;
}

// Writes one file from start to end, with the expected output beside it. run() fixes the order of
// the records; record() fills, adjusts and upgrades one; emit() sends both forms out and moves the
// offsets. The counters are not reset, so a Walk serves for a single run. The options and sinks
// are held by reference or pointer and must outlive it; the expected sink and the record sink may
// be null.
class Walk {
public:
    Walk(const Options& o, ByteSink& in, ByteSink* expected, RecordSink* records)
        : o_(o), in_(in), exp_(expected), rec_(records),
          flags_(o.data_flags.empty() ? default_data_flags() : o.data_flags) {
        // Overrides are checked here so that a misspelt layout or field fails before the first
        // byte is written. A field is looked up in the named layout first and then in the current
        // one.
        for (const FieldOverride& ov : o_.overrides) {
            const Layout* l = find_layout(ov.layout);
            if (l == nullptr) throw std::invalid_argument("override of unknown layout " + ov.layout);
            const Layout& cur = layout(current_name(l->name));
            const Field* f = l->find(ov.field);
            if (f == nullptr) f = cur.find(ov.field);
            if (f == nullptr) throw std::invalid_argument("override of unknown field " + ov.layout + "." + ov.field);
            if (ov.bytes.size() > f->width) {
                throw std::invalid_argument("override of " + ov.layout + "." + ov.field + " is longer than the field");
            }
            // The chunked path of data_block does not look at overrides, so one on DATA sends all
            // entries through the slower record().
            if (cur.name == "DATA") data_overrides_ = true;
        }
    }

    StreamResult run();

private:
    // One record of the body whose current layout is `current`; `custom`
    // sets the fields the options steer. Returns the record written.
    template <class Custom>
    std::vector<std::uint8_t> record(std::string_view current, Custom&& custom);
    std::vector<std::uint8_t> record(std::string_view current) {
        return record(current, [](const Layout&, std::uint8_t*) {});
    }
    void data_block(std::int16_t n);
    void apply_overrides(const Layout& stored, std::int64_t occurrence, std::uint8_t* b) const;
    void emit(const Layout& stored, std::span<const std::uint8_t> in, std::string_view cur,
              std::span<const std::uint8_t> out);
    void put_flag(std::uint8_t* in, std::uint8_t* out);

    const Options& o_;
    ByteSink& in_;
    ByteSink* exp_;
    RecordSink* rec_;
    const std::vector<std::uint8_t>& flags_;
    bool data_overrides_ = false;
    double version_ = 0.0;
    // Set once the header is judged. From then on the input is still written in full, but nothing
    // goes to the expected output and its offset stays at zero.
    bool refused_ = false;
    std::uint64_t index_ = 0;  // record number in the file; the header is 0
    std::uint64_t in_off_ = 0;
    std::uint64_t out_off_ = 0;
    // Counting by current name makes occurrence numbers mean the same in all versions. std::less<>
    // allows a lookup by string_view without building a string.
    std::map<std::string, std::int64_t, std::less<>> seen_;  // records so far, by current layout
    std::uint64_t data_seen_ = 0;
    // Counts all XAXIS records of the file: number 0 is the one before YAXIS, and variable i, from
    // 0, has number i + 1.
    std::uint64_t xaxis_seen_ = 0;
    std::vector<std::uint8_t> chunk_in_;
    std::vector<std::uint8_t> chunk_out_;
};

// Occurrences count from 0 within one kind of record, and a negative one means all of them.
// Overrides are applied in the order given, so the later of two on the same field wins; bytes
// shorter than the field replace its start and leave the rest.
void Walk::apply_overrides(const Layout& stored, std::int64_t occurrence, std::uint8_t* b) const {
    for (const FieldOverride& ov : o_.overrides) {
        if (ov.layout != stored.name && ov.layout != current_name(stored.name)) continue;
        if (ov.occurrence >= 0 && ov.occurrence != occurrence) continue;
        const Field* f = stored.find(ov.field);
        if (f == nullptr) continue;  // a field this version does not store
        std::copy(ov.bytes.begin(), ov.bytes.end(), b + f->offset);
    }
}

// The input span carries the stored layout's name and the output span the current one. For a
// refused file the output span is empty and nameless but still reported, so a record sink gets one
// pair for each record. index_ moves on last, so while a record is being filled it holds that
// record's own number.
void Walk::emit(const Layout& stored, std::span<const std::uint8_t> in, std::string_view cur,
                std::span<const std::uint8_t> out) {
    in_.write(in.data(), in.size());
    const RecordSpan ri{in_off_, static_cast<std::uint32_t>(in.size()), stored.name};
    in_off_ += in.size();
    RecordSpan ro{out_off_, 0, {}};
    if (!refused_) {
        if (exp_ != nullptr) exp_->write(out.data(), out.size());
        ro = {out_off_, static_cast<std::uint32_t>(out.size()), cur};
        out_off_ += out.size();
    }
    if (rec_ != nullptr) rec_->record(ri, ro);
    ++index_;
}

template <class Custom>
std::vector<std::uint8_t> Walk::record(std::string_view current, Custom&& custom) {
    const Layout& stored = stored_layout(current, version_);
    const Layout& cur = layout(current);
    std::vector<std::uint8_t> b(stored.size);
    fill_record(o_, stored, index_, b.data());
    // The order of the next steps sets who wins: generated contents first, then the fields steered
    // by options, then overrides. The expected record is made last, from the final bytes, so a
    // changed field shows in both files.
    custom(stored, b.data());
    auto it = seen_.find(current);
    if (it == seen_.end()) it = seen_.emplace(std::string(current), 0).first;
    apply_overrides(stored, it->second++, b.data());
    std::vector<std::uint8_t> out = expected_record(stored, b);
    emit(stored, b, cur.name, out);
    return out;
}

// Takes the next flag of the cycle and gives both its stored and its repaired form. The count runs
// on across blocks, so with 14 flags and blocks of 4 entries the second block starts at the fifth
// flag.
void Walk::put_flag(std::uint8_t* in, std::uint8_t* out) {
    const std::uint8_t flag = flags_[data_seen_ % flags_.size()];
    *in = flag;
    *out = (flag & 0x03u) == 0 ? static_cast<std::uint8_t>(flag | 0x02u) : flag;
    ++data_seen_;
}

// A count of zero or less writes no entries at all. Both paths below must give the same bytes for
// the same options; they differ in speed and in whether overrides are applied.
void Walk::data_block(std::int16_t n) {
    if (n <= 0) return;
    const Layout& data = layout("DATA");
    const std::uint32_t flag_at = data.find("flag")->offset;
    if (data_overrides_) {
        for (std::int16_t k = 0; k < n; ++k) {
            record("DATA", [&](const Layout&, std::uint8_t* b) {
                // record() works out the repaired flag itself through expected_record, so the
                // second result of put_flag is not needed here.
                std::uint8_t ignored = 0;
                put_flag(b + flag_at, &ignored);
            });
        }
        return;
    }
    // Large files are mostly data entries: build them in chunks, with the
    // same contents as the general path (field 0 is x, then the flag).
    constexpr std::size_t kChunk = 8192;
    const std::size_t size = data.size;
    // The buffers are members, so later blocks reuse their memory. A full block of 32767 entries
    // goes out in four writes, three of 8192 entries and one of 8191.
    chunk_in_.resize(kChunk * size);
    chunk_out_.resize(kChunk * size);
    auto left = static_cast<std::size_t>(n);
    while (left > 0) {
        const std::size_t m = std::min(left, kChunk);
        for (std::size_t e = 0; e < m; ++e) {
            std::uint8_t* pi = chunk_in_.data() + e * size;
            std::uint8_t* po = chunk_out_.data() + e * size;
            // index_ and the offsets move on only after the chunk, so the number and place of an
            // entry inside it are worked out from e.
            const std::uint64_t r = index_ + e;
            // DATA has a single layout for all versions, so input and output share these bytes and
            // can differ in the flag alone.
            for (std::uint32_t j = 0; j < flag_at; ++j) pi[j] = po[j] = pattern(r, 0, j, o_.seed);
            put_flag(pi + flag_at, po + flag_at);
            if (rec_ != nullptr) {
                const RecordSpan ri{in_off_ + e * size, static_cast<std::uint32_t>(size), data.name};
                const RecordSpan ro = refused_ ? RecordSpan{out_off_ + 0, 0, {}}
                                               : RecordSpan{out_off_ + e * size, static_cast<std::uint32_t>(size),
                                                            data.name};
                // The spans of a chunk are reported before its bytes are written, while emit()
                // writes first. A record sink must therefore not count on finding the bytes in
                // place when it is called.
                rec_->record(ri, ro);
            }
        }
        in_.write(chunk_in_.data(), m * size);
        in_off_ += m * size;
        if (!refused_) {
            if (exp_ != nullptr) exp_->write(chunk_out_.data(), m * size);
            out_off_ += m * size;
        }
        index_ += m;
        left -= m;
    }
    // put_flag has counted each entry written so far, so its total is the number record() would
    // have reached.
    seen_["DATA"] = static_cast<std::int64_t>(data_seen_);
}

StreamResult Walk::run() {
    // Header.
    const Layout& hl = header_layout();
    const std::string text = "kvx " + padded_version(o_.version);
    std::vector<std::uint8_t> header(text.begin(), text.end());
    seen_["HEADER"] = 1;
    // The header's overrides go in before the version is read, so an overridden version text
    // decides the layouts of the whole body and whether the file is refused.
    apply_overrides(hl, 0, header.data());
    const std::string_view bytes(reinterpret_cast<const char*>(header.data()), header.size());
    version_ = parse_version(bytes.substr(4));
    // A refused file does not end here: its body follows in the layouts its number picks.
    refused_ = judge_header(bytes).verdict != HeaderVerdict::accepted;
    emit(hl, header, hl.name,
         std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(kOutputHeader.data()),
                                       kOutputHeader.size()));

    // Counts record: the stored layout holds what it can of the counts asked
    // for; the upgraded record governs the rest of the file.
    const Counts& want = o_.counts;
    const std::vector<std::uint8_t> kvn = record("KVN", [&](const Layout& l, std::uint8_t* b) {
        const std::pair<const char*, std::int16_t> all[] = {{"vars", want.vars},          {"levs", want.levs},
                                                            {"groups", want.groups},      {"zones", want.zones},
                                                            {"zlabels", want.zlabels},    {"dates", want.dates},
                                                            {"dend", want.dend},          {"text", want.text},
                                                            {"boxes", want.boxes},        {"lith", want.lith},
                                                            {"lithboxes", want.lithboxes}};
        for (const auto& [name, value] : all) {
            if (const Field* f = l.find(name)) put_i16(b + f->offset, value);
        }
    });
    // Taken from the upgraded record and not from the options, so an override of a count changes
    // how many records follow. It also settles what an old version cannot store: 2 boxes and 3 key
    // entries asked for become 2 and 2 where only lith is stored.
    const Counts n = counts_of(kvn);

    for (const char* name : {"COLORS", "LINEWIDTH"}) record(name);
    record("FONT", [&](const Layout& l, std::uint8_t* b) {
        // In font layouts without a type field this number also decides the expected type, by the
        // -107 rule of expected_record.
        if (o_.font_num) put_i16(b + l.find("num")->offset, *o_.font_num);
    });
    for (const char* name : {"RARESPECIES", "DIAG_LIMITS", "LITHOPTIONS"}) record(name);

    auto graph_and_axis = [&] {
        record("GRAPHS");
        // The list of values is used in a cycle over all axes: two values and three variables give
        // the four axes the first, second, first and second. The test for an empty list also keeps
        // the remainder from dividing by zero.
        record("XAXIS", [&](const Layout& l, std::uint8_t* b) {
            if (!o_.trunc_vals.empty())
                b[l.find("trunc_val")->offset] = o_.trunc_vals[xaxis_seen_ % o_.trunc_vals.size()];
            ++xaxis_seen_;
        });
    };
    graph_and_axis();
    record("YAXIS");

    for (std::int16_t i = 0; i < n.vars; ++i) {
        record("KVVARS", [&](const Layout& l, std::uint8_t* b) {
            const auto v = static_cast<std::size_t>(i);
            // Variables past the end of the list keep their generated code. index_ is still this
            // record's number, since emit() has not run yet.
            if (v < o_.var_codes.size()) put_text(b, *l.find("code"), o_.var_codes[v], index_, o_.seed);
        });
    }
    for (std::int16_t i = 0; i < n.vars; ++i) record("vdx");
    for (std::int16_t i = 0; i < n.levs; ++i) record("SAMPLES");
    for (int i = 0; i < 5; ++i) record("TEXT_BLOCK");  // four heading lines, then the footer

    for (std::int16_t i = 0; i < n.vars; ++i) {
        const auto v = static_cast<std::size_t>(i);
        // Variables past the end of nlevs get one entry for each level. The block length comes
        // from this count, so an override of the nlevs word changes the word and not the number of
        // entries; a negative count is stored as it is and followed by no entries.
        const std::int16_t count = v < o_.nlevs.size() ? o_.nlevs[v] : n.levs;
        record("nlevs", [&](const Layout& l, std::uint8_t* b) { put_i16(b + l.find("nlevs")->offset, count); });
        graph_and_axis();
        data_block(count);
    }

    if (n.dend != 0) {
        record("DGROPTIONS");
        // Starts at 1 because joining n levels takes n - 1 merges: four levels give three
        // DENDROGRAM records and four order words, and no levels leave just the options record.
        for (std::int16_t i = 1; i < n.levs; ++i) record("DENDROGRAM");
        for (std::int16_t i = 0; i < n.levs; ++i) record("order");
    }
    for (std::int16_t i = 0; i < n.groups; ++i) record("GROUP");
    // Zones, zone labels and dates have an options record in front that is present only when their
    // count is positive. Groups, lithology, key entries and texts have none, and for them a count
    // of zero or less simply skips the loop.
    if (n.zones > 0) {
        record("ZONEDEFAULT");
        for (std::int16_t i = 0; i < n.zones; ++i) record("ZONE");
    }
    if (n.zlabels > 0) {
        record("ZONEOPTIONS");
        for (std::int16_t i = 0; i < n.zlabels; ++i) record("ZONE_LABELS");
    }
    if (n.dates > 0) {
        record("DATE_OPTIONS");
        for (std::int16_t i = 0; i < n.dates; ++i) record("DATES");
    }
    for (std::int16_t i = 0; i < n.lith; ++i) record("LITH");
    for (std::int16_t i = 0; i < n.lithboxes; ++i) record("LITHKEY");
    for (std::int16_t i = 0; i < n.text; ++i) record("TEXT");

    StreamResult res;
    res.input_size = in_off_;
    res.expected_size = out_off_;
    res.version = version_;
    res.counts = n;
    res.refused = refused_;
    return res;
}

class VectorSink final : public ByteSink {
public:
    explicit VectorSink(std::vector<std::uint8_t>& v) : v_(v) {}
    void write(const std::uint8_t* data, std::size_t size) override { v_.insert(v_.end(), data, data + size); }

private:
    std::vector<std::uint8_t>& v_;
};

// Keeps the two lists parallel: entry i of both belongs to the same record, even for a refused
// file, whose output spans are empty.
class SpanCollector final : public RecordSink {
public:
    SpanCollector(std::vector<RecordSpan>& in, std::vector<RecordSpan>& out) : in_(in), out_(out) {}
    void record(const RecordSpan& in, const RecordSpan& out) override {
        in_.push_back(in);
        out_.push_back(out);
    }

private:
    std::vector<RecordSpan>& in_;
    std::vector<RecordSpan>& out_;
};

// Negative counts become zero, as in the loops of Walk::run, which do not run for them; a plain
// conversion to unsigned would give a huge number.
std::uint64_t positive(std::int16_t n) { return n > 0 ? static_cast<std::uint64_t>(n) : 0; }

}  // namespace

StreamResult generate_stream(const Options& options, ByteSink& input, ByteSink* expected, RecordSink* records) {
    // A table that contradicts itself would make every file it writes wrong.
    static const bool sound = [] {
        // Runs on the first call and, once it has passed, not again. If it throws, the static
        // stays uninitialised and the next call repeats the check, so a broken table cannot slip
        // through on a second try.
        const std::vector<std::string> problems = check_tables();
        if (!problems.empty()) throw std::logic_error("record layout table: " + problems.front());
        return true;
    }();
    (void)sound;
    Walk walk(options, input, expected, records);
    return walk.run();
}

Generated generate(const Options& options) {
    Generated g;
    // Used only to reserve memory. Overrides can make the real file longer or shorter than this,
    // in which case the vectors just grow or keep some room to spare.
    const Sizes s = file_sizes(options);
    g.input.reserve(static_cast<std::size_t>(s.input));
    g.expected.reserve(static_cast<std::size_t>(s.expected));
    VectorSink in(g.input);
    VectorSink out(g.expected);
    SpanCollector spans(g.input_records, g.output_records);
    const StreamResult r = generate_stream(options, in, &out, &spans);
    g.version = r.version;
    g.counts = r.counts;
    g.refused = r.refused;
    return g;
}

// Adds up the sizes without writing anything. It repeats the structure of Walk::run as arithmetic,
// so a record added or made conditional there must be changed here too. It works from the options'
// version and counts and does not look at overrides.
Sizes file_sizes(const Options& options) {
    const std::string vtext = padded_version(options.version);
    const double version = parse_version(vtext);
    const bool refused = judge_header("kvx " + vtext).verdict != HeaderVerdict::accepted;
    auto in = [&](const char* current) -> std::uint64_t { return stored_layout(current, version).size; };
    auto out = [](const char* current) -> std::uint64_t { return layout(current).size; };

    Counts c = options.counts;
    // Mirrors what the upgraded counts record will say. The order matters: lith is cleared first,
    // so a version that stores neither count ends with zero for both, and one that stores lith
    // alone uses it for the key entries too.
    if (stored_layout("KVN", version).find("lith") == nullptr) c.lith = 0;
    if (stored_layout("KVN", version).find("lithboxes") == nullptr) c.lithboxes = c.lith;

    const std::uint64_t vars = positive(c.vars);
    const std::uint64_t levs = positive(c.levs);
    std::uint64_t entries = 0;
    for (std::uint64_t i = 0; i < vars; ++i) {
        entries += positive(i < options.nlevs.size() ? options.nlevs[static_cast<std::size_t>(i)] : c.levs);
    }

    Sizes s;
    // The same sum is made twice, first with the stored sizes for the input and then with the
    // current sizes for the expected output, which is zero for a refused file.
    for (const bool written : {false, true}) {
        auto size = [&](const char* current) { return written ? out(current) : in(current); };
        std::uint64_t t = header_layout().size;
        for (const char* name : {"KVN", "COLORS", "LINEWIDTH", "FONT", "RARESPECIES", "DIAG_LIMITS", "LITHOPTIONS",
                                 "GRAPHS", "XAXIS", "YAXIS"}) {
            t += size(name);
        }
        t += vars * (size("KVVARS") + size("vdx"));
        t += levs * size("SAMPLES") + 5 * size("TEXT_BLOCK");
        t += vars * (size("nlevs") + size("GRAPHS") + size("XAXIS")) + entries * size("DATA");
        if (c.dend != 0) {
            // The test keeps levs - 1 from wrapping to a huge unsigned number when there are no
            // levels.
            t += size("DGROPTIONS") + (levs > 1 ? levs - 1 : 0) * size("DENDROGRAM") + levs * size("order");
        }
        t += positive(c.groups) * size("GROUP");
        if (c.zones > 0) t += size("ZONEDEFAULT") + positive(c.zones) * size("ZONE");
        if (c.zlabels > 0) t += size("ZONEOPTIONS") + positive(c.zlabels) * size("ZONE_LABELS");
        if (c.dates > 0) t += size("DATE_OPTIONS") + positive(c.dates) * size("DATES");
        t += positive(c.lith) * size("LITH") + positive(c.lithboxes) * size("LITHKEY");
        t += positive(c.text) * size("TEXT");
        (written ? s.expected : s.input) = written && refused ? 0 : t;
    }
    return s;
}

// Chooses the numbers of variables and levels so that the input comes close to `target` bytes, and
// returns the size reached, which may lie on either side of it. The earlier vars, levs and nlevs
// are replaced; the other sections stay as asked for and count towards the size.
std::uint64_t apply_target_size(Options& o, std::uint64_t target) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int16_t>::max();
    o.counts.vars = 0;
    o.counts.levs = 0;
    o.nlevs.clear();
    const std::uint64_t base = file_sizes(o).input;
    // The other sections alone already reach the target. The file is left without variables and
    // levels, and the returned size may be above the target.
    if (target <= base) return base;

    const double version = parse_version(padded_version(o.version));
    auto in = [&](const char* current) { return static_cast<std::int64_t>(stored_layout(current, version).size); };
    // Cost of one variable without its data, and of one level: its SAMPLES
    // record, its data entry in every block and, with a dendrogram, its merge
    // and order word.
    const std::int64_t per_var = in("KVVARS") + in("vdx") + in("nlevs") + in("GRAPHS") + in("XAXIS");
    const std::int64_t per_lev = in("SAMPLES") + (o.counts.dend != 0 ? in("DENDROGRAM") + in("order") : 0);
    const std::int64_t entry = in("DATA");
    // The cap at 2^62 keeps the conversion to a signed number in range and leaves room for the
    // sums below.
    const auto rem = static_cast<std::int64_t>(std::min<std::uint64_t>(target - base, std::uint64_t{1} << 62));

    // As few blocks as the entry limit allows, then as many levels as fit.
    std::int64_t vars = (rem - kMax * per_lev + (per_var + entry * kMax) - 1) / (per_var + entry * kMax);
    // The quotient above is rounded up by adding the divisor less one. It can be zero or negative
    // when one variable is plenty, hence the lower bound. Take 1000 bytes left and made-up costs
    // of 100 a variable, 10 a level and 5 an entry: the quotient is 0, so 1 variable, then (1000 -
    // 100) / (5 + 10) = 60 levels, exactly 1000 bytes.
    vars = std::clamp<std::int64_t>(vars, 1, kMax);
    std::int64_t levs = (rem - vars * per_var) / (entry * vars + per_lev);
    // Negative when the variables alone cost more than what is left; the file then has variables
    // with empty blocks.
    levs = std::clamp<std::int64_t>(levs, 0, kMax);
    o.counts.vars = static_cast<std::int16_t>(vars);
    o.counts.levs = static_cast<std::int16_t>(levs);

    // Spread what is left over the blocks, one more entry each.
    std::uint64_t planned = file_sizes(o).input;
    if (planned < target && levs < kMax) {
        auto extra = static_cast<std::int64_t>((target - planned) / static_cast<std::uint64_t>(entry));
        if (extra > 0) {
            // The rest can hold more entries than there are variables, because it was too small
            // for a level's own records as well. With the costs above and 1012 bytes, 12 are left,
            // room for 2 entries, but the one variable takes 1 and the size is 1005.
            extra = std::min(extra, vars);
            // The number of levels, and so of SAMPLES records, stays the same; only the first
            // `extra` blocks get one entry more. The test above that levs is below the maximum
            // keeps levs + 1 within 16 bits.
            o.nlevs.assign(static_cast<std::size_t>(vars), static_cast<std::int16_t>(levs));
            for (std::int64_t i = 0; i < extra; ++i)
                o.nlevs[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(levs + 1);
            planned = file_sizes(o).input;
        }
    }
    // A target just above the empty file is nearer without a variable.
    if (planned > target && planned - target > target - base) {
        // With a variable costing 100 bytes, a target 40 above the empty file is 60 short of one
        // variable and falls back to none; at 50 the distances are equal and the variable stays.
        o.counts.vars = 0;
        o.counts.levs = 0;
        o.nlevs.clear();
        planned = base;
    }
    return planned;
}

}  // namespace kvxgen
