// The conversion run: the command line in, converted files and messages out.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "converter/command_line.h"
#include "converter/selection.h"
#include "io/exit_status.h"

namespace kvx {

inline constexpr int exit_converted = exit_success;
inline constexpr int exit_failed = exit_failure;

// Written when an interruption ends the program.
inline constexpr const char* interrupted_message = "\nConversion interrupted\n";
// Written when the program cannot make sure that an interruption removes its
// temporary file; it then converts nothing.
inline constexpr const char* no_interruption_handling =
    "\nKVX file conversion utility\nCannot set up the handling of interruptions; no file was converted\n";
// Written to standard error when standard output no longer takes the
// messages of a run with these arguments.
const char* lost_messages(const std::vector<std::string>& args);

// Whether a run with these arguments makes its product on standard output (a
// check's report, the help, the version), not in the files it converts.
bool writes_its_product_to_standard_output(const std::vector<std::string>& args);

// Convert every target in turn, stopping at the first failure. Returns the
// exit status.
int convert_files(const std::vector<Target>& targets, const ConvertOptions& options, std::ostream& out);

// The whole program: banner, arguments, file selection, conversion.
int run(const std::vector<std::string>& args, std::ostream& out);

}  // namespace kvx
