// The reader and writer over real files: pieces and runs of units across the
// ends of the reader's buffer, long writes among short ones, a file large
// enough to be pushed to the disk while it is written, and whole conversions
// through both ends against the generator's model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>

#include "converter/file_writer.h"
#include "format/sections.h"
#include "tests/support/scratch.h"
#include "tools/kvxgen/kvxgen.hpp"

namespace {

using kvx_test::Bytes;

Bytes pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 131 + i / 977);
    return b;
}

struct OpenFile {
    std::FILE* f;
    explicit OpenFile(const kvx_test::fs::path& p, const char* mode) : f(std::fopen(p.string().c_str(), mode)) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() { close(); }
    int close() {
        const int r = f != nullptr ? std::fclose(f) : 0;
        f = nullptr;
        return r;
    }
};

void append(Bytes& to, std::span<const unsigned char> bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

// One pair of buffers for all the files of a test, as for a run of files.
class FileIo : public kvx_test::ScratchTest {
protected:
    kvx::IoBuffers buffers;
};

// Short pieces and runs of five-byte units in turn, lined up with nothing,
// the runs now short, now as long as the buffer allows, so that units are
// split by the end of the buffer again and again: every byte of the file
// arrives once and in order.
TEST_F(FileIo, PiecesAndRunsAcrossTheReadersBuffer) {
    const Bytes content = pattern(40 * kvx::io_buffer_size + 12345);
    kvx_test::write_file(in_scratch("in"), content);
    OpenFile in(in_scratch("in"), "rb");
    ASSERT_NE(in.f, nullptr);
    kvx::FileReader reader(in.f, buffers.input());

    Bytes got;
    for (std::size_t step = 0; got.size() + 40000 < content.size(); ++step) {
        unsigned char piece[7];
        const std::size_t n = 1 + step % 7;
        reader.read_exact(piece, n);
        append(got, {piece, n});
        const std::size_t most = step % 3 == 0 ? 1 + step * 37 % 6000 : kvx::io_buffer_size;
        const std::span<unsigned char> run = reader.read_units(5, most);
        ASSERT_EQ(run.size() % 5, 0u);
        ASSERT_GE(run.size(), 5u);
        ASSERT_LE(run.size(), most * 5);
        append(got, run);
    }
    unsigned char rest[4096];
    while (const std::size_t n = reader.read_up_to(rest, sizeof rest)) append(got, {rest, n});
    EXPECT_EQ(got, content);
}

// A run never holds a unit the input does not hold whole, and never more
// units than asked for.
TEST_F(FileIo, RunsEndWithTheLastWholeUnit) {
    const Bytes content = pattern(5 * 1001 + 3);
    kvx_test::write_file(in_scratch("in"), content);
    OpenFile in(in_scratch("in"), "rb");
    ASSERT_NE(in.f, nullptr);
    kvx::FileReader reader(in.f, buffers.input());

    EXPECT_EQ(reader.read_units(5, 1).size(), 5u);
    std::size_t units = 1;
    for (;;) {
        try {
            units += reader.read_units(5, 300).size() / 5;
        } catch (const kvx::ShortRead&) {
            break;
        }
    }
    EXPECT_EQ(units, 1001u);
}

// Short writes gathered, long ones passed straight on, in the order given;
// more than enough of them for the file to be pushed to the disk while it
// is written.
TEST_F(FileIo, LongAndShortWritesInOrder) {
    const Bytes source = pattern(3 * kvx::io_buffer_size);
    Bytes want;
    {
        OpenFile out(in_scratch("out"), "wb");
        ASSERT_NE(out.f, nullptr);
        kvx::FileWriter writer(out.f, buffers.output());
        // clang-format off
        const std::size_t sizes[] = {1, 65, 202, kvx::io_buffer_size / 16, 5, kvx::io_buffer_size + 3, 95,
                                     kvx::io_buffer_size / 16 - 1, 2 * kvx::io_buffer_size};
        // clang-format on
        std::size_t from = 0;
        for (int round = 0; want.size() < (std::size_t{40} << 20); ++round) {
            for (const std::size_t n : sizes) {
                from = (from + 4099) % (source.size() - n);
                writer.write(source.data() + from, n);
                append(want, {source.data() + from, n});
            }
        }
        writer.finish();
        ASSERT_EQ(out.close(), 0);
    }
    EXPECT_TRUE(kvx_test::read_file(in_scratch("out")) == want);
}

// A file of tens of MiB with variable blocks of every size, from one entry to
// the most a block holds, converted from file to file as the program does it,
// one file after another with the same buffers.
kvxgen::Generated large_file(const std::string& version) {
    kvxgen::Options o;
    o.version = version;
    o.counts.vars = 150;
    o.counts.levs = 700;
    o.counts.groups = 3;
    o.counts.zones = 2;
    o.counts.text = 2;
    o.counts.dend = 1;
    const std::int16_t cycle[] = {32767, 1, 13, 20000, 0, 32000, 999, 2, 30001};
    for (std::size_t i = 0; i < 150; ++i) o.nlevs.push_back(cycle[i % std::size(cycle)]);
    o.seed = 7;
    return kvxgen::generate(o);
}

// What the conversion of `input` writes, and whether it ended in a short read.
struct Converted {
    Bytes bytes;
    bool short_read = false;
};

// The conversion as the program writes it, through its own ending of a
// conversion, complete or given up.
Converted convert_file(const kvx_test::fs::path& in_path, const kvx_test::fs::path& out_path, double version,
                       kvx::IoBuffers& buffers) {
    Converted c;
    {
        OpenFile in(in_path, "rb");
        kvx::File out(std::fopen(out_path.string().c_str(), "wb"));
        if (in.f == nullptr || out.f == nullptr) throw std::runtime_error("cannot open the test files");
        kvx::FileReader reader(in.f, buffers.input());
        unsigned char header[kvx::header_size];
        reader.read_up_to(header, sizeof header);
        kvx::Place at;
        const kvx::Ending how = kvx::write_conversion(version, reader, out, buffers.output(), at).ending;
        if (how == kvx::Ending::write_failed) throw std::runtime_error("cannot write the test file");
        c.short_read = how == kvx::Ending::short_read;
    }
    c.bytes = kvx_test::read_file(out_path);
    return c;
}

TEST_F(FileIo, LargeFilesConvertAsTheModelSays) {
    for (const char* version : {"1.10", kvxgen::current_version_text.data()}) {
        SCOPED_TRACE(version);
        const kvxgen::Generated g = large_file(version);
        ASSERT_GT(g.input.size(), 8 * kvx::io_buffer_size);
        kvx_test::write_file(in_scratch("IN.KVX"), Bytes(g.input.begin(), g.input.end()));
        const Converted c = convert_file(in_scratch("IN.KVX"), in_scratch("OUT.KVX"), g.version, buffers);
        EXPECT_FALSE(c.short_read);
        EXPECT_TRUE(c.bytes == Bytes(g.expected.begin(), g.expected.end())) << "the output differs from the model";
    }
}

// Cut inside data entries far beyond the first buffer, and inside the record
// after a block: a short read, and what was written is a beginning of the
// converted file.
TEST_F(FileIo, LargeFilesCutShortKeepABeginning) {
    const kvxgen::Generated g = large_file("1.18");
    const Bytes expected(g.expected.begin(), g.expected.end());
    for (const std::size_t cut :
         {std::size_t{3} * kvx::io_buffer_size + 2, g.input.size() / 2 + 1, g.input.size() - 1}) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        kvx_test::write_file(in_scratch("IN.KVX"),
                             Bytes(g.input.begin(), g.input.begin() + static_cast<std::ptrdiff_t>(cut)));
        const Converted c = convert_file(in_scratch("IN.KVX"), in_scratch("OUT.KVX"), g.version, buffers);
        EXPECT_TRUE(c.short_read);
        EXPECT_TRUE(c.bytes.size() < expected.size() && std::equal(c.bytes.begin(), c.bytes.end(), expected.begin()))
            << "the output is not a beginning of the converted file";
        EXPECT_GT(c.bytes.size() + 2 * kvx::io_buffer_size, cut) << "less was written than was read in full";
    }
}

}  // namespace
