// Running a program as the user would: with arguments, in a given working
// directory, its standard output and standard error captured, its exit status
// returned. POSIX systems use fork and exec, Windows CreateProcessW.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kvx_test {

struct RunOptions {
    // The largest file the program may write (RLIMIT_FSIZE), with SIGXFSZ
    // ignored so that a write beyond it fails as on a full disk instead of
    // killing the program. POSIX only: see can_limit_file_size().
    std::optional<std::uint64_t> file_size_limit;
    // Standard input, output and error that the program starts with closed:
    // bit n for descriptor n (on Windows, no standard handle). What a
    // closed one would have carried is not captured.
    unsigned closed_standard = 0;
    // Variables ("NAME=value") added to the program's environment, or
    // replacing one of the same name. POSIX only.
    std::vector<std::string> environment = {};
};

struct RunResult {
    int exit_status = -1;  // the program's exit status; -1 when it did not exit normally
    int signal = 0;        // the signal that ended it, or 0
    std::string out;       // everything written to standard output
    std::string err;       // everything written to standard error
};

bool can_limit_file_size();

// Run `program` (an absolute path, or one relative to the test's own working
// directory) with `args` in `working_dir`. Standard input is empty. A program
// that runs longer than a few seconds is killed. Throws std::runtime_error
// when the program cannot be started at all.
RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& working_dir, const RunOptions& options = {});

}  // namespace kvx_test
