#include "converter/command_line.h"

#include <string_view>

#include "cli/option_table.h"

namespace kvx {

namespace {

// The options that choose what the program does (one group: one of them at
// a time) and those that qualify a conversion or a check; --json only
// qualifies --check.
constexpr int mode_group = 1;
constexpr cli::Option options[] = {
    {.name = "--check", .group = mode_group},
    {.name = "--help", .group = mode_group},
    {.name = "--version", .group = mode_group},
    {.name = "--json"},
    {.name = "--drop-trailing"},
    {.name = "--keep-time"},
};

Command refused(const cli::Refusal& r) {
    Command c;
    c.mode = Mode::error;
    c.error = cli::refusal_words(r) + "\n";
    return c;
}

cli::Refusal refusal(cli::Problem p, std::string option, std::string other = {}) {
    return {p, std::move(option), std::move(other), {}, {}};
}

}  // namespace

Command parse_command(const std::vector<std::string>& args) {
    // Every argument that is not exactly one of the options is a name; one
    // that begins with "-" must then name an existing file (selection.h).
    cli::Parsed p = cli::parse(options, args, cli::Unknown::maybe_name);
    if (p.refusal) return refused(*p.refusal);
    Command c;
    c.names = std::move(p.names);
    c.may_be_option = std::move(p.may_be_option);
    c.json = p.last("--json") != nullptr;
    c.options.drop_trailing = p.last("--drop-trailing") != nullptr;
    c.options.keep_time = p.last("--keep-time") != nullptr;
    const cli::Given* chosen = p.first_of(mode_group);
    const std::string_view mode = chosen != nullptr ? chosen->option->name : std::string_view();
    if (mode == "--check") c.mode = Mode::check;
    if (mode == "--help") c.mode = Mode::help;
    if (mode == "--version") c.mode = Mode::version;
    if (c.json && c.mode != Mode::check) return refused(refusal(cli::Problem::only_with, "--json", "--check"));
    const bool converts = c.mode == Mode::convert || c.mode == Mode::check;
    if (c.options.drop_trailing && !converts) {
        return refused(refusal(cli::Problem::only_with, "--drop-trailing", "file names"));
    }
    if (c.options.keep_time && !converts) return refused(refusal(cli::Problem::only_with, "--keep-time", "file names"));
    // Only --check among the options takes names, and a run with none converts them.
    const bool takes_names = chosen == nullptr || c.mode == Mode::check;
    if (!takes_names && !c.names.empty()) return refused(refusal(cli::Problem::takes_no_names, std::string(mode)));
    if (c.mode == Mode::check && c.names.empty()) return refused(refusal(cli::Problem::no_names, "--check"));
    if (c.mode == Mode::convert && c.names.empty()) c.mode = Mode::usage;
    return c;
}

}  // namespace kvx
