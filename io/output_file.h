// An output file written whole or not at all. A picture, a table or any
// other file a program makes from a diagram file is written into a new
// temporary file in the same directory as the file it is to become, flushed,
// pushed to the device, and only then renamed over it in one step. A write
// that fails (a full disk, a file-size limit, a device error) leaves the old
// file as it was, or no file where there was none, and removes the temporary
// file: a name never holds a cut output.
//
// The writer makes no words; it gives the system's errno value, which
// error_cause() turns into the words that follow a program's own.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "io/input.h"

namespace kvx {

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Whatever was not committed is removed.
    ~OutputFile();

    // Begin the file that will bear the name `target`. Where `target` is a
    // symbolic link, the file it points to is the one replaced, and the link
    // stays; where it is a device or a named pipe, the output is written
    // straight into it. False, with error(), when the temporary file cannot
    // be made or the existing file may not be written by this user.
    [[nodiscard]] bool open(const std::filesystem::path& target);

    // Append bytes. False once anything has failed; the first failure's
    // cause is kept.
    bool write(const void* data, std::size_t n);
    bool write(std::string_view text) { return write(text.data(), text.size()); }

    // Flush, push to the device, close and rename over the target. False on
    // any failure, with error(): the target is then as it was and the
    // temporary file is gone. Done once; nothing may be written after it.
    [[nodiscard]] bool commit();

    // Give up: the temporary file goes, the target is left as it was.
    void discard() noexcept;

    // The errno value of the first failure; 0 while there is none.
    [[nodiscard]] int error() const noexcept { return error_; }

    // The name the file will bear (the link's target where `target` was a
    // symbolic link).
    [[nodiscard]] const std::filesystem::path& target() const noexcept { return target_; }

private:
    bool fail(int error) noexcept;
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::FILE* f_ = nullptr;
    int error_ = 0;
    bool direct_ = false;  // into a device or a pipe, not through a temporary file
};

// Write `bytes` as the whole new content of `target`, as OutputFile does: 0,
// or the errno value of the failure, the target then as it was.
[[nodiscard]] int write_whole_file(const std::filesystem::path& target, std::string_view bytes);

// The system's words for an errno value, in lower case, to follow a colon:
// "no space left on device", "file too large", "input/output error".
[[nodiscard]] std::string error_cause(int error);

// Why an output must not be written where it is named: it would take the
// place of a diagram file, of the input or of data that may be one.
enum class OutputClash {
    diagram_name,  // the name ends in .kvx (any case): a diagram file's name
    the_input,     // the name leads to the input file itself (a link, another path)
    diagram_file,  // the file there begins as a diagram file does
};

// Whether writing the output `target` would take the place of something it
// must not: judged by the name, by the file it leads to (the open `input`,
// through a symbolic link, a hard link or another spelling of its path) and
// by its content. Nothing when the name may be written.
[[nodiscard]] std::optional<OutputClash> output_clash(const std::filesystem::path& target, const Input& input);

}  // namespace kvx
