// kvxdump: a diagram file's content as JSON, or its data as CSV, read by the
// same walk, layout choices and upgrades as a conversion.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dump/output.h"
#include "format/counts.h"
#include "format/encoding.h"
#include "format/sections.h"
#include "format/stream.h"
#include "io/exit_status.h"
#include "io/results.h"

namespace kvx::dump {

enum class Form {
    json,      // the whole diagram
    csv,       // the data: one row per level, one column per variable
    csv_long,  // the data: one row per data entry
};

struct Options {
    Form form = Form::json;
    Encoding encoding = Encoding::cp437;
};

inline constexpr int exit_dumped = exit_success;
inline constexpr int exit_failed = exit_failure;

// The columns of --csv=long before the flag's bit fields (KVX_DATA_FLAG_BITS).
inline constexpr std::array<std::string_view, 8> long_columns{"variable", "code",  "name",       "column",
                                                              "entry",    "level", "level_name", "value"};

// The wide CSV's column of each of `count` variables, which the long form
// repeats so that it pivots to the wide one: its name, or its code where the
// name is empty, or "variable N" where both are; "_2", "_3", ... added to one
// that an earlier column or the level columns took. `name(v)` and `code(v)`
// give variable v's texts, from 0.
template <typename Name, typename Code>
std::vector<std::string> column_names(std::size_t count, Name name, Code code) {
    std::vector<std::string> columns;
    columns.reserve(count);
    // The names taken so far, as views into `columns`, whose room is made
    // once, so that no name moves once taken.
    std::set<std::string_view> taken{long_columns[5], long_columns[6]};
    for (std::size_t v = 0; v < count; ++v) {
        std::string first(name(v));
        if (first.empty()) first = code(v);
        if (first.empty()) first = "variable " + std::to_string(v + 1);
        std::string unique = first;
        for (int n = 2; taken.contains(unique); ++n) unique = first + "_" + std::to_string(n);
        columns.push_back(std::move(unique));
        taken.insert(columns.back());
    }
    return columns;
}

// The layout each section of a file of the given version is stored in, in
// file order, found from the first bytes of the body (`head`, as for
// dump_body) without reading the file: the key "layouts" gives it, layout.
std::vector<std::pair<std::string_view, std::string_view>> stored_layouts(double version,
                                                                          std::span<const unsigned char> head);

using kvx::layout_being_read;

// Write the body of a file of the given version and size, which `in` stands
// at the start of, in the chosen form; the result tells how it ended (read,
// cut, trailing, or a system error of the reading). `head`
// holds the first bytes of the body (the counts record, or as much of it as
// the file has): from them the JSON tells, before the first section, the
// layout each section is stored in. A file that ends inside a record is
// written out as far as it goes, the JSON closed so that it stays
// well-formed and marked "complete": false. This is the dump as a library:
// the program, its tests and other consumers call it with an Output over a C
// stream, a C++ stream or a string.
FileResult dump_body(double version, std::span<const unsigned char> head, RecordReader& in, std::uint64_t file_size,
                     const Options& options, Output& out);

// The exit status of a dump that came to `r`: 0 for a whole file.
[[nodiscard]] inline int exit_status(const FileResult& r) {
    return r.status == Status::read ? exit_dumped : exit_failed;
}

// A whole file held in memory dumped as the program dumps one on disk: the
// header judged (refused, with its reason), the body written to `out`; an
// output that cannot take it all is a system error at Step::write. The
// words of the result are reading_message's (words.h).
FileResult dump_file(std::span<const unsigned char> file, const Options& options, Output& out);
FileResult dump_file(std::span<const unsigned char> file, const Options& options, std::ostream& out);
// The same, gathered in `text`.
FileResult dump_in_memory(std::span<const unsigned char> file, const Options& options, std::string& text);

// How many bytes of a file dump_stream needs as its first bytes: the header
// and the largest counts record (from which the JSON's list of layouts is
// told).
inline constexpr std::size_t head_size = header_size + sizeof(KVN);

// A file dumped from its first bytes (`first`, at most head_size of them,
// all the file has if it is shorter), which `rest` stands after, so that the
// file is read once: the header judged, the body written to `out`, and how
// it came out back.
FileResult dump_stream(std::span<const unsigned char> first, RecordReader& rest, std::uint64_t file_size,
                       const Options& options, Output& out);

}  // namespace kvx::dump
