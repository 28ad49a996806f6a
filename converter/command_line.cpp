#include "command_line.h"

#include <string_view>

namespace kvx {

namespace {

// The options that choose what the program does; --json only qualifies --check.
struct ModeOption {
    std::string_view text;
    Mode mode;
};
constexpr ModeOption mode_options[] = {{"--check", Mode::check}, {"--help", Mode::help}, {"--version", Mode::version}};

const ModeOption* mode_option(std::string_view arg) {
    for (const ModeOption& o : mode_options) {
        if (arg == o.text) return &o;
    }
    return nullptr;
}

Command refused(std::string message) {
    Command c;
    c.mode = Mode::error;
    c.error = std::move(message);
    return c;
}

}  // namespace

Command parse_command(const std::vector<std::string>& args) {
    Command c;
    const ModeOption* chosen = nullptr;
    bool options_end = false;
    for (const std::string& a : args) {
        if (options_end) {
            c.names.push_back(a);
            c.may_be_option.push_back(false);
            continue;
        }
        if (a == "--") {
            options_end = true;
        } else if (a == "--json") {
            c.json = true;
        } else if (a == "--drop-trailing") {
            c.options.drop_trailing = true;
        } else if (a == "--keep-time") {
            c.options.keep_time = true;
        } else if (const ModeOption* o = mode_option(a)) {
            if (chosen != nullptr && chosen != o) {
                return refused(std::string(chosen->text) + " and " + std::string(o->text) +
                               " cannot be used together\n");
            }
            chosen = o;
            c.mode = o->mode;
        } else {
            c.names.push_back(a);
            c.may_be_option.push_back(a.starts_with('-'));
        }
    }
    if (c.json && c.mode != Mode::check) return refused("--json goes only with --check\n");
    const bool converts = c.mode == Mode::convert || c.mode == Mode::check;
    if (c.options.drop_trailing && !converts) return refused("--drop-trailing goes only with file names\n");
    if (c.options.keep_time && !converts) return refused("--keep-time goes only with file names\n");
    // Only --check among the options takes names, and a run with none converts them.
    const bool takes_names = chosen == nullptr || chosen->mode == Mode::check;
    if (!takes_names && !c.names.empty()) return refused(std::string(chosen->text) + " takes no file names\n");
    if (c.mode == Mode::check && c.names.empty()) return refused("--check needs the names of the files to check\n");
    if (c.mode == Mode::convert && c.names.empty()) c.mode = Mode::usage;
    return c;
}

}  // namespace kvx
