// A file that ends inside a record of its body, at any byte, stops short, and
// what it wrote before is a beginning of the right file; a reader without a
// buffer of its own still hands over every whole unit it holds before the
// end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <span>
#include <string>

#include "format/in_memory.h"
#include "format/sections.h"
#include "tests/format/conversion.h"
#include "tests/support/exact_reader.h"
#include "tests/support/kvx_files.h"
#include "tools/kvxgen/kvxgen.hpp"

namespace {

using kvx::Ending;
using kvx_format_test::Bytes;

class Truncated : public ::testing::TestWithParam<const char*> {};

// Every cut from just after the header to one byte short of the end: a short
// read, with the bytes written before it those the whole file begins with.
TEST_P(Truncated, AtEveryOffsetTheConversionStopsShort) {
    kvxgen::Options o;
    o.version = GetParam();
    o.counts = kvxgen::every_section();
    const kvxgen::Generated g = kvxgen::generate(o);
    ASSERT_TRUE(kvx_format_test::convert(g.input) == Bytes(g.expected.begin(), g.expected.end()))
        << "the complete file does not convert as expected";

    std::size_t wrong = 0, first_wrong = 0, not_a_beginning = 0, first_not_a_beginning = 0;
    for (std::size_t cut = kvx::header_size; cut < g.input.size(); ++cut) {
        const kvx::MemoryConversion c = kvx::convert_in_memory(std::span(g.input).first(cut));
        if (c.ending != Ending::short_read && wrong++ == 0) first_wrong = cut;
        const bool beginning = c.bytes.size() <= g.expected.size() &&
                               std::equal(c.bytes.begin(), c.bytes.end(), g.expected.begin());
        if (!beginning && not_a_beginning++ == 0) first_not_a_beginning = cut;
    }
    EXPECT_EQ(wrong, 0u) << "cuts that did not stop short, the first at " << first_wrong << " of " << g.input.size();
    EXPECT_EQ(not_a_beginning, 0u) << "cuts whose output is not a beginning of the converted file, the first at "
                                   << first_not_a_beginning << " of " << g.input.size();
    std::cout << "[          ] " << g.input.size() - kvx::header_size << " cuts\n";
}

INSTANTIATE_TEST_SUITE_P(EveryVersion, Truncated, ::testing::ValuesIn(kvx_test::version_texts),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             std::string name = std::string("v") + i.param;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

// A block of 4100 data entries at the end of a file, cut one byte short:
// the 4099 whole entries are written before the short read, as the file
// reader writes them.
TEST(DefaultUnitReader, HandsOverEveryWholeUnitBeforeTheEnd) {
    kvxgen::Options o;
    o.version = "1.18";
    o.counts = {.vars = 1, .levs = 4100};
    const kvxgen::Generated g = kvxgen::generate(o);
    const std::span<const unsigned char> cut = std::span(g.input).first(g.input.size() - 1);
    kvx_test::ExactOnlyReader body(cut.subspan(kvx::header_size));
    const kvx::MemoryConversion c = kvx::convert_reader_to_memory(cut.first(kvx::header_size), body);
    EXPECT_EQ(c.ending, Ending::short_read);
    EXPECT_EQ(c.bytes.size(), g.expected.size() - 5);
    EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), g.expected.begin()));
}

}  // namespace
