// kvxplot's picture as a notebook shows it. A notebook's SVG output holds
// no XML declaration (an XML declaration inside an HTML page is an error to
// the tools that export notebooks), and its HTML output holds the SVG element
// inline, where an exported page keeps every text and path of it. Inline in a
// page, the picture's ids and style rules would be the page's: so there they
// are made the picture's own, each id prefixed and each rule scoped to the
// picture's root element.
#pragma once

#include <string>
#include <string_view>

namespace kvx::python {

// The SVG document without the XML declaration before its root element.
std::string_view without_declaration(std::string_view svg);

// The SVG document (as kvxplot writes it) as an HTML fragment: its root
// element with an id of its own (the same for the same picture), scaled down
// to the width of the page where it is wider, every id and every reference to
// one (url(#...) and href="#...") prefixed by that id, every style rule
// limited to the picture. Texts, paths and every other attribute stay as they
// are.
std::string svg_as_html(std::string_view svg);

}  // namespace kvx::python
