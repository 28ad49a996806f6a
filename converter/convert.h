// Checking and converting one diagram file on disk, each as one call that
// returns a FileResult (results.h): the library under kvxcnvt, the Python
// module and the R package. Nothing here prints; words.h makes the words.
//
// A conversion writes the converted file to a temporary file beside the
// original, brings it to the disk, gives it the original's owner, permission
// bits and extended attributes, checks that the original is still the file
// that was read, and renames it over the original in one step (replace.h).
// Whatever goes wrong, the original stays as it was and the temporary file
// goes. A file that needs no change is not written at all.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "io/file_reader.h"
#include "io/results.h"

namespace kvx {

// What qualifies a conversion, or a check of what a conversion would do.
struct ConvertOptions {
    bool drop_trailing = false;  // convert a file with bytes after its last section, without them
    bool keep_time = false;      // the converted file keeps the original's time of last modification
    // Push the directory's new entry to the disk after the rename. A caller
    // converting many files of one directory may leave it out and push the
    // directory once at the end (os::sync_directory).
    bool sync_directory = true;
    // What an interruption says once the file has taken its original's
    // place, instead of the message given to os::handle_interruptions (the
    // file is converted then, and the message must not say otherwise); empty
    // for no change of message.
    std::string interrupted_after;
};

// The reading and writing buffers of a run of files, made once for all.
struct IoBuffers {
    IoBuffer in;
    IoBuffer out;
    IoBuffer::Span input() { return in.span(); }
    IoBuffer::Span output() { return out.span(); }
};

// Called once a conversion has accepted the file's header and is about to
// write (the temporary file exists): `progress` holds the path, version and
// size. Not called for a file refused before, nor for one that needs no change.
using ConversionStarted = std::function<void(const FileResult& progress)>;

// Convert the file at `path` (named exactly: no wildcards, no extension rules)
// in place to the current version. Status: converted, current (left as it
// was), refused (Refusal::changed when another program changed the file
// meanwhile), cut, trailing or system_error.
[[nodiscard]] FileResult convert_one_file(const std::filesystem::path& path, const ConvertOptions& options = {},
                                          const ConversionStarted& started = {}, IoBuffers* buffers = nullptr);

// What convert_one_file would do to the file at `path`, found without
// writing anything: the same statuses (converted meaning "would be
// converted"), judged by the same rules, the rename's included.
[[nodiscard]] FileResult check_one_file(const std::filesystem::path& path, const ConvertOptions& options = {},
                                        IoBuffer* buffer = nullptr);

}  // namespace kvx
