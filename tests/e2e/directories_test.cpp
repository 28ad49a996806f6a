// Files in the directories the user names: each name converts the file of
// the directory it names, wherever the program is run from, with its
// temporary file beside it. After every run the whole scratch tree (every
// directory, every file's bytes) is compared with what must be there.
#include <map>

#include "tests/e2e/e2e.h"

namespace kvx_e2e {
namespace {

namespace fs = kvx_test::fs;

// Everything under a directory: each file's bytes and each directory (as an
// empty entry with a trailing slash), by path relative to it.
using Tree = std::map<std::string, Bytes>;

Tree tree_of(const path& root) {
    Tree t;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).generic_string();
        if (e.is_directory()) {
            t[rel + "/"] = {};
        } else {
            t[rel] = kvx_test::read_file(e.path());
        }
    }
    return t;
}

class Directories : public Kvxcnvt {
protected:
    // The scratch tree: "work/" (where the program runs), and diagram files
    // each tagged with its own path.
    void SetUp() override {
        Kvxcnvt::SetUp();
        if (IsSkipped()) return;
        for (const char* d : {"work", "a", "b", "c", "a/deep"}) fs::create_directories(at(d));
        for (const char* f :
             {"work/CORE.KVX", "a/CORE.KVX", "a/OTHER.KVX", "b/CORE.KVX", "c/CORE.KVX", "a/deep/CORE.KVX"}) {
            put(f, tagged_file(f));
        }
        before_ = tree_of(scratch().path());
    }

    kvx_test::RunResult run_in(const std::string& dir, const std::vector<std::string>& args) const {
        return kvx_test::run_program(KVXCNVT_PROGRAM, args, at(dir));
    }

    // The tree as it was, but for the files given, which must each hold the
    // conversion of what they held.
    void expect_converted_only(const std::vector<std::string>& converted) {
        Tree want = before_;
        Tree now = tree_of(scratch().path());
        for (const std::string& f : converted) {
            ASSERT_TRUE(now.count(f)) << f << " is gone";
            EXPECT_TRUE(is_converted_from(now[f], f)) << f;
            want[f] = now[f];
        }
        EXPECT_TRUE(now == want) << "files other than the converted ones changed, appeared or went";
    }

    Tree before_;
};

TEST_F(Directories, RelativeDirectoryFromElsewhere) {
    const kvx_test::RunResult r = run_in("work", {"../a/core"});
    EXPECT_EQ(r.out, banner + progress("../a/CORE.KVX", "1.10") + completed);
    EXPECT_EQ(r.exit_status, 0);
    expect_converted_only({"a/CORE.KVX"});
}

TEST_F(Directories, AbsoluteDirectory) {
    const std::string dir = at("b").string() + "/";
    const kvx_test::RunResult r = run_in("work", {dir + "core.kvx"});
    EXPECT_EQ(r.out, banner + progress(dir + "CORE.KVX", "1.10") + completed);
    EXPECT_EQ(r.exit_status, 0);
    expect_converted_only({"b/CORE.KVX"});
}

TEST_F(Directories, WildcardListsThatDirectoryOnly) {
    const kvx_test::RunResult r = run_in("work", {"../a/*.kvx"});
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_NE(r.out.find(progress("../a/CORE.KVX", "1.10")), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(progress("../a/OTHER.KVX", "1.10")), std::string::npos) << r.out;
    EXPECT_EQ(r.out.size(),
              (banner + progress("../a/CORE.KVX", "1.10") + progress("../a/OTHER.KVX", "1.10") + completed).size())
        << r.out;
    expect_converted_only({"a/CORE.KVX", "a/OTHER.KVX"});
}

TEST_F(Directories, ThreeDirectoriesInOneRun) {
    const kvx_test::RunResult r = run_in(".", {"a/deep/core", "b/CORE.KVX", "c/Core.Kvx", "work/core"});
    EXPECT_EQ(r.out, banner + progress("a/deep/CORE.KVX", "1.10") + progress("b/CORE.KVX", "1.10") +
                         progress("c/CORE.KVX", "1.10") + progress("work/CORE.KVX", "1.10") + completed);
    EXPECT_EQ(r.exit_status, 0);
    expect_converted_only({"a/deep/CORE.KVX", "b/CORE.KVX", "c/CORE.KVX", "work/CORE.KVX"});
}

// The length limit of a typed name is the file name's: a path deep in an
// archive is no reason to refuse it.
TEST_F(Directories, LongDirectoryPath) {
    const std::string deep = "a/" + std::string(38, 'd') + "/" + std::string(38, 'e');  // 88 characters with the name
    fs::create_directories(at(deep));
    put(deep + "/CORE.KVX", tagged_file(deep + "/CORE.KVX"));
    before_ = tree_of(scratch().path());

    const kvx_test::RunResult r = run_in(".", {deep + "/core"});
    EXPECT_EQ(r.out, banner + progress(deep + "/CORE.KVX", "1.10") + completed);
    EXPECT_EQ(r.exit_status, 0);
    expect_converted_only({deep + "/CORE.KVX"});
}

// Nothing is converted, not even the names before the one that fails.
TEST_F(Directories, MissingDirectoryRefusesTheList) {
    const kvx_test::RunResult r = run_in("work", {"core", "../nowhere/core.kvx"});
    EXPECT_EQ(r.out, banner + cannot_open("../nowhere/core.kvx", "no such directory"));
    EXPECT_EQ(r.exit_status, 1);
    expect_converted_only({});
}

// The same directory entry reached by several spellings converts once.
TEST_F(Directories, SameFileUnderSeveralSpellingsConvertsOnce) {
    const kvx_test::RunResult r = run_in("work", {"../a/core", "../a/deep/../CORE.KVX", "./../a/*.kvx", "core",
                                                  "./CORE.KVX", "../work/core"});
    EXPECT_EQ(r.out, banner + progress("../a/CORE.KVX", "1.10") + progress("./../a/OTHER.KVX", "1.10") +
                         progress("CORE.KVX", "1.10") + completed);
    EXPECT_EQ(r.exit_status, 0);
    expect_converted_only({"a/CORE.KVX", "a/OTHER.KVX", "work/CORE.KVX"});
}

// The temporary file is made beside the file it replaces: one taken in a
// directory stops the run there, and blocks no other directory.
TEST_F(Directories, TakenTemporaryNameBlocksOnlyItsDirectory) {
    put("b/ZZZZ1234.KVX", tagged_file("b/ZZZZ1234.KVX"));
    before_ = tree_of(scratch().path());

    const kvx_test::RunResult first = run_in(".", {"a/core", "c/core"});
    EXPECT_EQ(first.out, banner + progress("a/CORE.KVX", "1.10") + progress("c/CORE.KVX", "1.10") + completed);
    EXPECT_EQ(first.exit_status, 0);
    expect_converted_only({"a/CORE.KVX", "c/CORE.KVX"});

    before_ = tree_of(scratch().path());
    const kvx_test::RunResult second = run_in(".", {"b/core"});
    EXPECT_EQ(second.out, banner + temporary_taken_in("b/CORE.KVX", "b/"));
    EXPECT_EQ(second.exit_status, 1);
    expect_converted_only({});
}

}  // namespace
}  // namespace kvx_e2e
