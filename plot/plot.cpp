#include "plot.h"

#include <algorithm>
#include <array>

#include "collect.h"
#include "draw.h"
#include "in_memory.h"
#include "input.h"
#include "layout.h"
#include "refusals.h"
#include "walk.h"

namespace kvx::plot {

namespace {

// The layout of the record that could not be read in full.
std::string_view layout_being_read(const Place& at, const RecordReader& in) {
    if (!at.layout.empty()) return at.layout;
    if (!in.last_layout().empty()) return in.last_layout();
    return at.record_type;
}

// Up to a header's bytes from the start of the file: fewer when it is shorter.
std::size_t read_head(RecordReader& in, std::array<unsigned char, header_size>& head) {
    std::size_t got = 0;
    try {
        while (got < head.size()) {
            const std::span<unsigned char> b = in.read_units(1, head.size() - got);
            std::copy(b.begin(), b.end(), head.begin() + static_cast<std::ptrdiff_t>(got));
            got += b.size();
        }
    } catch (const ShortRead&) {
    }
    return got;
}

}  // namespace

int plot_file(RecordReader& in, std::uint64_t file_size, const Options& options, std::ostream& out,
              std::string& message) {
    message.clear();
    std::array<unsigned char, header_size> head{};
    const std::size_t got = read_head(in, head);
    const Header header = read_header(std::span(head).first(got));
    if (auto refused = header_refusal(header)) {
        message = refusal_message(*refused, "");
        return exit_failed;
    }
    Contents d;
    Collector sink(options, d);
    Place at;
    int status = exit_drawn;
    try {
        walk_body(header.version, in, sink, at);
        const std::uint64_t end = in.position();
        if (file_size > end) {
            message = trailing_bytes_words(end, file_size) + "\n";
            status = exit_failed;
        }
    } catch (const ReadFailed& failed) {
        d.cut = failed.unread_words();
        message = std::string(read_error) + "The file " + d.cut + "\n";
        status = exit_failed;
    } catch (const ShortRead&) {
        d.cut = where_it_ends(at, file_size, layout_being_read(at, in));
        message = std::string(read_error) + "The file " + d.cut + "\n";
        status = exit_failed;
    }
    sink.finish();
    // No tree from part of the levels: the picture says so.
    // Of a cut file, the variables whose data was reached.
    if (!d.cut.empty()) {
        d.values.clear();
        std::erase_if(d.panels, [](const Panel& p) { return !p.read; });
    }
    const Laid laid = lay_out(d, options);
    if (!laid.layout) {
        message += "kvxplot: " + laid.refusal + "\n";
        return exit_failed;
    }
    // Not an error: the rest is drawn.
    if (!d.dendrogram_note.empty()) message += "kvxplot: no dendrogram: " + d.dendrogram_note + "\n";
    write_svg(d, options, *laid.layout, out);
    return status;
}

int plot_bytes(std::span<const unsigned char> file, const Options& options, std::ostream& out, std::string& message) {
    MemoryReader in(file);
    return plot_file(in, file.size(), options, out, message);
}

}  // namespace kvx::plot
