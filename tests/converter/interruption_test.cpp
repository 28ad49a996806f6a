// What an interruption cleans up, called in-process on every system (the
// console's events on Windows reach a program only where a console can be
// had, so the cleanup behind the handler is also called directly): the new
// file goes while it is the program's own, and nothing goes once it has been
// renamed or removed.
#include <gtest/gtest.h>

#include <cstdio>

#include "converter/replace.h"
#include "tests/support/kvx_files.h"
#include "tests/support/scratch.h"

namespace {

namespace fs = kvx_test::fs;

class Interruption : public kvx_test::ScratchTest {
protected:
    // A new file as the conversion makes it, with something written and still
    // open, as at any moment of a conversion.
    std::FILE* make_new_file() const {
        std::FILE* f = kvx::os::create_new(in_scratch("ZZZZ1234.KVX"));
        EXPECT_NE(f, nullptr);
        if (f != nullptr) {
            EXPECT_EQ(std::fwrite(kvx_test::current_header.data(), 1, 8, f), 8u);
            EXPECT_EQ(std::fflush(f), 0);
        }
        return f;
    }
};

TEST_F(Interruption, RemovesTheOpenNewFile) {
    std::FILE* f = make_new_file();
    ASSERT_NE(f, nullptr);
    kvx::os::clean_up_as_interrupted();
    std::fclose(f);
    EXPECT_EQ(kvx_test::names_in(scratch().path()), std::vector<std::string>{});
}

TEST_F(Interruption, LeavesTheRenamedFile) {
    kvx_test::write_file(in_scratch("CORE.KVX"), kvx_test::frame_file("1.10"));
    std::FILE* f = make_new_file();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fclose(f), 0);
    std::string why;
    ASSERT_EQ(kvx::os::replace_file(in_scratch("ZZZZ1234.KVX"), in_scratch("CORE.KVX"), why), kvx::os::Replaced::done)
        << why;
    // Another run's file under the temporary name is not this program's.
    kvx_test::write_file(in_scratch("ZZZZ1234.KVX"), kvx_test::frame_file("1.18"));

    kvx::os::clean_up_as_interrupted();

    EXPECT_EQ(kvx_test::names_in(scratch().path()), (std::vector<std::string>{"CORE.KVX", "ZZZZ1234.KVX"}));
    EXPECT_EQ(kvx_test::read_file(in_scratch("CORE.KVX")).size(), 8u) << "the renamed new file";
    EXPECT_EQ(kvx_test::read_file(in_scratch("ZZZZ1234.KVX")), kvx_test::frame_file("1.18"));
}

TEST_F(Interruption, LeavesWhatTookTheNameOfARemovedNewFile) {
    std::FILE* f = make_new_file();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fclose(f), 0);
    kvx::os::remove_new(in_scratch("ZZZZ1234.KVX"));
    kvx_test::write_file(in_scratch("ZZZZ1234.KVX"), kvx_test::frame_file("1.18"));

    kvx::os::clean_up_as_interrupted();

    EXPECT_EQ(kvx_test::read_file(in_scratch("ZZZZ1234.KVX")), kvx_test::frame_file("1.18"));
}

// A name that is taken is not made the program's own by a failed attempt.
TEST_F(Interruption, LeavesAFileThatHeldTheNameFirst) {
    kvx_test::write_file(in_scratch("ZZZZ1234.KVX"), kvx_test::frame_file("1.18"));
    ASSERT_EQ(kvx::os::create_new(in_scratch("ZZZZ1234.KVX")), nullptr);

    kvx::os::clean_up_as_interrupted();

    EXPECT_EQ(kvx_test::read_file(in_scratch("ZZZZ1234.KVX")), kvx_test::frame_file("1.18"));
}

}  // namespace
