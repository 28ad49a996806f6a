// The converter's own part of the operating-system layer: making the new
// file, giving it the old one's owner, bringing it to the disk and putting it
// in the old one's place, and the cleanup an interruption does meanwhile.
// Only the converter writes files or installs a signal handler.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "os.h"

namespace kvx::os {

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

// For a conversion run by a library call inside another program's process
// (the Python module), while one of these lives: every signal that ends a
// process by default and still has the default disposition removes the new
// file, as for the converter's own interruptions, and then ends the process
// as the default would have (with the same signal). A signal the program
// handles or ignores itself keeps its handler, which runs as the program
// arranged it. With `stop_on_interrupt`, SIGINT (whatever its handler) asks
// the conversion to stop where it stands instead (stop_requested): the
// caller then gives the new file up and reports the interruption as it
// wants to. The dispositions are put back when the last one ends. Only POSIX
// systems have signals; on Windows this does nothing.
class LibraryInterruptions {
public:
    explicit LibraryInterruptions(bool stop_on_interrupt);
    ~LibraryInterruptions();
    LibraryInterruptions(const LibraryInterruptions&) = delete;
    LibraryInterruptions& operator=(const LibraryInterruptions&) = delete;
    // Whether SIGINT came while this lived.
    [[nodiscard]] bool interrupted() const noexcept;
};

// Whether the conversion under way was asked to stop (by SIGINT under
// LibraryInterruptions): its writer then fails before it writes more, and
// the new file is given up. Never true for the converter's own program.
[[nodiscard]] bool stop_requested() noexcept;

// Create a new file for binary writing, failing if the name already exists
// (so that a link planted under the name is never written through). An
// interruption removes it from the moment it exists until replace_file or
// remove_new renames or removes it.
// On failure `error`, when given, says why.
std::FILE* create_new(const std::filesystem::path& p, std::string* error = nullptr);

// Give the new file `to` the owner and group of the file `from` where the
// system allows it: both (root), the group alone (a group the user belongs
// to), or neither, which is no error. Before the permission bits are set:
// a change of owner may clear the set-user-ID and set-group-ID bits.
void copy_owner(std::FILE* from, std::FILE* to) noexcept;

// Remove the file that create_new made, if it is still there.
void remove_new(const std::filesystem::path& p) noexcept;

// Push the file's written data to the storage device (beyond the OS cache).
bool sync_to_disk(std::FILE* f);

// Put `from` in the place of `to` in one step: afterwards `to` names either the
// old file (on failure) or the new one, never nothing. An interruption that
// comes meanwhile waits until the step is done; once it has succeeded, an
// interruption no longer removes anything, and writes `said_after` (when not
// empty) instead of the message given to handle_interruptions, until the
// next create_new: the file is converted, and the message must not say
// otherwise. On failure `error` says why. The new name is sure to outlive a
// crash only once the directory has been synced (sync_directory).
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error,
                  const std::string& said_after = {});

// Push a directory's entries, such as the names that replace_file gave, to the
// storage device. On failure `error` says why.
bool sync_directory(const std::filesystem::path& dir, std::string& error);

}  // namespace kvx::os
