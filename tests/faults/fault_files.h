// What the fault tests share: diagram files from the generator, a record of
// everything a directory holds, and the ways to run the program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kvxgen.hpp"

namespace kvx_fault {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// The program under test.
fs::path program();

// Every count non-zero and small, so that every section a version can hold is
// in the file.
kvxgen::Counts every_section();

// A generated file of `version` with every section, grown to about
// `target_size` bytes by adding variables, levels and data entries (0: the
// small counts alone). `expected` is the file the converter must make of it.
kvxgen::Generated generated_file(const std::string& version, std::uint64_t target_size = 0,
                                 std::uint32_t seed = 0);

// One entry of a directory: its kind, permission bits and contents (a file's
// bytes, a link's target).
struct Entry {
    enum class Kind { file, directory, symlink, other } kind = Kind::other;
    fs::perms perms = fs::perms::none;
    Bytes bytes;
    std::string target;
    std::optional<fs::file_time_type> modified;  // compared when the expected entry has it
};
using DirState = std::map<std::string, Entry>;

// With `with_times`, every entry's time of last modification too, and the
// directory's own (a file made and removed again changes it) as the entry ".".
DirState snapshot(const fs::path& dir, bool with_times = false);

// Empty when the two states are the same; otherwise what differs, readably
// (a file's first differing offset, not its bytes).
std::string differences(const DirState& expected, const DirState& actual);

// Empty when equal; otherwise the sizes and the first differing offset.
std::string byte_difference(const Bytes& expected, const Bytes& actual);

// A file entry with the given contents and permission bits.
Entry file_entry(Bytes bytes, fs::perms perms);

void write_file(const fs::path& p, const Bytes& content, fs::perms perms = fs::perms::owner_read |
                                                                           fs::perms::owner_write |
                                                                           fs::perms::group_read |
                                                                           fs::perms::others_read);

// The program's standard output for a run that ends with `lines` after the
// banner (each line with its own line feed).
std::string banner_then(const std::string& lines);

// The progress line for a file of the given version text.
std::string progress_line(const std::string& pathname, const std::string& version);

// How to run the program so that permission bits bind it: nothing to add for
// an ordinary user; for root, setpriv dropping the capabilities that override
// them, or setpriv switching to the user nobody. `why_not` says why neither
// works when the result is false. Probed once, in a directory of its own.
struct Unprivileged {
    bool available = false;
    std::vector<std::string> prefix;  // program and arguments to put before the converter
    bool as_nobody = false;           // files the program must read need permissions for others
    std::string why_not;
};
const Unprivileged& unprivileged();

}  // namespace kvx_fault
