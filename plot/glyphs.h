// Widths of text in the drawing's font, from a table of glyph widths, so that
// the layout can keep labels apart without a font at hand.
#pragma once

#include <string_view>

namespace kvx::plot {

// The font every text of a drawing is set in, as the SVG names it: a
// sans-serif whose widths the table holds, or one close to it.
inline constexpr std::string_view font_family = "Helvetica, Arial, 'Liberation Sans', sans-serif";

// The advance width in mm of a UTF-8 text set at `size` mm (the em). Widths of
// the printable ASCII characters are those of the font; any other character
// counts as a wide one, so that a text is never narrower than it is drawn.
[[nodiscard]] double text_width(std::string_view utf8, double size);

}  // namespace kvx::plot
