// What reading a diagram file needs from the operating system that the C++
// standard library does not give portably: the arguments and standard output
// as UTF-8, names and directory listings, links, and opening a file to read.
// Everything else is standard C++. The converter's replacing of files is in
// a layer of its own (converter/replace.h).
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

// Put back what prepare_standard_output changed outside the program (the
// console's code page on Windows), for a program that ends without running
// the C library's exit handlers.
void restore_standard_output() noexcept;

// Whether prepare_standard_output found standard output closed (and put the
// null device in its place): a program whose product is standard output
// then has nowhere to write it.
bool standard_output_was_closed() noexcept;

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

// Read up to n bytes of a file opened by open_for_reading, at its current
// position, straight from the system (the stream keeps no buffer): how many,
// 0 at its end or on a read error, which `error` then holds (an errno value).
std::size_t read_some(std::FILE* f, unsigned char* dst, std::size_t n, int& error) noexcept;

// Put a file opened by open_for_reading back at its start, for a second
// reading through a new FileReader. False when the system refused.
bool rewind_file(std::FILE* f) noexcept;

// Tell the system that bytes `from` to `to` of a file being read will not be
// read again, so their cached pages may go. A hint only.
void release_cached(std::FILE* f, std::uint64_t from, std::uint64_t to) noexcept;

}  // namespace kvx::os
