// The same wrong command lines through the three built programs: each
// refuses them with the same words after its own name (kvxcnvt after its
// banner, on standard output; kvxdump and kvxplot after "kvxdump: " or
// "kvxplot: ", on standard error) and the same exit status, whatever each
// program's usage says after them.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/support/kvx_files.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"

namespace {

enum Program : unsigned { kvxcnvt = 1, kvxdump = 2, kvxplot = 4 };
constexpr unsigned all = kvxcnvt | kvxdump | kvxplot;

struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string words;        // the refusal, without the program's name or a line break
    unsigned programs = all;  // those that take the options the line uses
};

// clang-format off
const Case cases[] = {
    {"UnknownOption", {"--bogus"}, "Unknown option --bogus (a file whose name begins with - goes after --)"},
    {"UnknownShortOptionBeforeAName", {"-x", "A.KVX"}, "Unknown option -x (a file whose name begins with - goes after --)"},
    {"UnknownOptionAfterAName", {"A.KVX", "--chek"}, "Unknown option --chek (a file whose name begins with - goes after --)"},
    {"HelpWithAName", {"--help", "A.KVX"}, "--help takes no file names"},
    {"VersionAfterAName", {"A.KVX", "--version"}, "--version takes no file names"},
    {"HelpWithANameAfterDoubleDash", {"--help", "--", "A.KVX"}, "--help takes no file names"},
    {"HelpAndVersion", {"--help", "--version"}, "--help and --version cannot be used together"},
    {"VersionAndHelp", {"--version", "--help"}, "--version and --help cannot be used together"},
    // The options kvxdump and kvxplot share.
    {"OutputWithoutItsName", {"A.KVX", "-o"}, "-o needs a file name", kvxdump | kvxplot},
    {"UnknownEncoding", {"--encoding=utf8", "A.KVX"},
     "--encoding takes cp437, cp850, cp1252 or latin1, not \"utf8\"", kvxdump | kvxplot},
    {"EncodingWithoutAValue", {"--encoding", "A.KVX"}, "--encoding needs a value: --encoding=NAME", kvxdump | kvxplot},
    {"ValueForHelp", {"--help=x"}, "--help takes no value", kvxdump | kvxplot},
    // kvxplot's own options, in the same words.
    {"StyleNotInTheList", {"--style=fill", "A.KVX"}, "--style takes area, line or bars, not \"fill\"", kvxplot},
    {"WidthNotALength", {"--width=0", "A.KVX"}, "--width takes a length in mm from above 0 to 10000, not \"0\"",
     kvxplot},
    {"EmptyItalicList", {"--italic=", "A.KVX"}, "--italic takes a list of codes or names, not \"\"", kvxplot},
    {"ValueForAFlag", {"--dendrogram=yes", "A.KVX"}, "--dendrogram takes no value", kvxplot},
    {"WidthWithoutAValue", {"--width", "100", "A.KVX"}, "--width needs a value: --width=MM", kvxplot},
    {"NoFile", {}, "no file named", kvxdump | kvxplot},
    {"TwoFiles", {"A.KVX", "A.KVX"}, "one file at a time", kvxdump | kvxplot},
};
// clang-format on

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

struct Refused {
    std::string words;  // the first line after the program's name
    int status;
};

// The refusal a program gave: its first line of messages after its banner
// or its name.
Refused refusal_of(Program p, const kvx_test::RunResult& r) {
    if (p == kvxcnvt) {
        const std::string banner = "\nKVX file conversion utility\n";
        EXPECT_EQ(r.out.substr(0, banner.size()), banner);
        const std::string rest = r.out.substr(std::min(banner.size(), r.out.size()));
        return {rest.substr(0, rest.find('\n')), r.exit_status};
    }
    const std::string name = p == kvxdump ? "kvxdump: " : "kvxplot: ";
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, name.size()), name);
    const std::string rest = r.err.substr(std::min(name.size(), r.err.size()));
    return {rest.substr(0, rest.find('\n')), r.exit_status};
}

class SameRefusals : public kvx_test::ScratchTest, public ::testing::WithParamInterface<Case> {};

TEST_P(SameRefusals, InEveryProgram) {
    const Case& c = GetParam();
    // A file the lines name, so that only the command line is wrong.
    const kvx_test::Bytes file = kvx_test::frame_file(kvx_test::current_version_text);
    kvx_test::write_file(in_scratch("A.KVX"), file);
    const std::array<std::pair<Program, const char*>, 3> programs = {
        {{kvxcnvt, KVXCNVT_PROGRAM}, {kvxdump, KVXDUMP_PROGRAM}, {kvxplot, KVXPLOT_PROGRAM}}};
    for (const auto& [p, path] : programs) {
        if ((c.programs & p) == 0) continue;
        const Refused run = refusal_of(p, kvx_test::run_program(path, c.args, scratch().path()));
        EXPECT_EQ(run.words, c.words) << path;
        EXPECT_EQ(run.status, 1) << path;
    }
    EXPECT_EQ(kvx_test::read_file(in_scratch("A.KVX")), file);
}

INSTANTIATE_TEST_SUITE_P(Table, SameRefusals, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.label); });

}  // namespace
