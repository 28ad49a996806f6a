// The built kvxdump run as a user runs it: its command line, its messages on
// standard error, its exit status, and the file it reads left as it was.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "dump/dump.h"
#include "dump/program.h"
#include "tests/support/kvx_files.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"
#include "tools/kvxgen/kvxgen.hpp"

namespace {

using kvx_test::Bytes;

// Expected after each complaint about the command line itself, but not after one about a file that
// cannot be opened.
const std::string usage = "Usage: kvxdump [--json | --csv | --csv=long] [--encoding=cp437|cp850|cp1252|latin1] FILE\n"
                          "       kvxdump --lipd [--check] [--meta FILE] [ITEMS] [-o OUT.lpd] FILE\n";

// Gives each test a scratch directory. put and get resolve names inside it, and run hands it to
// the program's launcher, so tests can use bare file names throughout.
class Kvxdump : public kvx_test::ScratchTest {
protected:
    kvx_test::RunResult run(const std::vector<std::string>& args) const {
        return kvx_test::run_program(KVXDUMP_PROGRAM, args, scratch().path());
    }
    void put(const std::string& name, const Bytes& content) const { kvx_test::write_file(in_scratch(name), content); }
    Bytes get(const std::string& name) const { return kvx_test::read_file(in_scratch(name)); }
};

// Builds a small file in memory: two variables of three levels, with one group, zone and text. Any
// codes passed should fit the two variables; with none, the generator gets an empty list.
Bytes generated(const std::string& version, std::vector<std::string> codes = {}) {
    kvxgen::Options o;
    o.version = version;
    o.var_codes = std::move(codes);
    o.counts = {.vars = 2, .levs = 3, .groups = 1, .zones = 1, .text = 1};
    const kvxgen::Generated g = kvxgen::generate(o);
    return {g.input.begin(), g.input.end()};
}

// Each command line writes, whole, the dump of the form and encoding it names
// (the library's own output, which the JSON and CSV tests hold against the
// generator), and the file stays as it was.
TEST_F(Kvxdump, EveryFormDumpsAndLeavesTheFileAsItWas) {
    using kvx::dump::Form;
    // Byte 0x9B is a different character in each code page.
    const Bytes file = generated("1.16", {"C\x9b", "P"});
    // Written once for all the cases. Each run checks that it is unchanged, so every case starts
    // from the same bytes.
    put("CORE.KVX", file);
    struct Case {
        std::vector<std::string> args;
        kvx::dump::Options options;
    };
    // The pairs also fix the defaults: without options the form is JSON and the encoding cp437,
    // and a bare -- changes neither.
    const Case cases[] = {
        {{"CORE.KVX"}, {Form::json, kvx::Encoding::cp437}},
        {{"--json", "CORE.KVX"}, {Form::json, kvx::Encoding::cp437}},
        {{"--csv", "CORE.KVX"}, {Form::csv, kvx::Encoding::cp437}},
        {{"--csv=long", "--encoding=cp850", "CORE.KVX"}, {Form::csv_long, kvx::Encoding::cp850}},
        {{"--encoding=latin1", "CORE.KVX"}, {Form::json, kvx::Encoding::latin1}},
        {{"--", "CORE.KVX"}, {Form::json, kvx::Encoding::cp437}},
    };
    for (const Case& c : cases) {
        const kvx_test::RunResult r = run(c.args);
        EXPECT_EQ(r.exit_status, 0) << c.args.front() << r.err;
        EXPECT_EQ(r.err, "");
        std::string dump;
        // The expected dump comes from the bytes in memory and not from the file on disk, so a
        // fault in how the program reads the file would show as a difference.
        ASSERT_EQ(kvx::dump::dump_in_memory(file, c.options, dump).status, kvx::Status::read);
        EXPECT_EQ(r.out, dump) << c.args.front();
        EXPECT_EQ(get("CORE.KVX"), file);
    }
    // The comparisons above would pass if program and library wrote the same broken text; this
    // asks a separate parser whether it is JSON at all.
    EXPECT_TRUE(nlohmann::json::accept(run({"CORE.KVX"}).out));
}

// Refused headers get the converter's messages, on standard error.
TEST_F(Kvxdump, RefusedHeadersGetTheConvertersMessages) {
    const std::string not_kvx = "\nNot a valid .kvx file\n";
    const std::string too_old = "\nCannot convert .kvx files before version 1.10\n";
    struct Case {
        const char* name;
        Bytes file;
        std::string message;
    };
    // Only the first byte of an otherwise whole file is replaced, so nothing else can be the cause
    // of the refusal.
    Bytes not_magic = kvx_test::frame_file(kvx_test::current_version_text);
    not_magic[0] = 'K';
    // The text "file" where the version stands counts as a format too old to convert, while "abcd"
    // is taken for no .kvx file at all.
    const Case cases[] = {
        {"no magic", not_magic, not_kvx},
        {"shorter than a header", kvx_test::to_bytes("kvx 1."), not_kvx},
        {"empty", {}, not_kvx},
        {"no version number", kvx_test::frame_file("abcd", kvx_test::current_version), not_kvx},
        {"before versions", kvx_test::frame_file("file", 1.10), too_old},
        {"below 1.10", kvx_test::frame_file("1.05", 1.10), too_old},
    };
    for (const Case& c : cases) {
        put("X.KVX", c.file);
        const kvx_test::RunResult r = run({"X.KVX"});
        EXPECT_EQ(r.exit_status, 1) << c.name;
        EXPECT_EQ(r.err, c.message) << c.name;
        // A refused header must leave standard output empty: no opening part of a dump may come
        // out before the check.
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_EQ(get("X.KVX"), c.file) << c.name;
    }
}

TEST_F(Kvxdump, AFileThatEndsEarlyIsWrittenAsFarAsItGoesAndSaysWhere) {
    kvxgen::Options o;
    o.version = kvx_test::current_version_text;
    o.counts = {.vars = 2, .levs = 3};
    const kvxgen::Generated g = kvxgen::generate(o);
    // The second data entry of the second block, cut after its value.
    const kvxgen::RecordSpan* entry = nullptr;
    int data_seen = 0;
    // Two variables of three levels give six data entries in block order, so the fifth is entry 2
    // of variable 2. The count rises only on DATA records, because && skips it for the others.
    for (const kvxgen::RecordSpan& r : g.input_records) {
        if (r.layout == "DATA" && ++data_seen == 5) entry = &r;
    }
    // entry points into g's records and is dereferenced next, so the test must stop here if the
    // fifth entry was not found.
    ASSERT_NE(entry, nullptr);
    const Bytes cut(g.input.begin(), g.input.begin() + static_cast<std::ptrdiff_t>(entry->offset + 4));
    put("CUT.KVX", cut);
    // The message names the byte where the broken entry starts, not where the file stops: an entry
    // at 1000 would read "byte 1000 of 1004".
    const std::string where = "Error reading input .kvx file\nThe file ends inside data entry 2 of variable 2 (DATA), "
                              "at byte " +
                              std::to_string(entry->offset) + " of " + std::to_string(cut.size()) + "\n";
    const kvx_test::RunResult json = run({"CUT.KVX"});
    EXPECT_EQ(json.exit_status, 1);
    EXPECT_EQ(json.err, where);
    // parse throws on malformed text, so the JSON must be properly closed even though the input
    // broke off.
    const nlohmann::json parsed = nlohmann::json::parse(json.out);
    // Index 1 is the second variable. Only its first entry is whole; the cut one is left out
    // although its first four bytes are there.
    EXPECT_EQ(parsed.at("variables").at(1).at("data").size(), 1U);
    EXPECT_EQ(parsed.at("complete"), false);
    const kvx_test::RunResult csv = run({"--csv=long", "CUT.KVX"});
    EXPECT_EQ(csv.exit_status, 1);
    EXPECT_EQ(csv.err, where);
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 1 + 3 + 1);  // header, block 1, one entry
    EXPECT_EQ(get("CUT.KVX"), cut);
}

TEST_F(Kvxdump, CommandLine) {
    // Only the pointer from data() is passed on, so the version text must end in a null character.
    put("A.KVX", generated(kvx_test::current_version_text.data()));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
    // Complaints about a file begin with an empty line and its name; those about the command line
    // begin with the program's name and end with the usage. After --, even --version is a file
    // name.
    const Case cases[] = {
        {{"--version"}, 0, "kvxdump " KVXDUMP_VERSION "\n", ""},
        {{"NOWHERE.KVX"}, 1, "", "\nNOWHERE.KVX: Cannot open file: no such file\n"},
        {{"."}, 1, "", "\n.: Cannot open file: it is a directory\n"},
        {{}, 1, "", "kvxdump: no file named\n" + usage},
        {{"A.KVX", "A.KVX"}, 1, "", "kvxdump: one file at a time\n" + usage},
        {{"--xml", "A.KVX"},
         1,
         "",
         "kvxdump: Unknown option --xml (a file whose name begins with - goes after --)\n" + usage},
        {{"--encoding=utf8", "A.KVX"},
         1,
         "",
         "kvxdump: --encoding takes cp437, cp850, cp1252 or latin1, not \"utf8\"\n" + usage},
        {{"--", "--version"}, 1, "", "\n--version: Cannot open file: no such file\n"},
        {{"A.KVX", "--version"}, 1, "", "kvxdump: --version takes no file names\n" + usage},
        {{"--help", "A.KVX"}, 1, "", "kvxdump: --help takes no file names\n" + usage},
    };
    for (const Case& c : cases) {
        const kvx_test::RunResult r = run(c.args);
        // One case has no arguments, and front() on an empty vector is undefined.
        const std::string shown = c.args.empty() ? "(none)" : c.args.front();
        EXPECT_EQ(r.exit_status, c.status) << shown;
        EXPECT_EQ(r.out, c.out) << shown;
        EXPECT_EQ(r.err, c.err) << shown;
    }
    const kvx_test::RunResult help = run({"--help"});
    EXPECT_EQ(help.exit_status, 0);
    // Only the start is compared, since the help may say more after the usage.
    EXPECT_TRUE(help.out.starts_with(usage)) << help.out;
}

// Output that cannot be written is a failure, whatever was asked for.
TEST_F(Kvxdump, AFullOutputFails) {
#ifdef _WIN32
    GTEST_SKIP() << "no full device";
#else
    put("A.KVX", generated(kvx_test::current_version_text.data()));
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--help"}, {"--version"}, {"A.KVX"}, {"--csv", "A.KVX"}}) {
        // Opening /dev/full succeeds and writes to it fail for lack of space. Short output such as
        // the version can sit in the stream's buffer, so run has to flush and check before it
        // returns its status.
        std::FILE* full = std::fopen("/dev/full", "w");
        ASSERT_NE(full, nullptr);
        // A temporary file stands in for standard error, and is removed when closed.
        std::FILE* err = std::tmpfile();
        std::vector<std::string> in_scratch = args;
        // run is called inside the test's own process here, not started in the scratch directory,
        // so the file needs its full path. The local in_scratch hides the fixture's function,
        // hence this->.
        if (in_scratch.back() == "A.KVX") in_scratch.back() = this->in_scratch("A.KVX").string();
        EXPECT_EQ(kvx::dump::run(in_scratch, full, err), 1) << args.front();
        std::fclose(full);
        // The stream was just written to; it must be repositioned before it can be read, and the
        // message starts at its beginning.
        std::rewind(err);
        // Zero-filled and read one byte short of its size, so the text always ends in a null for
        // the comparison below.
        char said[128] = {};
        EXPECT_GT(std::fread(said, 1, sizeof said - 1, err), 0U) << args.front();
        EXPECT_STREQ(said, "kvxdump: the output could not be written: no space left on device\n") << args.front();
        std::fclose(err);
    }
#endif
}

}  // namespace
