// Whether a conversion gives a file back byte for byte, as the walk tells it
// (the check's "current already" takes its word, from a walk that only looks
// at the data entries), against the comparison of the converted bytes with
// the file's own, over every version the generator
// makes, as made and as converted, and the ways a current file can still
// change: a flag to repair, a byte after the last section, a cut, a newer
// version's header.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "format/in_memory.h"
#include "tests/support/kvx_files.h"
#include "tools/kvxgen/kvxgen.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

struct Case {
    std::string label;
    Bytes file;
};

// Blocks of `levels` entries: eight and more are repaired eight at a time,
// and looked at 32 at a time.
kvxgen::Generated every_section(const std::string& version, std::vector<kvxgen::FieldOverride> overrides = {},
                                std::vector<std::uint8_t> flags = {}, std::int16_t levels = 0) {
    kvxgen::Options o;
    o.version = version;
    o.counts = kvxgen::every_section();
    if (levels > 0) o.counts.levs = levels;
    o.overrides = std::move(overrides);
    o.data_flags = std::move(flags);
    return kvxgen::generate(o);
}

std::vector<Case> cases() {
    std::vector<Case> all;
    auto add = [&](std::string label, const std::vector<std::uint8_t>& bytes) {
        all.push_back({std::move(label), Bytes(bytes.begin(), bytes.end())});
    };
    for (const char* v : kvx_test::version_texts) {
        const kvxgen::Generated g = every_section(v);
        add(std::string(v) + " as made", g.input);
        add(std::string(v) + " converted", g.expected);
        std::vector<std::uint8_t> longer = g.expected;
        longer.push_back(0);
        add(std::string(v) + " converted, a byte after the last section", longer);
        add(std::string(v) + " converted, its last byte cut",
            std::vector<std::uint8_t>(g.expected.begin(), g.expected.end() - 1));
    }
    // Flags marked a number or empty need no repair; one unmarked flag, in
    // the last entry or the first, does, whether it is repaired alone or
    // among eight.
    const std::vector<std::uint8_t> marked = {0x02, 0x01, 0x03, 0x06, 0x0a, 0xf2};
    const std::string current(kvx_test::current_version_text);
    const kvxgen::Generated clean = every_section(current, {}, marked);
    add(current + " with every flag marked", clean.input);
    std::int64_t entries = 0;
    for (const kvxgen::RecordSpan& r : clean.input_records) entries += r.layout == "DATA" ? 1 : 0;
    add(current + " with the last flag unmarked",
        every_section(current, {{"DATA", "flag", entries - 1, {0x04}}}, marked).input);
    add(current + " with the first flag unmarked", every_section(current, {{"DATA", "flag", 0, {0x00}}}, marked).input);
    add(current + " with long blocks, every flag marked", every_section(current, {}, marked, 40).input);
    for (const std::int64_t entry : {0, 13, 31, 35}) {
        add(current + " with long blocks, flag " + std::to_string(entry) + " unmarked",
            every_section(current, {{"DATA", "flag", entry, {0x00}}}, marked, 40).input);
    }
    return all;
}

// The walk's word for a writer that only counts, as the check's does.
bool would_repair(const Bytes& file, double version) {
    kvx::MemoryReader in(file);
    unsigned char header[kvx::header_size];
    in.read_exact(header, sizeof header);
    kvx::CountingWriter counter;
    return kvx::convert_body(version, in, counter);
}

TEST(Unchanged, TheWalksWordIsTheByteComparison) {
    std::size_t same = 0, changed = 0;
    for (const Case& c : cases()) {
        const kvx::MemoryConversion m = kvx::convert_in_memory(c.file);
        const bool bytes_equal = m.ending == kvx::Ending::complete && m.bytes == c.file;
        EXPECT_EQ(m.unchanged, bytes_equal) << c.label;
        if (m.ending == kvx::Ending::complete) {
            EXPECT_EQ(would_repair(c.file, m.header.version), m.entries_repaired) << c.label << ", only looked at";
        }
        ++(bytes_equal ? same : changed);
    }
    // Both answers are among the cases, so that neither side can pass by
    // always giving one.
    EXPECT_GT(same, 0u);
    EXPECT_GT(changed, 0u);
}

}  // namespace
