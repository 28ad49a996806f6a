// The program started with standard input, output or error closed, as a
// daemon, a cron job or a careless script may start it: a closed descriptor
// would be the next file opened, and the messages written to it would go into
// the user's file. Whatever is closed, every file converts exactly and
// nothing else changes in the directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/faults/fault_files.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"

namespace kvx_fault {
namespace {

struct Closed {
    unsigned mask;  // bit n: descriptor n closed
    std::vector<std::string> files;
};

std::string describe(const Closed& c) {
    std::string s;
    for (int fd = 0; fd < 3; ++fd) {
        if ((c.mask & (1u << fd)) != 0) s += std::to_string(fd);
    }
    return "closed_" + s + "_files_" + std::to_string(c.files.size());
}

void PrintTo(const Closed& c, std::ostream* os) { *os << describe(c); }

std::vector<Closed> every_combination() {
    std::vector<Closed> cases;
    for (unsigned mask = 1; mask < 8; ++mask) {
        cases.push_back({mask, {"A.KVX"}});
        cases.push_back({mask, {"A.KVX", "B.KVX"}});
    }
    return cases;
}

class ClosedDescriptors : public kvx_test::ScratchTest, public ::testing::WithParamInterface<Closed> {};

TEST_P(ClosedDescriptors, EveryFileConvertsAndNothingElseChanges) {
    const Closed& c = GetParam();
    const kvxgen::Generated g = generated_file("1.18");
    DirState expected;
    std::vector<std::string> args;
    for (const std::string& name : c.files) {
        write_file(in_scratch(name), g.input);
        expected[name] = file_entry(g.expected, fs::perms(0644));
        args.push_back(name);
    }

    kvx_test::RunOptions closed;
    closed.closed_standard = c.mask;
    const kvx_test::RunResult r = kvx_test::run_program(program(), args, scratch().path(), closed);

    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_EQ(differences(expected, snapshot(scratch().path())), "");
    if ((c.mask & 2u) == 0) {
        std::string said = banner;
        for (const std::string& name : c.files) said += progress(name, "1.18");
        EXPECT_EQ(r.out, said + completed);
    }
    if ((c.mask & 4u) == 0) {
        EXPECT_EQ(r.err, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, ClosedDescriptors, ::testing::ValuesIn(every_combination()),
                         [](const ::testing::TestParamInfo<Closed>& i) { return describe(i.param); });

// A run whose product is standard output (a dump, a picture, a check's
// report, the help, the version) has nowhere to put it when standard output
// is closed: it says so and fails, where it would otherwise succeed into the
// null device; nothing is written in the directory either. The same runs
// fail on a full device.
struct ProductRun {
    const char* program;
    std::vector<std::string> args;
};

const std::vector<ProductRun>& product_runs() {
    static const std::vector<ProductRun> runs = {
        {KVXDUMP_PROGRAM, {"A.KVX"}},
        {KVXDUMP_PROGRAM, {"--csv", "A.KVX"}},
        {KVXDUMP_PROGRAM, {"--help"}},
        {KVXDUMP_PROGRAM, {"--version"}},
        {KVXPLOT_PROGRAM, {"A.KVX"}},
        {KVXPLOT_PROGRAM, {"--help"}},
        {KVXPLOT_PROGRAM, {"--version"}},
        {KVXCNVT_PROGRAM, {"--check", "A.KVX"}},
        {KVXCNVT_PROGRAM, {"--check", "--json", "A.KVX"}},
        {KVXCNVT_PROGRAM, {"--help"}},
        {KVXCNVT_PROGRAM, {"--version"}},
    };
    return runs;
}

std::string name_of(const fs::path& program) { return program.stem().string(); }

class ProductOnStandardOutput : public kvx_test::ScratchTest {};

TEST_F(ProductOnStandardOutput, AClosedStandardOutputIsRefused) {
#ifdef _WIN32
    // Wine hands a program started without a standard output handle a
    // console of its own, which it then writes to: no closed output to see.
    GTEST_SKIP() << "under Wine a program started without standard output gets a console";
#endif
    write_file(in_scratch("A.KVX"), generated_file("1.18").input);
    const DirState before = snapshot(scratch().path());
    kvx_test::RunOptions closed;
    closed.closed_standard = 2u;
    for (const ProductRun& run : product_runs()) {
        const std::string shown = name_of(run.program) + " " + run.args.front();
        const kvx_test::RunResult r = kvx_test::run_program(run.program, run.args, scratch().path(), closed);
        EXPECT_EQ(r.exit_status, 1) << shown;
        EXPECT_EQ(r.err, name_of(run.program) + ": standard output is closed\n") << shown;
        EXPECT_EQ(differences(before, snapshot(scratch().path())), "") << shown;
    }
}

#ifndef _WIN32
TEST_F(ProductOnStandardOutput, AFullDeviceFails) {
    write_file(in_scratch("A.KVX"), generated_file("1.18").input);
    for (const ProductRun& run : product_runs()) {
        const std::string shown = name_of(run.program) + " " + run.args.front();
        std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" >/dev/full", run.program};
        args.insert(args.end(), run.args.begin(), run.args.end());
        const kvx_test::RunResult r = kvx_test::run_program("/bin/sh", args, scratch().path());
        EXPECT_EQ(r.exit_status, 1) << shown << ": " << r.err;
        EXPECT_NE(r.err, "") << shown;
    }
}
#endif

}  // namespace
}  // namespace kvx_fault
