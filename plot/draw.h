// The layout of a drawing and its SVG.
#pragma once

#include <ostream>

#include "diagram.h"
#include "plot.h"

namespace kvx::plot {

// Writes the diagram as an SVG document.
void write_svg(const Diagram& d, const Options& options, std::ostream& out);

}  // namespace kvx::plot
