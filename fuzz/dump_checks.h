// The checks that the dump's fuzz target holds every dump to (dump_checks.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace dump_checks {

// A violation of the checks: reported, then abort(), which the fuzzer reports
// as a crash.
[[noreturn]] void violation(const char* what);

// The schema (dump/kvxdump.schema.json) whose members every dump must have.
void load_schema(const char* path);

// What the checks read of a dump's JSON, once the text has been found
// well-formed and its members those the schema asks for (a violation
// otherwise). A number that is no whole number reads as the largest.
struct Reading {
    std::string_view complete;                                        // as written: true or false
    std::optional<std::uint64_t> ends;                                // "ends"."offset"
    std::optional<std::pair<std::uint64_t, std::uint64_t>> trailing;  // "trailing_bytes": count, offset
};
Reading read_json(std::string_view json);

// Whether two dumps say the same apart from the stored version, the layouts
// and the bytes after the last section (compared as text: the dump is laid
// out one record a line).
bool same_body(std::string_view a, std::string_view b);

// The sum of an input's bytes, which chooses the form it is dumped in: a
// change of any one byte may turn it to another form, and a failure
// reproduces from the input alone. (Here, without the coverage, as it reads
// every byte.)
unsigned byte_sum(std::span<const unsigned char> file);

}  // namespace dump_checks
