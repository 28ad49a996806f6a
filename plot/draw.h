// The layout of a drawing and its SVG.
#pragma once

#include <ostream>

#include "contents.h"
#include "plot.h"

namespace kvx::plot {

// Writes the diagram as an SVG document.
void write_svg(const Contents& d, const Options& options, std::ostream& out);

}  // namespace kvx::plot
