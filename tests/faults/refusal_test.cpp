// Inputs and directories the program cannot or must not convert: it says so
// before it starts converting, ends with exit status 1 and leaves every file
// exactly as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/faults/fault_files.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"

namespace kvx_fault {
namespace {

using Prepare = std::function<void(const fs::path& dir, const Bytes& diagram_file)>;

struct Refusal {
    const char* name;
    Prepare prepare;                // puts the files in the directory
    std::vector<std::string> args;  // the program's arguments
    std::string message_end;        // the output ends with this, when not empty
    std::string mentions;           // the output names this file
    bool needs_unprivileged = false;
    fs::perms dir_perms = fs::perms(0755);  // of the directory, during the run
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

constexpr fs::perms rw_r_r = fs::perms(0644);

Prepare input(const char* name, fs::perms perms) {
    return [=](const fs::path& d, const Bytes& f) { write_file(d / name, f, perms); };
}

// clang-format off
const Refusal refusals[] = {
    // The temporary file cannot be created.
    {"ReadOnlyDirectory", input("CORE.KVX", rw_r_r), {"core"}, "\nCORE.KVX: Cannot open new kvx file in the current directory: permission denied\n", "", true,
     fs::perms(0555)},
    {"UnreadableInput", input("CORE.KVX", fs::perms(0200)), {"core"}, cannot_open("CORE.KVX", "permission denied"), "", true},
    {"DirectoryNamedLikeADiagramFile", [](const fs::path& d, const Bytes&) { fs::create_directory(d / "CORE.KVX"); },
     {"core"}, cannot_open("CORE.KVX", "it is a directory"), ""},
    // A link would be replaced by a plain file; neither it nor its target changes.
    {"SymbolicLink",
     [](const fs::path& d, const Bytes& f) {
         write_file(d / "REAL.KVX", f, rw_r_r);
         fs::create_symlink("REAL.KVX", d / "CORE.KVX");
     },
     {"core"}, "", "CORE.KVX"},
    {"DanglingSymbolicLink", [](const fs::path& d, const Bytes&) { fs::create_symlink("GONE.KVX", d / "CORE.KVX"); },
     {"core"}, "", "CORE.KVX"},
    // The temporary file's own name: converting it would truncate the input.
    {"TemporaryFileName", input("ZZZZ1234.KVX", rw_r_r), {"zzzz1234.kvx"}, "", "ZZZZ1234.KVX"},
    {"TemporaryFileNameWithoutExtension", input("ZZZZ1234.KVX", rw_r_r), {"ZZZZ1234"}, "", "ZZZZ1234.KVX"},
    {"TemporaryFileNameInMixedCase", input("zzzz1234.kvx", rw_r_r), {"Zzzz1234.Kvx"}, "", "ZZZZ1234.KVX"},
    // Read-only is the owner's write bit, whatever root may do and whatever
    // the group and others may do.
    {"ReadOnlyInput", input("CORE.KVX", fs::perms(0444)), {"core"}, "", "CORE.KVX"},
    {"NoOwnerWritePermission", input("CORE.KVX", fs::perms(0466)), {"core"}, "", "CORE.KVX"},
};
// clang-format on

class Refused : public kvx_test::ScratchTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refused, LeavesEveryFileAsItWas) {
    const Refusal& c = GetParam();
#ifdef _WIN32
    if (c.needs_unprivileged || c.dir_perms != fs::perms(0755) || c.name == std::string("NoOwnerWritePermission")) {
        GTEST_SKIP() << "POSIX permission bits";
    }
    if (std::string(c.name).find("SymbolicLink") != std::string::npos) {
        GTEST_SKIP() << "symbolic links need privileges on Windows";
    }
#endif
    fs::path runner = program();
    std::vector<std::string> args = c.args;
    if (c.needs_unprivileged) {
        const Unprivileged& u = unprivileged();
        if (!u.available) GTEST_SKIP() << u.why_not;
        if (!u.prefix.empty()) {
            runner = u.prefix.front();
            args.assign(u.prefix.begin() + 1, u.prefix.end());
            args.push_back(program().string());
            args.insert(args.end(), c.args.begin(), c.args.end());
        }
    }
    try {
        c.prepare(scratch().path(), generated_file("1.18").input);
    } catch (const fs::filesystem_error& e) {
        GTEST_SKIP() << "this system cannot make the files of this case: " << e.what();
    }
    fs::permissions(scratch().path(), c.dir_perms);
    const DirState before = snapshot(scratch().path());

    const kvx_test::RunResult r = kvx_test::run_program(runner, args, scratch().path());
    fs::permissions(scratch().path(), fs::perms::owner_all, fs::perm_options::add);

    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out.find("Converting file"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Conversion completed"), std::string::npos) << r.out;
    if (!c.message_end.empty()) {
        EXPECT_TRUE(r.out.ends_with(c.message_end)) << r.out;
    }
    if (!c.mentions.empty()) {
        EXPECT_NE(r.out.find(c.mentions), std::string::npos) << r.out;
    }
    EXPECT_EQ(differences(before, snapshot(scratch().path())), "");
}

INSTANTIATE_TEST_SUITE_P(Faults, Refused, ::testing::ValuesIn(refusals),
                         [](const ::testing::TestParamInfo<Refusal>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kvx_fault
