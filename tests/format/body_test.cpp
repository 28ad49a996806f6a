// Every section of every version: synthetic files from the generator (which
// is written from its own field tables (tools/kvxgen/layouts.cpp) and shares no code with the
// converter) against the output its model says they must give.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "format/in_memory.h"
#include "format/sections.h"
#include "tests/format/conversion.h"
#include "tests/support/kvx_files.h"
#include "tools/kvxgen/kvxgen.hpp"

namespace {

using kvx::Ending;
using kvx_format_test::Bytes;
using kvx_format_test::convert;

std::int64_t positive(std::int16_t n) { return n > 0 ? n : 0; }

// The absolute offset of the first variable description in an output: right
// after the diagram-level y axis.
const std::size_t kvvars_out = kvx_test::end_of(kvx_test::converted_frame_layout(), "YAXIS");

// The size of a current record.
std::int64_t size(std::string_view layout) { return static_cast<std::int64_t>(kvx_test::size_of(layout)); }

// The output size by the section table: current record sizes and the
// upgraded counts.
std::int64_t table_size(const kvxgen::Counts& c, const std::vector<std::int16_t>& nlevs) {
    auto total = static_cast<std::int64_t>(kvvars_out);
    total += positive(c.vars) * (size("KVVARS") + size("vdx")) + positive(c.levs) * size("SAMPLES") +
             5 * size("TEXT_BLOCK");
    for (std::int64_t v = 0; v < positive(c.vars); ++v) {
        const std::int16_t n = static_cast<std::size_t>(v) < nlevs.size() ? nlevs[static_cast<std::size_t>(v)] : c.levs;
        total += size("nlevs") + size("GRAPHS") + size("XAXIS") + size("DATA") * positive(n);
    }
    if (c.dend != 0) {
        total += size("DGROPTIONS") + size("DENDROGRAM") * (c.levs > 1 ? c.levs - 1 : 0) +
                 size("order") * positive(c.levs);
    }
    total += size("GROUP") * positive(c.groups);
    if (c.zones > 0) total += size("ZONEDEFAULT") + size("ZONE") * c.zones;
    if (c.zlabels > 0) total += size("ZONEOPTIONS") + size("ZONE_LABELS") * c.zlabels;
    if (c.dates > 0) total += size("DATE_OPTIONS") + size("DATES") * c.dates;
    total += size("LITH") * positive(c.lith) + size("LITHKEY") * positive(c.lithboxes) +
             size("TEXT") * positive(c.text);
    return total;
}

struct CountsCase {
    const char* name;
    kvxgen::Counts counts;
    std::vector<std::int16_t> nlevs;
};

// clang-format off
const CountsCase counts_cases[] = {
    // every section, blocks with fewer, more and no data entries than levs
    {"all", {.vars = 3, .levs = 5, .groups = 2, .zones = 2, .zlabels = 2, .dates = 2, .dend = 1, .text = 3,
             .boxes = 9, .lith = 2, .lithboxes = 3}, {5, 2, 0}},
    // a negative dendrogram switch still puts the dendrogram in; one level: no merges
    {"one_level", {.vars = 1, .levs = 1, .groups = 1, .zones = 1, .zlabels = 1, .dates = 1, .dend = -1,
                   .text = 1, .boxes = 0, .lith = 1, .lithboxes = 1}, {7}},
    // no levels: the dendrogram is its options alone
    {"no_levels", {.vars = 2, .levs = 0, .groups = 0, .zones = 0, .zlabels = 3, .dates = 0, .dend = -1,
                   .text = 0, .boxes = 0, .lith = 0, .lithboxes = 2}, {}},
    // counts of 0x8000 and other negative counts give no records
    {"negative", {.vars = -32768, .levs = -1, .groups = -32768, .zones = -1, .zlabels = -32768, .dates = -2,
                  .dend = 0, .text = -32768, .boxes = -1, .lith = -32768, .lithboxes = -1}, {}},
    {"negative_block", {.vars = 2, .levs = 3, .dend = 0, .lith = 3, .lithboxes = 0}, {-32768, -1}},
};
// clang-format on

struct BodyCase {
    std::string version;
    const CountsCase* counts;
};

class BodyTest : public testing::TestWithParam<BodyCase> {
protected:
    kvxgen::Generated generate(std::uint32_t seed = 1) const {
        kvxgen::Options o;
        o.version = GetParam().version;
        o.counts = GetParam().counts->counts;
        o.nlevs = GetParam().counts->nlevs;
        o.var_codes = {"=A", "=D", "AB"};
        o.seed = seed;
        return kvxgen::generate(o);
    }
};

TEST_P(BodyTest, ConvertsLikeTheModel) {
    const kvxgen::Generated g = generate();
    const Bytes out = convert(g.input);
    ASSERT_EQ(static_cast<std::int64_t>(out.size()), table_size(g.counts, GetParam().counts->nlevs));
    ASSERT_EQ(out.size(), g.expected.size());
    ASSERT_EQ(g.input_records.size(), g.output_records.size());
    for (const kvxgen::RecordSpan& r : g.output_records) {
        for (std::uint64_t i = r.offset; i < r.offset + r.size; ++i) {
            ASSERT_EQ(out[i], g.expected[i])
                << r.layout << " record at output offset " << r.offset << ", byte " << i - r.offset;
        }
    }
}

// A converted file is already current: converting it again changes nothing.
TEST_P(BodyTest, ConvertingTheOutputAgainChangesNothing) {
    const Bytes once = convert(generate(2).input);
    EXPECT_EQ(convert(once), once);
}

// A file that ends at any record boundary or inside any record of its body
// does not convert; bytes after the last section are ignored.
TEST_P(BodyTest, EveryShortFileIsAShortReadAndExtraBytesAreDropped) {
    const kvxgen::Generated g = generate(3);
    for (const kvxgen::RecordSpan& r : g.input_records) {
        if (r.offset < kvx::header_size) continue;
        for (const std::uint64_t cut : {r.offset, r.offset + r.size / 2, r.offset + r.size - 1}) {
            const Bytes part(g.input.begin(), g.input.begin() + static_cast<std::ptrdiff_t>(cut));
            EXPECT_EQ(kvx_format_test::ending_of(part), Ending::short_read) << r.layout << " cut at " << cut;
        }
    }
    Bytes longer = g.input;
    longer.insert(longer.end(), {1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(convert(longer), g.expected);
}

std::vector<BodyCase> body_cases() {
    std::vector<BodyCase> cases;
    for (const char* version : kvx_test::version_texts) {
        for (const CountsCase& c : counts_cases) cases.push_back({version, &c});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryVersion, BodyTest, testing::ValuesIn(body_cases()),
                         [](const testing::TestParamInfo<BodyCase>& p) {
                             return "v1_" + p.param.version.substr(2) + "_" + p.param.counts->name;
                         });

std::string text_at(const Bytes& b, std::size_t off, std::size_t n) {
    std::string s;
    for (std::size_t i = off; i < off + n && b[i] != 0; ++i) s += static_cast<char>(b[i]);
    return s;
}

// Two special variable codes of the old two-character scheme are renamed, by
// whole, case-sensitive comparison, and only when upgrading.
TEST(VariableCodes, SpecialCodesAreRenamedOnlyInTheUpgrade) {
    const std::vector<std::string> codes = {"=A", "=D", "=a", "AB", "=", "A="};
    for (const char* version : {"1.18", "1.19"}) {
        kvxgen::Options o;
        o.version = version;
        o.counts.vars = static_cast<std::int16_t>(codes.size());
        o.var_codes = codes;
        const Bytes out = convert(kvxgen::generate(o).input);
        const bool upgraded = std::string(version) == "1.18";
        const std::vector<std::string> want = upgraded
                                                  ? std::vector<std::string>{"Chron1", "Depth1", "=a", "AB", "=", "A="}
                                                  : codes;
        for (std::size_t i = 0; i < codes.size(); ++i) {
            const std::size_t code_at = kvvars_out + 72 * i;
            EXPECT_EQ(text_at(out, code_at, 9), want[i]) << version << " variable " << i;
            if (upgraded) {
                // nothing of another record behind the terminator
                for (std::size_t j = want[i].size(); j < 9; ++j) EXPECT_EQ(out[code_at + j], 0) << i << ' ' << j;
            }
        }
    }
}

// The data flag repair, in every version: entries marked neither as a number
// nor as empty are numbers.
TEST(DataFlags, RepairedInEveryVersion) {
    const Bytes flags_in = {0x00, 0x04, 0xF0, 0x01, 0x02, 0x03, 0x08, 0xFC};
    const Bytes flags_out = {0x02, 0x06, 0xF2, 0x01, 0x02, 0x03, 0x0A, 0xFE};
    for (const std::string& version : {std::string("1.10"), std::string(kvx_test::current_version_text)}) {
        kvxgen::Options o;
        o.version = version;
        o.counts.vars = 1;
        o.counts.levs = static_cast<std::int16_t>(flags_in.size());
        o.data_flags = flags_in;
        const kvxgen::Generated g = kvxgen::generate(o);
        const Bytes out = convert(g.input);
        // the block: count word, graph, x axis, then the data entries
        const auto entries = static_cast<std::int64_t>(flags_in.size());
        const auto data_out = static_cast<std::size_t>(
            static_cast<std::int64_t>(kvvars_out) + size("KVVARS") + size("vdx") + size("SAMPLES") * entries +
            5 * size("TEXT_BLOCK") + size("nlevs") + size("GRAPHS") + size("XAXIS"));
        const std::size_t entry = kvx_test::size_of("DATA");
        const std::size_t data_in = g.input.size() - entry * flags_in.size();
        for (std::size_t i = 0; i < flags_in.size(); ++i) {
            EXPECT_EQ(out[data_out + entry * i + 4], flags_out[i]) << version << " entry " << i;
            EXPECT_EQ(Bytes(out.begin() + static_cast<std::ptrdiff_t>(data_out + entry * i),
                            out.begin() + static_cast<std::ptrdiff_t>(data_out + entry * i + 4)),
                      Bytes(g.input.begin() + static_cast<std::ptrdiff_t>(data_in + entry * i),
                            g.input.begin() + static_cast<std::ptrdiff_t>(data_in + entry * i + 4)))
                << "the value is never changed";
        }
    }
}

// Section sizes in and out: the conversion reads each section in its old
// layouts and writes it in the current ones, by the record sizes of the
// format's tables.
TEST(SectionSizes, ZonesLithologyAndDendrogram) {
    auto sizes = [](std::vector<std::pair<std::string_view, std::size_t>> records) {
        std::size_t n = 0;
        for (const auto& [layout, count] : records) n += kvx_test::size_of(layout) * count;
        return n;
    };
    const std::string current(kvx_test::current_version_text);
    struct Case {
        std::string version;
        kvxgen::Counts counts;
        std::size_t in, out;  // the sections' bytes
    };
    const Case cases[] = {
        {"1.15",
         {.zones = 2},
         sizes({{"ZONEDEFAULT115", 1}, {"ZONE115", 2}}),
         sizes({{"ZONEDEFAULT", 1}, {"ZONE", 2}})},
        {"1.21", {.lith = 2}, sizes({{"LITH121", 2}, {"LITHKEY123", 2}}), sizes({{"LITH", 2}, {"LITHKEY", 2}})},
        {current,
         {.levs = 5, .dend = 1},
         sizes({{"SAMPLES", 5}, {"DGROPTIONS", 1}, {"DENDROGRAM", 4}, {"order", 5}}),
         sizes({{"SAMPLES", 5}, {"DGROPTIONS", 1}, {"DENDROGRAM", 4}, {"order", 5}})},
    };
    for (const Case& c : cases) {
        kvxgen::Options o;
        o.version = c.version;
        o.counts = c.counts;
        const kvxgen::Generated g = kvxgen::generate(o);
        const kvx::MemoryConversion m = kvx::convert_in_memory(g.input);
        const double version = std::strtod(c.version.c_str(), nullptr);
        EXPECT_EQ(m.consumed, kvx_test::frame_size(version) + c.in) << c.version << ": bytes read";
        EXPECT_EQ(m.bytes.size(), kvx_test::converted_frame_size + c.out) << c.version << ": bytes written";
        EXPECT_EQ(m.bytes, g.expected) << c.version;
    }
    // The dendrogram ends the body of that last file: copied byte for byte.
    const std::size_t dendrogram = sizes({{"DGROPTIONS", 1}, {"DENDROGRAM", 4}, {"order", 5}});
    kvxgen::Options o;
    o.counts = {.levs = 5, .dend = 1};
    const kvxgen::Generated g = kvxgen::generate(o);
    const Bytes out = convert(g.input);
    const auto tail = static_cast<std::ptrdiff_t>(dendrogram);
    EXPECT_EQ(Bytes(out.end() - tail, out.end()), Bytes(g.input.end() - tail, g.input.end()));
}

}  // namespace
