// What the command line's options and names come to: an option counts only
// as a whole argument before "--", and options that do not go together, or
// names given to an option that takes none, are an error that says so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/command_line.h"

namespace {

using kvx::Mode;

// Feeds argument lists to kvx::parse_command and compares the mode, names, json flag and error
// text it returns. Each row of parse_cases goes through one parameterized test. Fields a row
// leaves out default to no names, no json and no error, and these are still compared; only an
// empty may_be_option means that nothing is checked.
struct ParseCase {
    const char* label;
    std::vector<std::string> args;
    Mode mode;
    std::vector<std::string> names = {};
    bool json = false;
    std::string error = {};
    std::vector<bool> may_be_option = {};  // checked when given
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParseCase. Failures then show the label instead of the raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.label; }

// Options match whole and in exact case, so "-h", "--Help" and "--version=1" are names here, not
// errors. No arguments, or "--" alone, asks for the usage rather than giving an error. Each
// expected error ends in a line break, which is part of the comparison.
const ParseCase parse_cases[] = {
    {"Nothing", {}, Mode::usage},
    {"Names", {"core", "*.kvx", "a/b"}, Mode::convert, {"core", "*.kvx", "a/b"}},
    {"DashNamesAreNames",
     {"-core", "-", "--core", "-h", "--Help"},
     Mode::convert,
     {"-core", "-", "--core", "-h", "--Help"}},
    {"DoubleDashEndsOptions",
     {"--", "--version", "--", "-x"},
     Mode::convert,
     {"--version", "--", "-x"},
     false,
     {},
     {false, false, false}},
    {"DashNamesBeforeDoubleDashMayBeOptions",
     {"-x", "a", "--", "-y"},
     Mode::convert,
     {"-x", "a", "-y"},
     false,
     {},
     {true, false, false}},
    {"DropTrailingAndKeepTime", {"--keep-time", "a", "--drop-trailing"}, Mode::convert, {"a"}},
    {"DropTrailingWithHelp",
     {"--help", "--drop-trailing"},
     Mode::error,
     {},
     false,
     "--drop-trailing goes only with file names\n"},
    {"KeepTimeWithVersion",
     {"--keep-time", "--version"},
     Mode::error,
     {},
     false,
     "--keep-time goes only with file names\n"},
    {"DoubleDashAlone", {"--"}, Mode::usage},
    {"NamesAroundDoubleDash", {"a", "--", "--help"}, Mode::convert, {"a", "--help"}},
    {"OptionGluedToAName", {"--version=1", "--help,"}, Mode::convert, {"--version=1", "--help,"}},
    {"Help", {"--help"}, Mode::help},
    {"Version", {"--version"}, Mode::version},
    {"VersionTwice", {"--version", "--version"}, Mode::version},
    {"VersionBeforeDoubleDash", {"--version", "--"}, Mode::version},
    {"VersionWithName", {"core", "--version"}, Mode::error, {}, false, "--version takes no file names\n"},
    {"VersionWithNameAfterDoubleDash",
     {"--version", "--", "core"},
     Mode::error,
     {},
     false,
     "--version takes no file names\n"},
    {"HelpWithName", {"--help", "core"}, Mode::error, {}, false, "--help takes no file names\n"},
    {"HelpAndVersion",
     {"--help", "--version"},
     Mode::error,
     {},
     false,
     "--help and --version cannot be used together\n"},
    {"Check", {"--check", "a", "b/*.kvx"}, Mode::check, {"a", "b/*.kvx"}},
    {"CheckAfterNames", {"a", "--check"}, Mode::check, {"a"}},
    {"CheckJson", {"--json", "a", "--check"}, Mode::check, {"a"}, true},
    {"CheckJsonAsNameAfterDoubleDash", {"--check", "--", "--json"}, Mode::check, {"--json"}},
    {"CheckWithoutNames",
     {"--check", "--json"},
     Mode::error,
     {},
     false,
     "--check needs the names of the files to check\n"},
    {"CheckAndHelp",
     {"--check", "a", "--help"},
     Mode::error,
     {},
     false,
     "--check and --help cannot be used together\n"},
    {"JsonWithoutCheck", {"--json", "a"}, Mode::error, {}, false, "--json goes only with --check\n"},
    {"JsonWithVersion", {"--version", "--json"}, Mode::error, {}, false, "--json goes only with --check\n"},
};

class ParseCommand : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommand, GivesModeNamesAndError) {
    const ParseCase& c = GetParam();
    const kvx::Command got = kvx::parse_command(c.args);
    EXPECT_EQ(got.mode, c.mode);
    // An error must come with no names, even where some were given: "core", "--version" yields an
    // empty list. Names written in an error row would be ignored.
    EXPECT_EQ(got.names, c.mode == Mode::error ? std::vector<std::string>{} : c.names);
    // Holds for errors as well: "--check", "--json" without names must leave json false although
    // the option was given.
    EXPECT_EQ(got.json, c.json);
    // Rows without an error expect the empty string, so a message left beside a successful mode
    // fails too.
    EXPECT_EQ(got.error, c.error);
    // A row whose flags matter must list one for each name, as "-x", "a", "--", "-y" does with
    // true, false, false.
    if (!c.may_be_option.empty()) {
        EXPECT_EQ(got.may_be_option, c.may_be_option);
    }
}

// The label ends the test's name, as in Arguments/ParseCommand.GivesModeNamesAndError/Help, so two
// rows may not share one.
INSTANTIATE_TEST_SUITE_P(Arguments, ParseCommand, ::testing::ValuesIn(parse_cases),
                         [](const ::testing::TestParamInfo<ParseCase>& tp) { return std::string(tp.param.label); });

}  // namespace
