/*
 * Wraps a finished SVG text as a Python object that a notebook can display and a script can save.
 * Plot arguments from Python pass through plot_options, which refuses bad values before they reach
 * the plot options. An SVG string then goes through picture(), which moves it into the Python
 * object; the display methods derive their output from that string on each call. add_picture_class
 * must have run before picture() is called, since pybind11 can't convert a type that isn't
 * registered.
 */
#include "python/notebook.h"

#include <pybind11/stl.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <utility>

#include "python/picture.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace kvx::python {

namespace {

namespace fs = std::filesystem;

struct Picture {
    std::string svg;
};

constexpr std::string_view svg_type = "image/svg+xml";
constexpr std::string_view html_type = "text/html";

// An attribute of the picture's root element ("width", "height"), as written.
std::string root_attribute(const std::string& svg, std::string_view name) {
    // When there is no "<svg", root is npos and the second find also yields npos, so both can be
    // tested together afterwards.
    const std::size_t root = svg.find("<svg");
    const std::size_t end = svg.find('>', root);
    if (root == std::string::npos || end == std::string::npos) return {};
    // The leading space stops "width" from matching inside "stroke-width".
    const std::string key = " " + std::string(name) + "=\"";
    const std::size_t at = svg.find(key, root);
    // A match past the root's closing '>' belongs to a child element and counts as absent.
    if (at == std::string::npos || at > end) return {};
    const std::size_t value = at + key.size();
    // For ` width="120mm"` the key is 8 characters long, so the value starts 8 after the match and
    // the result is 120mm.
    return svg.substr(value, svg.find('"', value) - value);
}

// Whether a file is there that begins as a diagram file does: a picture must
// never take the place of the data.
bool holds_a_diagram(const fs::path& path) {
    // With an error code, a missing or unreachable path answers false instead of throwing.
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    std::ifstream f(path, std::ios::binary);
    std::array<char, 4> magic{};
    f.read(magic.data(), magic.size());
    // A file shorter than four bytes fails the count and is no diagram.
    return f.gcount() == 4 && std::string_view(magic.data(), 4) == "kvx ";
}

void save(const Picture& p, const py::object& name) {
    const py::object os = py::module_::import("os");
    // fsencode takes str, bytes or a path object and raises TypeError for anything else, such as a
    // file descriptor.
    const fs::path path(os.attr("fsencode")(name).cast<std::string>());
    if (holds_a_diagram(path)) {
        const py::object words = py::str("{} is a diagram file: the picture is not written over it")
                                     .attr("format")(os.attr("fsdecode")(name));
        // Given an errno, a message and a name, the exception fills its errno, strerror and
        // filename attributes.
        const py::object e = py::module_::import("builtins").attr("FileExistsError")(EEXIST, words, name);
        PyErr_SetObject(e.get_type().ptr(), e.ptr());
        throw py::error_already_set();
    }
    // Mode "wb" empties an existing file at once, so the diagram check has to come first.
    const py::object file = py::module_::import("builtins").attr("open")(name, "wb");
    try {
        file.attr("write")(py::bytes(p.svg));
    } catch (...) {
        file.attr("close")();
        throw;
    }
    file.attr("close")();
}

}  // namespace

py::dict mime_bundle(const std::string& svg, const py::object& include, const py::object& exclude) {
    // None for include admits both types, and exclude wins over include: a type named in both is
    // left out.
    const auto wanted = [&](std::string_view type) {
        const py::str t(type.data(), type.size());
        return (include.is_none() || include.contains(t)) && (exclude.is_none() || !exclude.contains(t));
    };
    py::dict bundle;
    if (wanted(svg_type))
        bundle[py::str(svg_type.data(), svg_type.size())] = py::str(std::string(without_declaration(svg)));
    if (wanted(html_type)) bundle[py::str(html_type.data(), html_type.size())] = py::str(svg_as_html(svg));
    return bundle;
}

plot::Options plot_options(const std::string& style, double exaggerate, bool dendrogram, bool italic,
                           std::optional<double> width, std::optional<double> height) {
    plot::Options o;
    if (style == "area") {
        o.style = plot::Style::area;
    } else if (style == "line") {
        o.style = plot::Style::line;
    } else if (style == "bars") {
        o.style = plot::Style::bars;
    } else {
        throw py::value_error("style is 'area', 'line' or 'bars', not " + py::repr(py::str(style)).cast<std::string>());
    }
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. Zero
    // is accepted here, unlike for the lengths below.
    if (!(exaggerate >= 0 && exaggerate <= 1000)) {
        throw py::value_error("exaggerate takes a factor from 0 to 1000, not " +
                              py::repr(py::float_(exaggerate)).cast<std::string>());
    }
    o.exaggerate = exaggerate;
    // An unset length skips the check and stays unset in the options; 10000 passes, 0 and NaN
    // don't.
    for (const auto& [length, name] : {std::pair{width, "width"}, std::pair{height, "height"}}) {
        if (length && !(*length > 0 && *length <= 10000)) {
            throw py::value_error(std::string(name) + " takes a length in mm above 0 and at most 10000, not " +
                                  py::repr(py::float_(*length)).cast<std::string>());
        }
    }
    o.width = width;
    o.height = height;
    o.dendrogram = dendrogram;
    o.italic = italic;
    return o;
}

py::object picture(std::string svg) { return py::cast(Picture{std::move(svg)}); }

void add_picture_class(py::module_& m) {
    // No constructor is bound, so Python code can't create a Picture itself.
    py::class_<Picture>(m, "Picture",
                        "kvxplot's picture of a file, made by Diagram.plot(): a notebook shows it; .svg is the SVG "
                        "document, .save(path) writes it.")
        .def_property_readonly(
            "svg", [](const Picture& p) { return p.svg; },
            "The SVG document, as kvxplot writes it with the same options.")
        .def("save", &save, "path"_a,
             "Write the SVG document into the file `path` (as kvxplot -o does); a diagram file is never written "
             "over (FileExistsError).")
        .def(
            "_repr_svg_", [](const Picture& p) { return std::string(without_declaration(p.svg)); },
            "The SVG element, without the XML declaration, as a notebook takes it.")
        .def(
            "_repr_html_", [](const Picture& p) { return svg_as_html(p.svg); },
            "The SVG element inline in HTML, its ids and styles its own, as an exported notebook keeps it.")
        .def(
            "_repr_mimebundle_",
            [](const Picture& p, const py::object& include, const py::object& exclude) {
                return mime_bundle(p.svg, include, exclude);
            },
            "include"_a = py::none(), "exclude"_a = py::none(), "The picture as SVG and as HTML.")
        .def("__repr__", [](const Picture& p) {
            // A root with width 120mm and height 80mm shows as <kvx.Picture 120mm x 80mm>; a
            // missing attribute leaves its place empty.
            return "<kvx.Picture " + root_attribute(p.svg, "width") + " x " + root_attribute(p.svg, "height") + ">";
        });
}

}  // namespace kvx::python
