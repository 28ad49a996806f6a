// The keys of the dump's JSON document: one for each section, chosen once
// for the dump and kept however the sections are described in messages. A
// section of the walk is found here by its identifier; the document's schema
// (kvxdump.schema.json) is made from the same table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "format/sections.h"

namespace kvx::dump {

// Where a section's records stand in the document.
enum class Home : std::uint8_t {
    top,       // a member of the document
    variable,  // a member of each variable's object
};

struct SectionKey {
    Section section;
    Home home;
    std::string_view key;  // its key in the document
    // The key under which "layouts" names the layout it was stored in; empty
    // for the bare 16-bit words, which have one layout in every version.
    std::string_view layout_key;
};

// In the order of Section. The variable descriptions and index words are held until
// the variable blocks and written into the objects of their variables: each
// variable is one object with its description, its index word and its block.
inline constexpr SectionKey section_keys[] = {
    {Section::counts, Home::top, "counts", "counts"},
    {Section::colour_table, Home::top, "colour_table", "colour_table"},
    {Section::line_widths, Home::top, "line_widths", "line_widths"},
    {Section::font, Home::top, "font", "font"},
    {Section::rare_species_symbol, Home::top, "rare_species_symbol", "rare_species_symbol"},
    {Section::diagram_limits, Home::top, "diagram_limits", "diagram_limits"},
    {Section::lithology_options, Home::top, "lithology_options", "lithology_options"},
    {Section::graph_style, Home::top, "graph_style", "graph_style"},
    {Section::x_axis, Home::top, "x_axis", "x_axis"},
    {Section::y_axis, Home::top, "y_axis", "y_axis"},
    {Section::variable_descriptions, Home::variable, "variables", "variables"},
    {Section::variable_index_words, Home::variable, "vdx", ""},
    {Section::levels, Home::top, "levels", "levels"},
    {Section::heading_lines, Home::top, "heading_lines", "heading_lines"},
    {Section::footer_line, Home::top, "footer_line", "footer_line"},
    {Section::variable_blocks, Home::top, "variables", ""},
    {Section::variable_block, Home::top, "", ""},
    {Section::block_count_word, Home::variable, "nlevs", ""},
    {Section::variable_graph_style, Home::variable, "graph_style", "variables.graph_style"},
    {Section::variable_x_axis, Home::variable, "x_axis", "variables.x_axis"},
    {Section::data_entries, Home::variable, "data", "variables.data"},
    {Section::dendrogram_options, Home::top, "dendrogram_options", "dendrogram_options"},
    {Section::dendrogram_merges, Home::top, "dendrogram_merges", "dendrogram_merges"},
    {Section::order_words, Home::top, "order", ""},
    {Section::groups, Home::top, "groups", "groups"},
    {Section::zone_defaults, Home::top, "zone_defaults", "zone_defaults"},
    {Section::zones, Home::top, "zones", "zones"},
    {Section::zone_label_options, Home::top, "zone_label_options", "zone_label_options"},
    {Section::zone_labels, Home::top, "zone_labels", "zone_labels"},
    {Section::date_options, Home::top, "date_options", "date_options"},
    {Section::dates, Home::top, "dates", "dates"},
    {Section::lithology_boxes, Home::top, "lithology_boxes", "lithology_boxes"},
    {Section::lithology_key, Home::top, "lithology_key", "lithology_key"},
    {Section::free_text, Home::top, "free_text", "free_text"},
};

static_assert(std::size(section_keys) == section_count);
static_assert([] {
    for (std::size_t i = 0; i < std::size(section_keys); ++i) {
        if (static_cast<std::size_t>(section_keys[i].section) != i) return false;
    }
    return true;
}());

// The entry of a section.
constexpr const SectionKey& section_key(Section s) noexcept { return section_keys[static_cast<std::size_t>(s)]; }

}  // namespace kvx::dump
