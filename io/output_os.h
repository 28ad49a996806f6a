// What writing an output file whole needs from the operating system: a new
// file made beside the one it will replace, its data pushed to the device,
// the rename over the old one, and which file a name stands for: the
// system's calls alone, each done once (output_file.cpp names the files and
// tries again). POSIX and Windows each have a file of their own
// (output_posix.cpp, output_windows.cpp). Failures give an errno value.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>

namespace kvx::os {

// A file as the system knows it, whatever name reaches it: a symbolic link
// and a hard link give the same identity as the file itself.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    bool operator==(const FileId&) const = default;
};

// The identity of the file a name leads to (links followed); none when
// nothing is there or the system cannot tell.
std::optional<FileId> file_id(const std::filesystem::path& p);

// The identity of an open file.
std::optional<FileId> file_id(std::FILE* f);

// The running process's number, as the system gives it.
std::uint64_t process_id() noexcept;

// A new, empty file under the name `p`, made only where nothing bears that
// name yet (EEXIST then) and opened for binary writing. Its permission bits
// are those of the file `like` where that exists (the file it is to
// replace), else those a new file gets. nullptr on failure, with `error`
// set; nothing is left under the name then.
std::FILE* create_new(const std::filesystem::path& p, const std::filesystem::path& like, int& error);

// Open an existing device or named pipe for binary writing; nullptr on
// failure, with errno set where the system says why.
std::FILE* open_binary_for_writing(const std::filesystem::path& p);

// Push an open file's data to the storage device, past the system's cache.
bool push_to_device(std::FILE* f, int& error);

// Give the file `from` the name `to` in one step, over a file that bears it
// already: `to` names the old file or the new one, never nothing. The
// directory's entry is then pushed to the device where the system can.
bool rename_over(const std::filesystem::path& from, const std::filesystem::path& to, int& error);

// Remove a file; what the system says is of no matter.
void remove_quietly(const std::filesystem::path& p) noexcept;

}  // namespace kvx::os
