// A file that ends inside a record of its body: the conversion takes the
// abort path, the input is left exactly as it was, and the partial new file
// is removed with the temporary name, so that the directory holds what it
// held before. (Every offset, in memory, with what is written before the cut
// a beginning of the right file: tests/format/truncation_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <random>
#include <set>
#include <span>
#include <string>

#include "format/sections.h"
#include "tests/faults/fault_files.h"
#include "tests/support/kvx_files.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"

namespace kvx_fault {
namespace {

class Truncated : public kvx_test::ScratchTest, public ::testing::WithParamInterface<const char*> {};

// A sample of cuts through the program: the header alone, the first and last
// byte of every record, and cuts drawn from a fixed seed.
TEST_P(Truncated, ThroughTheProgramTheInputIsKept) {
    const std::string version = GetParam();
    const kvxgen::Generated g = generated_file(version);
    std::set<std::size_t> cuts = {kvx::header_size, g.input.size() - 1};
    for (const kvxgen::RecordSpan& r : g.input_records) {
        if (r.offset > kvx::header_size) cuts.insert(r.offset + 1);
        cuts.insert(r.offset + r.size - 1);
    }
    std::mt19937 rng(0x6b7678);
    std::uniform_int_distribution<std::size_t> anywhere(kvx::header_size, g.input.size() - 1);
    for (int i = 0; i < 8; ++i) cuts.insert(anywhere(rng));

    const std::string said_before = banner + progress("CORE.KVX", version) + cut_abort_start("CORE.KVX");
    for (const std::size_t cut : cuts) {
        if (cut < kvx::header_size || cut >= g.input.size()) continue;
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(g.input.size()));
        const Bytes input(g.input.begin(), g.input.begin() + static_cast<std::ptrdiff_t>(cut));
        write_file(in_scratch("CORE.KVX"), input);
        const DirState before = snapshot(scratch().path());
        const kvx_test::RunResult r = kvx_test::run_program(program(), {"core"}, scratch().path());
        EXPECT_EQ(r.exit_status, 1);
        // Where the record the file ends inside begins, from the generator.
        std::size_t record_at = 0;
        for (const kvxgen::RecordSpan& rec : g.input_records) {
            if (rec.offset < cut && rec.offset >= record_at) record_at = rec.offset;
            if (rec.offset == cut) record_at = rec.offset;
        }
        EXPECT_TRUE(r.out.starts_with(said_before)) << r.out;
        EXPECT_TRUE(r.out.ends_with(cut_abort_end(record_at, cut))) << r.out;
        // The partial new file is gone with the conversion: left under the
        // temporary name, it would keep every later run out of the directory.
        EXPECT_EQ(differences(before, snapshot(scratch().path())), "");
    }
    std::cout << "[          ] " << cuts.size() << " cuts\n";
}

INSTANTIATE_TEST_SUITE_P(Faults, Truncated, ::testing::ValuesIn(kvx_test::version_texts),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             std::string name = std::string("v") + i.param;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

}  // namespace
}  // namespace kvx_fault
