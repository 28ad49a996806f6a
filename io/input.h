// Opening a diagram file to read it, and judging its header: the checks that
// decide, before anything is written, whether a named file may be converted,
// each with the words of its refusal. A conversion and everything that reads
// a file as a conversion would (the check, the dump) use the same checks and
// the same words.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "format/sections.h"
#include "io/file_reader.h"
#include "io/refusals.h"

namespace kvx {

// An input file opened for reading, with what the system said of it before.
struct Input {
    std::filesystem::path path;
    std::filesystem::file_status status;
    File file;
    int error = 0;  // the errno value behind a refusal to open it, where there was one
};

// Open the file for reading. Refused when it is a symbolic link, not a regular
// file, cannot be opened or is read-only (no write permission for its owner,
// or none for the running user); a read-only file is opened all the same, so
// that it can still be read.
[[nodiscard]] std::optional<Refusal> open_input(const std::filesystem::path& path, Input& in);

// Open the file for reading only, as a program that never writes to it does:
// refused only when it is not a regular file or cannot be opened, with the
// cause (no such file, a directory, permission denied, ...).
[[nodiscard]] std::optional<Refusal> open_to_read(const std::filesystem::path& path, Input& in);

// The refusal of a header, or nothing when it is accepted.
[[nodiscard]] std::optional<Refusal> header_refusal(const Header& h);

// The first bytes of the file judged as its header; the reader then stands at
// the start of the body. `raw`, when given, receives the bytes read (zeros
// after the end of a file shorter than a header).
[[nodiscard]] Header read_file_header(FileReader& reader, std::array<unsigned char, header_size>* raw = nullptr);

}  // namespace kvx
