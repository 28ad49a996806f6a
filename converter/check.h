// What a conversion would make of each file named on the command line, found
// without writing anything: each file judged by check_one_file (convert.h), its
// line and JSON made by words.h.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "converter/command_line.h"
#include "converter/selection.h"

namespace kvx {

// Check every target, going on past a file that cannot be converted, and
// write one line per file, then a summary line; with `json`, one JSON object
// per file and line and no summary. Each file is judged as a conversion with
// `options` would treat it. Returns 0 when no file is one that cannot be
// converted, else 1.
int check_files(const std::vector<Target>& targets, bool json, const ConvertOptions& options, std::ostream& out);

}  // namespace kvx
