// kvxplot run as a user runs it: the sample's picture is the one in the
// repository, byte for byte, on every system (under Wine, the Windows
// program's), and the library draws the same bytes from the file in memory.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plot/plot.h"
#include "tests/support/process.h"

namespace {

std::string contents(const char* path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return std::move(s).str();
}

TEST(Program, DrawsTheSamplesPictureByteForByte) {
    const std::string expected = contents(KVX_SAMPLE_SVG);
    ASSERT_FALSE(expected.empty());
    const kvx_test::RunResult r = kvx_test::run_program(KVXPLOT_PROGRAM, {"--italic", "--dendrogram", KVX_SAMPLE},
                                                        std::filesystem::current_path());
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == expected) << "the output differs from samples/SAMPLE.svg";
}

TEST(Library, DrawsTheSameFromMemory) {
    const std::string file = contents(KVX_SAMPLE);
    const std::vector<unsigned char> bytes(file.begin(), file.end());
    kvx::plot::Options options;
    options.italic = true;
    options.dendrogram = true;
    std::ostringstream svg;
    const kvx::plot::Drawn drawn = kvx::plot::plot_bytes(bytes, options, svg);
    EXPECT_EQ(drawn.read.status, kvx::Status::read);
    EXPECT_EQ(drawn.not_laid_out, "");
    EXPECT_EQ(drawn.no_dendrogram, "");
    EXPECT_TRUE(svg.str() == contents(KVX_SAMPLE_SVG));
}

}  // namespace
