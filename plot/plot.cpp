#include "plot/plot.h"

#include <algorithm>
#include <array>

#include "format/in_memory.h"
#include "format/walk.h"
#include "io/input.h"
#include "io/refusals.h"
#include "io/words.h"
#include "plot/collect.h"
#include "plot/draw.h"
#include "plot/layout.h"

namespace kvx::plot {

namespace {

// Up to a header's bytes from the start of the file: fewer when it is shorter.
std::size_t read_head(RecordReader& in, std::array<unsigned char, header_size>& head) {
    std::size_t got = 0;
    try {
        while (got < head.size()) {
            const std::span<unsigned char> b = in.read_units(1, head.size() - got);
            std::copy(b.begin(), b.end(), head.begin() + static_cast<std::ptrdiff_t>(got));
            got += b.size();
        }
    } catch (const ReadFailed&) {
        throw;  // the device's error, not a short file
    } catch (const ShortRead&) {
    }
    return got;
}

}  // namespace

Drawn plot_file(RecordReader& in, std::uint64_t file_size, const Options& options, std::ostream& out) {
    Drawn drawing;
    std::array<unsigned char, header_size> head{};
    std::size_t got = 0;
    try {
        got = read_head(in, head);
    } catch (const ReadFailed& failed) {
        drawing.read = read_failed(failed, file_size);
        return drawing;
    }
    const Header header = read_header(std::span(head).first(got));
    if (auto refused = header_refusal(header)) {
        drawing.read.status = Status::refused;
        drawing.read.refusals.push_back(*refused);
        drawing.read.size = file_size;
        return drawing;
    }
    Contents d;
    Collector sink(options, d);
    Place at;
    drawing.read = read_through(in, file_size, at, [&] { walk_body(header.version, in, sink, at); });
    drawing.read.version = header.version;
    d.cut = cut_words(drawing.read);
    sink.finish();
    // No tree from part of the levels: the picture says so.
    // Of a cut file, the variables whose data was reached.
    if (!d.cut.empty()) {
        d.values.clear();
        std::erase_if(d.panels, [](const Panel& p) { return !p.read; });
    }
    const Laid laid = lay_out(d, options);
    if (!laid.layout) {
        drawing.not_laid_out = laid.refusal;
        return drawing;
    }
    // Not an error: the rest is drawn.
    drawing.no_dendrogram = d.dendrogram_note;
    write_svg(d, options, *laid.layout, out);
    return drawing;
}

Drawn plot_bytes(std::span<const unsigned char> file, const Options& options, std::ostream& out) {
    MemoryReader in(file);
    return plot_file(in, file.size(), options, out);
}

}  // namespace kvx::plot
