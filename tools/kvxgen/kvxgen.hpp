// kvxgen: generator of synthetic diagram files.
//
// Writes a valid diagram file of any version (1.10 upward, or any other
// version text) with chosen counts and recognisable contents, together with a
// model of the file that the converter must make of it. It feeds the README's
// sample, the test fixtures too large to write by hand, the fuzz seed corpus
// and the benchmark files.
//
// Everything here is built from the field tables of kvxgen_layouts.hpp and
// shares no code with the converter, so a test that compares the converter's
// output with the model catches a wrong offset, a missed default or a section
// walked in the wrong order.
//
// Contents: byte j of field f of the file's r-th record (the header is record
// 0) is derived from r, f, j and the seed, so neighbouring records and fields
// differ. A text field mostly holds a letter of its own and "<r>:<field name>" (cut to fit), now and
// then an empty text, one that fills the field up to its terminator or one of
// another length, repeating the label; then its terminator, then non-zero
// junk bytes to the end of the field. Counts and
// block count words hold the counts asked for.
//
// The model applies the upgrade rules table-driven by field name: shared
// fields are copied byte for byte, new fields get their fixed values, and an
// upgraded text keeps its string and terminator with every byte after the
// terminator set to zero. A legacy text with no terminator is kept whole and
// followed by a terminator when the current field is larger, and copied
// unchanged when it has the same size. Records already in the current layout
// pass through unchanged; every data entry gets the flag repair.
#pragma once

#include "tools/kvxgen/kvxgen_layouts.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvxgen {

// The version every converted file has, as its header spells it.
inline constexpr std::string_view current_version_text = "1.26";

// The eleven counts of the counts record, as stored (16-bit signed).
struct Counts {
    std::int16_t vars = 0;
    std::int16_t levs = 0;
    std::int16_t groups = 0;
    std::int16_t zones = 0;
    std::int16_t zlabels = 0;
    std::int16_t dates = 0;
    std::int16_t dend = 0;
    std::int16_t text = 0;
    std::int16_t boxes = 0;
    std::int16_t lith = 0;       // not stored before 1.20
    std::int16_t lithboxes = 0;  // not stored before 1.24
};

// Every count non-zero and small, so that every section a version can hold is
// in the file (a version that stores no lith or lithboxes count ignores it).
[[nodiscard]] Counts every_section();

// Raw bytes written at the start of one field, after everything else.
struct FieldOverride {
    std::string layout;  // stored layout ("XAXIS116") or its current name ("XAXIS")
    std::string field;   // must exist in the stored layout
    // Which record: the n-th record of that current layout in the file
    // (diagram-level XAXIS is 0, the first block's is 1, ...); -1 for all.
    std::int64_t occurrence = -1;
    std::vector<std::uint8_t> bytes;  // at most the field's width; the rest is left as generated
};

struct Options {
    // The four characters after "kvx " in the header. Shorter texts are padded
    // with blanks ("1.2" -> "1.2 "); longer ones are refused.
    std::string version{current_version_text};
    Counts counts;
    // Count word of each variable block; blocks beyond the vector use levs.
    std::vector<std::int16_t> nlevs;
    // Code of variable i (the code field of its description); a code as long
    // as the field is written without a terminator. Others are generated.
    std::vector<std::string> var_codes;
    // The font number, whatever the font layout.
    std::optional<std::int16_t> font_num;
    // trunc_val bytes, cycled over the x-axis records in file order.
    std::vector<std::uint8_t> trunc_vals;
    // Flag bytes, cycled over all data entries in file order; empty: the
    // default cycle (default_data_flags()).
    std::vector<std::uint8_t> data_flags;
    // Text fields filled to their last byte with no terminator: "LAYOUT.field"
    // (stored or current layout name), a bare field name, or "*" for all.
    std::vector<std::string> unterminated;
    std::vector<FieldOverride> overrides;
    std::uint32_t seed = 0;
};

// One record in a file. Layout names point into the static layout table.
struct RecordSpan {
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
    std::string_view layout;
};

struct Generated {
    std::vector<std::uint8_t> input;
    std::vector<std::uint8_t> expected;  // empty when the header is refused
    // Every record of the input, header included, in file order, and the
    // record the converter writes for it: input_records[i] becomes
    // output_records[i].
    std::vector<RecordSpan> input_records;
    std::vector<RecordSpan> output_records;
    double version = 0.0;  // as read from the header
    Counts counts;         // after the counts record's upgrade: these govern the body
    bool refused = false;  // the header is not accepted (judge_header): no output expected
};

// Builds a file and its model in memory. Throws std::invalid_argument on bad options.
[[nodiscard]] Generated generate(const Options& options);

// Streaming form, for files too large to hold: the same bytes in the same order.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(const std::uint8_t* data, std::size_t size) = 0;
};
class RecordSink {
public:
    virtual ~RecordSink() = default;
    // `out` has size 0 when no output is expected (refused header).
    virtual void record(const RecordSpan& in, const RecordSpan& out) = 0;
};
struct StreamResult {
    std::uint64_t input_size = 0;
    std::uint64_t expected_size = 0;
    double version = 0.0;
    Counts counts;
    bool refused = false;
};
// `expected` and `records` may be null.
StreamResult generate_stream(const Options& options, ByteSink& input, ByteSink* expected,
                             RecordSink* records = nullptr);

// Sizes of the input file and of the expected output, computed from the
// layout sizes and the counts without generating anything (overrides that
// change stored counts are not taken into account).
struct Sizes {
    std::uint64_t input = 0;
    std::uint64_t expected = 0;
};
[[nodiscard]] Sizes file_sizes(const Options& options);

// Sets vars, levs and nlevs (every other option kept) so that the input file
// is about `target` bytes: as close as whole records allow, at most 32767
// blocks of at most 32767 data entries. Returns the input size it plans.
std::uint64_t apply_target_size(Options& options, std::uint64_t target);

// The version number at the start of a version text, by the header rules:
// blanks and tabs before it (no other white space), an optional sign, digits
// with an optional point and further digits, an exponent only when a digit
// follows it; reading stops at the first byte that cannot continue the number
// ("1.2 " -> 1.20, "1.2x" -> 1.20). 0 when the text holds no number ("file").
[[nodiscard]] double parse_version(std::string_view version_text);

// What the converter makes of a file's first bytes (all of them when it is
// shorter than the 8-byte header): a diagram file needs the magic "kvx " and a
// version number; "file" in place of the number, or a version below the
// oldest, is too old.
inline constexpr double oldest_version = 1.10;
enum class HeaderVerdict { accepted, not_a_diagram_file, too_old };
struct HeaderJudgement {
    HeaderVerdict verdict;
    double version;  // when accepted
};
[[nodiscard]] HeaderJudgement judge_header(std::string_view first_bytes);

// The layout in which a file of `version` stores the record whose current
// layout is `current` ("XAXIS" at 1.16 -> XAXIS116).
[[nodiscard]] const Layout& stored_layout(std::string_view current, double version);

// The current record the converter writes for one stored record: the upgrade
// of an older layout, a copy of a current one, the flag repair for DATA.
[[nodiscard]] std::vector<std::uint8_t> expected_record(const Layout& stored, std::span<const std::uint8_t> bytes);

// The default cycle of data flag bytes: each of them exercises the repair.
[[nodiscard]] const std::vector<std::uint8_t>& default_data_flags();

// check_layouts() plus the upgrade tables: every field shared by an older
// layout and its current one has the same width, every text keeps or grows,
// and every field new in the current layout has a fixed value.
[[nodiscard]] std::vector<std::string> check_tables();

}  // namespace kvxgen
