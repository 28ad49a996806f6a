// Which files a run converts: the command line's names and wildcards, checked
// and matched to the files of the directories they name, settled before the
// first file is opened.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "io/os.h"
#include "io/refusals.h"

namespace kvx {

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

// One file to convert (or to check).
struct Target {
    std::string typed_directory;      // the directory part as typed (with its slash), or empty
    std::string pathname;             // as the messages show it: typed_directory, then the upper-case name
    std::filesystem::path path;       // the file: its directory and its own spelling on disk
    std::filesystem::path directory;  // the directory it is in, where its temporary file is made
    // For a name the selection refuses, when refusals are reported with the
    // files (NameRefusals::report): why, in the words of its message; the
    // paths are then empty. Empty for a file found.
    std::string refusal;
};

// What a name that the selection refuses does: a conversion prints the
// message and converts nothing; a check reports the name among the files,
// with the reason, and goes on.
enum class NameRefusals { end_the_run, report };

struct Selection {
    std::vector<Target> targets;
    bool refused = false;  // a message was printed and nothing may be converted (or checked)
};

// Settle the list for the given names, looking each up in the directory it
// names (the current one when it names none). Messages (refusals, skipped
// files) go to `out`; with NameRefusals::report, none: they are targets. A
// name marked in `may_be_option` that names no existing file is an unknown
// option, which ends every run, a check's too.
Selection select_files(const std::vector<std::string>& names, std::ostream& out,
                       NameRefusals refusals = NameRefusals::end_the_run, const std::vector<bool>& may_be_option = {});

}  // namespace kvx
