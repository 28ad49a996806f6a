// The header: which first bytes are accepted, and which version they name.
// The format and the generator, which are written apart, are both judged on
// every text of the table: they must never disagree on what is a file.
#include <gtest/gtest.h>

#include <string>

#include "format/sections.h"
#include "tests/support/kvx_files.h"
#include "tools/kvxgen/kvxgen.hpp"

namespace {

kvx::Header judge(const std::string& bytes) {
    return kvx::read_header({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

struct HeaderCase {
    std::string bytes;
    kvx::HeaderVerdict verdict;
    double version;  // when accepted
};

class HeaderTest : public testing::TestWithParam<HeaderCase> {};

// One side's verdict, and its version when accepted, against the case.
void expect_judgement(const char* side, const HeaderCase& c, kvx::HeaderVerdict verdict, double version) {
    EXPECT_EQ(verdict, c.verdict) << side << " on \"" << c.bytes << '"';
    if (c.verdict == kvx::HeaderVerdict::accepted) {
        EXPECT_EQ(version, c.version) << side << " on \"" << c.bytes << '"';
    }
}

TEST_P(HeaderTest, Verdict) {
    const kvx::Header h = judge(GetParam().bytes);
    expect_judgement("the format", GetParam(), h.verdict, h.version);
}

kvx::HeaderVerdict as_format_verdict(kvxgen::HeaderVerdict v) {
    switch (v) {
        case kvxgen::HeaderVerdict::accepted: return kvx::HeaderVerdict::accepted;
        case kvxgen::HeaderVerdict::too_old: return kvx::HeaderVerdict::too_old;
        case kvxgen::HeaderVerdict::not_a_diagram_file: break;
    }
    return kvx::HeaderVerdict::not_a_diagram_file;
}

TEST_P(HeaderTest, TheGeneratorAgrees) {
    const kvxgen::HeaderJudgement g = kvxgen::judge_header(GetParam().bytes);
    expect_judgement("the generator", GetParam(), as_format_verdict(g.verdict), g.version);
}

using V = kvx::HeaderVerdict;
INSTANTIATE_TEST_SUITE_P(
    Headers, HeaderTest,
    testing::Values(HeaderCase{"kvx 1.10", V::accepted, 1.10},
                    HeaderCase{kvx_test::current_header, V::accepted, kvx_test::current_version},
                    HeaderCase{"kvx 1.18", V::accepted, 1.18},
                    // a version text with one decimal, or blanks around it
                    HeaderCase{"kvx 1.1 ", V::accepted, 1.1}, HeaderCase{"kvx 1.2 ", V::accepted, 1.2},
                    HeaderCase{"kvx  1.2", V::accepted, 1.2},
                    // newer than this converter knows: read as current
                    HeaderCase{"kvx 1.30", V::accepted, 1.30}, HeaderCase{"kvx 2   ", V::accepted, 2.0},
                    HeaderCase{"kvx 12e0", V::accepted, 12.0},
                    // reading stops at the first byte that cannot continue the number
                    HeaderCase{"kvx 1.2x", V::accepted, 1.2}, HeaderCase{"kvx 1.1e", V::accepted, 1.1},
                    HeaderCase{std::string("kvx 1.2\0", 8), V::accepted, 1.2},
                    // too old
                    HeaderCase{"kvx file", V::too_old, 0}, HeaderCase{"kvx 1.09", V::too_old, 0},
                    HeaderCase{"kvx 0.50", V::too_old, 0}, HeaderCase{"kvx -1.2", V::too_old, 0},
                    HeaderCase{"kvx 1.0 ", V::too_old, 0},
                    // not a diagram file: no magic, too short, no number, not finite
                    HeaderCase{"KVX 1.18", V::not_a_diagram_file, 0}, HeaderCase{"kvx1.18 ", V::not_a_diagram_file, 0},
                    HeaderCase{"kvx 1.2", V::not_a_diagram_file, 0}, HeaderCase{"", V::not_a_diagram_file, 0},
                    HeaderCase{"kvx abcd", V::not_a_diagram_file, 0}, HeaderCase{"kvx    .", V::not_a_diagram_file, 0},
                    HeaderCase{"kvx nan ", V::not_a_diagram_file, 0}, HeaderCase{"kvx inf ", V::not_a_diagram_file, 0},
                    HeaderCase{"kvx 0x1p", V::too_old, 0},
                    // white space before the number: blanks and tabs only
                    HeaderCase{"kvx \t1.2", V::accepted, 1.2}, HeaderCase{"kvx +1.2", V::accepted, 1.2},
                    HeaderCase{"kvx \n1.2", V::not_a_diagram_file, 0},
                    HeaderCase{"kvx \r1.2", V::not_a_diagram_file, 0},
                    HeaderCase{"kvx \v1.2", V::not_a_diagram_file, 0},
                    HeaderCase{"kvx \f1.2", V::not_a_diagram_file, 0},
                    // an exponent, a point with no digits before it
                    HeaderCase{"kvx 2e-1", V::too_old, 0}, HeaderCase{"kvx 1e1 ", V::accepted, 10.0},
                    HeaderCase{"kvx .5e1", V::accepted, 5.0}, HeaderCase{"kvx 1.  ", V::too_old, 0},
                    HeaderCase{"kvx +.  ", V::not_a_diagram_file, 0}),
    [](const testing::TestParamInfo<HeaderCase>& p) { return "case" + std::to_string(p.index); });

}  // namespace
