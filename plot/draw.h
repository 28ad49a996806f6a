// The drawing of a laid-out diagram as SVG.
#pragma once

#include <ostream>

#include "plot/contents.h"
#include "plot/layout.h"
#include "plot/plot.h"

namespace kvx::plot {

// Writes the diagram, as laid out, as an SVG document.
void write_svg(const Contents& d, const Options& options, const Layout& layout, std::ostream& out);

}  // namespace kvx::plot
