// The file reader and the in-memory reader must agree on every file, whole or
// cut short anywhere: the same outcome and the same bytes written, including
// what is written before a short read (the program's temporary file). The
// file reader is given buffers of many sizes, from a few data entries to the
// program's own, so that records are split across two fills of its buffer,
// again and again, and moved to its front.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "format/in_memory.h"
#include "io/file_reader.h"
#include "tests/support/scratch.h"
#include "tools/kvxgen/kvxgen.hpp"

namespace {

using kvx::Ending;
using kvx_test::Bytes;

class ReaderAgreement : public kvx_test::ScratchTest {
protected:
    // The conversion of `file` read from the disk through a buffer of
    // `buffer_size` bytes, written into memory.
    kvx::MemoryConversion through_file_reader(std::span<const unsigned char> file, std::size_t buffer_size) {
        kvx_test::write_file(in_scratch("IN.KVX"), Bytes(file.begin(), file.end()));
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(in_scratch("IN.KVX").string().c_str(), "rb"),
                                                                &std::fclose);
        if (!f) throw std::runtime_error("cannot open the input");
        std::vector<unsigned char> buffer(buffer_size);
        kvx::FileReader reader(f.get(), buffer);
        unsigned char first[kvx::header_size];
        const std::size_t got = reader.read_up_to(first, sizeof first);
        return kvx::convert_reader_to_memory({first, got}, reader);
    }

    void expect_agreement(std::span<const unsigned char> file, std::size_t buffer_size) {
        const kvx::MemoryConversion in_memory = kvx::convert_in_memory(file);
        const kvx::MemoryConversion from_file = through_file_reader(file, buffer_size);
        EXPECT_EQ(from_file.ending, in_memory.ending);
        EXPECT_TRUE(from_file.bytes == in_memory.bytes) << "the file reader wrote " << from_file.bytes.size()
                                                        << " bytes, the memory reader " << in_memory.bytes.size();
    }
};

kvxgen::Generated generated(const std::string& version, kvxgen::Counts counts, std::vector<std::int16_t> nlevs = {}) {
    kvxgen::Options o;
    o.version = version;
    o.counts = counts;
    o.nlevs = std::move(nlevs);
    return kvxgen::generate(o);
}

// One block of 4100 data entries, the last section of its file, cut one byte
// short: every whole entry is written by both.
TEST_F(ReaderAgreement, ALongBlockCutOneByteShort) {
    const kvxgen::Generated g = generated("1.18", {.vars = 1, .levs = 4100});
    const std::span<const unsigned char> cut = std::span(g.input).first(g.input.size() - 1);
    const kvx::MemoryConversion c = kvx::convert_in_memory(cut);
    EXPECT_EQ(c.ending, Ending::short_read);
    EXPECT_TRUE(c.bytes == Bytes(g.expected.begin(), g.expected.end() - 5)) << c.bytes.size() << " bytes written";
    for (const std::size_t buffer_size : {std::size_t{5}, std::size_t{4096}, kvx::io_buffer_size}) {
        SCOPED_TRACE("buffer of " + std::to_string(buffer_size) + " bytes");
        expect_agreement(cut, buffer_size);
    }
}

// Random cuts and buffer sizes over files with every section and blocks of
// many sizes, in the oldest, a middle and the current version.
TEST_F(ReaderAgreement, AtRandomCutsAndBufferSizes) {
    std::mt19937 rng(0x6b7613);
    for (const char* version : {"1.10", "1.18", kvxgen::current_version_text.data()}) {
        const kvxgen::Generated g = generated(version, kvxgen::every_section(), {700, 3, 0});
        ASSERT_FALSE(g.expected.empty());
        std::uniform_int_distribution<std::size_t> anywhere(0, g.input.size());
        std::uniform_int_distribution<std::size_t> buffer_sizes(5, 3000);
        for (int i = 0; i < 60; ++i) {
            const std::size_t cut = i == 0 ? g.input.size() : anywhere(rng);
            const std::size_t buffer_size = buffer_sizes(rng);
            SCOPED_TRACE(std::string(version) + ", cut at " + std::to_string(cut) + " of " +
                         std::to_string(g.input.size()) + ", buffer of " + std::to_string(buffer_size) + " bytes");
            expect_agreement(std::span(g.input).first(cut), buffer_size);
        }
    }
}

}  // namespace
