// The R package's reading core, in C++ so that the sanitizers watch it: the
// columns of doubles and the long table held against the generator's own
// model of the file (the data entries as the conversion must write them, at
// the output offsets of its record map), for every version with every
// section, blocks longer and shorter than the levels, and files cut inside
// every kind of record.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "kvx_files.h"
#include "kvxgen.hpp"
#include "reading.h"
#include "scratch.h"

namespace {

using kvx::Status;
using kvx::r::Diagram;
using kvx::r::Reading;
using kvx_test::ScratchTest;

// A missing value the reader never makes of a float, so that every cell
// that should be missing can be told from one that holds a NaN.
const double missing = std::bit_cast<double>(std::uint64_t{0x7FF00000000007A2});

// The columns in vectors; each column asked for again keeps what it held.
class Columns final : public kvx::r::ColumnStore {
public:
    double* column(std::size_t v, std::size_t rows) override {
        if (v == held.size()) held.emplace_back();
        EXPECT_LT(v, held.size());
        // Fresh cells hold a value the reader must write over.
        held[v].resize(rows, -12345.0);
        return held[v].data();
    }
    std::vector<std::vector<double>> held;
};

kvxgen::Generated every_section(const std::string& version, std::vector<std::int16_t> nlevs) {
    kvxgen::Options o;
    o.version = version;
    o.counts = kvxgen::every_section();
    o.counts.vars = static_cast<std::int16_t>(nlevs.size());
    o.counts.levs = 4;
    o.nlevs = std::move(nlevs);
    o.seed = 5;
    o.data_flags = {0x02, 0x01, 0x06, 0x02};
    return kvxgen::generate(o);
}

struct Entry {
    float x;
    std::uint8_t flag;
};
// The data entries of each block, as (value, flag byte) at the output
// offsets of the generator's map.
std::vector<std::vector<Entry>> blocks_of(const kvxgen::Generated& g) {
    std::vector<std::vector<Entry>> blocks;
    for (std::size_t i = 0; i < g.input_records.size(); ++i) {
        const std::string_view layout = g.input_records[i].layout;
        if (layout == "nlevs") blocks.emplace_back();
        if (layout != "DATA") continue;
        const kvxgen::RecordSpan& out = g.output_records[i];
        Entry e{};
        std::memcpy(&e.x, g.expected.data() + out.offset, 4);
        e.flag = g.expected[out.offset + 4];
        blocks.back().push_back(e);
    }
    return blocks;
}

bool is_missing(double v) { return std::bit_cast<std::uint64_t>(v) == std::bit_cast<std::uint64_t>(missing); }

// Every cell: the block's entry widened where it has one, `missing` for an
// empty one and where it has none.
void expect_columns(const Columns& c, const std::vector<std::vector<Entry>>& blocks, std::size_t rows,
                    const std::string& what) {
    ASSERT_EQ(c.held.size(), blocks.size()) << what;
    for (std::size_t v = 0; v < blocks.size(); ++v) {
        ASSERT_EQ(c.held[v].size(), rows) << what;
        for (std::size_t r = 0; r < rows; ++r) {
            const double got = c.held[v][r];
            const std::string at = what + " variable " + std::to_string(v + 1) + " row " + std::to_string(r + 1);
            if (r >= blocks[v].size() || (blocks[v][r].flag & 0x01) != 0) {
                EXPECT_TRUE(is_missing(got)) << at << ": " << got;
            } else {
                EXPECT_EQ(std::bit_cast<std::uint64_t>(got),
                          std::bit_cast<std::uint64_t>(static_cast<double>(blocks[v][r].x)))
                    << at << ": " << got;
            }
        }
    }
}

class ReadingTest : public ScratchTest {
protected:
    Reading read(const std::vector<std::uint8_t>& bytes, Columns& c, Diagram& d, bool fill_cut = false) {
        kvx_test::write_file(in_scratch("A.KVX"), kvx_test::Bytes(bytes.begin(), bytes.end()));
        return kvx::r::read_diagram(in_scratch("A.KVX"), kvx::Encoding::cp437, c, missing, fill_cut, d);
    }
};

TEST_F(ReadingTest, EveryVersionEverySection) {
    // Longer than the levels first and later, shorter, empty.
    const std::vector<std::vector<std::int16_t>> shapes = {{6, 2, 0}, {2, 0, 7, 4}, {0}};
    for (const char* version : kvx_test::version_texts) {
        for (const auto& nlevs : shapes) {
            const kvxgen::Generated g = every_section(version, nlevs);
            Columns c;
            Diagram d;
            const Reading r = read(g.input, c, d);
            const std::string what = std::string(version) + " blocks of " + std::to_string(nlevs[0]) + "...";
            ASSERT_EQ(r.result.status, Status::read) << what << ": " << r.message;
            const auto blocks = blocks_of(g);
            std::size_t rows = 4;
            for (const auto& b : blocks) rows = std::max(rows, b.size());
            EXPECT_EQ(d.rows, rows) << what;
            EXPECT_EQ(d.columns, blocks.size()) << what;
            expect_columns(c, blocks, rows, what);
            ASSERT_EQ(d.lengths.size(), blocks.size()) << what;
            for (std::size_t v = 0; v < blocks.size(); ++v) EXPECT_EQ(d.lengths[v], blocks[v].size()) << what;
            EXPECT_EQ(d.levels.size(), 4U) << what;
            EXPECT_EQ(d.variables.size(), blocks.size()) << what;
            EXPECT_EQ(d.zones.size(), static_cast<std::size_t>(g.counts.zones)) << what;
            EXPECT_EQ(d.dates.size(), static_cast<std::size_t>(g.counts.dates)) << what;
            EXPECT_EQ(d.groups.size(), static_cast<std::size_t>(g.counts.groups)) << what;
            EXPECT_EQ(d.lithology.size(), static_cast<std::size_t>(g.counts.lith)) << what;
            EXPECT_FALSE(r.ends) << what;

            // The long table: every entry in file order.
            kvx::r::Long l;
            ASSERT_EQ(kvx::r::read_long(in_scratch("A.KVX"), missing, l).result.status, Status::read) << what;
            std::size_t row = 0;
            for (std::size_t v = 0; v < blocks.size(); ++v) {
                for (std::size_t e = 0; e < blocks[v].size(); ++e, ++row) {
                    ASSERT_LT(row, l.value.size()) << what;
                    EXPECT_EQ(l.variable[row], static_cast<std::int32_t>(v + 1)) << what;
                    EXPECT_EQ(l.entry[row], static_cast<std::int32_t>(e + 1)) << what;
                    EXPECT_EQ(l.flag[row], blocks[v][e].flag) << what;
                    if ((blocks[v][e].flag & 0x01) != 0) {
                        EXPECT_TRUE(is_missing(l.value[row])) << what;
                    } else {
                        EXPECT_EQ(l.value[row], static_cast<double>(blocks[v][e].x)) << what;
                    }
                }
            }
            EXPECT_EQ(row, l.value.size()) << what;
        }
    }
}

// A file cut inside each record of its body: the columns hold what came
// before it; with fill_cut, every column the counts record names is there.
TEST_F(ReadingTest, CutInsideEveryRecord) {
    for (const char* version : {"1.10", kvx_test::current_version_text.data()}) {
        const kvxgen::Generated g = every_section(version, {3, 6, 0, 2});
        const auto whole = blocks_of(g);
        for (std::size_t i = 1; i < g.input_records.size(); ++i) {
            const kvxgen::RecordSpan& cut_in = g.input_records[i];
            const std::vector<std::uint8_t> cut(g.input.begin(),
                                                g.input.begin() + static_cast<std::ptrdiff_t>(cut_in.offset + 1));
            const std::string what = std::string(version) + " cut in " + std::string(cut_in.layout) + " at " +
                                     std::to_string(cut_in.offset);
            for (const bool fill : {false, true}) {
                Columns c;
                Diagram d;
                const Reading r = read(cut, c, d, fill);
                ASSERT_EQ(r.result.status, Status::cut) << what;
                ASSERT_TRUE(r.ends) << what;
                EXPECT_EQ(r.ends->offset, cut_in.offset) << what;
                EXPECT_EQ(r.ends->file_size, cut.size()) << what;
                if (!fill) continue;
                // The entries read before the cut, block by block.
                const auto vars = static_cast<std::size_t>(std::max<std::int16_t>(d.counts.vars.get(), 0));
                std::vector<std::vector<Entry>> read_so_far(vars);
                for (std::size_t j = 0, block = 0; j < i; ++j) {
                    const std::string_view layout = g.input_records[j].layout;
                    if (layout == "nlevs") ++block;
                    if (layout != "DATA") continue;
                    read_so_far[block - 1].push_back(whole[block - 1][read_so_far[block - 1].size()]);
                }
                // A block whose count word was read is as long as its count.
                std::size_t rows = d.levels.size();
                for (std::size_t v = 0; v < d.lengths.size(); ++v) {
                    const bool counted = g.input_records[i].layout != "nlevs" || v + 1 < d.lengths.size();
                    if (counted) rows = std::max(rows, whole[v].size());
                }
                expect_columns(c, read_so_far, rows, what);
            }
        }
    }
}

TEST_F(ReadingTest, Refusals) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        Status status;
        const char* words;
    };
    const std::vector<Case> cases = {
        {"no magic", {'k', 'v', 'y', ' ', '1', '.', '1', '8'}, Status::refused, "Not a valid .kvx file"},
        {"too old",
         {'k', 'v', 'x', ' ', '1', '.', '0', '9'},
         Status::refused,
         "Cannot convert .kvx files before version 1.10"},
        {"header only",
         {kvx_test::current_header.begin(), kvx_test::current_header.end()},
         Status::cut,
         "Error reading input .kvx file\nThe file ends inside the counts record (KVN), at byte 8 of 8"},
    };
    for (const Case& c : cases) {
        Columns columns;
        Diagram d;
        const Reading r = read(c.bytes, columns, d);
        EXPECT_EQ(r.result.status, c.status) << c.what;
        EXPECT_EQ(r.message, c.words) << c.what;
    }
    Columns c;
    Diagram d;
    const Reading none = kvx::r::read_diagram(in_scratch("NONE.KVX"), kvx::Encoding::cp437, c, missing, false, d);
    EXPECT_EQ(none.result.status, Status::refused);
    EXPECT_TRUE(none.result.refused_for(kvx::Refusal::no_such_file));
    const Reading directory = kvx::r::read_diagram(scratch().path(), kvx::Encoding::cp437, c, missing, false, d);
    EXPECT_EQ(directory.result.status, Status::refused);
    EXPECT_TRUE(directory.result.refused_for(kvx::Refusal::directory));
}

TEST_F(ReadingTest, TrailingBytes) {
    kvxgen::Options o;
    o.counts.vars = 2;
    o.counts.levs = 3;
    kvxgen::Generated g = kvxgen::generate(o);
    const std::uint64_t end = g.input.size();
    g.input.insert(g.input.end(), {1, 2, 3});
    Columns c;
    Diagram d;
    const Reading r = read(g.input, c, d);
    EXPECT_EQ(r.result.status, Status::trailing);
    ASSERT_TRUE(r.result.trailing.has_value());
    EXPECT_EQ(r.result.trailing->from, end);
    EXPECT_EQ(r.result.trailing->count, 3U);
    expect_columns(c, blocks_of(g), 3, "trailing");
}

}  // namespace
