// kvxdump's command line read as options and the file's name. An option
// counts only as a whole argument before "--"; after it every argument is a
// name, one beginning with "-" included.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dump.h"

namespace kvx::dump {

inline constexpr std::string_view usage =
    "Usage: kvxdump [--json | --csv | --csv=long] [--encoding=cp437|cp850|cp1252|latin1] FILE\n";

enum class Action {
    dump,  // dump the file named
    help,
    version,
    error,  // a command line that does not say one thing to do; `error` says why
};

struct Invocation {
    Action action = Action::dump;
    Options options;
    std::string file;
    std::string error;  // for Action::error, without the program's name or a line break
};

[[nodiscard]] Invocation parse_arguments(const std::vector<std::string>& args);

}  // namespace kvx::dump
