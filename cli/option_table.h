// One way for every program to read its command line: a table of the
// options it knows, the arguments in, and back either the options found (in
// the order given, with their values) and the file names, or the one thing
// wrong with the command line, as a value. Its words are made in
// option_words.cpp and nowhere else, so that the same mistake reads the same
// in every program.
//
// An option counts only as a whole argument before "--": "--name", or
// "--name=VALUE" for one that takes a value; one that takes its value
// separately ("-o FILE") takes the next argument, whatever it is. Every
// argument after "--" is a file name, and so is "-" alone.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvx::cli {

enum class Takes {
    nothing,         // --help
    value,           // --encoding=NAME, and -o FILE where `separate`
    optional_value,  // --italic or --italic=LIST
};

struct Option {
    std::string_view name;  // as typed: "--encoding", "-o"
    Takes takes = Takes::nothing;
    // The value may also be the next argument ("-o FILE", "--meta FILE").
    bool separate = false;
    // How the value is written in the usage ("NAME", "MM"), for the refusal
    // of an option given without one.
    std::string_view form = {};
    // What the value must be, in the refusals' words ("a file name", "a
    // length in mm from above 0 to 10000"); for an option whose values are
    // checked from `choices`, the list itself is the words.
    std::string_view what = {};
    // The only values taken, when not empty; `any_case` compares them
    // without regard to the case of ASCII letters ("CP850").
    std::span<const std::string_view> choices = {};
    bool any_case = false;
    // Where not null, the values taken are those it accepts (a number, a
    // list that is not empty).
    bool (*accepts)(std::string_view value) = nullptr;
    // Options of the same group (not 0) say one thing: given again, an
    // option of the group must say the same (the same option, the same
    // value), or the two cannot be used together.
    int group = 0;
};

// What a program does with an argument that begins with "-" and is none of
// its options.
enum class Unknown {
    refuse,      // an unknown option
    maybe_name,  // a file name, marked as one that may be a mistyped option
};

enum class Problem {
    unknown_option,    // `option`: the argument as typed
    missing_value,     // `option` given without its value
    unexpected_value,  // `option` (the name) given a value it does not take (`value`)
    bad_value,         // `option`'s `value` is not one it takes; `what` says what it takes
    conflict,          // `option` and `other` (each as typed) cannot be used together
    only_with,         // `option` goes only with `other` ("--check", "file names")
    takes_no_names,    // `option` was given with file names
    no_names,          // no file name given; `option`: the one that needs them, or empty
    too_many_names,    // more than the one file the program reads
};

struct Refusal {
    Problem problem = Problem::unknown_option;
    std::string option;
    std::string other;
    std::string value;
    std::string what;
    friend bool operator==(const Refusal&, const Refusal&) = default;
};

// One option as it was given.
struct Given {
    const Option* option = nullptr;
    std::string typed;  // the whole argument ("--encoding=cp850"; "-o" for "-o FILE")
    std::optional<std::string> value;
};

struct Parsed {
    std::vector<Given> options;      // in the order given
    std::vector<std::string> names;  // the file names, in order
    // For each name: it begins with "-" and came before "--" (Unknown::maybe_name).
    std::vector<bool> may_be_option;
    std::optional<Refusal> refusal;  // the first thing wrong; then the rest is not read
    // The last given of the option named, or null.
    [[nodiscard]] const Given* last(std::string_view name) const;
    // The first given of any option of `group`, or null.
    [[nodiscard]] const Given* first_of(int group) const;
};

[[nodiscard]] Parsed parse(std::span<const Option> table, const std::vector<std::string>& args,
                           Unknown unknown = Unknown::refuse);

// "a, b or c": a list of choices in the refusals' words.
[[nodiscard]] std::string choice_words(std::span<const std::string_view> choices);

// A refusal in words: one sentence, without the program's name or a line
// break ("Unknown option --chek (a file whose name begins with - goes after --)").
[[nodiscard]] std::string refusal_words(const Refusal& r);

}  // namespace kvx::cli
