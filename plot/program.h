// The program kvxplot: its command line over the plot library.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace kvx::plot {

// The whole program: the arguments (without the program's name) in, the SVG
// on `out` or in the file -o names, messages on `err`, the exit status back.
int run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace kvx::plot
