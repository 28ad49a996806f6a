// The program's messages, byte for byte, as the tests expect them.
#pragma once

#include <string>

#include "tests/support/kvx_files.h"

namespace kvx_test::messages {

inline const std::string banner = "\nKVX file conversion utility\n";
inline const std::string usage = "Usage: kvxcnvt <filename> or kvxcnvt <*.kvx>\n";
inline const std::string help_usage =
    "Usage: kvxcnvt [--drop-trailing] [--keep-time] <filename>... or kvxcnvt <*.kvx>\n"
    "       kvxcnvt --check [--json] [--drop-trailing] <filename>... or kvxcnvt --check <*.kvx>\n";
inline const std::string completed = "Conversion completed\n";
// The message for a file `pathname` that ends inside a record beginning at
// byte `record_at` of its `size`: "ends inside" and the record's words between
// the two parts.
inline std::string cut_abort_start(const std::string& pathname) {
    return "Error reading input .kvx file: " + pathname + " ends inside ";
}
inline std::string cut_abort_end(std::size_t record_at, std::size_t size) {
    return ", at byte " + std::to_string(record_at) + " of " + std::to_string(size) +
           "; nothing was changed\nConversion aborted\n";
}
// The causes of a failed write, in the system's words.
inline const std::string file_too_large = "file too large";
inline const std::string no_space = "no space left on device";
inline std::string write_abort(const std::string& cause, const std::string& pathname = "CORE.KVX") {
    return "Error writing new .kvx file: " + cause + "; " + pathname + " is unchanged\nConversion aborted\n";
}
inline const std::string temporary_name = "ZZZZ1234.KVX";
// The refusal of a file the user may not write.
inline std::string read_only_refusal(const std::string& pathname) {
    return "\n" + pathname + ": The file is read-only\n";
}
// A refusal of the file `pathname`, in the one form every refusal has.
inline std::string refused(const std::string& pathname, const std::string& words) {
    return "\n" + pathname + ": " + words + "\n";
}
inline std::string cannot_open(const std::string& pathname, const std::string& cause) {
    return refused(pathname, "Cannot open file: " + cause);
}
// The refusal of `pathname` when the temporary name is taken in its
// directory `dir` (as typed; empty for the current one).
inline std::string temporary_taken_in(const std::string& pathname, const std::string& dir) {
    return refused(pathname, "Cannot open new kvx file in " +
                                 (dir.empty() ? std::string("the current directory") : dir) + ": " + temporary_name +
                                 " already exists: another conversion may be running there, or one was stopped; "
                                 "when none is running, move or delete it and run again");
}
inline const std::string temporary_taken = temporary_taken_in("CORE.KVX", "");

inline std::string progress(const std::string& pathname, const std::string& shown_version) {
    return "Converting file " + pathname + " version " + shown_version + " to version " +
           std::string(kvx_test::current_version_text) + "\n";
}

// The progress line of a file of the current version that needs no change,
// and is left as it was.
inline std::string progress_current(const std::string& pathname) {
    std::string line = progress(pathname, std::string(kvx_test::current_version_text));
    line.pop_back();
    return line + ": current already, needs no change\n";
}

// The progress line of a conversion with --drop-trailing that dropped
// `dropped` bytes after the last section.
inline std::string progress_dropping(const std::string& pathname, const std::string& shown_version,
                                     std::size_t dropped) {
    std::string line = progress(pathname, shown_version);
    line.pop_back();
    if (dropped > 0)
        line += ", " + std::to_string(dropped) + (dropped == 1 ? " byte" : " bytes") +
                " after the last section dropped";
    return line + "\n";
}

// The message for a file with `trailing` bytes after its last section, which
// begin at byte `from` of `size`.
inline std::string trailing_abort(const std::string& pathname, std::size_t trailing, std::size_t from,
                                  std::size_t size) {
    return pathname + ": " + std::to_string(trailing) + (trailing == 1 ? " byte follows" : " bytes follow") +
           " the last section, from byte " + std::to_string(from) + " of " + std::to_string(size) +
           "; nothing was changed (--drop-trailing converts the file without them)\nConversion aborted\n";
}

}  // namespace kvx_test::messages
