// What a drawing takes from a diagram file (its Contents), collected by a sink
// of the walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kvx::plot {

// A vertex of a panel's curve: its value and its depth.
struct Vertex {
    double value;
    double depth;
};

struct Panel {
    std::string code;  // UTF-8, as every text here
    std::string name;
    std::string axis_label;
    bool percentage = false;  // on the common percentage scale
    double low = 0;           // the scale: values at the left and the right edge
    double high = 1;
    bool exaggerate = false;  // the variable's graph style asks for it
    // What the file says of its scale and values, from which the scale is
    // chosen once the whole file (its groups too) has been read.
    bool read = false;  // its data block was reached
    bool any = false;   // it holds a value
    double smallest = 0, largest = 0;
    bool auto_low = true, auto_high = true;
    double stored_low = 0, stored_high = 0;
    // The curve, as runs of vertices in depth order; a gap (an entry with no
    // value) ends a run.
    std::vector<std::vector<Vertex>> runs;
    std::vector<Vertex> rare;  // entries marked rare
};

struct Level {
    double depth;
    std::string name;
};

struct Band {
    double top;
    double bottom;
    std::string label;
};

struct LithUnit {
    double top;
    double bottom;
    std::int16_t code;
};

struct KeyEntry {
    std::int16_t code;
    std::string label;
};

struct GroupSpan {
    std::string code1;
    std::string code2;
    std::string name;
};

struct Contents {
    std::vector<std::string> heading;  // the non-empty heading lines
    std::string footer;
    std::string y_label;
    std::vector<Level> levels;  // in file order
    double top = 0;             // the depth axis: level values from top to bottom
    double bottom = 1;
    std::vector<Panel> panels;
    std::vector<double> zones;
    std::vector<Band> zone_labels;
    std::vector<Band> dates;
    std::vector<LithUnit> lith;
    std::vector<KeyEntry> key;
    std::vector<GroupSpan> groups;
    std::vector<std::string> free_text;
    // As the counts record says, before the sections are read: the layout
    // keeps room for them from the start.
    std::size_t group_count = 0;
    std::size_t key_count = 0;
    std::size_t text_count = 0;
    std::size_t variable_count = 0;
    std::size_t level_count = 0;
    std::size_t zone_count = 0;
    std::size_t zone_label_count = 0;
    std::size_t date_count = 0;
    std::size_t lith_count = 0;
    // For the clustering: each level's values, one per variable (0 for an
    // entry with no value); empty when not asked for or too large.
    std::vector<std::vector<double>> values;
    std::string dendrogram_note;  // why there is no tree, when there is none
    // Where a file that ends early ends, in words ("ends inside ..."); empty
    // for a whole file. The picture says so, and what it could not draw.
    std::string cut;
};

}  // namespace kvx::plot
