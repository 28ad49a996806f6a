// Bytes after the last section: the file holds more than its counts say,
// so converting it would lose those bytes. The conversion stops, removes its
// temporary file and leaves the input exactly as it was, and --check says the
// same; --drop-trailing converts such a file without them and says how many
// it dropped.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/faults/fault_files.h"
#include "tests/support/kvx_files.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"

namespace kvx_fault {
namespace {

constexpr const char* input_name = "CORE.KVX";

class Trailing : public kvx_test::ScratchTest {
protected:
    kvx_test::RunResult run(const std::vector<std::string>& args) const {
        return kvx_test::run_program(program(), args, scratch().path());
    }
    // The run refused the file: its message, exit 1, nothing changed or left.
    void expect_refused(const kvx_test::RunResult& r, const DirState& before, const std::string& version,
                        std::size_t from, std::size_t size) const {
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, banner + progress(input_name, version) + trailing_abort(input_name, size - from, from, size));
        EXPECT_EQ(differences(before, snapshot(scratch().path())), "");
    }
    // --check agrees: the file cannot be converted, for the same bytes.
    void expect_check_refuses(std::size_t from, std::size_t size) const {
        const kvx_test::RunResult r = run({"--check", "core"});
        EXPECT_EQ(r.exit_status, 1);
        const std::string n = std::to_string(size - from);
        EXPECT_NE(r.out.find(std::string(input_name) + ": cannot be converted: " + n +
                             (size - from == 1 ? " byte" : " bytes") + " after the last section, from byte " +
                             std::to_string(from) + " of " + std::to_string(size)),
                  std::string::npos)
            << r.out;
    }
};

// A whole file with bytes added: refused as it is, converted exactly to the
// generator's expected file with --drop-trailing.
TEST_F(Trailing, AddedBytesStopTheConversionUnlessDropped) {
    const kvxgen::Generated g = generated_file("1.18");
    for (const std::size_t added : {std::size_t{1}, std::size_t{1000}}) {
        SCOPED_TRACE(std::to_string(added) + " bytes added");
        Bytes longer = g.input;
        longer.insert(longer.end(), added, 0xa5);
        write_file(in_scratch(input_name), longer);
        const DirState before = snapshot(scratch().path());

        expect_refused(run({"core"}), before, "1.18", g.input.size(), longer.size());
        expect_check_refuses(g.input.size(), longer.size());

        const kvx_test::RunResult r = run({"core", "--drop-trailing"});
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.out, banner + progress_dropping(input_name, "1.18", added) + completed);
        EXPECT_EQ(differences({{input_name, file_entry(g.expected, fs::perms(0644))}}, snapshot(scratch().path())), "");
    }
}

// A damaged count: one field of the counts record says less than the file
// holds. Each file has that one section alone, so that the damaged count
// leaves the walk at the end of the frame and everything else remains.
struct DamagedCount {
    const char* field;
    std::size_t offset;  // in the counts record
    kvxgen::Counts counts;
    std::int16_t damaged;  // the value written over it
};

void PrintTo(const DamagedCount& c, std::ostream* os) { *os << c.field; }

kvxgen::Counts only(std::int16_t kvxgen::Counts::*field, std::int16_t value) {
    kvxgen::Counts c;
    c.*field = value;
    return c;
}

// clang-format off
const DamagedCount damaged_counts[] = {
    {"vars",      0,  only(&kvxgen::Counts::vars, 3),      -1},
    {"levs",      2,  only(&kvxgen::Counts::levs, 3),      -1},
    {"groups",    4,  only(&kvxgen::Counts::groups, 3),    -1},
    {"zones",     6,  only(&kvxgen::Counts::zones, 3),     -1},
    {"zlabels",   8,  only(&kvxgen::Counts::zlabels, 3),   -1},
    {"dates",     10, only(&kvxgen::Counts::dates, 3),     -1},
    {"dend",      12, only(&kvxgen::Counts::dend, 1),      0},
    {"text",      14, only(&kvxgen::Counts::text, 3),      -1},
    // boxes, at 16, governs no section.
    {"lith",      18, only(&kvxgen::Counts::lith, 3),      -1},
    {"lithboxes", 20, only(&kvxgen::Counts::lithboxes, 3), 0},
};
// clang-format on

class DamagedCounts : public Trailing, public ::testing::WithParamInterface<DamagedCount> {};

TEST_P(DamagedCounts, LeaveBytesThatStopTheConversion) {
    const DamagedCount& c = GetParam();
    kvxgen::Options o;
    o.version = kvx_test::current_version_text;
    o.counts = c.counts;
    Bytes damaged = kvxgen::generate(o).input;
    const std::size_t counts_at = kvx_test::header_size;
    kvx_test::put_i16(damaged, counts_at + c.offset, c.damaged);
    const std::size_t frame = kvx_test::frame_size(kvx_test::current_version);
    ASSERT_GT(damaged.size(), frame);
    write_file(in_scratch(input_name), damaged);
    const DirState before = snapshot(scratch().path());

    expect_refused(run({"core"}), before, std::string(kvx_test::current_version_text), frame, damaged.size());
    expect_check_refuses(frame, damaged.size());

    // Dropped, what is left is the frame, which a current file keeps as it is.
    const kvx_test::RunResult r = run({"--drop-trailing", "core"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out,
              banner +
                  progress_dropping(input_name, std::string(kvx_test::current_version_text), damaged.size() - frame) +
                  completed);
    const Bytes kept(damaged.begin(), damaged.begin() + static_cast<std::ptrdiff_t>(frame));
    EXPECT_EQ(differences({{input_name, file_entry(kept, fs::perms(0644))}}, snapshot(scratch().path())), "");
}

INSTANTIATE_TEST_SUITE_P(Faults, DamagedCounts, ::testing::ValuesIn(damaged_counts),
                         [](const ::testing::TestParamInfo<DamagedCount>& i) { return std::string(i.param.field); });

}  // namespace
}  // namespace kvx_fault
