// What the user gave a file besides its bytes: a converted file keeps its
// extended attributes and its access control list (carried over to the new
// file before it takes the old one's place), or is left as it was when they
// cannot be carried; a file that needs no change is not replaced at all, its
// inode, links, times and attributes untouched; a file with other names
// (hard links) is converted under the name given, the others keeping the old
// version, as the run says.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "tests/faults/fault_files.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"

namespace kvx_fault {
namespace {

#ifdef __linux__

// Everything of a file but its bytes that the tests look at.
struct Kept {
    std::uint64_t inode = 0;
    std::uint64_t links = 0;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    std::int64_t modified = 0;  // nanoseconds
    std::int64_t changed = 0;
    std::string attributes;  // every extended attribute, access control lists among them, as getfattr dumps them
    bool operator==(const Kept&) const = default;
};

void PrintTo(const Kept& k, std::ostream* os) {
    *os << "inode " << k.inode << ", " << k.links << " links, mode " << std::oct << k.mode << std::dec << ", owner "
        << k.uid << ":" << k.gid << ", modified " << k.modified << ", changed " << k.changed << ", attributes\n"
        << k.attributes;
}

std::int64_t ns(const struct timespec& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

std::string attributes_of(const fs::path& p) {
    const kvx_test::RunResult r = kvx_test::run_program("/usr/bin/getfattr",
                                                        {"--absolute-names", "-d", "-m", "-", "-e", "hex", p.string()},
                                                        p.parent_path());
    // Its first line names the file, which differs between two names of one.
    const std::size_t line = r.out.find('\n');
    return line == std::string::npos ? r.out : r.out.substr(line + 1);
}

Kept kept(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + p.string());
    return {st.st_ino, st.st_nlink, st.st_mode, st.st_uid, st.st_gid, ns(st.st_mtim), ns(st.st_ctim), attributes_of(p)};
}

class Attributes : public kvx_test::ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        for (const char* tool : {"/usr/bin/setfacl", "/usr/bin/setfattr", "/usr/bin/getfattr"}) {
            if (!fs::exists(tool)) GTEST_SKIP() << tool << " (Debian's acl and attr) is not installed";
        }
        // Only a file system that keeps both can show that they are kept.
        const fs::path probe = in_scratch("probe");
        write_file(probe, Bytes{1});
        if (!tool("/usr/bin/setfattr", {"-n", "user.probe", "-v", "1", probe.string()}) ||
            !tool("/usr/bin/setfacl", {"-m", "u:65534:r", probe.string()})) {
            GTEST_SKIP() << "the file system of " << scratch().path() << " keeps no user attributes or lists";
        }
        fs::remove(probe);
    }

    bool tool(const std::string& program, const std::vector<std::string>& args) const {
        return kvx_test::run_program(program, args, scratch().path()).exit_status == 0;
    }

    // The file, dated in the past, with an access control list beyond its
    // permission bits and a user attribute.
    void put(const std::string& name, const Bytes& content) const {
        const fs::path p = in_scratch(name);
        write_file(p, content);
        ASSERT_TRUE(tool("/usr/bin/setfacl", {"-m", "u:65534:rw,g:100:r", p.string()}));
        ASSERT_TRUE(tool("/usr/bin/setfattr", {"-n", "user.origin", "-v", "core 7, lake basin", p.string()}));
        const struct timeval past[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimes(p.c_str(), past), 0);
    }

    kvx_test::RunResult convert(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) const {
        kvx_test::RunOptions o;
        o.environment = env;
        return kvx_test::run_program(program(), args, scratch().path(), o);
    }
};

// A 1.18 file: converted, with the same list, attribute, owner and bits.
TEST_F(Attributes, AreCarriedOverToTheConvertedFile) {
    const kvxgen::Generated g = generated_file("1.18");
    put("CORE.KVX", g.input);
    const Kept before = kept(in_scratch("CORE.KVX"));
    ASSERT_NE(before.attributes.find("system.posix_acl_access="), std::string::npos) << before.attributes;
    ASSERT_NE(before.attributes.find("user.origin="), std::string::npos) << before.attributes;

    const kvx_test::RunResult r = convert({"core"});

    EXPECT_EQ(r.out, banner + progress("CORE.KVX", "1.18") + completed);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(byte_difference(g.expected, kvx_test::read_file(in_scratch("CORE.KVX"))), "");
    const Kept after = kept(in_scratch("CORE.KVX"));
    EXPECT_EQ(after.attributes, before.attributes);
    EXPECT_EQ(after.mode, before.mode);
    EXPECT_EQ((std::pair{after.uid, after.gid}), (std::pair{before.uid, before.gid}));
    EXPECT_EQ(after.links, 1u);
    EXPECT_EQ(kvx_test::names_in(scratch().path()), std::vector<std::string>{"CORE.KVX"});
}

// A directory whose default list new files inherit: the converted file has
// the old one's attributes and no others.
TEST_F(Attributes, NoneAreAddedFromTheDirectory) {
    const kvxgen::Generated g = generated_file("1.18");
    write_file(in_scratch("CORE.KVX"), g.input);
    const Kept before = kept(in_scratch("CORE.KVX"));
    ASSERT_TRUE(tool("/usr/bin/setfacl", {"-d", "-m", "u:65534:rwx", scratch().path().string()}));

    EXPECT_EQ(convert({"core"}).exit_status, 0);

    const Kept after = kept(in_scratch("CORE.KVX"));
    EXPECT_EQ(after.attributes, before.attributes);
    EXPECT_EQ(after.mode, before.mode);
}

// A current file with a second name: both runs leave it alone, the same
// inode under both names, its bytes, times and attributes untouched.
TEST_F(Attributes, ACurrentFileIsLeftAloneTwice) {
    kvxgen::Options o;
    o.version = kvx_test::current_version_text;
    o.counts = kvxgen::every_section();
    o.data_flags = {0x01, 0x02, 0x03, 0x06};
    const kvxgen::Generated g = kvxgen::generate(o);
    ASSERT_EQ(g.expected, g.input) << "the fixture needs no change";
    put("CORE.KVX", g.input);
    fs::create_hard_link(in_scratch("CORE.KVX"), in_scratch("OTHER.KVX"));
    const Kept before = kept(in_scratch("CORE.KVX"));
    ASSERT_EQ(before.links, 2u);

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const kvx_test::RunResult r = convert({"core"});
        EXPECT_EQ(r.out, banner + progress_current("CORE.KVX") + completed);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(kept(in_scratch("CORE.KVX")), before);
        EXPECT_EQ(kept(in_scratch("OTHER.KVX")), before);
        EXPECT_EQ(kvx_test::read_file(in_scratch("CORE.KVX")), g.input);
    }
}

// A file with other names: converted under the name given; the others keep
// the old version, and the run says so.
TEST_F(Attributes, AFileWithOtherNamesIsConvertedUnderItsName) {
    const kvxgen::Generated g = generated_file("1.18");
    put("CORE.KVX", g.input);
    fs::create_hard_link(in_scratch("CORE.KVX"), in_scratch("COPY.KVX"));
    fs::create_hard_link(in_scratch("CORE.KVX"), in_scratch("BACKUP"));
    const Kept before = kept(in_scratch("CORE.KVX"));

    const kvx_test::RunResult r = convert({"core"});

    EXPECT_EQ(r.out, banner + progress("CORE.KVX", "1.18") +
                         "CORE.KVX has 2 other names (hard links), which keep the old version\n" + completed);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(byte_difference(g.expected, kvx_test::read_file(in_scratch("CORE.KVX"))), "");
    EXPECT_EQ(kvx_test::read_file(in_scratch("COPY.KVX")), g.input);
    const Kept after = kept(in_scratch("CORE.KVX"));
    EXPECT_EQ(after.links, 1u);
    EXPECT_EQ(after.attributes, before.attributes);
    EXPECT_EQ(kept(in_scratch("COPY.KVX")).links, 2u);
}

#if defined(KVX_CHANGE_SHIM)
// An attribute the new file cannot take (here: refused by the file system,
// through a library loaded into the program): nothing is changed, and the
// message names the attribute and the cause.
TEST_F(Attributes, ThatCannotBeCarriedLeaveTheFileAsItWas) {
    const kvxgen::Generated g = generated_file("1.18");
    put("CORE.KVX", g.input);
    const DirState before = snapshot(scratch().path());  // after it: the snapshot sets the time of last change
    const Kept kept_before = kept(in_scratch("CORE.KVX"));
    const char* asan = std::getenv("ASAN_OPTIONS");
    const kvx_test::RunResult r = convert(
        {"core"},
        {std::string("LD_PRELOAD=") + KVX_CHANGE_SHIM, "KVX_XATTR_FAILS=user.origin",
         std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") + "verify_asan_link_order=0"});

    EXPECT_EQ(r.out, banner + progress("CORE.KVX", "1.18") +
                         "Cannot carry the extended attribute user.origin of CORE.KVX over to its converted version "
                         "(Operation not supported); CORE.KVX is unchanged\n");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(kept(in_scratch("CORE.KVX")), kept_before);
    EXPECT_EQ(differences(before, snapshot(scratch().path())), "");
}
#endif

#endif

}  // namespace
}  // namespace kvx_fault
