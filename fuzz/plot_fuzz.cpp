// Fuzz target: kvxplot over one diagram file held in memory.
//
// Whatever the bytes, the plot must neither crash nor read out of bounds (the
// sanitizers watch), it must agree with the conversion (it draws the whole
// file exactly when the conversion reads it whole and nothing follows it), a
// refused file draws nothing, and whatever it draws is well-formed XML, read
// by libxml2. A violation calls abort(), which the fuzzer reports as a crash.
#include <libxml/parser.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <sstream>
#include <string>

#include "format/in_memory.h"
#include "io/words.h"
#include "plot/plot.h"

namespace {

[[noreturn]] void violation(const char* what) {
    std::fprintf(stderr, "plot check failed: %s\n", what);
    std::abort();
}

void silent(void*, const char*, ...) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const unsigned char> file(data, size);
    const kvx::MemoryConversion c = kvx::convert_in_memory(file);
    const bool whole = c.ending == kvx::Ending::complete && c.consumed == size;

    // The options a byte of the input picks, so that every style is driven.
    kvx::plot::Options options;
    const unsigned char pick = size > 0 ? data[size - 1] : 0;
    options.style = static_cast<kvx::plot::Style>(pick % 3);
    options.dendrogram = (pick & 4) != 0;
    options.italic = (pick & 8) != 0;
    options.auto_zones = (pick & 32) != 0;
    if ((pick & 64) != 0) options.cluster = kvx::plot::Options::Cluster::all;
    const bool sized = (pick & 16) != 0;
    if (sized) {
        options.width = 60 + (pick & 128);
        options.height = 50;
    }
    std::ostringstream out;
    const kvx::plot::Drawn drawing = kvx::plot::plot_bytes(file, options, out);
    const int status = kvx::plot::exit_status(drawing);
    const std::string message = kvx::drawing_message(drawing.read, drawing.not_laid_out, drawing.no_dendrogram);
    const std::string svg = std::move(out).str();
    // A page of a size asked for may be refused, with nothing drawn; any
    // other whole file is drawn.
    const bool page_refused = sized && status != kvx::plot::exit_drawn && svg.empty();
    if ((status == kvx::plot::exit_drawn) != whole && !page_refused) violation("the plot and the conversion disagree");
    if (status != kvx::plot::exit_drawn && message.empty()) violation("a failure without a message");
    if (!c.ending) {
        if (!svg.empty()) violation("a refused file drew something");
        return 0;
    }
    if (page_refused) return 0;
    xmlSetGenericErrorFunc(nullptr, silent);
    xmlDocPtr doc = xmlReadMemory(svg.data(), static_cast<int>(svg.size()), "plot.svg", nullptr, XML_PARSE_NONET);
    if (doc == nullptr) violation("the SVG does not parse");
    xmlFreeDoc(doc);
    return 0;
}
