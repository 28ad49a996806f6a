// End-to-end tests drive the built kvxcnvt in a scratch directory, exactly as
// a user runs it from a prompt, and look at its messages, its exit status and
// the files it leaves behind.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bytes.h"
#include "kvx_files.h"
#include "process.h"
#include "scratch.h"

namespace kvx_e2e {

using kvx_test::Bytes;
using kvx_test::fs::path;

inline const std::string banner = "\nKVX file conversion utility\n";
inline const std::string usage = "Usage: kvxcnvt <filename> or kvxcnvt <*.kvx>\n";
inline const std::string completed = "Conversion completed\n";
inline const std::string read_abort = "Error reading input .kvx file\nConversion aborted\n";
inline const std::string write_abort = "Error writing new .kvx file\nConversion aborted\n";
inline const std::string temporary_name = "ZZZZ1234.KVX";
// The refusal when the temporary name is taken in the directory `dir` (as typed).
inline std::string temporary_taken_in(const std::string& dir) {
    return "\nCannot open new kvx file\n" + dir +
           "ZZZZ1234.KVX already exists: another conversion may be running in that directory, or one was "
           "stopped (or it is a file of its own); when none is running, move or delete it and run again\n";
}
inline const std::string temporary_taken = temporary_taken_in("");

inline std::string progress(const std::string& pathname, const std::string& shown_version) {
    return "Converting file " + pathname + " version " + shown_version + " to version 1.26\n";
}

// An all-zero 1.10 file whose footer line holds `tag`, so that a converted
// file shows which input it came from. 2354 bytes.
Bytes tagged_file(const std::string& tag);

// Whether `content` is the conversion of tagged_file(tag): the converted
// size, the current header and the tag in the footer line.
::testing::AssertionResult is_converted_from(const Bytes& content, const std::string& tag);

class Kvxcnvt : public kvx_test::ScratchTest {
protected:
    void SetUp() override;

    kvx_test::RunResult run(const std::vector<std::string>& args, const kvx_test::RunOptions& options = {}) const;

    path at(const std::string& name) const { return in_scratch(name); }
    void put(const std::string& name, const Bytes& content) const { kvx_test::write_file(at(name), content); }
    Bytes get(const std::string& name) const { return kvx_test::read_file(at(name)); }
    std::vector<std::string> names() const { return kvx_test::names_in(scratch().path()); }
};

}  // namespace kvx_e2e
