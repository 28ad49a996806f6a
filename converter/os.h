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

// Set standard input, output and error up for the program, before anything
// is opened: each that is closed is opened on the null device first (a
// closed descriptor 0, 1 or 2 would be the next file opened, and the
// messages written to it would go into that file), then output and
// messages are set up for the first message. False when a closed one could
// not be opened: the program must then open no file at all.
[[nodiscard]] bool prepare_standard_output();

// From now on an interruption (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU,
// SIGALRM, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2, SIGPWR; on Windows Ctrl-C,
// Ctrl-Break and closing the console) removes the new file that create_new
// made, if it has not been renamed or removed yet, writes `message` to
// standard output and then ends the program as the interruption would have.
// A write to a closed pipe, or beyond the file-size limit, fails instead of
// ending the program. False when the system refused any of it: the program
// must then convert nothing.
[[nodiscard]] bool handle_interruptions(const char* message);

// What an interruption does before the program ends (the removal and the
// message), without ending it; for tests of the cleanup itself.
void clean_up_as_interrupted() noexcept;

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

// Whether the running user may write the file, as the system itself judges
// it (effective user and groups, access control lists where the system
// consults them, an immutable file). A read-only file system is not the
// file's matter. Windows keeps this in the read-only attribute alone.
bool may_write(const std::filesystem::path& p);

// Open an existing file for binary reading; nullptr on failure.
std::FILE* open_for_reading(const std::filesystem::path& p);

// Create a new file for binary writing, failing if the name already exists
// (so that a link planted under the name is never written through). An
// interruption removes it from the moment it exists until replace_file or
// remove_new renames or removes it.
std::FILE* create_new(const std::filesystem::path& p);

// Give the new file `to` the owner and group of the file `from` where the
// system allows it: both (root), the group alone (a group the user belongs
// to), or neither, which is no error. Before the permission bits are set:
// a change of owner may clear the set-user-ID and set-group-ID bits.
void copy_owner(std::FILE* from, std::FILE* to) noexcept;

// Remove the file that create_new made, if it is still there.
void remove_new(const std::filesystem::path& p) noexcept;

// Push the file's written data to the storage device (beyond the OS cache).
bool sync_to_disk(std::FILE* f);

// Tell the system that bytes `from` to `to` of a file being read will not be
// read again, so their cached pages may go. A hint only.
void release_cached(std::FILE* f, std::uint64_t from, std::uint64_t to) noexcept;

// Put `from` in the place of `to` in one step: afterwards `to` names either the
// old file (on failure) or the new one, never nothing. An interruption that
// comes meanwhile waits until the step is done; once it has succeeded, an
// interruption no longer removes anything. On failure `error` says why. The new name is sure to outlive a crash only
// once the directory has been synced (sync_directory).
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error);

// Push a directory's entries, such as the names that replace_file gave, to the
// storage device.
void sync_directory(const std::filesystem::path& dir);

}  // namespace kvx::os
