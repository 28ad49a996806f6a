// The check of a file held in memory passes over the data entries of a file
// whose header is not the current one: its words are still those of a check
// that reads every byte (as one of a file on disk does), a file that ends
// inside or at the start of a run of entries ends at the same entry, and a
// file with the current header still has every entry's flag looked at.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "format/stream.h"
#include "io/verdict.h"
#include "io/words.h"
#include "tests/support/exact_reader.h"
#include "tests/support/kvx_files.h"
#include "tools/kvxgen/kvxgen.hpp"

namespace {

std::string reading_check(const std::vector<unsigned char>& file) {
    kvx_test::ExactOnlyReader reader(file);
    return kvx::check_json(kvx::check_reader(reader, file.size()), "F.KVX");
}

// The absolute offsets of the data entries of the file or of its converted
// one, in file order.
std::vector<std::uint64_t> entry_offsets(const std::vector<kvxgen::RecordSpan>& records) {
    std::vector<std::uint64_t> at;
    for (const kvxgen::RecordSpan& r : records) {
        if (r.layout == "DATA") at.push_back(r.offset);
    }
    return at;
}

std::string field(std::string_view name, const std::string& value) { return "\"" + std::string(name) + "\":" + value; }

enum class Change { none, cut_inside_entry, cut_at_run_start, trailing, last_entry_zeroed };

struct Case {
    const char* what;
    const char* version;
    bool converted;  // the generated file's converted one (current, every entry marked) in its place
    Change change;
    std::size_t entry;     // the data entry (0-based, file order) the change is at
    const char* verdict;   // expected
    bool offset_at_entry;  // the verdict's offset is that entry's (else: none, or the end for trailing)
};

class Skipping : public ::testing::TestWithParam<Case> {};

TEST_P(Skipping, SaysWhatAReadingCheckSays) {
    const Case& c = GetParam();
    kvxgen::Options o;
    o.version = c.version;
    o.counts = kvxgen::every_section();
    o.counts.vars = 3;
    o.counts.levs = 7;
    o.nlevs = {7, 9, 4};  // a block need not hold the counts' number of levels
    const kvxgen::Generated g = kvxgen::generate(o);
    const std::vector<std::uint64_t> entries = entry_offsets(c.converted ? g.output_records : g.input_records);
    ASSERT_EQ(entries.size(), 20u);
    const std::vector<std::uint8_t>& made = c.converted ? g.expected : g.input;
    std::vector<unsigned char> file(made.begin(), made.end());
    const std::uint64_t at = entries.at(c.entry);
    switch (c.change) {
        case Change::none: break;
        case Change::cut_inside_entry: file.resize(at + 3); break;
        case Change::cut_at_run_start: file.resize(at); break;
        case Change::trailing: file.insert(file.end(), {1, 2, 3}); break;
        case Change::last_entry_zeroed: std::memset(file.data() + at, 0, kvx_test::size_of("DATA")); break;
    }

    const std::string json = kvx::check_json(kvx::check_in_memory(file), "F.KVX");
    EXPECT_EQ(json, reading_check(file));
    EXPECT_NE(json.find(field("verdict", "\"" + std::string(c.verdict) + "\"")), std::string::npos) << json;
    std::string offset = "null";
    if (c.offset_at_entry) offset = std::to_string(at);
    if (c.change == Change::trailing) offset = std::to_string(made.size());
    EXPECT_NE(json.find(field("offset", offset)), std::string::npos) << json;
    if (c.offset_at_entry) {
        EXPECT_NE(json.find("ends inside data entry"), std::string::npos) << json;
    }
    if (c.change == Change::none) {
        EXPECT_NE(json.find(field("bytes_after", std::to_string(g.expected.size()))), std::string::npos) << json;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, Skipping,
    ::testing::Values(
        Case{"old_whole", "1.10", false, Change::none, 0, "can be converted", false},
        Case{"old_cut_inside_a_run", "1.10", false, Change::cut_inside_entry, 12, "cannot be converted", true},
        Case{"old_cut_at_a_runs_start", "1.18", false, Change::cut_at_run_start, 7, "cannot be converted", true},
        Case{"old_cut_in_the_last_entry", "1.25", false, Change::cut_inside_entry, 19, "cannot be converted", true},
        Case{"old_trailing", "1.10", false, Change::trailing, 0, "cannot be converted", false},
        Case{"current_whole", "1.10", true, Change::none, 0, "current already", false},
        Case{"current_cut_inside_a_run", "1.10", true, Change::cut_inside_entry, 12, "cannot be converted", true},
        Case{"current_last_flag_unmarked", "1.10", true, Change::last_entry_zeroed, 19, "can be converted", false}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.what); });

}  // namespace
