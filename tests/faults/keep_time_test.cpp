// --keep-time: the converted file keeps the original's time of last
// modification, to the resolution the file system keeps, so that an archive
// sorted by date keeps its order; without it, the converted file is dated
// when it was written, as any new file is.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/faults/fault_files.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"

namespace kvx_fault {
namespace {

class KeepTime : public kvx_test::ScratchTest {};

TEST_F(KeepTime, KeepsTheOriginalsTimeOnlyWhenAsked) {
    const kvxgen::Generated g = generated_file("1.18");
    // Two files dated years apart, the later one first in name order.
    const fs::file_time_type now = fs::file_time_type::clock::now();
    const fs::file_time_type a_time = now - std::chrono::hours(24 * 365 * 20) + std::chrono::milliseconds(123);
    const fs::file_time_type b_time = now - std::chrono::hours(24 * 365 * 21) + std::chrono::milliseconds(456);
    write_file(in_scratch("A.KVX"), g.input);
    write_file(in_scratch("B.KVX"), g.input);
    fs::last_write_time(in_scratch("A.KVX"), a_time);
    fs::last_write_time(in_scratch("B.KVX"), b_time);
    // What the file system kept of them.
    const fs::file_time_type a_kept = fs::last_write_time(in_scratch("A.KVX"));
    const fs::file_time_type b_kept = fs::last_write_time(in_scratch("B.KVX"));

    const kvx_test::RunResult r = kvx_test::run_program(program(), {"--keep-time", "a", "b"}, scratch().path());
    EXPECT_EQ(r.exit_status, 0) << r.out;
    DirState expected = {{"A.KVX", file_entry(g.expected, fs::perms(0644))},
                         {"B.KVX", file_entry(g.expected, fs::perms(0644))}};
    expected["A.KVX"].modified = a_kept;
    expected["B.KVX"].modified = b_kept;
    DirState now_there = snapshot(scratch().path(), true);
    now_there.erase(".");  // the directory's own time changes with any file made in it
    EXPECT_EQ(differences(expected, now_there), "");

    write_file(in_scratch("A.KVX"), g.input);
    fs::last_write_time(in_scratch("A.KVX"), a_time);
    const kvx_test::RunResult plain = kvx_test::run_program(program(), {"a"}, scratch().path());
    EXPECT_EQ(plain.exit_status, 0) << plain.out;
    EXPECT_GT(fs::last_write_time(in_scratch("A.KVX")), now - std::chrono::minutes(1)) << "dated now";
}

}  // namespace
}  // namespace kvx_fault
