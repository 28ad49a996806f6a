// A conversion given up by its caller's cancel check (as the R package's
// interrupt gives one up): at whichever block it is asked, the original
// stays byte for byte, nothing is left beside it, and the result says so.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "stop.h"
#include "convert.h"
#include "kvx_files.h"
#include "kvxgen.hpp"
#include "scratch.h"

namespace {

using kvx_test::ScratchTest;

int asked = 0;
int cancel_at = 0;
bool cancel_at_the_nth() noexcept { return ++asked > cancel_at; }

class CancelTest : public ScratchTest {};

TEST_F(CancelTest, GivenUpAtAnyBlock) {
    kvxgen::Options o;
    o.version = "1.18";
    o.counts.vars = 40;
    o.counts.levs = 4000;  // about 800 KB: several blocks of the writer
    const kvxgen::Generated g = kvxgen::generate(o);
    const auto path = in_scratch("BIG.KVX");
    int blocks = 0;
    for (const int at : {0, 1, 2, 1000}) {
        kvx_test::write_file(path, kvx_test::Bytes(g.input.begin(), g.input.end()));
        asked = 0;
        cancel_at = at;
        kvx::cancel_check = cancel_at_the_nth;
        const kvx::FileResult r = kvx::convert_one_file(path);
        kvx::cancel_check = nullptr;
        const kvx_test::Bytes now = kvx_test::read_file(path);
        if (at < 1000) {
            EXPECT_EQ(r.status, kvx::Status::system_error) << at;
            EXPECT_EQ(r.error, ECANCELED) << at;
            EXPECT_EQ(now, kvx_test::Bytes(g.input.begin(), g.input.end())) << at;
        } else {
            // Never cancelled: converted, after more blocks than those cancelled above.
            EXPECT_EQ(r.status, kvx::Status::converted);
            EXPECT_EQ(now, kvx_test::Bytes(g.expected.begin(), g.expected.end()));
            blocks = asked;
        }
        std::size_t files = 0;
        for (const auto& e : std::filesystem::directory_iterator(scratch().path())) {
            static_cast<void>(e);
            ++files;
        }
        EXPECT_EQ(files, 1U) << at;
    }
    EXPECT_GT(blocks, 2);
}

}  // namespace
