// A file that ends inside a record of its body, at any byte: the conversion
// takes the abort path, the input is left exactly as it was, and what was
// written of the new file stays beside it as the temporary file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <random>
#include <set>
#include <span>
#include <string>

#include "fault_files.h"
#include "memory_stream.h"
#include "process.h"
#include "scratch.h"
#include "sections.h"

namespace kvx_fault {
namespace {

const char* const versions[] = {"1.10", "1.11", "1.12", "1.13", "1.14", "1.15", "1.16", "1.17", "1.18", "1.19",
                                "1.20", "1.21", "1.22", "1.23", "1.24", "1.25", "1.26", "1.30"};

enum class Outcome { converted, short_read, refused };

Outcome convert_in_memory(std::span<const unsigned char> file, Bytes& out) {
    try {
        kvx::MemoryConversion c = kvx::convert_in_memory(file);
        if (c.header.verdict != kvx::HeaderVerdict::accepted) return Outcome::refused;
        out = std::move(c.bytes);
        return Outcome::converted;
    } catch (const kvx::ShortRead&) {
        return Outcome::short_read;
    }
}

class Truncated : public kvx_test::ScratchTest, public ::testing::WithParamInterface<const char*> {};

// Every cut from just after the header to one byte short of the end.
TEST_P(Truncated, AtEveryOffsetTheConversionStopsShort) {
    const kvxgen::Generated g = generated_file(GetParam());
    Bytes whole;
    ASSERT_EQ(convert_in_memory(g.input, whole), Outcome::converted);
    ASSERT_EQ(byte_difference(g.expected, whole), "") << "the complete file does not convert as expected";

    std::size_t wrong = 0, first_wrong = 0;
    for (std::size_t cut = kvx::header_size; cut < g.input.size(); ++cut) {
        Bytes out;
        if (convert_in_memory(std::span(g.input).first(cut), out) != Outcome::short_read && wrong++ == 0) {
            first_wrong = cut;
        }
    }
    EXPECT_EQ(wrong, 0u) << "cuts that did not stop short, the first at " << first_wrong << " of "
                         << g.input.size();
    std::cout << "[          ] " << g.input.size() - kvx::header_size << " cuts\n";
}

// A sample of cuts through the program: the header alone, the first and last
// byte of every record, and cuts drawn from a fixed seed.
TEST_P(Truncated, ThroughTheProgramTheInputIsKept) {
    if (!kvx_test::can_run_programs()) GTEST_SKIP() << "running programs is not supported here";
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

    const std::string aborted = banner_then(progress_line("CORE.KVX", version) +
                                            "Error reading input .kvx file\nConversion aborted\n");
    for (const std::size_t cut : cuts) {
        if (cut < kvx::header_size || cut >= g.input.size()) continue;
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(g.input.size()));
        const Bytes input(g.input.begin(), g.input.begin() + static_cast<std::ptrdiff_t>(cut));
        write_file(in_scratch("CORE.KVX"), input);
        const DirState before = snapshot(scratch().path());
        const kvx_test::RunResult r = kvx_test::run_program(program(), {"core"}, scratch().path());
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, aborted);
        // The partial new file is gone with the conversion: left under the
        // temporary name, it would keep every later run out of the directory.
        EXPECT_EQ(differences(before, snapshot(scratch().path())), "");
    }
    std::cout << "[          ] " << cuts.size() << " cuts\n";
}

INSTANTIATE_TEST_SUITE_P(Faults, Truncated, ::testing::ValuesIn(versions),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             std::string name = std::string("v") + i.param;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

}  // namespace
}  // namespace kvx_fault
