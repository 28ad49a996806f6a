// The few things the converter needs from the operating system that the C++
// standard library does not give portably. Everything else is standard C++.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace kvx::os {

struct DirEntry {
    std::string name;  // as the directory holds it (UTF-8 on Windows)
    bool regular;      // a regular file, not a directory, device or link
    bool hidden;       // a dot file, or the hidden or system attribute on Windows
};

// The program's arguments, without the program name, as UTF-8.
std::vector<std::string> arguments(int argc, char** argv);

// Set standard output up for the program's messages, before the first one.
void prepare_standard_output();

// A directory's entries, in the order its listing gives them; none when it
// cannot be listed.
std::vector<DirEntry> list_directory(const std::filesystem::path& dir);

// A name (UTF-8), as held in a DirEntry or typed by the user, as a path.
std::filesystem::path path_of(const std::string& name);

// The file `name` of the directory `dir` as typed (empty for the current
// one): the path that opens it, in the file's own spelling where the file
// system, comparing names its own way, finds one.
std::filesystem::path path_in(const std::string& dir, const std::string& name);

// Whether the name is a symbolic link (or, on Windows, a junction).
bool is_link(const std::filesystem::path& p);

// Open an existing file for binary reading; nullptr on failure.
std::FILE* open_for_reading(const std::filesystem::path& p);

// Create a new file for binary writing, failing if the name already exists
// (so that a link planted under the name is never written through).
std::FILE* create_new(const std::filesystem::path& p);

// Push the file's written data to the storage device (beyond the OS cache).
bool sync_to_disk(std::FILE* f);

// Tell the system that bytes `from` to `to` of a file being read will not be
// read again, so their cached pages may go. A hint only.
void release_cached(std::FILE* f, std::uint64_t from, std::uint64_t to) noexcept;

// Put `from` in the place of `to` in one step: afterwards `to` names either the
// old file (on failure) or the new one, never nothing. On failure `error`
// says why. The new name is sure to outlive a crash only once the directory
// has been synced (sync_directory).
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error);

// Push a directory's entries, such as the names that replace_file gave, to the
// storage device.
void sync_directory(const std::filesystem::path& dir);

}  // namespace kvx::os
