// What a conversion would make of each file, found without writing anything:
// every file is read through the same checks and the same section walk as a
// conversion, into a writer that only counts, or compares with the input.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "command_line.h"
#include "selection.h"

namespace kvx {

// Check every target, going on past a file that cannot be converted, and
// write one line per file, then a summary line; with `json`, one JSON object
// per file and line and no summary. Each file is judged as a conversion with
// `options` would treat it. Returns 0 when no file is one that cannot be
// converted, else 1.
int check_files(const std::vector<Target>& targets, bool json, const ConvertOptions& options, std::ostream& out);

// What the check says of a file held in memory, as its line of JSON (the
// fields of --check --json), `name` standing for its name and its path.
[[nodiscard]] std::string check_in_memory(const std::string& name, std::span<const unsigned char> file);

}  // namespace kvx
