// The layout of a drawing: where everything stands on the page, what size
// its type is, which ticks each axis has and which tree the levels make. The
// page fits what was asked for (a width, a height) by narrower panels and
// smaller type, down to a legible minimum, or the layout says that it cannot.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "plot/clustering.h"
#include "plot/contents.h"
#include "plot/plot.h"
#include "plot/taxa.h"
#include "plot/ticks.h"

namespace kvx::plot {

// Sizes of type in mm (the em), at full size.
struct TypeSizes {
    double title = 5, heading = 3.5, name = 3, group = 3, tick = 2.2, label = 2.5, level = 2;
};

struct PanelLayout {
    double x = 0;
    double width = 0;
    double zero = 0;  // the page's x of the value 0, or the edge nearest it
    std::vector<Tick> ticks;
    std::vector<NameSpan> name;  // as drawn: shortened where too long
};

struct KeyPlace {
    std::size_t entry;  // of the diagram's key
    double x, y;
};

struct Layout {
    TypeSizes type;  // as drawn
    double width = 0, height = 0, margin = 10;
    double plot_top = 0, plot_bottom = 0, per_depth = 1;
    bool depth_axis = true;  // there are levels to draw against
    std::vector<Tick> depth_ticks;
    double axis_x = 0, lith_x = 0, dates_x = 0, zones_x = 0, dend_x = 0, dend_width = 0;
    double ylabel_x = 0, level_x = 0;
    double title_top = 0, group_y = 0;
    double name_room = 0;  // above the panels, for their names
    std::vector<PanelLayout> panels;
    std::vector<KeyPlace> key;
    double footer_y = 0;                // the baseline of the footer line, then the notes and free texts
    std::vector<std::string> notes;     // what the picture says of itself, under the footer
    std::vector<std::string> warnings;  // and what it lacks, under the title
    double warning_top = 0;
    std::vector<std::string> title_lines;  // the heading lines, wrapped to the page
    std::vector<double> title_sizes;       // of each
    std::vector<std::string> footer_lines, free_lines;
    // The clustering, when there is one.
    std::vector<Merge> merges;
    std::vector<std::size_t> depth_order;  // the levels clustered, in depth order
    std::vector<std::size_t> clustered;    // the variables clustered
    std::optional<BrokenStick> zones;      // --zones=auto
};

// The length of the depth axis in mm, as the collection of the curves
// reckons with before the sections after the data are read.
[[nodiscard]] double estimated_axis_length(const Contents& d, const Options& options);

// The layout, or the reason why the page asked for cannot hold the diagram.
struct Laid {
    std::optional<Layout> layout;
    std::string refusal;
};
[[nodiscard]] Laid lay_out(const Contents& d, const Options& options);

// The name of a variable as the drawing shows it (its code where it has no
// name), and its spans upright and italic as the options ask.
[[nodiscard]] std::vector<NameSpan> name_spans(const Panel& p, const Options& options);

}  // namespace kvx::plot
