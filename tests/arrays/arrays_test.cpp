// The arrays library, in C++ so that the sanitizers watch it: the entries in
// each of their forms (one float32 block and one flag block; columns of
// doubles in a store of the caller's, a cut file's columns stopping where it
// ends or every one made) and the long table, held against the generator's
// own model of the file (the data entries as the conversion must write them,
// at the output offsets of its record map), for every version with every
// section, blocks longer and shorter than the levels, and files cut inside
// every kind of record, each read as it is and read ahead on a thread.
#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "arrays/arrays.h"
#include "arrays/entries.h"
#include "tests/support/kvx_files.h"
#include "tests/support/scratch.h"
#include "tools/kvxgen/kvxgen.hpp"

namespace {

using kvx::Status;
using kvx::arrays::Pace;
using kvx::arrays::Reading;
using kvx::arrays::Tables;
using kvx_test::ScratchTest;

// A missing value the reader never makes of a float, so that every cell of
// a column of doubles that should be missing can be told from one that holds
// a NaN.
const double missing = std::bit_cast<double>(std::uint64_t{0x7FF00000000007A2});

bool is_missing(double v) { return std::bit_cast<std::uint64_t>(v) == std::bit_cast<std::uint64_t>(missing); }

// Columns of doubles in vectors; each column asked for again keeps what it held.
class Columns final : public kvx::arrays::ColumnStore {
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

// The forms a file's entries are read into.
enum class Form {
    block,           // one float32 block and one flag block
    columns,         // columns of doubles, a cut file's stopping where it ends
    columns_filled,  // the same, a cut file's every column made
};
const std::vector<std::pair<std::string, Form>> forms = {{" as a block", Form::block},
                                                         {" as columns", Form::columns},
                                                         {" as columns filled", Form::columns_filled}};

// A file read as it is (a small one by the walk's own reading), and read
// ahead on a thread, in chunks of a few bytes, which split every kind of
// record, and in chunks of a page.
const std::vector<std::pair<std::string, Pace>> paces = {{"", {}},
                                                         {" read ahead by 7", {.ahead_from = 0, .chunk = 7}},
                                                         {" read ahead by 4096", {.ahead_from = 0, .chunk = 4096}}};

// Each form with each pace.
struct Way {
    std::string what;
    Form form;
    Pace pace;
};
std::vector<Way> ways() {
    std::vector<Way> all;
    for (const auto& [form_words, form] : forms) {
        for (const auto& [pace_words, pace] : paces) all.push_back({form_words + pace_words, form, pace});
    }
    return all;
}

// A file read in one of the forms.
struct Read {
    Reading r;
    Tables d;
    kvx::arrays::Entries entries;  // the block form's
    Columns store;                 // the column forms'
};

void read_as(const kvx_test::fs::path& p, const Way& way, Read& got) {
    if (way.form == Form::block) {
        got.r = kvx::arrays::read_diagram(p, kvx::Encoding::cp437, got.d, got.entries, way.pace);
    } else {
        got.r = kvx::arrays::read_diagram(p, kvx::Encoding::cp437, got.d, got.store, missing,
                                          way.form == Form::columns_filled, way.pace);
    }
}

kvxgen::Generated every_section(const std::string& version, std::vector<std::int16_t> nlevs,
                                std::vector<std::uint8_t> flags = {}) {
    kvxgen::Options o;
    o.version = version;
    o.counts = kvxgen::every_section();
    o.counts.vars = static_cast<std::int16_t>(nlevs.size());
    o.counts.levs = 4;
    o.nlevs = std::move(nlevs);
    o.seed = 5;
    if (!flags.empty()) o.data_flags = std::move(flags);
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

// Every cell of the block: the block's entry where it has one (NaN for an
// empty one), NaN and the empty flag where it has none.
void expect_block(const kvx::arrays::Entries& entries, const std::vector<std::vector<Entry>>& blocks, std::size_t rows,
                  const std::string& what) {
    ASSERT_EQ(entries.rows(), rows) << what;
    ASSERT_EQ(entries.columns(), blocks.size()) << what;
    for (std::size_t v = 0; v < blocks.size(); ++v) {
        for (std::size_t r = 0; r < rows; ++r) {
            const float got = entries.values()[v * rows + r];
            const std::uint8_t flag = entries.flags()[v * rows + r];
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

// Every cell of the columns: the block's entry widened where it has one,
// `missing` for an empty one and where it has none.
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

// The entries of `got` in its form, and the shape the tables give them.
void expect_entries(const Read& got, Form form, const std::vector<std::vector<Entry>>& blocks, std::size_t rows,
                    const std::string& what) {
    EXPECT_EQ(got.d.rows, rows) << what;
    EXPECT_EQ(got.d.columns, blocks.size()) << what;
    if (form == Form::block) {
        expect_block(got.entries, blocks, rows, what);
    } else {
        expect_columns(got.store, blocks, rows, what);
    }
}

class ArraysTest : public ScratchTest {
protected:
    kvx_test::fs::path write(const std::vector<std::uint8_t>& bytes) {
        kvx_test::write_file(in_scratch("A.KVX"), kvx_test::Bytes(bytes.begin(), bytes.end()));
        return in_scratch("A.KVX");
    }
};

TEST_F(ArraysTest, EveryVersionEverySection) {
    // Longer than the levels first and later, shorter, empty; with the
    // generator's flags and with flags that are empty, a number and marked
    // as neither.
    const std::vector<std::vector<std::int16_t>> shapes = {{6, 2, 0}, {2, 0, 7, 4}, {0}};
    const std::vector<std::vector<std::uint8_t>> flag_sets = {{}, {0x02, 0x01, 0x06, 0x02}};
    for (const char* version : kvx_test::version_texts) {
        for (const auto& nlevs : shapes) {
            for (const auto& flags : flag_sets) {
                const kvxgen::Generated g = every_section(version, nlevs, flags);
                const auto p = write(g.input);
                const auto blocks = blocks_of(g);
                std::size_t rows = 4;
                for (const auto& b : blocks) rows = std::max(rows, b.size());
                const std::string file = std::string(version) + " blocks of " + std::to_string(nlevs[0]) + "..." +
                                         (flags.empty() ? "" : " with set flags");
                for (const Way& way : ways()) {
                    const std::string what = file + way.what;
                    Read got;
                    read_as(p, way, got);
                    ASSERT_EQ(got.r.result.status, Status::read) << what << ": " << got.r.message;
                    expect_entries(got, way.form, blocks, rows, what);
                    const Tables& d = got.d;
                    ASSERT_EQ(d.lengths.size(), blocks.size()) << what;
                    for (std::size_t v = 0; v < blocks.size(); ++v) EXPECT_EQ(d.lengths[v], blocks[v].size()) << what;
                    EXPECT_EQ(d.levels.size(), 4U) << what;
                    EXPECT_EQ(d.level_names.size(), 4U) << what;
                    EXPECT_EQ(d.variables.size(), blocks.size()) << what;
                    EXPECT_EQ(d.codes.size(), blocks.size()) << what;
                    EXPECT_EQ(d.names.size(), blocks.size()) << what;
                    EXPECT_EQ(d.zones.size(), static_cast<std::size_t>(g.counts.zones)) << what;
                    EXPECT_EQ(d.dates.size(), static_cast<std::size_t>(g.counts.dates)) << what;
                    EXPECT_EQ(d.groups.size(), static_cast<std::size_t>(g.counts.groups)) << what;
                    EXPECT_EQ(d.lithology.size(), static_cast<std::size_t>(g.counts.lith)) << what;
                    EXPECT_FALSE(got.r.ends) << what;
                }

                // The long table: every entry in file order.
                kvx::arrays::Long l;
                ASSERT_EQ(kvx::arrays::read_long(p, missing, l).result.status, Status::read) << file;
                std::size_t row = 0;
                for (std::size_t v = 0; v < blocks.size(); ++v) {
                    for (std::size_t e = 0; e < blocks[v].size(); ++e, ++row) {
                        ASSERT_LT(row, l.value.size()) << file;
                        EXPECT_EQ(l.variable[row], static_cast<std::int32_t>(v + 1)) << file;
                        EXPECT_EQ(l.entry[row], static_cast<std::int32_t>(e + 1)) << file;
                        EXPECT_EQ(l.flag[row], blocks[v][e].flag) << file;
                        if ((blocks[v][e].flag & 0x01) != 0) {
                            EXPECT_TRUE(is_missing(l.value[row])) << file;
                        } else {
                            EXPECT_EQ(l.value[row], static_cast<double>(blocks[v][e].x)) << file;
                        }
                    }
                }
                EXPECT_EQ(row, l.value.size()) << file;
            }
        }
    }
}

// Entries are taken apart many at a time, with the rest one by one: every
// flag byte, in every place of a run, in runs of lengths around the many and
// in runs the reader's buffer splits (two blocks longer than it, together).
TEST_F(ArraysTest, EveryFlagInRunsOfEveryLength) {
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
        const auto p = write(g.input);
        for (const Way& way : ways()) {
            Read got;
            read_as(p, way, got);
            ASSERT_EQ(got.r.result.status, Status::read) << version << way.what << ": " << got.r.message;
            expect_entries(got, way.form, blocks, 30000, version + way.what);
        }
        // One at a time, as a processor without the vectors takes them: each
        // block's entries straight from the file's bytes.
        std::size_t record = 0;
        for (const auto& block : blocks) {
            while (g.input_records[record].layout != "DATA") ++record;
            const std::size_t n = block.size();
            std::vector<float> values(n);
            std::vector<std::uint8_t> flags(n);
            kvx::arrays::take_apart_each(g.input.data() + g.input_records[record].offset, n, values.data(),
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

// A file cut inside each record of its body: the place is the record's, and
// the entries hold what came before it. The block keeps the shape of a whole
// file, each block whose entries began to come as long as its count; the
// columns stop where the file ends, or, filled, are every column the counts
// record names, each block whose count word was read as long as its count.
TEST_F(ArraysTest, CutInsideEveryRecord) {
    for (const char* version : {"1.10", kvx_test::current_version_text.data()}) {
        const kvxgen::Generated g = every_section(version, {3, 6, 0, 2}, {0x02, 0x01, 0x06, 0x02});
        const auto whole = blocks_of(g);
        for (std::size_t i = 1; i < g.input_records.size(); ++i) {
            const kvxgen::RecordSpan& cut_in = g.input_records[i];
            const std::vector<std::uint8_t> cut(g.input.begin(),
                                                g.input.begin() + static_cast<std::ptrdiff_t>(cut_in.offset + 1));
            const auto p = write(cut);
            for (const Way& way : ways()) {
                const std::string what = std::string(version) + " cut in " + std::string(cut_in.layout) + " at " +
                                         std::to_string(cut_in.offset) + way.what;
                Read got;
                read_as(p, way, got);
                ASSERT_EQ(got.r.result.status, Status::cut) << what;
                ASSERT_TRUE(got.r.ends) << what;
                EXPECT_EQ(got.r.ends->offset, cut_in.offset) << what;
                EXPECT_EQ(got.r.ends->file_size, cut.size()) << what;
                if (way.form == Form::columns) continue;
                // The entries read before the cut, block by block.
                const auto vars = static_cast<std::size_t>(std::max<std::int16_t>(got.d.counts.vars.get(), 0));
                std::vector<std::vector<Entry>> read_so_far(vars);
                for (std::size_t j = 0, block = 0; j < i; ++j) {
                    const std::string_view layout = g.input_records[j].layout;
                    if (layout == "nlevs") ++block;
                    if (layout != "DATA") continue;
                    read_so_far[block - 1].push_back(whole[block - 1][read_so_far[block - 1].size()]);
                }
                std::size_t rows = got.d.levels.size();
                for (std::size_t v = 0; v < got.d.lengths.size(); ++v) {
                    const bool counted = way.form == Form::block
                                             ? !read_so_far[v].empty()
                                             : g.input_records[i].layout != "nlevs" || v + 1 < got.d.lengths.size();
                    if (counted) rows = std::max(rows, whole[v].size());
                }
                expect_entries(got, way.form, read_so_far, rows, what);
            }
        }
    }
}

TEST_F(ArraysTest, TrailingBytes) {
    kvxgen::Options o;
    o.counts.vars = 2;
    o.counts.levs = 3;
    kvxgen::Generated g = kvxgen::generate(o);
    const std::uint64_t end = g.input.size();
    g.input.insert(g.input.end(), {1, 2, 3});
    const auto p = write(g.input);
    for (const Way& way : ways()) {
        Read got;
        read_as(p, way, got);
        EXPECT_EQ(got.r.result.status, Status::trailing) << way.what;
        ASSERT_TRUE(got.r.result.trailing.has_value()) << way.what;
        EXPECT_EQ(got.r.result.trailing->from, end) << way.what;
        EXPECT_EQ(got.r.result.trailing->count, 3U) << way.what;
        expect_entries(got, way.form, blocks_of(g), 3, "trailing" + way.what);
    }
}

TEST_F(ArraysTest, Refusals) {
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
    for (const Way& way : ways()) {
        for (const Case& c : cases) {
            Read got;
            read_as(write(c.bytes), way, got);
            EXPECT_EQ(got.r.result.status, c.status) << c.what << way.what;
            EXPECT_EQ(got.r.message, c.words) << c.what << way.what;
        }
        // Refused on opening: the refusal says why, with the system's errno value.
        Read none;
        read_as(in_scratch("NONE.KVX"), way, none);
        EXPECT_EQ(none.r.result.status, Status::refused) << way.what;
        EXPECT_TRUE(none.r.result.refused_for(kvx::Refusal::no_such_file)) << way.what;
        EXPECT_EQ(none.r.result.error, ENOENT) << way.what;
        Read directory;
        read_as(scratch().path(), way, directory);
        EXPECT_EQ(directory.r.result.status, Status::refused) << way.what;
        EXPECT_TRUE(directory.r.result.refused_for(kvx::Refusal::directory)) << way.what;
    }
}

}  // namespace
