// Fuzz target: kvxdump over one diagram file held in memory, in each of its
// forms.
//
// Whatever the bytes, the dump must neither crash nor read out of bounds (the
// sanitizers watch), and it must agree with the conversion:
//   - it succeeds exactly when the conversion does;
//   - its JSON is well-formed, read by a JSON parser, whether the file was
//     dumped whole or ended early;
//   - a file that converts dumps the same as its conversion, apart from the
//     stored version and the layouts it was stored in.
// A violation calls abort(), which the fuzzer reports as a crash.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "dump.h"
#include "memory_stream.h"

namespace {

[[noreturn]] void violation(const char* what) {
    std::fprintf(stderr, "dump check failed: %s\n", what);
    std::abort();
}

nlohmann::ordered_json parsed(const std::string& text) {
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(text, nullptr, false);
    if (j.is_discarded()) violation("the JSON does not parse");
    return j;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const unsigned char> file(data, size);
    const kvx::Header header = kvx::read_header(file.first(std::min(size, kvx::header_size)));
    const bool accepted = header.verdict == kvx::HeaderVerdict::accepted;
    bool converted = false;
    kvx::MemoryWriter conversion;
    if (accepted) {
        kvx::MemoryReader in(file);
        unsigned char skipped[kvx::header_size];
        in.read_exact(skipped, sizeof skipped);
        try {
            kvx::convert_file(header.version, in, conversion);
            converted = true;
        } catch (const kvx::ShortRead&) {
        }
    }

    std::string json, message;
    const int status = kvx::dump::dump_in_memory(file, {}, json, message);
    if ((status == kvx::dump::exit_dumped) != converted) violation("the dump and the conversion disagree");
    if (!accepted && !json.empty()) violation("a refused file dumped something");
    if (accepted) {
        nlohmann::ordered_json dump = parsed(json);
        if (converted) {
            std::string again;
            if (kvx::dump::dump_in_memory(conversion.bytes, {}, again, message) != kvx::dump::exit_dumped) {
                violation("the converted file does not dump");
            }
            nlohmann::ordered_json converted_dump = parsed(again);
            for (auto* d : {&dump, &converted_dump}) {
                d->erase("version");
                d->erase("layouts");
            }
            if (dump != converted_dump) violation("the file and its conversion dump differently");
        }
    }
    for (const kvx::dump::Form form : {kvx::dump::Form::csv, kvx::dump::Form::csv_long}) {
        std::string csv;
        if ((kvx::dump::dump_in_memory(file, {form, kvx::Encoding::cp850}, csv, message) == kvx::dump::exit_dumped) !=
            converted) {
            violation("the CSV dump and the conversion disagree");
        }
    }
    return 0;
}
