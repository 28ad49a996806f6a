// Which files a run converts: the command line's names and wildcards, checked
// and matched to the files of the current directory, settled before the first
// file is opened.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "os.h"

namespace kvx {

// The name every conversion writes first; never an input.
inline constexpr std::string_view temporary_name = "ZZZZ1234.KVX";

// The parts of a typed name, found from its end; nothing is cut yet.
struct PathParts {
    std::string drive;  // "C:" or empty
    std::string dir;    // up to and including the last slash or backslash
    std::string name;   // the name part, without its extension
    std::string ext;    // from the last dot of the name part, or empty
};

PathParts split_path(std::string_view typed);

// ASCII upper case; every other byte unchanged.
std::string upper(std::string_view s);

struct Target {
    std::string pathname;   // upper case, as the messages show it
    std::string disk_name;  // the file's own spelling on disk (or pathname when none exists)
};

struct Selection {
    std::vector<Target> targets;
    bool refused = false;  // a message was printed and nothing may be converted
};

// Settle the list for the given arguments against the given directory
// listing. Messages (refusals, skipped files) go to `out`.
Selection select_files(const std::vector<std::string>& args, const std::vector<os::DirEntry>& directory,
                       std::ostream& out);

}  // namespace kvx
