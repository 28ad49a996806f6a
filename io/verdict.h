// The check's verdict on one file, found without writing anything: the file
// is read through the same section walk as a conversion, into a writer that
// only counts. Shared by every program and binding that checks files, from
// disk or from memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "sections.h"
#include "stream.h"

namespace kvx {

enum class Verdict {
    convertible,  // a conversion would complete and change the file
    current,      // the current version, and a conversion would give the same bytes
    refused,      // a conversion would refuse it, stop inside it or drop bytes of it
};

// "can be converted", "current already", "cannot be converted".
[[nodiscard]] const char* verdict_words(Verdict v);

// What the check found out about one file; each number when it could be known.
struct FileReport {
    std::string name;            // as the user gave it
    std::filesystem::path path;  // as the program opens it; empty for a name that found no file
    Verdict verdict = Verdict::refused;
    std::optional<double> version;             // from the header, when it is accepted
    std::optional<std::uint64_t> bytes;        // the file's size
    std::optional<std::uint64_t> bytes_after;  // the size a conversion would give it
    // Where the record the file ends inside begins, or where the bytes after
    // its last section begin.
    std::optional<std::uint64_t> offset;
    std::string reason;         // why it cannot be converted, in the conversion's words
    std::uint64_t dropped = 0;  // bytes after the last section that --drop-trailing drops
};

// Mark the file as one that cannot be converted, for the reason `why` (added
// to any reason found before).
void add_reason(FileReport& r, const std::string& why);

// The body after an accepted header, walked as a conversion walks it, from
// `reader` (just past the header, whose bytes are `first`). `r.bytes` must
// hold the file's size where it is known. With `drop_trailing`, bytes after
// the last section are judged as a conversion that drops them would.
void check_body(FileReport& r, const Header& header, const std::array<unsigned char, header_size>& first,
                RecordReader& reader, bool drop_trailing);

// "NAME: can be converted: version 1.18, 4076 bytes, 4211 bytes after conversion".
[[nodiscard]] std::string report_line(const FileReport& r);

// The same as one JSON object on one line (the fields of --check --json).
[[nodiscard]] std::string report_json(const FileReport& r);

// "Checked 3 files: 1 can be converted, 1 current already, 1 cannot be
// converted", from the count of each verdict.
[[nodiscard]] std::string summary_line(const std::size_t (&count)[3]);

// What the check says of a file held in memory, as its line of JSON, `name`
// standing for its name and its path.
[[nodiscard]] std::string check_in_memory(const std::string& name, std::span<const unsigned char> file);

// The same for a file of `size` bytes read from `reader`, which stands at its
// start and delivers exactly its bytes.
[[nodiscard]] std::string check_reader(const std::string& name, RecordReader& reader, std::uint64_t size);

}  // namespace kvx
