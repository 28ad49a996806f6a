// The keys of the dump's JSON document: one identifier for each section,
// chosen once for the dump and kept however the sections are described in
// messages. A section of the walk is found here by the words the walk names
// it with; the document's schema (kvxdump.schema.json) is made from the same
// table.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace kvx::dump {

// Where a section's records stand in the document.
enum class Home {
    top,       // a member of the document
    variable,  // a member of each variable's object
};

struct SectionKey {
    std::string_view words;  // the walk's name of the section
    std::string_view key;    // its key in the document
    Home home;
    // The key under which "layouts" names the layout it was stored in; empty
    // for the bare 16-bit words, which have one layout in every version.
    std::string_view layout_key;
};

// In file order. The variable descriptions and index words are held until
// the variable blocks and written into the objects of their variables: each
// variable is one object with its description, its index word and its block.
inline constexpr SectionKey section_keys[] = {
    {"counts record", "counts", Home::top, "counts"},
    {"colour table", "colour_table", Home::top, "colour_table"},
    {"line widths", "line_widths", Home::top, "line_widths"},
    {"font", "font", Home::top, "font"},
    {"rare-species symbol", "rare_species_symbol", Home::top, "rare_species_symbol"},
    {"diagram limits and borders", "diagram_limits", Home::top, "diagram_limits"},
    {"lithology column options", "lithology_options", Home::top, "lithology_options"},
    {"diagram-level graph style", "graph_style", Home::top, "graph_style"},
    {"diagram-level x axis", "x_axis", Home::top, "x_axis"},
    {"y axis", "y_axis", Home::top, "y_axis"},
    {"variable descriptions", "variables", Home::variable, "variables"},
    {"variable index words", "vdx", Home::variable, ""},
    {"levels", "levels", Home::top, "levels"},
    {"heading lines", "heading_lines", Home::top, "heading_lines"},
    {"footer line", "footer_line", Home::top, "footer_line"},
    {"variable blocks", "variables", Home::top, ""},
    {"variable block", "", Home::top, ""},
    {"block count word", "nlevs", Home::variable, ""},
    {"the variable's graph style", "graph_style", Home::variable, "variables.graph_style"},
    {"the variable's x axis", "x_axis", Home::variable, "variables.x_axis"},
    {"data entries", "data", Home::variable, "variables.data"},
    {"dendrogram options", "dendrogram_options", Home::top, "dendrogram_options"},
    {"dendrogram merges", "dendrogram_merges", Home::top, "dendrogram_merges"},
    {"order words", "order", Home::top, ""},
    {"groups", "groups", Home::top, "groups"},
    {"zone defaults", "zone_defaults", Home::top, "zone_defaults"},
    {"zones", "zones", Home::top, "zones"},
    {"zone-label options", "zone_label_options", Home::top, "zone_label_options"},
    {"zone labels", "zone_labels", Home::top, "zone_labels"},
    {"date options", "date_options", Home::top, "date_options"},
    {"dates", "dates", Home::top, "dates"},
    {"lithology boxes", "lithology_boxes", Home::top, "lithology_boxes"},
    {"lithology key", "lithology_key", Home::top, "lithology_key"},
    {"free text", "free_text", Home::top, "free_text"},
};

// The entry of a section the walk names; a section missing here is a fault
// of the program, found by the tests that walk every section.
inline const SectionKey& section_key(std::string_view words) {
    for (const SectionKey& k : section_keys) {
        if (k.words == words) return k;
    }
    throw std::logic_error("kvxdump has no key for the section \"" + std::string(words) + "\"");
}

}  // namespace kvx::dump
