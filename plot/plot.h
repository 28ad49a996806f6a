// kvxplot: a diagram file drawn as SVG, read by the same walk, layout choices
// and upgrades as a conversion. The drawing is bounded by its page, not by
// the file: each panel keeps at most the smallest and largest value of every
// 0.1 mm row of the page (of taller rows where the panels are so many that
// their curves would outgrow a budget for the whole picture), so a file of
// any size is drawn in one pass.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "format/encoding.h"
#include "format/stream.h"
#include "io/exit_status.h"
#include "io/results.h"

namespace kvx::plot {

enum class Style {
    area,  // a filled silhouette from the axis to the values
    line,  // the values joined by a line
    bars,  // a bar from the axis to each value
};

struct Options {
    Style style = Style::area;
    // Where a variable's graph style asks for exaggeration, a lighter
    // silhouette at this many times its values; 1 or less draws none.
    double exaggerate = 5.0;
    bool italic = false;                     // guess which names are scientific names and set them in italic
    std::vector<std::string> italic_names;   // variables (by code or name) set in italic, whatever the guess
    std::vector<std::string> upright_names;  // and those set upright
    bool dendrogram = false;                 // cluster the levels and draw the tree at the right
    // Which variables the clustering takes: the percentages (or all, where
    // none is one), all, or those of `cluster_names` (by code or name).
    enum class Cluster { percentages, all, listed } cluster = Cluster::percentages;
    std::vector<std::string> cluster_names;
    bool auto_zones = false;       // draw the zones the broken-stick model supports (with the tree)
    std::optional<double> width;   // of the page in mm; by default as wide as the panels need
    std::optional<double> height;  // of the page in mm; by default the depth axis is 150 mm long
    Encoding encoding = Encoding::cp437;
};

inline constexpr int exit_drawn = exit_success;
inline constexpr int exit_failed = exit_failure;

// How a drawing came out: how the reading of the file ended (`read`: read,
// refused with the header's reason, cut, trailing, or a system error of the
// reading), and beside it what the drawing itself found: why the diagram
// could not be laid out on the page asked for (`not_laid_out`: nothing is
// drawn), why it has no dendrogram (`no_dendrogram`: the rest is drawn).
// Its words are drawing_message's (words.h).
struct Drawn {
    FileResult read;
    std::string not_laid_out;
    std::string no_dendrogram;
};

// The exit status of a drawing: 0 for a whole file drawn.
[[nodiscard]] inline int exit_status(const Drawn& d) {
    return d.read.status == Status::read && d.not_laid_out.empty() ? exit_drawn : exit_failed;
}

// Draws the file that `in` stands at the start of (header first) as SVG on
// `out`. A refused header draws nothing; a file that ends early draws what
// it holds and fails, as the dump does; `file_size` is what the result says
// the file's size is.
Drawn plot_file(RecordReader& in, std::uint64_t file_size, const Options& options, std::ostream& out);

// A whole file held in memory.
Drawn plot_bytes(std::span<const unsigned char> file, const Options& options, std::ostream& out);

}  // namespace kvx::plot
