// What the fault tests add to the test support: diagram files from the
// generator, a record of everything a directory holds, and a way to run the
// program that permission bits bind, even as root.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/messages.h"
#include "tools/kvxgen/kvxgen.hpp"

namespace kvx_fault {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using namespace kvx_test::messages;

// The program under test.
fs::path program();

// A generated file of `version` with every section (kvxgen::every_section()),
// grown to about `target_size` bytes by adding variables, levels and data
// entries (0: the small counts alone). `expected` is the file the converter must make of it.
kvxgen::Generated generated_file(const std::string& version, std::uint64_t target_size = 0, std::uint32_t seed = 0);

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

void write_file(const fs::path& p, const Bytes& content,
                fs::perms perms = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                  fs::perms::others_read);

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
