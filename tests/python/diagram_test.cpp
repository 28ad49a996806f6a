// The reading core of the Python module, in C++ so that the sanitizers watch
// it: the entry arrays held against the generator's own model of the file
// (the data entries as the conversion must write them, at the output offsets
// of its record map), for every version with every section, blocks longer
// and shorter than the levels, and files cut inside every kind of record.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "arrays.h"
#include "entries.h"
#include "kvx_files.h"
#include "kvxgen.hpp"
#include "scratch.h"

namespace {

using kvx::Status;
using kvx::python::Arrays;
using kvx::python::Reading;
using kvx_test::ScratchTest;

kvxgen::Generated every_section(const std::string& version, std::vector<std::int16_t> nlevs) {
    kvxgen::Options o;
    o.version = version;
    o.counts = kvxgen::every_section();
    o.counts.vars = static_cast<std::int16_t>(nlevs.size());
    o.counts.levs = 4;
    o.nlevs = std::move(nlevs);
    o.seed = 5;
    return kvxgen::generate(o);
}

// The data entries of each block, as (value bytes, flag byte) at the output
// offsets of the generator's map.
struct Entry {
    float x;
    std::uint8_t flag;
};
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

// A file read as it is (a small one by the walk's own reading), and read
// ahead on a thread, in chunks of a few bytes, which split every kind of
// record, and in chunks of a page.
const std::vector<std::pair<std::string, kvx::python::Pace>> paces = {{"", {}},
                                                                      {" read ahead by 7",
                                                                       {.ahead_from = 0, .chunk = 7}},
                                                                      {" read ahead by 4096",
                                                                       {.ahead_from = 0, .chunk = 4096}}};

Reading read(const kvx_test::fs::path& p, const std::vector<std::uint8_t>& bytes, Arrays& d,
             const kvx::python::Pace& pace = {}) {
    kvx_test::write_file(p, kvx_test::Bytes(bytes.begin(), bytes.end()));
    return kvx::python::read_diagram(p, kvx::Encoding::cp437, d, pace);
}

// Every cell of the arrays: the block's entry where it has one (NaN for an
// empty one), NaN and the empty flag where it has none.
void expect_entries(const Arrays& d, const std::vector<std::vector<Entry>>& blocks, std::size_t rows,
                    const std::string& what) {
    ASSERT_EQ(d.entries.rows(), rows) << what;
    ASSERT_EQ(d.entries.columns(), blocks.size()) << what;
    for (std::size_t v = 0; v < blocks.size(); ++v) {
        for (std::size_t r = 0; r < rows; ++r) {
            const float got = d.entries.values()[v * rows + r];
            const std::uint8_t flag = d.entries.flags()[v * rows + r];
            const std::string at = what + " variable " + std::to_string(v + 1) + " row " + std::to_string(r + 1);
            if (r >= blocks[v].size()) {
                EXPECT_TRUE(std::isnan(got)) << at;
                EXPECT_EQ(flag, 0x01) << at;
            } else if ((blocks[v][r].flag & 0x01) != 0) {
                EXPECT_TRUE(std::isnan(got)) << at;
                EXPECT_EQ(flag, blocks[v][r].flag) << at;
            } else {
                EXPECT_EQ(std::memcmp(&got, &blocks[v][r].x, 4), 0) << at << ": " << got;
                EXPECT_EQ(flag, blocks[v][r].flag) << at;
            }
        }
    }
}

// Each of `items` with each pace.
template <typename T>
std::vector<std::pair<T, std::pair<std::string, kvx::python::Pace>>> cross(const std::vector<T>& items) {
    std::vector<std::pair<T, std::pair<std::string, kvx::python::Pace>>> all;
    for (const T& item : items) {
        for (const auto& pace : paces) all.emplace_back(item, pace);
    }
    return all;
}

// The records of the body (all but the header), by number.
std::vector<std::size_t> record_numbers(const kvxgen::Generated& g) {
    std::vector<std::size_t> numbers;
    for (std::size_t i = 1; i < g.input_records.size(); ++i) numbers.push_back(i);
    return numbers;
}

class DiagramTest : public ScratchTest {};

TEST_F(DiagramTest, EveryVersionEverySection) {
    // Longer than the levels first and later, shorter, empty.
    const std::vector<std::vector<std::int16_t>> shapes = {{6, 2, 0}, {2, 0, 7, 4}, {0}};
    for (const char* version : kvx_test::version_texts) {
        for (const auto& [nlevs, pace] : cross(shapes)) {
            const kvxgen::Generated g = every_section(version, nlevs);
            Arrays d;
            const Reading r = read(in_scratch("A.KVX"), g.input, d, pace.second);
            const std::string what = std::string(version) + " blocks of " + std::to_string(nlevs[0]) + "..." +
                                     pace.first;
            ASSERT_EQ(r.result.status, Status::read) << what << ": " << r.message;
            const auto blocks = blocks_of(g);
            std::size_t rows = 4;
            for (const auto& b : blocks) rows = std::max(rows, b.size());
            expect_entries(d, blocks, rows, what);
            ASSERT_EQ(d.lengths.size(), blocks.size()) << what;
            for (std::size_t v = 0; v < blocks.size(); ++v) EXPECT_EQ(d.lengths[v], blocks[v].size()) << what;
            EXPECT_EQ(d.levels.size(), 4u) << what;
            EXPECT_EQ(d.zones.size(), static_cast<std::size_t>(g.counts.zones)) << what;
            EXPECT_EQ(d.dates.size(), static_cast<std::size_t>(g.counts.dates)) << what;
            EXPECT_EQ(d.groups.size(), static_cast<std::size_t>(g.counts.groups)) << what;
            EXPECT_EQ(d.lithology.size(), static_cast<std::size_t>(g.counts.lith)) << what;
            EXPECT_FALSE(d.ends) << what;
        }
    }
}

// Entries are taken apart many at a time, with the rest one by one: every
// flag byte, in every place of a run, in runs of lengths around the many and
// in runs the reader's buffer splits (two blocks longer than it, together).
TEST_F(DiagramTest, EveryFlagInRunsOfEveryLength) {
    for (const char* version : {"1.10", kvx_test::current_version_text.data()}) {
        kvxgen::Options o;
        o.version = version;
        o.nlevs = {1, 31, 32, 33, 64, 95, 257, 1000, 30000, 30000, 7};
        o.counts.vars = static_cast<std::int16_t>(o.nlevs.size());
        o.counts.levs = 40;
        // 257 flag bytes, so that each one comes at every place of a run of 32.
        for (int f = 0; f < 257; ++f) o.data_flags.push_back(static_cast<std::uint8_t>(f % 256));
        o.seed = 9;
        const kvxgen::Generated g = kvxgen::generate(o);
        const auto blocks = blocks_of(g);
        for (const auto& [what, pace] : paces) {
            Arrays d;
            const Reading r = read(in_scratch("F.KVX"), g.input, d, pace);
            ASSERT_EQ(r.result.status, Status::read) << version << what << ": " << r.message;
            expect_entries(d, blocks, 30000, version + what);
        }
        // One at a time, as a processor without the vectors takes them: each
        // block's entries straight from the file's bytes.
        std::size_t record = 0;
        for (const auto& block : blocks) {
            while (g.input_records[record].layout != "DATA") ++record;
            const std::size_t n = block.size();
            std::vector<float> values(n);
            std::vector<std::uint8_t> flags(n);
            kvx::python::take_apart_each(g.input.data() + g.input_records[record].offset, n, values.data(),
                                         flags.data());
            for (std::size_t i = 0; i < n; ++i) {
                const std::string at = std::string(version) + " entry " + std::to_string(record + i);
                EXPECT_EQ(flags[i], block[i].flag) << at;
                if ((block[i].flag & 0x01) != 0) {
                    EXPECT_TRUE(std::isnan(values[i])) << at;
                } else {
                    EXPECT_EQ(std::memcmp(&values[i], &block[i].x, 4), 0) << at;
                }
            }
            record += n;
        }
    }
}

// A file cut inside each record of its body: the arrays hold what came
// before it, with the shape of a whole file, and the place is the record's.
TEST_F(DiagramTest, CutInsideEveryRecord) {
    for (const char* version : {"1.10", kvx_test::current_version_text.data()}) {
        const kvxgen::Generated g = every_section(version, {3, 6, 0, 2});
        const auto whole = blocks_of(g);
        for (const auto& [i, pace] : cross(record_numbers(g))) {
            const kvxgen::RecordSpan& cut_in = g.input_records[i];
            const std::vector<std::uint8_t> cut(g.input.begin(),
                                                g.input.begin() + static_cast<std::ptrdiff_t>(cut_in.offset + 1));
            Arrays d;
            const Reading r = read(in_scratch("CUT.KVX"), cut, d, pace.second);
            const std::string what = std::string(version) + " cut in " + std::string(cut_in.layout) + " at " +
                                     std::to_string(cut_in.offset) + pace.first;
            ASSERT_EQ(r.result.status, Status::cut) << what;
            ASSERT_TRUE(d.ends) << what;
            EXPECT_EQ(d.ends->offset, cut_in.offset) << what;
            EXPECT_EQ(d.ends->file_size, cut.size()) << what;
            // The entries read before the cut, block by block.
            std::vector<std::vector<Entry>> read_so_far(d.entries.columns());
            std::size_t rows = d.levels.size();
            for (std::size_t j = 0, block = 0; j < i; ++j) {
                const std::string_view layout = g.input_records[j].layout;
                if (layout == "nlevs") ++block;
                if (layout != "DATA") continue;
                read_so_far[block - 1].push_back(whole[block - 1][read_so_far[block - 1].size()]);
            }
            for (const auto& b : read_so_far) rows = std::max(rows, b.size());
            // A block whose entries began to come is as long as its count.
            for (std::size_t v = 0; v < read_so_far.size(); ++v) {
                if (!read_so_far[v].empty()) rows = std::max(rows, whole[v].size());
            }
            expect_entries(d, read_so_far, rows, what);
        }
    }
}

TEST_F(DiagramTest, Refusals) {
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
        Arrays d;
        const Reading r = read(in_scratch("R.KVX"), c.bytes, d);
        EXPECT_EQ(r.result.status, c.status) << c.what;
        EXPECT_EQ(r.message, c.words) << c.what;
    }
    Arrays d;
    // Refused on opening: the refusal says why, with the system's errno value.
    const Reading none = kvx::python::read_diagram(in_scratch("NONE.KVX"), kvx::Encoding::cp437, d);
    EXPECT_EQ(none.result.status, Status::refused);
    EXPECT_TRUE(none.result.refused_for(kvx::Refusal::no_such_file));
    EXPECT_EQ(none.result.error, ENOENT);
    const Reading directory = kvx::python::read_diagram(scratch().path(), kvx::Encoding::cp437, d);
    EXPECT_EQ(directory.result.status, Status::refused);
    EXPECT_TRUE(directory.result.refused_for(kvx::Refusal::directory));
}

}  // namespace
