// The writer of output files: a name holds its old content or the complete
// new one, never a cut file, and nothing but the name is left in the
// directory, whether the write succeeds, fails at the file-size limit or is
// given up; and the guard that keeps an output from taking the place of a
// diagram file or of the input.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "io/input.h"
#include "io/output_file.h"
#include "tests/support/scratch.h"
#include "tools/kvxgen/kvxgen.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using kvx_test::Bytes;

class OutputFileTest : public kvx_test::ScratchTest {};

const Bytes old_content = kvx_test::to_bytes("<svg>the old picture</svg>\n");

Bytes new_content(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>('a' + i % 26);
    return b;
}

std::string_view as_text(const Bytes& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

TEST_F(OutputFileTest, WritesANewFileAndReplacesAnOldOne) {
    struct Case {
        const char* name;
        bool existed;
    };
    for (const Case c : {Case{"new file", false}, Case{"over an old one", true}}) {
        SCOPED_TRACE(c.name);
        const fs::path p = in_scratch("pic.svg");
        fs::remove(p);
        if (c.existed) {
            kvx_test::write_file(p, old_content);
            fs::permissions(p, fs::perms(0640));
        }
        const Bytes content = new_content(300000);
        EXPECT_EQ(kvx::write_whole_file(p, as_text(content)), 0);
        EXPECT_EQ(kvx_test::read_file(p), content);
        EXPECT_EQ(kvx_test::names_in(scratch().path()), std::vector<std::string>{"pic.svg"});
#ifndef _WIN32
        if (c.existed) {
            EXPECT_EQ(fs::status(p).permissions(), fs::perms(0640)) << "the old file's permissions";
        }
#endif
    }
}

TEST_F(OutputFileTest, GivenUpOrRefusedLeavesTheOldFile) {
    const fs::path p = in_scratch("pic.svg");
    kvx_test::write_file(p, old_content);
    {
        kvx::OutputFile out;
        ASSERT_TRUE(out.open(p));
        EXPECT_TRUE(out.write(as_text(new_content(5000))));
    }  // never committed
    EXPECT_EQ(kvx_test::read_file(p), old_content);
    EXPECT_EQ(kvx_test::names_in(scratch().path()), std::vector<std::string>{"pic.svg"});

    fs::create_directory(in_scratch("dir"));
    EXPECT_EQ(kvx::write_whole_file(in_scratch("dir"), "x"), EISDIR);
    EXPECT_EQ(kvx::write_whole_file(in_scratch("none") / "pic.svg", "x"), ENOENT);
    EXPECT_EQ(kvx_test::names_in(scratch().path()), (std::vector<std::string>{"dir", "pic.svg"}));
    EXPECT_TRUE(fs::is_empty(in_scratch("dir")));
}

#ifndef _WIN32

// The file-size limit stands for a full disk: the write fails part way, as
// it does when the device has no room left.
TEST_F(OutputFileTest, AFailedWriteLeavesTheOldFileAndNothingElse) {
    const fs::path p = in_scratch("pic.svg");
    kvx_test::write_file(p, old_content);
    struct sigaction ignore {
    }, saved{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &saved), 0);
    rlimit limit{}, small{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    small = limit;
    small.rlim_cur = 64 << 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const int error = kvx::write_whole_file(p, as_text(new_content(1 << 20)));
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::sigaction(SIGXFSZ, &saved, nullptr);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(kvx::error_cause(error), "file too large");
    EXPECT_EQ(kvx_test::read_file(p), old_content);
    EXPECT_EQ(kvx_test::names_in(scratch().path()), std::vector<std::string>{"pic.svg"});
}

// A named pipe (as a device) is written into as it stands: it is not a
// file to replace.
TEST_F(OutputFileTest, ANamedPipeIsWrittenInto) {
    const fs::path fifo = in_scratch("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const Bytes content = new_content(1000);  // within what the pipe holds
    EXPECT_EQ(kvx::write_whole_file(fifo, as_text(content)), 0);
    Bytes got(2000);
    const ssize_t n = ::read(reader, got.data(), got.size());
    ::close(reader);
    got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_EQ(got, content);
    EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::fifo);
    EXPECT_EQ(kvx_test::names_in(scratch().path()), std::vector<std::string>{"pipe"});
}

TEST_F(OutputFileTest, ALinkKeepsPointingAtTheNewFile) {
    fs::create_directory(in_scratch("pictures"));
    const fs::path real = in_scratch("pictures") / "pic.svg";
    kvx_test::write_file(real, old_content);
    fs::create_symlink("pictures/pic.svg", in_scratch("link.svg"));
    EXPECT_EQ(kvx::write_whole_file(in_scratch("link.svg"), "new"), 0);
    EXPECT_TRUE(fs::is_symlink(in_scratch("link.svg")));
    EXPECT_EQ(kvx_test::read_file(real), kvx_test::to_bytes("new"));
    EXPECT_EQ(kvx_test::names_in(in_scratch("pictures")), std::vector<std::string>{"pic.svg"});
}

#endif

// Read-only for its owner: refused even where the user may write it all the
// same (the superuser, or on Windows, where the directory lets a rename
// replace a read-only file).
TEST_F(OutputFileTest, AReadOnlyFileIsNotReplaced) {
    const fs::path p = in_scratch("pic.svg");
    kvx_test::write_file(p, old_content);
    fs::permissions(p, fs::perms(0444));
    EXPECT_EQ(kvx::write_whole_file(p, "new"), EACCES);
    EXPECT_EQ(kvx_test::read_file(p), old_content);
    EXPECT_EQ(kvx_test::names_in(scratch().path()), std::vector<std::string>{"pic.svg"});
}

TEST_F(OutputFileTest, AnOutputNeverTakesThePlaceOfADiagramFileOrTheInput) {
    kvxgen::Options o;
    o.version = "1.18";
    const kvxgen::Generated g = kvxgen::generate(o);
    const Bytes diagram(g.input.begin(), g.input.end());
    // The input bears a name of no diagram file, so that only its identity
    // can tell that an output would replace it.
    kvx_test::write_file(in_scratch("core.dat"), diagram);
    Bytes damaged = diagram;
    damaged[1] = 'x';  // "kxx 1.18": no longer begins as a diagram file does
    kvx_test::write_file(in_scratch("DAMAGED.KVX"), damaged);
    kvx_test::write_file(in_scratch("other.bin"), diagram);
    kvx_test::write_file(in_scratch("old.svg"), old_content);
    kvx::Input input;
    ASSERT_FALSE(kvx::open_to_read(in_scratch("core.dat"), input).has_value());

    using C = kvx::OutputClash;
    struct Case {
        const char* name;
        std::optional<C> clash;
    };
    std::vector<Case> cases = {
        {"DAMAGED.KVX", C::diagram_name}, {"new.kvx", C::diagram_name}, {"new.Kvx", C::diagram_name},
        {"other.bin", C::diagram_file},   {"core.dat", C::the_input},   {"old.svg", std::nullopt},
        {"new.svg", std::nullopt},        {"new.kvxold", std::nullopt},
    };
#ifndef _WIN32
    fs::create_symlink("core.dat", in_scratch("link.svg"));
    fs::create_hard_link(in_scratch("core.dat"), in_scratch("hard.svg"));
    fs::create_symlink("DAMAGED.KVX", in_scratch("damaged.svg"));
    cases.push_back({"link.svg", C::the_input});
    cases.push_back({"hard.svg", C::the_input});
    cases.push_back({"damaged.svg", C::diagram_name});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kvx::output_clash(in_scratch(c.name), input), c.clash);
    }
    // Another spelling of the input's path.
    EXPECT_EQ(kvx::output_clash(scratch().path() / "." / "core.dat", input), C::the_input);
}

}  // namespace
