// kvx.Picture, kvxplot's picture of a file as a notebook shows it (as SVG, and
// as HTML with the SVG inline, which an exported notebook keeps whole), and
// the options of Diagram.plot(), those of kvxplot.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "plot/plot.h"

namespace kvx::python {

// kvx.Picture, made once with the module.
void add_picture_class(pybind11::module_& m);

// A kvx.Picture holding `svg`, kvxplot's document.
pybind11::object picture(std::string svg);

// The representations a notebook asks _repr_mimebundle_ for: image/svg+xml
// and text/html, those of `include` only where it is not None, none of
// `exclude`.
pybind11::dict mime_bundle(const std::string& svg, const pybind11::object& include, const pybind11::object& exclude);

// kvxplot's options from plot()'s arguments, checked as kvxplot checks them
// (ValueError for one it would refuse).
plot::Options plot_options(const std::string& style, double exaggerate, bool dendrogram, bool italic,
                           std::optional<double> width, std::optional<double> height);

}  // namespace kvx::python
