// The converted file keeps the input's owner and group where the system
// allows it, and its permission bits in every case: as root both, for any
// owner; as an ordinary user the group, where the user belongs to it. Run as
// root, the test makes both cases itself (the second through setpriv).
#include <gtest/gtest.h>

#include "tests/faults/fault_files.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kvx_fault {
namespace {

#ifndef _WIN32

constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;
constexpr gid_t users = 100;

struct Owned {
    uid_t uid;
    gid_t gid;
    mode_t mode;  // permission bits, setuid, setgid and sticky included
};

Owned owned(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + p.string());
    return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

class Ownership : public kvx_test::ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "making files of other users needs root";
        file_ = generated_file("1.18");
    }

    // CORE.KVX, owned as given.
    void put_input(uid_t uid, gid_t gid, mode_t mode) const {
        write_file(in_scratch("CORE.KVX"), file_.input);
        ASSERT_EQ(::chown(in_scratch("CORE.KVX").c_str(), uid, gid), 0);
        ASSERT_EQ(::chmod(in_scratch("CORE.KVX").c_str(), mode), 0);
    }

    void expect_converted(const kvx_test::RunResult& r) const {
        EXPECT_EQ(r.exit_status, 0) << r.out;
        const DirState now = snapshot(scratch().path());
        ASSERT_EQ(now.size(), 1u) << differences({}, now);
        EXPECT_EQ(byte_difference(file_.expected, now.at("CORE.KVX").bytes), "");
    }

    // The program run in the scratch directory as the user nobody, of the
    // group nogroup alone.
    kvx_test::RunResult run_as_nobody(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", program().string()});
        return kvx_test::run_program(setpriv, args, scratch().path());
    }

    // Why the program cannot be run as nobody here; "" when it can.
    [[nodiscard]] std::string why_nobody_cannot_run() const {
        if (!fs::exists(setpriv)) return "setpriv (util-linux) is not installed to run as another user";
        if (run_as_nobody({"--version"}).exit_status != 0) {
            return "the user nobody cannot run the program from " + scratch().path().string();
        }
        return "";
    }

    const fs::path setpriv = "/usr/bin/setpriv";
    kvxgen::Generated file_;
};

// Root converting a shared archive: the owner keeps a file they can write.
// The set-user-ID and set-group-ID bits, which a change of owner clears, are
// kept too.
TEST_F(Ownership, AsRootOwnerAndGroupAreKept) {
    for (const mode_t mode : {mode_t{0664}, mode_t{0640}, mode_t{06775}}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        put_input(nobody, nogroup, mode);
        expect_converted(kvx_test::run_program(program(), {"core"}, scratch().path()));
        const Owned o = owned(in_scratch("CORE.KVX"));
        EXPECT_EQ(o.uid, nobody);
        EXPECT_EQ(o.gid, nogroup);
        EXPECT_EQ(o.mode, mode);
    }
}

// A user converting a group-writable file of another owner in a directory
// they may write: the file becomes theirs, as any new file does, but keeps
// its group, which is one of theirs and not the one new files get.
TEST_F(Ownership, AsAUserOfTheGroupTheGroupIsKept) {
    if (!fs::exists(setpriv)) GTEST_SKIP() << "setpriv (util-linux) is not installed to run as another user";
    const std::vector<std::string> as_nobody = {setpriv.string(), "--reuid=65534", "--regid=65534",
                                                "--groups=" + std::to_string(users)};
    fs::permissions(scratch().path(), fs::perms::all);
    std::vector<std::string> probe = as_nobody;
    probe.insert(probe.end(), {"/usr/bin/test", "-w", scratch().path().string()});
    if (kvx_test::run_program(probe.front(), {probe.begin() + 1, probe.end()}, scratch().path()).exit_status != 0) {
        GTEST_SKIP() << "the user nobody cannot write the scratch directory " << scratch().path();
    }
    put_input(0, users, 0664);

    std::vector<std::string> args(as_nobody.begin() + 1, as_nobody.end());
    args.insert(args.end(), {program().string(), "core"});
    expect_converted(kvx_test::run_program(setpriv, args, scratch().path()));
    const Owned o = owned(in_scratch("CORE.KVX"));
    EXPECT_EQ(o.uid, nobody) << "an ordinary user cannot give a file away";
    EXPECT_EQ(o.gid, users);
    EXPECT_EQ(o.mode, mode_t{0664});
}

// The user nobody in a directory that anybody may write, without the sticky
// bit: the directory lets them replace any file, but a file they may not
// write is refused as read-only, by the conversion and by the check alike,
// and left as it was; a file that anybody may write converts.
TEST_F(Ownership, AnotherUsersFileIsConvertedOnlyWhereTheUserMayWriteIt) {
    fs::permissions(scratch().path(), fs::perms::all);  // 0777: no sticky bit
    if (const std::string why = why_nobody_cannot_run(); !why.empty()) GTEST_SKIP() << why;

    put_input(0, 0, 0644);
    const DirState before = snapshot(scratch().path());
    const kvx_test::RunResult check = run_as_nobody({"--check", "core"});
    EXPECT_EQ(check.exit_status, 1);
    EXPECT_NE(check.out.find("CORE.KVX: cannot be converted: the file is read-only"), std::string::npos) << check.out;
    const kvx_test::RunResult refused = run_as_nobody({"core"});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.out, banner + read_only_refusal("CORE.KVX"));
    EXPECT_EQ(differences(before, snapshot(scratch().path())), "");
    EXPECT_EQ(owned(in_scratch("CORE.KVX")).uid, uid_t{0});

    put_input(0, 0, 0666);
    expect_converted(run_as_nobody({"core"}));
    const Owned o = owned(in_scratch("CORE.KVX"));
    EXPECT_EQ(o.uid, nobody) << "an ordinary user cannot give a file away";
    EXPECT_EQ(o.mode, mode_t{0666});
}

// The user nobody in a directory with the sticky bit, which anybody may
// write: only a file's owner, the directory's owner or root may replace a
// file there. Another user's file, writable by anybody, is refused by the
// check and by the conversion alike, in one wording, before anything is
// written (no progress line, no temporary file, the directory's time
// untouched); nobody's own file converts.
TEST_F(Ownership, InAStickyDirectoryOnlyTheOwnersFileIsReplaced) {
    fs::permissions(scratch().path(), fs::perms::all | fs::perms::sticky_bit);
    ASSERT_EQ(owned(scratch().path()).mode, mode_t{01777});
    if (const std::string why = why_nobody_cannot_run(); !why.empty()) GTEST_SKIP() << why;
    const std::string words =
        "annot replace the file: it is another user's, in a directory where only a file's owner, the directory's "
        "owner or the administrator may replace it (the sticky bit)";

    struct Case {
        uid_t owner;
        bool converted;
    };
    for (const Case c : {Case{0, false}, Case{users, false}, Case{nobody, true}}) {
        SCOPED_TRACE("a file of user " + std::to_string(c.owner));
        put_input(c.owner, nogroup, 0666);
        const DirState before = snapshot(scratch().path(), true);
        const kvx_test::RunResult check = run_as_nobody({"--check", "core"});
        const kvx_test::RunResult r = run_as_nobody({"core"});
        if (c.converted) {
            EXPECT_EQ(check.exit_status, 0);
            EXPECT_TRUE(check.out.starts_with("CORE.KVX: can be converted: version 1.18")) << check.out;
            expect_converted(r);
            continue;
        }
        EXPECT_EQ(check.exit_status, 1);
        EXPECT_EQ(check.out, "CORE.KVX: cannot be converted: c" + words + " (version 1.18, " +
                                 std::to_string(file_.input.size()) + " bytes, " +
                                 std::to_string(file_.expected.size()) +
                                 " bytes after conversion)\nChecked 1 file: 0 can be converted, 0 current already, "
                                 "1 cannot be converted\n");
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, banner + "\nCORE.KVX: C" + words + "\n");
        EXPECT_EQ(differences(before, snapshot(scratch().path(), true)), "");
    }
}

#endif

}  // namespace
}  // namespace kvx_fault
