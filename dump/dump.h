// kvxdump: a diagram file's content as JSON, or its data as CSV, read by the
// same walk, layout choices and upgrades as a conversion.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "encoding.h"
#include "output.h"
#include "sections.h"
#include "stream.h"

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

inline constexpr int exit_dumped = 0;
inline constexpr int exit_failed = 1;

// Write the body of a file of the given version, which `in` stands at the
// start of, in the chosen form. `head` holds the first bytes of the body (the
// counts record, or as much of it as the file has): from them the JSON tells,
// before the first section, the layout each section is stored in. Throws
// ShortRead when the file ends inside a record, once everything read before
// it has been written (the JSON closed, so that it stays well-formed); `at`
// then tells where.
void dump_body(double version, std::span<const unsigned char> head, RecordReader& in, const Options& options,
               Output& out, Place& at);

// A whole file held in memory dumped as the program dumps one on disk, for
// tests and fuzzing. `text` gets the output; the result is the exit status,
// with the message in `message`.
int dump_in_memory(std::span<const unsigned char> file, const Options& options, std::string& text,
                   std::string& message);

// The whole program: the arguments (without the program's name) in, the
// output on `out`, messages on `err`, the exit status back.
int run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace kvx::dump
