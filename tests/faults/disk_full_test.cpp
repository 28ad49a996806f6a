// The output cannot be written in full (a full disk, a file-size limit): the
// run ends with the write error, the input is left exactly as it was and no
// temporary file is left behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <set>
#include <string>
#include <system_error>

#include "io/file_reader.h"
#include "tests/faults/fault_files.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"

#ifdef __linux__
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace kvx_fault {
namespace {

class DiskFull : public kvx_test::ScratchTest {};

// The output of a file of about 2.5 MB cut at many sizes: at the header, in
// the first records, across the whole file, and around every multiple of the
// program's output buffer (kvx::io_buffer_size), where a write is split over
// two calls.
TEST_F(DiskFull, AtEveryLimitTheInputIsKeptAndNoTemporaryFileIsLeft) {
    if (!kvx_test::can_limit_file_size()) GTEST_SKIP() << "this system has no per-process file-size limit";
    const kvxgen::Generated g = generated_file("1.18", 2'500'000);
    const std::uint64_t out_size = g.expected.size();
    write_file(in_scratch("CORE.KVX"), g.input);
    const DirState before = snapshot(scratch().path());

    std::set<std::uint64_t> limits = {0, 1, 7, 8, 9, 29, 30, 31, out_size - 1};
    for (const kvxgen::RecordSpan& r : g.output_records) {
        if (r.offset > 3000) break;  // every record boundary of the diagram-level records
        limits.insert(r.offset);
    }
    constexpr std::uint64_t steps = 60;
    for (std::uint64_t k = 1; k < steps; ++k) limits.insert(out_size * k / steps);
    for (std::uint64_t end = kvx::io_buffer_size; end < out_size; end += kvx::io_buffer_size) {
        limits.insert({end - 1, end, end + 1});
    }

    const std::string aborted = banner + progress("CORE.KVX", "1.18") + write_abort(file_too_large);
    for (const std::uint64_t limit : limits) {
        SCOPED_TRACE("file-size limit " + std::to_string(limit) + " of " + std::to_string(out_size));
        // Each limit starts from the same directory, even after a failure.
        std::error_code ec;
        fs::remove(in_scratch(temporary_name), ec);
        write_file(in_scratch("CORE.KVX"), g.input);
        const kvx_test::RunResult r = kvx_test::run_program(program(), {"core"}, scratch().path(),
                                                            {.file_size_limit = limit});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, aborted);
        EXPECT_EQ(differences(before, snapshot(scratch().path())), "");
    }
    std::cout << "[          ] " << limits.size() << " limits below the output's " << out_size << " bytes\n";

    // Exactly enough room: the conversion completes.
    const kvx_test::RunResult r = kvx_test::run_program(program(), {"core"}, scratch().path(),
                                                        {.file_size_limit = out_size});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, banner + progress("CORE.KVX", "1.18") + completed);
    EXPECT_EQ(differences({{"CORE.KVX", file_entry(g.expected, before.at("CORE.KVX").perms)}},
                          snapshot(scratch().path())),
              "");
}

#ifdef __linux__
// A small tmpfs mounted for one test, unmounted when it ends.
class SmallDisk {
public:
    SmallDisk(const fs::path& where, std::uint64_t bytes) : path_(where) {
        fs::create_directory(path_);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0) {
            mounted_ = true;
        } else {
            error_ = std::strerror(errno);
        }
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

private:
    fs::path path_;
    bool mounted_ = false;
    std::string error_;
};
#endif

// A real full disk: a file of about 400 KB on a 640 KB file system, where the
// converted file cannot fit beside it.
TEST_F(DiskFull, OnAFullFileSystemTheInputIsKeptAndNoTemporaryFileIsLeft) {
#ifndef __linux__
    GTEST_SKIP() << "mounting a small file system for the test needs Linux";
#else
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root; not running as root";
    const SmallDisk disk(in_scratch("disk"), 640u << 10);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.error();
    const fs::path dir = in_scratch("disk");

    const kvxgen::Generated g = generated_file("1.18", 400'000);
    write_file(dir / "CORE.KVX", g.input);
    const DirState before = snapshot(dir);
    const kvx_test::RunResult r = kvx_test::run_program(program(), {"core"}, dir);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, banner + progress("CORE.KVX", "1.18") + write_abort(no_space));
    EXPECT_EQ(differences(before, snapshot(dir)), "");

    // A smaller file converts on the same file system: what stopped the first
    // run was the lack of room.
    fs::remove(dir / "CORE.KVX");
    const kvxgen::Generated small = generated_file("1.18", 100'000);
    write_file(dir / "CORE.KVX", small.input);
    const fs::perms perms = snapshot(dir).at("CORE.KVX").perms;
    const kvx_test::RunResult ok = kvx_test::run_program(program(), {"core"}, dir);
    EXPECT_EQ(ok.exit_status, 0);
    EXPECT_EQ(differences({{"CORE.KVX", file_entry(small.expected, perms)}}, snapshot(dir)), "");
#endif
}

}  // namespace
}  // namespace kvx_fault
