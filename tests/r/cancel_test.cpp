// A conversion given up by its caller's cancel check (as the R package's
// interrupt gives one up): at whichever question it is asked, the original
// stays byte for byte, nothing is left beside it, and the result says so.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "converter/convert.h"
#include "converter/stop.h"
#include "tests/support/kvx_files.h"
#include "tests/support/scratch.h"
#include "tools/kvxgen/kvxgen.hpp"

namespace {

using kvx_test::ScratchTest;

int asked = 0;
int cancel_at = 0;
std::filesystem::path watched;        // the directory of the file converted
std::uintmax_t written_at_first = 0;  // what the new file held at the first true answer
bool cancel_at_the_nth() noexcept {
    if (++asked != cancel_at + 1) return asked > cancel_at;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(watched, ec)) {
        if (e.path().filename() != "BIG.KVX") written_at_first = e.file_size(ec);
    }
    return true;
}

class CancelTest : public ScratchTest {};

TEST_F(CancelTest, GivenUpAtAnyBlock) {
    kvxgen::Options o;
    o.version = "1.18";
    o.counts.vars = 40;
    o.counts.levs = 4000;  // about 800 KB: several blocks of the writer
    const kvxgen::Generated g = kvxgen::generate(o);
    const kvx_test::Bytes input(g.input.begin(), g.input.end());
    const auto path = in_scratch("BIG.KVX");
    // A conversion whose check answers true from its question `at` on (0 the
    // first), and how many questions it was asked.
    const auto convert_cancelled_at = [&](int at) {
        kvx_test::write_file(path, input);
        asked = 0;
        cancel_at = at;
        watched = scratch().path();
        written_at_first = 0;
        kvx::cancel_check = cancel_at_the_nth;
        const kvx::FileResult r = kvx::convert_one_file(path);
        kvx::cancel_check = nullptr;
        std::size_t files = 0;
        for (const auto& e : std::filesystem::directory_iterator(scratch().path())) {
            static_cast<void>(e);
            ++files;
        }
        EXPECT_EQ(files, 1U) << at;
        return r;
    };
    const auto expect_cancelled = [&](const kvx::FileResult& r, int at) {
        EXPECT_EQ(r.status, kvx::Status::system_error) << at;
        EXPECT_EQ(r.error, ECANCELED) << at;
        EXPECT_EQ(kvx_test::read_file(path), input) << at;
    };

    // Never cancelled: converted, after more questions than those cancelled below.
    const kvx::FileResult whole = convert_cancelled_at(1000);
    EXPECT_EQ(whole.status, kvx::Status::converted);
    EXPECT_EQ(kvx_test::read_file(path), kvx_test::Bytes(g.expected.begin(), g.expected.end()));
    const int questions = asked;
    ASSERT_GT(questions, 3);
    for (const int at : {0, 1, 2}) expect_cancelled(convert_cancelled_at(at), at);
    // The last question comes after the whole new file is written and pushed
    // to the disk: a cancel then still leaves the original as it was.
    expect_cancelled(convert_cancelled_at(questions - 1), questions - 1);
    EXPECT_EQ(written_at_first, g.expected.size());
}

}  // namespace
