// kvxdump's command line read as options and the file's name. An option
// counts only as a whole argument before "--"; after it every argument is a
// name, one beginning with "-" included.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dump/dump.h"
#include "dump/lipd.h"

namespace kvx::dump {

// The encodings' names, from the one list of them: "cp437|cp850|..." with
// `bar`, or "cp850, cp1252 or latin1" (the default left out).
[[nodiscard]] std::string encoding_list(bool bar);

// The usage line, with its line break.
[[nodiscard]] std::string usage();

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
    // --lipd: the export, its metadata from the options and the --meta file
    // (the options win), written to `output` or standard output; with
    // --check, only checked.
    bool lipd = false;
    bool check = false;
    std::string output;
    std::string meta;
    LipdMetadata metadata;
};

[[nodiscard]] Invocation parse_arguments(const std::vector<std::string>& args);

}  // namespace kvx::dump
