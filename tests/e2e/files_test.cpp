// What the converter does to the files on disk: a file that cannot be
// written completely never costs the original, the converted file keeps the
// original's name and permissions, and names that must not be converted
// (read-only files, the temporary file, symbolic links) are refused.
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "tests/e2e/e2e.h"

namespace kvx_e2e {
namespace {

namespace fs = kvx_test::fs;

// --- a full disk --------------------------------------------------------------

class FullDisk : public Kvxcnvt, public ::testing::WithParamInterface<std::uint64_t> {};

TEST_P(FullDisk, LeavesTheInputAsItWas) {
    if (!kvx_test::can_limit_file_size()) GTEST_SKIP() << "no file-size limit on this system";
    const Bytes original = tagged_file("CORE.KVX");
    put("CORE.KVX", original);

    const kvx_test::RunResult r = run({"core"}, {.file_size_limit = GetParam()});

    EXPECT_EQ(r.out, banner + progress("CORE.KVX", "1.10") + write_abort(file_too_large));
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(get("CORE.KVX"), original);
    EXPECT_EQ(names(), std::vector<std::string>{"CORE.KVX"}) << "the partial output is removed";
}

// Room for nothing, for the header only, for part of the body, for all but
// the last byte.
INSTANTIATE_TEST_SUITE_P(Limits, FullDisk,
                         ::testing::Values(0u, kvx_test::header_size, 1000u, kvx_test::converted_frame_size - 1));

TEST_F(Kvxcnvt, FullDiskStopsTheListAtThatFile) {
    if (!kvx_test::can_limit_file_size()) GTEST_SKIP() << "no file-size limit on this system";
    put("A.KVX", tagged_file("A.KVX"));
    put("B.KVX", tagged_file("B.KVX"));

    const kvx_test::RunResult r = run({"a", "b"}, {.file_size_limit = 100});

    EXPECT_EQ(r.out, banner + progress("A.KVX", "1.10") + write_abort(file_too_large, "A.KVX"));
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(get("A.KVX"), tagged_file("A.KVX"));
    EXPECT_EQ(get("B.KVX"), tagged_file("B.KVX"));
    EXPECT_EQ(names(), (std::vector<std::string>{"A.KVX", "B.KVX"}));
}

// The limit itself is no obstacle when the converted file fits it exactly.
TEST_F(Kvxcnvt, LimitThatFitsTheOutputConverts) {
    if (!kvx_test::can_limit_file_size()) GTEST_SKIP() << "no file-size limit on this system";
    put("CORE.KVX", tagged_file("CORE.KVX"));

    const kvx_test::RunResult r = run({"core"}, {.file_size_limit = kvx_test::converted_frame_size});

    EXPECT_EQ(r.out, banner + progress("CORE.KVX", "1.10") + completed);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(is_converted_from(get("CORE.KVX"), "CORE.KVX"));
}

// --- the temporary file -----------------------------------------------------------

// Whatever already holds the temporary name (the partial output of an
// interrupted run, or a file of the user's that bears that name) is never
// overwritten or removed: the run stops before it writes anything.
TEST_F(Kvxcnvt, TemporaryNameTakenStopsTheRunAndIsKept) {
    for (const Bytes& held : {kvx_test::to_bytes(kvx_test::current_header + " partial output of an aborted run"),
                              tagged_file(temporary_name)}) {
        put("CORE.KVX", tagged_file("CORE.KVX"));
        put(temporary_name, held);

        const kvx_test::RunResult r = run({"core"});

        EXPECT_EQ(r.out, banner + temporary_taken);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(get("CORE.KVX"), tagged_file("CORE.KVX"));
        EXPECT_EQ(get(temporary_name), held);
        EXPECT_EQ(names(), (std::vector<std::string>{"CORE.KVX", temporary_name}));
    }
}

TEST_F(Kvxcnvt, TemporaryNameTakenByADirectory) {
    put("CORE.KVX", tagged_file("CORE.KVX"));
    fs::create_directory(at(temporary_name));

    const kvx_test::RunResult r = run({"core"});

    EXPECT_EQ(r.out, banner + temporary_taken);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(get("CORE.KVX"), tagged_file("CORE.KVX"));
    EXPECT_TRUE(fs::is_directory(at(temporary_name)));
}

// Converting the temporary file would read and truncate the same file.
class TemporaryFileNamed : public Kvxcnvt, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(TemporaryFileNamed, IsRefusedAndNothingIsConverted) {
    put("CORE.KVX", tagged_file("CORE.KVX"));
    put(temporary_name, tagged_file(temporary_name));

    const kvx_test::RunResult r = run(GetParam());

    EXPECT_EQ(r.out, banner + "ZZZZ1234.KVX is the converter's temporary file and cannot be converted\n");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(get(temporary_name), tagged_file(temporary_name));
    EXPECT_EQ(get("CORE.KVX"), tagged_file("CORE.KVX"));
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, TemporaryFileNamed,
    ::testing::Values(std::vector<std::string>{"ZZZZ1234.KVX"}, std::vector<std::string>{"zzzz1234"},
                      std::vector<std::string>{"Zzzz1234.kvx"}, std::vector<std::string>{"./zzzz1234"},
                      std::vector<std::string>{"sub/zzzz1234.kvx"}, std::vector<std::string>{"core", "zzzz1234.kvx"}));

TEST_F(Kvxcnvt, WildcardSkipsTheTemporaryFile) {
    put("CORE.KVX", tagged_file("CORE.KVX"));
    put(temporary_name, tagged_file(temporary_name));

    const kvx_test::RunResult r = run({"*.kvx"});

    EXPECT_EQ(r.out, banner + "Skipping ZZZZ1234.KVX: it is the converter's temporary file\n" + temporary_taken);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(get("CORE.KVX"), tagged_file("CORE.KVX"));
    EXPECT_EQ(get(temporary_name), tagged_file(temporary_name));
}

TEST_F(Kvxcnvt, WildcardFindingOnlyTheTemporaryFile) {
    put(temporary_name, tagged_file(temporary_name));

    const kvx_test::RunResult r = run({"*.kvx"});

    EXPECT_EQ(r.out, banner + "Skipping ZZZZ1234.KVX: it is the converter's temporary file\n" +
                         "No .KVX files in current directory\n");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(get(temporary_name), tagged_file(temporary_name));
}

// --- permissions --------------------------------------------------------------------

std::string mode_name(const ::testing::TestParamInfo<unsigned>& tp) {
    std::string octal;
    for (unsigned m = tp.param; octal.size() < 4; m /= 8) octal.insert(octal.begin(), static_cast<char>('0' + m % 8));
    return "mode" + octal;
}

class KeptPermissions : public Kvxcnvt, public ::testing::WithParamInterface<unsigned> {};

TEST_P(KeptPermissions, SurviveConversion) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows keeps only a read-only attribute";
#endif
    put("CORE.KVX", tagged_file("CORE.KVX"));
    const auto mode = static_cast<fs::perms>(GetParam());
    fs::permissions(at("CORE.KVX"), mode);

    const kvx_test::RunResult r = run({"core"});

    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_TRUE(is_converted_from(get("CORE.KVX"), "CORE.KVX"));
    EXPECT_EQ(fs::status(at("CORE.KVX")).permissions(), mode);
}

INSTANTIATE_TEST_SUITE_P(Modes, KeptPermissions, ::testing::Values(0600u, 0640u, 0604u, 0664u, 0755u), mode_name);

// A file without write permission for its owner is one the user protected.
class ReadOnly : public Kvxcnvt, public ::testing::WithParamInterface<unsigned> {};

TEST_P(ReadOnly, IsRefusedBeforeAnythingIsWritten) {
    put("CORE.KVX", tagged_file("CORE.KVX"));
    fs::permissions(at("CORE.KVX"), static_cast<fs::perms>(GetParam()));
    const fs::perms mode = fs::status(at("CORE.KVX")).permissions();
    ASSERT_EQ(mode & fs::perms::owner_write, fs::perms::none);

    const kvx_test::RunResult r = run({"core"});

    EXPECT_EQ(r.out, banner + read_only_refusal("CORE.KVX"));
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(get("CORE.KVX"), tagged_file("CORE.KVX"));
    EXPECT_EQ(fs::status(at("CORE.KVX")).permissions(), mode);
    EXPECT_EQ(names(), std::vector<std::string>{"CORE.KVX"});
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Modes, ReadOnly, ::testing::Values(0444u), mode_name);
#else
INSTANTIATE_TEST_SUITE_P(Modes, ReadOnly, ::testing::Values(0444u, 0400u, 0464u, 0555u), mode_name);
#endif

// --- symbolic links -------------------------------------------------------------------

class SymbolicLink : public Kvxcnvt {
protected:
    void SetUp() override {
        Kvxcnvt::SetUp();
#ifdef _WIN32
        GTEST_SKIP() << "symbolic links need privileges on Windows";
#endif
    }
};

TEST_F(SymbolicLink, NamedIsRefusedAndLinkAndTargetKept) {
    put("CORE.KVX", tagged_file("CORE.KVX"));
    fs::create_symlink("CORE.KVX", at("LINK.KVX"));

    const kvx_test::RunResult r = run({"link"});

    EXPECT_EQ(r.out, banner + refused("LINK.KVX", "It is a symbolic link; convert the file it points to instead"));
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(at("LINK.KVX"))));
    EXPECT_EQ(fs::read_symlink(at("LINK.KVX")), fs::path("CORE.KVX"));
    EXPECT_EQ(get("CORE.KVX"), tagged_file("CORE.KVX"));
    EXPECT_EQ(names(), (std::vector<std::string>{"CORE.KVX", "LINK.KVX"}));
}

TEST_F(SymbolicLink, DanglingIsRefused) {
    fs::create_symlink("GONE.KVX", at("LINK.KVX"));

    const kvx_test::RunResult r = run({"link.kvx"});

    EXPECT_EQ(r.out, banner + refused("LINK.KVX", "It is a symbolic link; convert the file it points to instead"));
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(names(), std::vector<std::string>{"LINK.KVX"});
}

// The wildcard finds regular files only: a link is neither converted nor
// replaced, and the file it points to is converted once, under its own name.
TEST_F(SymbolicLink, WildcardPassesOverLinks) {
    put("CORE.KVX", tagged_file("CORE.KVX"));
    fs::create_symlink("CORE.KVX", at("LINK.KVX"));

    const kvx_test::RunResult r = run({"*.kvx"});

    EXPECT_EQ(r.out, banner + progress("CORE.KVX", "1.10") + completed);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(at("LINK.KVX"))));
    EXPECT_TRUE(is_converted_from(get("CORE.KVX"), "CORE.KVX"));
}

// A link planted under the temporary name is never written through, whatever
// it points to: someone else's file, or the input itself.
TEST_F(SymbolicLink, UnderTheTemporaryNameIsNeverWrittenThrough) {
    for (const char* target : {"data/OTHER.BIN", "CORE.KVX"}) {
        put("CORE.KVX", tagged_file("CORE.KVX"));
        fs::create_directories(at("data"));
        put("data/OTHER.BIN", kvx_test::to_bytes("someone else's file"));
        fs::remove(at(temporary_name));
        fs::create_symlink(target, at(temporary_name));

        const kvx_test::RunResult r = run({"core"});

        EXPECT_EQ(r.out, banner + temporary_taken) << target;
        EXPECT_EQ(r.exit_status, 1) << target;
        EXPECT_EQ(get("CORE.KVX"), tagged_file("CORE.KVX")) << target;
        EXPECT_EQ(get("data/OTHER.BIN"), kvx_test::to_bytes("someone else's file")) << target;
        EXPECT_TRUE(fs::is_symlink(at(temporary_name))) << target;
    }
}

TEST_F(SymbolicLink, WildcardFindingOnlyLinks) {
    fs::create_directory(at("data"));
    put("data/CORE.KVX", tagged_file("CORE.KVX"));
    fs::create_symlink("data/CORE.KVX", at("LINK.KVX"));

    const kvx_test::RunResult r = run({"*.kvx"});

    EXPECT_EQ(r.out, banner + "No .KVX files in current directory\n");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(get("data/CORE.KVX"), tagged_file("CORE.KVX"));
}

#ifndef _WIN32
// A named pipe under a diagram file's name is not a file to convert; opening
// it for reading would wait for a writer that never comes.
TEST_F(Kvxcnvt, NamedPipeIsNotOpened) {
    ASSERT_EQ(::mkfifo(at("CORE.KVX").c_str(), 0644), 0);

    const kvx_test::RunResult r = run({"core"});

    EXPECT_EQ(r.out, banner + cannot_open("CORE.KVX", "it is not a regular file"));
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(names(), std::vector<std::string>{"CORE.KVX"});
}
// A replacement that fails (here: the input's name is a mount point, which
// no rename can replace, root's included) says so and keeps the input; the
// converted data do not linger under the temporary name.
TEST_F(Kvxcnvt, FailedReplacementKeepsTheInput) {
    const kvx_test::ScratchDir elsewhere("bound");
    kvx_test::write_file(elsewhere / "CORE.KVX", tagged_file("CORE.KVX"));
    put("CORE.KVX", tagged_file("OTHER.KVX"));
    const kvx_test::RunResult mount = kvx_test::run_program("/bin/mount",
                                                            {"--bind", (elsewhere / "CORE.KVX").string(), "CORE.KVX"},
                                                            scratch().path());
    if (mount.exit_status != 0) GTEST_SKIP() << "cannot bind-mount a file here: " << mount.err;

    const kvx_test::RunResult r = run({"core"});
    const Bytes seen = get("CORE.KVX");
    kvx_test::run_program("/bin/umount", {"CORE.KVX"}, scratch().path());

    EXPECT_EQ(r.out.substr(0, banner.size() + progress("CORE.KVX", "1.10").size()),
              banner + progress("CORE.KVX", "1.10"));
    EXPECT_NE(r.out.find("Cannot replace CORE.KVX"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("CORE.KVX is unchanged\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(completed), std::string::npos);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(seen, tagged_file("CORE.KVX"));
    EXPECT_EQ(kvx_test::read_file(elsewhere / "CORE.KVX"), tagged_file("CORE.KVX"));
    EXPECT_EQ(names(), std::vector<std::string>{"CORE.KVX"});
}
#endif

}  // namespace
}  // namespace kvx_e2e
