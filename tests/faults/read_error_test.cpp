// A disk that fails: reads of the input fail with EIO from a chosen byte on
// (a library loaded with LD_PRELOAD stands in for the bad sector), and, in
// the last case, the directory cannot be pushed to the disk. A read error is
// said as such, never as a file that ends early; nothing is changed or left.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/faults/fault_files.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"

#ifdef __linux__
#include <sys/stat.h>
#endif

namespace kvx_fault {
namespace {

#if defined(__linux__) && defined(KVX_READ_ERROR_SHIM)

constexpr const char* input_name = "CORE.KVX";

class ReadError : public kvx_test::ScratchTest {
protected:
    // The program with the failing disk under it: reads of `failing` fail
    // from byte `at` on.
    kvx_test::RunResult run(const std::vector<std::string>& args, const fs::path& failing, std::uint64_t at,
                            bool directory_sync_fails = false, const fs::path& which = program()) const {
        struct stat st {};
        if (::stat(failing.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + failing.string());
        kvx_test::RunOptions o;
        const char* asan = std::getenv("ASAN_OPTIONS");
        // A sanitized program wants its runtime first among the libraries.
        o.environment = {std::string("LD_PRELOAD=") + KVX_READ_ERROR_SHIM,
                         "KVX_EIO_FILE=" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino),
                         "KVX_EIO_AT=" + std::to_string(at),
                         std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") +
                             "verify_asan_link_order=0"};
        if (directory_sync_fails) o.environment.emplace_back("KVX_EIO_DIRECTORY_SYNC=1");
        return kvx_test::run_program(which, args, scratch().path(), o);
    }
};

std::string device_error(std::uint64_t at) {
    return std::string(input_name) + ": Error reading input .kvx file: the device reported a read error " +
           "(input/output error) at byte " + std::to_string(at) + "; nothing was changed\nConversion aborted\n";
}

// In the header, at the start of the body, in the middle and at the last byte.
TEST_F(ReadError, IsSaidAsSuchAndChangesNothing) {
    const kvxgen::Generated g = generated_file("1.18");
    write_file(in_scratch(input_name), g.input);
    const DirState before = snapshot(scratch().path());
    for (const std::uint64_t at : {std::uint64_t{0}, std::uint64_t{5}, std::uint64_t{8}, std::uint64_t{2000},
                                   std::uint64_t{g.input.size() - 1}}) {
        SCOPED_TRACE("reads fail from byte " + std::to_string(at) + " of " + std::to_string(g.input.size()));
        const kvx_test::RunResult r = run({"core"}, in_scratch(input_name), at);
        EXPECT_EQ(r.exit_status, 1);
        const std::string said = at < kvx_test::header_size ? "\n" + device_error(at)
                                                            : progress(input_name, "1.18") + device_error(at);
        EXPECT_EQ(r.out, banner + said);
        EXPECT_EQ(differences(before, snapshot(scratch().path())), "");

        const kvx_test::RunResult check = run({"--check", "core"}, in_scratch(input_name), at);
        EXPECT_EQ(check.exit_status, 1);
        EXPECT_NE(check.out.find(
                      std::string(input_name) +
                      ": cannot be converted: the device reported a read error (input/output error) at byte " +
                      std::to_string(at)),
                  std::string::npos)
            << check.out;
    }
}

// The programs that only read say it too, in the words of a file cut short
// but with the device's error for where the file ends: in the header and the
// counts record (nothing written out) as well as in the body.
TEST_F(ReadError, IsSaidAsSuchByTheProgramsThatRead) {
    const kvxgen::Generated g = generated_file("1.18");
    write_file(in_scratch(input_name), g.input);
    for (const std::uint64_t at : {std::uint64_t{0}, std::uint64_t{5}, std::uint64_t{8}, std::uint64_t{2000}}) {
        const std::string stopped = "The file could not be read to its end: the device reported a read error "
                                    "(input/output error) at byte " +
                                    std::to_string(at);
        for (const char* which : {KVXDUMP_PROGRAM, KVXPLOT_PROGRAM}) {
            SCOPED_TRACE(std::string(which) + " at byte " + std::to_string(at));
            const kvx_test::RunResult r = run({input_name}, in_scratch(input_name), at, false, which);
            EXPECT_EQ(r.exit_status, 1);
            EXPECT_EQ(r.err, "Error reading input .kvx file\n" + stopped + "\n");
            // What was read before is written out; of a header, nothing.
            if (at < kvx_test::header_size) {
                EXPECT_EQ(r.out, "");
            }
            if (at >= 2000) {
                EXPECT_FALSE(r.out.empty());
            }
        }
        if (at < 2000) continue;
        const nlohmann::json dumped = nlohmann::json::parse(
            run({input_name}, in_scratch(input_name), at, false, KVXDUMP_PROGRAM).out);
        EXPECT_EQ(dumped.at("complete"), false);
        EXPECT_EQ(dumped.at("ends").at("message"), stopped);
    }
}

// The files are replaced, but their directory cannot be pushed to the disk:
// the file is converted, and the run says that its new name may not be on
// the disk yet, with exit status 1.
TEST_F(ReadError, DirectoryThatCannotBePushedToTheDiskIsReported) {
    const kvxgen::Generated g = generated_file("1.18");
    write_file(in_scratch(input_name), g.input);
    write_file(in_scratch("OTHER.BIN"), g.input);  // no read of the input fails
    const kvx_test::RunResult r = run({"core"}, in_scratch("OTHER.BIN"), 0, true);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, banner + progress(input_name, "1.18") +
                         "The converted files are in place, but the current directory could not be pushed to the "
                         "disk (Input/output error): their new names may not be on the disk yet\n");
    EXPECT_EQ(differences({{input_name, file_entry(g.expected, fs::perms(0644))},
                           {"OTHER.BIN", file_entry(g.input, fs::perms(0644))}},
                          snapshot(scratch().path())),
              "");
}

#endif

}  // namespace
}  // namespace kvx_fault
