// Fuzz target: kvxdump over one diagram file held in memory, in one of its
// forms: JSON for half the inputs, the wide and the long CSV for a quarter
// each, as the sum of the input's bytes chooses. Each input is dumped in one
// form, so that over a run every form is made of many inputs, each at the
// cost of one dump.
//
// Whatever the bytes, the dump must neither crash nor read out of bounds (the
// sanitizers watch), and it must agree with the conversion:
//   - it succeeds exactly when the conversion completes with no bytes left
//     after the last section;
//   - it dumps nothing of a refused file;
//   - its JSON is well-formed, whether the file was dumped whole or ended
//     early, and has every member the schema (dump/kvxdump.schema.json)
//     requires, and no member the schema does not know;
//   - "complete" is false exactly when the conversion stops early, and
//     "ends" then names the byte where the conversion stopped;
//   - "trailing_bytes" is there exactly when bytes are left after the last
//     section, as the check reports them, with their count and offset;
//   - a file that converts dumps the same as its conversion, apart from the
//     stored version, the layouts it was stored in and the bytes after its
//     last section (compared as text: the dump is laid out one record a line).
// A violation calls abort(), which the fuzzer reports as a crash.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "dump/dump.h"
#include "format/in_memory.h"
#include "fuzz/dump_checks.h"

using dump_checks::violation;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    dump_checks::load_schema(KVX_SCHEMA_FILE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const unsigned char> file(data, size);
    const kvx::Header header = kvx::read_header(file.first(std::min(size, kvx::header_size)));
    const bool accepted = header.verdict == kvx::HeaderVerdict::accepted;
    bool converted = false;
    std::uint64_t end = 0;  // where the conversion stopped reading
    kvx::Place at;
    static kvx::MemoryWriter conversion;  // its room, too, made once
    conversion.bytes.clear();
    if (accepted) {
        kvx::MemoryReader in(file);
        unsigned char skipped[kvx::header_size];
        in.read_exact(skipped, sizeof skipped);
        try {
            kvx::convert_file(header.version, in, conversion, at);
            converted = true;
            end = in.position();
        } catch (const kvx::ShortRead&) {
        }
    }
    const bool trailing = converted && end < size;

    // The texts are kept from input to input, so that their room is made once.
    static std::string text, again;
    text.clear();
    static constexpr kvx::dump::Form forms[] = {kvx::dump::Form::json, kvx::dump::Form::json, kvx::dump::Form::csv,
                                                kvx::dump::Form::csv_long};
    const kvx::dump::Form form = forms[dump_checks::byte_sum(file) % 4];
    // The JSON's texts in the default code page, the CSV's in another.
    const kvx::dump::Options options{form, form == kvx::dump::Form::json ? kvx::Encoding::cp437 : kvx::Encoding::cp850};
    const int status = kvx::dump::exit_status(kvx::dump::dump_in_memory(file, options, text));
    if ((status == kvx::dump::exit_dumped) != (converted && !trailing)) {
        violation("the dump's exit status and the conversion disagree");
    }
    if (!accepted && !text.empty()) violation("a refused file dumped something");
    if (accepted && form == kvx::dump::Form::json) {
        const dump_checks::Reading dump = dump_checks::read_json(text);
        if (dump.complete != (converted ? "true" : "false")) violation("\"complete\" and the conversion disagree");
        if (!converted && dump.ends != at.offset) violation("\"ends\" is not where it stopped");
        if (dump.trailing.has_value() != trailing) violation("\"trailing_bytes\" and the check disagree");
        if (trailing && *dump.trailing != std::pair<std::uint64_t, std::uint64_t>(size - end, end)) {
            violation("\"trailing_bytes\" counts other bytes than the check");
        }
        // A file that converts to itself dumps as itself: only another
        // file's dump is worth making.
        if (converted && !std::ranges::equal(conversion.bytes, file)) {
            again.clear();
            if (kvx::dump::dump_in_memory(conversion.bytes, options, again).status != kvx::Status::read) {
                violation("the converted file does not dump");
            }
            if (!dump_checks::same_body(text, again)) violation("the file and its conversion dump differently");
        }
    }
    return 0;
}
