// The command line's reader held to a table: arguments in, and out either the
// options found (in order, with their values) and the names, or the one
// refusal; then every refusal in its words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/option_table.h"

namespace {

using kvx::cli::Problem;
using kvx::cli::Takes;

// Runs kvx::cli::parse over one fixed option table, and kvx::cli::refusal_words over a list of
// refusals. Each row of cases goes through the parameterized test, which either compares the
// refusal or turns the options found into plain strings and compares those, the names and their
// flags. A separate test looks up options in a parse result by name and by group. The sentences
// are tested without any parsing: their refusals are built by hand with r, the helper the rows use
// too, so they may name options the table lacks.
bool is_digits(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; }

// The order shows in messages: the words built from this list are "red, green or blue". --colour
// does not set any_case, so "RED" is refused.
constexpr std::string_view colours[] = {"red", "green", "blue"};
// --set takes these in any case, and the value found stays as typed: "--set=LATIN1" is reported
// with LATIN1, not latin1.
constexpr std::string_view sets[] = {"cp437", "latin1"};

// A table of every kind of option, two groups among them.
// clang-format off
constexpr kvx::cli::Option table[] = {
    {.name = "--help", .group = 1},
    {.name = "--version", .group = 1},
    {.name = "--csv", .group = 2},
    {.name = "--csv=long", .group = 2},
    {.name = "--quiet"},
    {.name = "-o", .takes = Takes::value, .separate = true, .what = "a file name"},
    {.name = "--colour", .takes = Takes::value, .form = "COLOUR", .choices = colours},
    {.name = "--set", .takes = Takes::value, .form = "NAME", .choices = sets, .any_case = true, .group = 3},
    {.name = "--count", .takes = Takes::value, .form = "N", .what = "a whole number", .accepts = is_digits},
    {.name = "--italic", .takes = Takes::optional_value, .form = "LIST"},
    {.name = "--zones=auto"},
};
// clang-format on

struct Case {
    // Becomes the last part of the test's name, so it must be unique among the rows and made of
    // characters GoogleTest accepts there, which rules out spaces and dashes.
    const char* label;
    std::vector<std::string> args;
    // Decides what becomes of an argument that fits no option: "--bogus" is a refusal under refuse
    // and a name under maybe_name.
    kvx::cli::Unknown unknown;
    // Each option found: its name, and "=" and its value where it has one.
    std::vector<std::string> options;
    // The first "--" is dropped and later ones are names: "--", "--help", "-o", "--" gives
    // "--help", "-o", "--".
    std::vector<std::string> names;
    // One flag for each name, in the same order. A lone "-" is false under refuse but true under
    // maybe_name, and whatever follows "--" is false in both.
    std::vector<bool> may_be_option;
    // The refusal's problem, option, other and value; none when `refused` is false.
    bool refused;
    // Rows that expect a refusal leave options, names and may_be_option empty because the test
    // returns before comparing them.
    kvx::cli::Refusal refusal;
};

constexpr auto refuse = kvx::cli::Unknown::refuse;
// Even "--quiet=yes", a known flag with a value it does not take, becomes a name in this mode. Two
// options of one group are still refused.
constexpr auto maybe = kvx::cli::Unknown::maybe_name;

// What `other` holds depends on the problem: the spelling to use for a missing joined value
// ("--colour=COLOUR"), the second option for a conflict, and what the option belongs with for
// only_with.
kvx::cli::Refusal r(Problem p, std::string option, std::string other = {}, std::string value = {},
                    std::string what = {}) {
    // The braces fill the members by position. Four of the five are strings, so a changed order in
    // Refusal would still compile and put the texts in the wrong places.
    return {p, std::move(option), std::move(other), std::move(value), std::move(what)};
}

// clang-format off
const Case cases[] = {
    {"Nothing", {}, refuse, {}, {}, {}, false, {}},
    {"FlagsAndNames", {"a", "--quiet", "b"}, refuse, {"--quiet"}, {"a", "b"}, {false, false}, false, {}},
    {"DashAloneIsAName", {"-"}, refuse, {}, {"-"}, {false}, false, {}},
    {"AfterDoubleDashEverythingIsAName", {"--", "--help", "-o", "--"}, refuse, {}, {"--help", "-o", "--"},
     {false, false, false}, false, {}},
    {"SeparateValue", {"-o", "out.svg", "x"}, refuse, {"-o=out.svg"}, {"x"}, {false}, false, {}},
    {"SeparateValueTakesTheNextWhateverItIs", {"-o", "--", "x"}, refuse, {"-o=--"}, {"x"}, {false}, false, {}},
    {"ShortOptionHasNoJoinedValue", {"-o=x"}, refuse, {}, {}, {}, true, r(Problem::unknown_option, "-o=x")},
    {"JoinedValue", {"--colour=red", "--count=12"}, refuse, {"--colour=red", "--count=12"}, {}, {}, false, {}},
    {"JoinedValueMayHoldEquals", {"--italic=a=b"}, refuse, {"--italic=a=b"}, {}, {}, false, {}},
    {"OptionalValueAbsent", {"--italic", "x"}, refuse, {"--italic"}, {"x"}, {false}, false, {}},
    {"OptionalValueEmpty", {"--italic="}, refuse, {"--italic="}, {}, {}, false, {}},
    {"OptionWithEqualsInItsName", {"--csv=long"}, refuse, {"--csv=long"}, {}, {}, false, {}},
    {"ChoiceInAnyCase", {"--set=LATIN1", "--set=latin1"}, refuse, {"--set=LATIN1", "--set=latin1"}, {}, {}, false, {}},
    {"SameOptionOfAGroupAgain", {"--help", "--help"}, refuse, {"--help", "--help"}, {}, {}, false, {}},
    {"GroupOnlyFromItsOwn", {"--help", "--csv"}, refuse, {"--help", "--csv"}, {}, {}, false, {}},
    {"UngroupedGivenTwice", {"--colour=red", "--colour=blue"}, refuse, {"--colour=red", "--colour=blue"}, {}, {},
     false, {}},
    // Refusals: the first one found ends the reading.
    {"Unknown", {"x", "--bogus", "--alsobogus"}, refuse, {}, {}, {}, true, r(Problem::unknown_option, "--bogus")},
    {"UnknownShort", {"-n"}, refuse, {}, {}, {}, true, r(Problem::unknown_option, "-n")},
    {"UnknownWithValue", {"--bogus=1"}, refuse, {}, {}, {}, true, r(Problem::unknown_option, "--bogus=1")},
    {"ValueForAFlag", {"--quiet=yes"}, refuse, {}, {}, {}, true, r(Problem::unexpected_value, "--quiet", {}, "yes")},
    {"OtherValueOfAnOptionSpeltWithOne", {"--zones=manual"}, refuse, {}, {}, {}, true,
     r(Problem::unknown_option, "--zones=manual")},
    {"OtherValueOfCsv", {"--csv=wide"}, refuse, {}, {}, {}, true, r(Problem::unknown_option, "--csv=wide")},
    {"SeparateValueMissing", {"x", "-o"}, refuse, {}, {}, {}, true, r(Problem::missing_value, "-o", {}, {},
     "a file name")},
    {"JoinedValueMissing", {"--colour", "red"}, refuse, {}, {}, {}, true,
     r(Problem::missing_value, "--colour", "--colour=COLOUR")},
    {"NotAChoice", {"--colour=RED"}, refuse, {}, {}, {}, true,
     r(Problem::bad_value, "--colour", {}, "RED", "red, green or blue")},
    {"EmptyIsNotAChoice", {"--set="}, refuse, {}, {}, {}, true, r(Problem::bad_value, "--set", {}, "", "cp437 or latin1")},
    {"NotAccepted", {"--count=1x"}, refuse, {}, {}, {}, true, r(Problem::bad_value, "--count", {}, "1x", "a whole number")},
    {"BadValueBeforeALaterUnknown", {"--count=x", "--bogus"}, refuse, {}, {}, {}, true,
     r(Problem::bad_value, "--count", {}, "x", "a whole number")},
    {"TwoOfAGroup", {"--version", "x", "--help"}, refuse, {}, {}, {}, true,
     r(Problem::conflict, "--version", "--help")},
    {"TwoOfAGroupAsTyped", {"--csv", "--csv=long"}, refuse, {}, {}, {}, true,
     r(Problem::conflict, "--csv", "--csv=long")},
    {"TwoValuesInAGroup", {"--set=CP437", "--set=latin1"}, refuse, {}, {}, {}, true,
     r(Problem::conflict, "--set=CP437", "--set=latin1")},
    // Where a program takes every other argument as a name, one that begins
    // with "-" before "--" is marked as possibly a mistyped option.
    {"MaybeNames", {"--bogus", "a", "-", "--quiet=yes", "--", "-b"}, maybe, {},
     {"--bogus", "a", "-", "--quiet=yes", "-b"}, {true, false, true, true, false}, false, {}},
    {"MaybeNamesStillRefuseAGroup", {"--help", "--bogus", "--version"}, maybe, {}, {}, {}, true,
     r(Problem::conflict, "--help", "--version")},
};
// clang-format on

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class ReadsArguments : public ::testing::TestWithParam<Case> {};

TEST_P(ReadsArguments, IntoOptionsAndNamesOrOneRefusal) {
    const Case& c = GetParam();
    const kvx::cli::Parsed p = kvx::cli::parse(table, c.args, c.unknown);
    // Has to be an ASSERT: the refusal is dereferenced just below, which is only valid once it is
    // known to be there.
    ASSERT_EQ(p.refusal.has_value(), c.refused);
    if (c.refused) {
        EXPECT_EQ(*p.refusal, c.refusal);
        return;
    }
    std::vector<std::string> found;
    for (const kvx::cli::Given& g : p.options) {
        // The value is tested for presence, not for being empty, which keeps "--italic" (no value)
        // apart from "--italic=" (an empty one). A separate value is joined the same way, so "-o",
        // "out.svg" becomes "-o=out.svg".
        found.push_back(std::string(g.option->name) + (g.value ? "=" + *g.value : ""));
    }
    EXPECT_EQ(found, c.options);
    EXPECT_EQ(p.names, c.names);
    // Comparing the vectors also compares their lengths, so a missing or extra flag fails even
    // where every name is right.
    EXPECT_EQ(p.may_be_option, c.may_be_option);
}

INSTANTIATE_TEST_SUITE_P(Table, ReadsArguments, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.label); });

// A plain test beside the parameterized ones of the same name; theirs are registered under the
// prefix "Table/", so the two suites stay apart.
TEST(ReadsArguments, FindsTheLastAndTheFirstOfAGroup) {
    // Options keep the order given: 0 is --colour=red, 1 --version, 2 --colour=blue, 3 --version.
    // The repeated --version is no conflict, being the same member of group 1.
    const kvx::cli::Parsed p = kvx::cli::parse(table, {"--colour=red", "--version", "--colour=blue", "--version"});
    ASSERT_FALSE(p.refusal);
    ASSERT_NE(p.last("--colour"), nullptr);
    EXPECT_EQ(p.last("--colour")->value, "blue");
    // An option that is in the table but was not given yields null, so callers must test the
    // result before using it.
    EXPECT_EQ(p.last("--quiet"), nullptr);
    ASSERT_NE(p.first_of(1), nullptr);
    // Compares addresses, not contents: the --version at index 3 would look the same as the one at
    // index 1, and only the pointer tells which was found.
    EXPECT_EQ(p.first_of(1), &p.options[1]);
    EXPECT_EQ(p.first_of(2), nullptr);
}

// Some problems have two wordings, chosen by which fields are filled: a missing value shows the
// joined form when `other` has one and otherwise says what is needed, and no_names without an
// option is just "no file named".
TEST(RefusalWords, OneSentenceForEachProblem) {
    struct Words {
        kvx::cli::Refusal refusal;
        std::string words;
    };
    // clang-format off
    const Words words[] = {
        {r(Problem::unknown_option, "--chek"), "Unknown option --chek (a file whose name begins with - goes after --)"},
        {r(Problem::missing_value, "-o", {}, {}, "a file name"), "-o needs a file name"},
        {r(Problem::missing_value, "--width", "--width=MM", {}, "a length"), "--width needs a value: --width=MM"},
        {r(Problem::unexpected_value, "--help", {}, "x"), "--help takes no value"},
        {r(Problem::bad_value, "--style", {}, "foo", "area, line or bars"), "--style takes area, line or bars, not \"foo\""},
        {r(Problem::bad_value, "--italic", {}, "", "a list"), "--italic takes a list, not \"\""},
        {r(Problem::conflict, "--help", "--version"), "--help and --version cannot be used together"},
        {r(Problem::only_with, "--json", "--check"), "--json goes only with --check"},
        {r(Problem::only_with, "--keep-time", "file names"), "--keep-time goes only with file names"},
        {r(Problem::takes_no_names, "--version"), "--version takes no file names"},
        {r(Problem::no_names, "--check"), "--check needs the names of the files to check"},
        {r(Problem::no_names, ""), "no file named"},
        {r(Problem::too_many_names, ""), "one file at a time"},
    };
    // clang-format on
    for (const Words& w : words) EXPECT_EQ(kvx::cli::refusal_words(w.refusal), w.words) << w.words;
    // Commas separate all but the last two choices, which "or" joins; with two choices, as in the
    // next check, there is no comma.
    EXPECT_EQ(kvx::cli::choice_words(colours), "red, green or blue");
    EXPECT_EQ(kvx::cli::choice_words(sets), "cp437 or latin1");
}

}  // namespace
