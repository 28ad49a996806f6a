// The replacement's last look at the file it replaces, called in-process on
// every system (Windows too, where no library can be slipped under the
// program): another program's save between the reading of the file and its
// replacement, each way, leaves that program's file in place and removes the
// new one; an unchanged file is replaced.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "converter/replace.h"
#include "tests/support/kvx_files.h"
#include "tests/support/scratch.h"

namespace {

namespace fs = kvx_test::fs;
using kvx_test::Bytes;

const Bytes original(100, 0x11);
const Bytes converted(120, 0x22);
const Bytes saved = {'s', 'a', 'v', 'e', 'd'};

struct Save {
    const char* how;
    void (*save)(const fs::path& file);  // what the other program does
    Bytes left;                          // what it leaves
};

Bytes with(Bytes b, std::size_t at, const Bytes& these) {
    if (b.size() < at + these.size()) b.resize(at + these.size());
    std::copy(these.begin(), these.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
}

void write_at(const fs::path& p, const char* mode, const Bytes& bytes) {
    std::FILE* f = std::fopen(p.string().c_str(), mode);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(std::fclose(f), 0);
}

const Save saves[] = {
    {"nothing", [](const fs::path&) {}, converted},
    {"rename_over",
     [](const fs::path& p) {
         kvx_test::write_file(fs::path(p).replace_extension(".SAV"), saved);
         fs::rename(fs::path(p).replace_extension(".SAV"), p);
     },
     saved},
    {"write_into", [](const fs::path& p) { write_at(p, "r+b", saved); }, with(original, 0, saved)},
    {"truncate", [](const fs::path& p) { fs::resize_file(p, 50); }, Bytes(original.begin(), original.begin() + 50)},
    {"append", [](const fs::path& p) { write_at(p, "ab", saved); }, with(original, original.size(), saved)},
};

void PrintTo(const Save& s, std::ostream* os) { *os << s.how; }

class Replacing : public kvx_test::ScratchTest, public ::testing::WithParamInterface<Save> {};

TEST_P(Replacing, LooksAtTheFileOnceMore) {
    const Save& s = GetParam();
    const fs::path file = in_scratch("T.KVX");
    const fs::path temp = in_scratch("ZZZZ1234.KVX");
    kvx_test::write_file(file, original);
    // Dated in the past, as an archive's file is: a save then changes the
    // time whatever the resolution of the file system's clock.
    fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(24 * 400));
    std::FILE* in = std::fopen(file.string().c_str(), "rb");
    ASSERT_NE(in, nullptr);
    kvx::os::FileIdentity read{};
    ASSERT_TRUE(kvx::os::identify(in, read));
    ASSERT_EQ(std::fclose(in), 0);
    std::FILE* out = kvx::os::create_new(temp);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(converted.data(), 1, converted.size(), out), converted.size());
    ASSERT_EQ(std::fclose(out), 0);

    s.save(file);
    std::string why;
    const kvx::os::Replaced how = kvx::os::replace_file(temp, file, why, {}, &read);

    EXPECT_EQ(how, s.left == converted ? kvx::os::Replaced::done : kvx::os::Replaced::changed) << why;
    EXPECT_EQ(kvx_test::read_file(file), s.left);
    EXPECT_EQ(kvx_test::names_in(scratch().path()), std::vector<std::string>{"T.KVX"});
}

INSTANTIATE_TEST_SUITE_P(Saves, Replacing, ::testing::ValuesIn(saves),
                         [](const ::testing::TestParamInfo<Save>& i) { return std::string(i.param.how); });

}  // namespace
