// The command line read as options and names. An option counts only as a
// whole argument before "--"; every other argument is a file name, and one
// before "--" that begins with "-" must name an existing file.
#pragma once

#include <string>
#include <vector>

#include "converter/convert.h"

namespace kvx {

enum class Mode {
    convert,  // convert the files named
    check,    // say what a conversion would do to them, writing nothing
    help,
    version,
    usage,  // no names at all
    error,  // options that do not go together; `error` says why
};

struct Command {
    Mode mode = Mode::convert;
    bool json = false;  // --check --json: one JSON object a file
    ConvertOptions options;
    std::vector<std::string> names;
    // For each name: whether it begins with "-" and came before "--", so that
    // it is a mistyped option unless it names a file.
    std::vector<bool> may_be_option;
    std::string error;  // the message, for Mode::error
};

[[nodiscard]] Command parse_command(const std::vector<std::string>& args);

}  // namespace kvx
