// The program's messages, byte for byte, as the tests expect them.
#pragma once

#include <string>

#include "kvx_files.h"

namespace kvx_test::messages {

inline const std::string banner = "\nKVX file conversion utility\n";
inline const std::string usage = "Usage: kvxcnvt <filename> or kvxcnvt <*.kvx>\n";
inline const std::string completed = "Conversion completed\n";
inline const std::string read_abort = "Error reading input .kvx file\nConversion aborted\n";
inline const std::string write_abort = "Error writing new .kvx file\nConversion aborted\n";
inline const std::string temporary_name = "ZZZZ1234.KVX";
inline const std::string temporary_taken =
    "\nCannot open new kvx file\n" + temporary_name +
    " already exists (left by an interrupted conversion, or a file of its own); move or delete it and run again\n";

inline std::string progress(const std::string& pathname, const std::string& shown_version) {
    return "Converting file " + pathname + " version " + shown_version + " to version " +
           std::string(kvx_test::current_version_text) + "\n";
}

}  // namespace kvx_test::messages
