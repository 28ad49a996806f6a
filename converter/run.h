// The conversion run: the command line in, converted files and messages out.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "selection.h"

namespace kvx {

inline constexpr int exit_converted = 0;
inline constexpr int exit_failed = 1;

// A version as the messages show it: two decimals, at least four characters.
std::string format_version(double v);

// Convert every target in turn, stopping at the first failure. Returns the
// exit status.
int convert_files(const std::vector<Target>& targets, std::ostream& out);

// The whole program: banner, arguments, file selection, conversion.
int run(const std::vector<std::string>& args, std::ostream& out);

}  // namespace kvx
