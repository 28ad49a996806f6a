// The checks that decide, before anything is written, whether a named file
// may be converted, with the words the program gives for each refusal. A
// conversion and anything else that reports on what a conversion would do
// use the same checks.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "file_io.h"
#include "sections.h"
#include "selection.h"

namespace kvx {

// An input file opened for reading, with what the system said of it before.
struct Input {
    std::filesystem::path path;
    std::filesystem::file_status status;
    File file;
};

// Open the target's file for reading. Refused, with the message to print, when
// it is a symbolic link, not a regular file, cannot be opened or is read-only.
[[nodiscard]] std::optional<std::string> open_input(const Target& t, Input& in);

// The message that refuses a header, or nothing when it is accepted.
[[nodiscard]] std::optional<std::string> header_refusal(const Header& h);

// The first bytes of the file judged as its header; the reader then stands at
// the start of the body.
[[nodiscard]] Header read_file_header(FileReader& reader);

}  // namespace kvx
