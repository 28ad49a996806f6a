// The program kvxplot: its command line over the plot library.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace kvx::plot {

// The whole program: the arguments (without the program's name) in, the SVG
// on `out` or in the file -o names, messages on `err`, the exit status back.
// `out_closed`: standard output was closed when the program started (`out`
// is then the null device), so a run whose product goes there is refused.
int run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err, bool out_closed = false);

}  // namespace kvx::plot
