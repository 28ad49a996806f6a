// Fuzz target: the conversion of one diagram file held in memory.
//
// Whatever the bytes, the conversion must either stop at a short read or
// complete; it must never crash, read or write out of bounds or hit undefined
// behaviour (the sanitizers watch for that). A completed conversion is checked
// against what its own bytes promise:
//   - it begins with the current header ("kvx " and the current version);
//   - its size is the one its counts call for, walked here over the output in
//     the current layouts with sizes of its own, not the converter's records;
//   - converting it again changes nothing and reads it to its last byte;
//   - the walk's word that a conversion gives a file back unchanged (which
//     the check takes, from a walk that only looks at the data entries) is
//     the comparison of the bytes, for the input and for the output.
// A violation calls abort(), which the fuzzer reports as a crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "format/in_memory.h"
#include "format/sections.h"
#include "tools/kvxgen/kvxgen.hpp"

namespace {

[[noreturn]] void violation(const char* what) {
    std::fprintf(stderr, "conversion check failed: %s\n", what);
    std::abort();
}

// A 16-bit signed little-endian count at an absolute offset of the output.
std::int16_t count_at(const std::vector<unsigned char>& out, std::size_t at) {
    if (at + 2 > out.size()) violation("output ends inside a count");
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(out[at] | (out[at + 1] << 8)));
}

std::size_t repeat(std::int16_t count) { return count > 0 ? static_cast<std::size_t>(count) : 0; }

// The size of a record in its current layout, from the generator's tables:
// a model of the format written apart from the library the target checks.
std::size_t size_of(std::string_view layout) { return kvxgen::layout(layout).size; }

struct Sizes {
    std::size_t header = size_of("HEADER"), counts = size_of("KVN"), word = size_of("vdx");
    // colours, line widths, font, rare species, limits, lithology options,
    // graph style, x axis, y axis
    std::size_t chart = size_of("COLORS") + size_of("LINEWIDTH") + size_of("FONT") + size_of("RARESPECIES") +
                        size_of("DIAG_LIMITS") + size_of("LITHOPTIONS") + size_of("GRAPHS") + size_of("XAXIS") +
                        size_of("YAXIS");
    std::size_t kvvars = size_of("KVVARS"), samples = size_of("SAMPLES"), text_block = size_of("TEXT_BLOCK");
    std::size_t graphs = size_of("GRAPHS"), xaxis = size_of("XAXIS"), data = size_of("DATA");
    std::size_t dgroptions = size_of("DGROPTIONS"), dendrogram = size_of("DENDROGRAM");
    std::size_t group = size_of("GROUP"), zonedefault = size_of("ZONEDEFAULT"), zone = size_of("ZONE");
    std::size_t zoneoptions = size_of("ZONEOPTIONS"), zone_labels = size_of("ZONE_LABELS");
    std::size_t date_options = size_of("DATE_OPTIONS"), dates = size_of("DATES");
    std::size_t lith = size_of("LITH"), lithkey = size_of("LITHKEY"), text = size_of("TEXT");
};

// The size a file in the current layouts must have, read from its own counts
// record and the count word at the head of each variable block.
std::size_t expected_size(const std::vector<unsigned char>& out) {
    static const Sizes s;
    const std::size_t header = s.header;
    const std::int16_t vars = count_at(out, header + 0);
    const std::int16_t levs = count_at(out, header + 2);
    const std::int16_t groups = count_at(out, header + 4);
    const std::int16_t zones = count_at(out, header + 6);
    const std::int16_t zlabels = count_at(out, header + 8);
    const std::int16_t dates = count_at(out, header + 10);
    const std::int16_t dend = count_at(out, header + 12);
    const std::int16_t text = count_at(out, header + 14);
    const std::int16_t lith = count_at(out, header + 18);
    const std::int16_t lithboxes = count_at(out, header + 20);

    std::size_t at = header + s.counts + s.chart;
    at += (s.kvvars + s.word) * repeat(vars);  // variable descriptions and index words
    at += s.samples * repeat(levs);            // levels
    at += s.text_block * 5;                    // heading lines and footer line
    for (std::size_t v = 0; v < repeat(vars); ++v) {
        const std::int16_t nlevs = count_at(out, at);
        at += s.word + s.graphs + s.xaxis + s.data * repeat(nlevs);
    }
    if (dend != 0) {
        at += s.dgroptions;
        if (levs > 1) at += s.dendrogram * static_cast<std::size_t>(levs - 1);
        at += s.word * repeat(levs);
    }
    at += s.group * repeat(groups);
    if (zones > 0) at += s.zonedefault + s.zone * repeat(zones);
    if (zlabels > 0) at += s.zoneoptions + s.zone_labels * repeat(zlabels);
    if (dates > 0) at += s.date_options + s.dates * repeat(dates);
    at += s.lith * repeat(lith) + s.lithkey * repeat(lithboxes) + s.text * repeat(text);
    return at;
}

// The walk's word for a writer that only counts, as the check's does.
bool would_repair(std::span<const unsigned char> file, double version) {
    kvx::MemoryReader in(file);
    unsigned char header[kvx::header_size];
    in.read_exact(header, sizeof header);
    kvx::CountingWriter counter;
    return kvx::convert_body(version, in, counter);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kvx::MemoryConversion c = kvx::convert_in_memory({data, size});
    if (c.ending != kvx::Ending::complete) return 0;
    if (c.consumed > size) violation("read past the end of the input");
    const std::vector<unsigned char>& out = c.bytes;

    // The generator's, not the library's: the check is of the library.
    static constexpr std::string_view header_text = "kvx ";
    static constexpr std::string_view version = kvxgen::current_version_text;
    static constexpr std::size_t header = 8;
    if (out.size() < header || std::memcmp(out.data(), header_text.data(), 4) != 0 ||
        std::memcmp(out.data() + 4, version.data(), 4) != 0) {
        violation("output does not start with the current header");
    }
    if (out.size() != expected_size(out)) violation("output size differs from what its counts call for");
    const bool same = out.size() == size && std::memcmp(out.data(), data, size) == 0;
    if (c.unchanged != same) violation("the walk's word on an unchanged file differs from the bytes (input)");
    if (would_repair({data, size}, c.header.version) != c.entries_repaired) {
        violation("the walk's word differs between repairing the entries and looking at them");
    }

    const kvx::MemoryConversion again = kvx::convert_in_memory(out);
    if (again.ending != kvx::Ending::complete) violation("converted output does not convert again");
    if (again.consumed != out.size()) violation("second conversion left bytes of the output unread");
    if (again.bytes != out) violation("second conversion changed the output");
    if (!again.unchanged) violation("the walk's word on an unchanged file differs from the bytes (output)");
    return 0;
}
