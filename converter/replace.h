// The converter's own part of the operating-system layer: making the new
// file, giving it the old one's owner, bringing it to the disk and putting it
// in the old one's place, and the cleanup an interruption does meanwhile.
// Only the converter writes files or installs a signal handler.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "io/os.h"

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

// Remove the temporary file that create_new made, if it has not been renamed
// or removed yet, and nothing else: no message. Async-signal-safe, for a
// signal handler of a program's own (the Python module's).
void remove_current_temporary() noexcept;

// What names a file and what changes when another program writes it: its
// device and inode (on Windows the volume and file ID), size, time of last
// modification and time of last change (of its status; Windows has none),
// in the system's own units, and its number of hard links.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    std::uint64_t links = 1;
    std::uint32_t owner = 0;  // the user who owns it (POSIX)
    bool operator==(const FileIdentity&) const = default;
};

// The identity of an open file; false when the system cannot tell.
bool identify(std::FILE* f, FileIdentity& id) noexcept;

// Whether the rules of the file's directory let this user replace the file
// by a rename: in a directory with the sticky bit only the file's owner, the
// directory's owner or a privileged user may. Judged before anything is
// written. `dir` is the file's directory.
bool may_replace(const std::filesystem::path& dir, const FileIdentity& file) noexcept;

// Whether this user may make a file in the directory: 0, or the errno value
// that making one would meet (EACCES, EROFS). Windows answers 0: its access
// control lists are consulted when the file is made.
int may_create_in(const std::filesystem::path& dir) noexcept;

// Carry the extended attributes of the file `from` (access control lists
// among them, which POSIX systems keep as attributes) onto the new file
// `to`. False when one cannot be carried over: `attribute` names it and
// `error` says why (an errno value). A system without them carries nothing.
bool copy_attributes(std::FILE* from, std::FILE* to, std::string& attribute, int& error);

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
// LibraryInterruptions): the signal's answer to the writer's one question
// (stop.h), which then fails before it writes more, and the new file is
// given up. Never true for the converter's own program.
[[nodiscard]] bool stop_requested() noexcept;

// Create a new file for binary writing, failing if the name already exists
// (so that a link planted under the name is never written through). An
// interruption removes it from the moment it exists until replace_file or
// remove_new renames or removes it.
// On failure `error`, when given, says why, and `error_number`, when given,
// holds the errno value (0 when interruptions could not be held off).
std::FILE* create_new(const std::filesystem::path& p, std::string* error = nullptr, int* error_number = nullptr);

// Give the new file `to` the owner and group of the file `from` where the
// system allows it: both (root), the group alone (a group the user belongs
// to), or neither, which is no error. Before the permission bits are set:
// a change of owner may clear the set-user-ID and set-group-ID bits.
void copy_owner(std::FILE* from, std::FILE* to) noexcept;

// Remove the file that create_new made, if it is still there.
void remove_new(const std::filesystem::path& p) noexcept;

// Push the file's written data to the storage device (beyond the OS cache).
bool sync_to_disk(std::FILE* f);

// How replace_file ended.
enum class Replaced {
    done,     // `to` names the new file
    changed,  // `to` is no longer the file that was read (`expected`): it is left as it is, `from` is removed
    failed,   // the system refused; `to` is as it was
    // `to` changed, and the swap back failed: the new file is in place, and
    // the other program's under the temporary name, which nothing removes
    kept_aside,
};

// Put `from` in the place of `to` in one step: afterwards `to` names either the
// old file (on failure) or the new one, never nothing. When `expected` is
// given, `to` must still be that file, unchanged, at the moment it is
// replaced: where the system can swap two names in one step, the old file is
// swapped out and looked at once more, and swapped back if it changed. An interruption that
// comes meanwhile waits until the step is done; once it has succeeded, an
// interruption no longer removes anything, and writes `said_after` (when not
// empty) instead of the message given to handle_interruptions, until the
// next create_new: the file is converted, and the message must not say
// otherwise. On failure `error` says why. The new name is sure to outlive a
// crash only once the directory has been synced (sync_directory).
Replaced replace_file(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error,
                      const std::string& said_after = {}, const FileIdentity* expected = nullptr,
                      int* error_number = nullptr);

// Push a directory's entries, such as the names that replace_file gave, to the
// storage device. On failure `error` says why.
bool sync_directory(const std::filesystem::path& dir, std::string& error);

}  // namespace kvx::os
