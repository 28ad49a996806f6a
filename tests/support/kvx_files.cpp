#include "kvx_files.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

namespace kvx_test {

namespace {

struct Layout {
    const char* name;
    const char* layout;
};

// The layout each frame record has in a file of the given version: the first
// threshold the version is below picks the older layout ending there.
std::vector<Layout> frame_layouts(double v) {
    // clang-format off
    return {
        {"KVN", v < 1.20 ? "KVN119" : v < 1.24 ? "KVN123" : "KVN"},
        {"COLORS", v < 1.12 ? "COLORS111" : "COLORS"},
        {"LINEWIDTH", "LINEWIDTH"},
        {"FONT", v < 1.13 ? "FONT112" : v < 1.14 ? "FONT113" : v < 1.15 ? "FONT114" : "FONT"},
        {"RARESPECIES", "RARESPECIES"},
        {"DIAG_LIMITS", "DIAG_LIMITS"},
        {"LITHOPTIONS", v < 1.21 ? "LITHOPTIONS120" : "LITHOPTIONS"},
        {"GRAPHS", v < 1.26 ? "GRAPHS125" : "GRAPHS"},
        {"XAXIS", v < 1.17 ? "XAXIS116" : v < 1.18 ? "XAXIS117" : "XAXIS"},
        {"YAXIS", v < 1.11 ? "YAXIS110" : v < 1.18 ? "YAXIS117" : v < 1.19 ? "YAXIS118" : "YAXIS"},
        {"heading 1", "TEXT_BLOCK"},
        {"heading 2", "TEXT_BLOCK"},
        {"heading 3", "TEXT_BLOCK"},
        {"heading 4", "TEXT_BLOCK"},
        {"footer", "TEXT_BLOCK"},
    };
    // clang-format on
}

std::size_t size_of(std::string_view layout) {
    static const std::pair<std::string_view, std::size_t> sizes[] = {
        {"KVN119", 18},         {"KVN123", 20},      {"KVN", 22},        {"COLORS111", 1022},
        {"COLORS", 1023},       {"LINEWIDTH", 72},   {"FONT112", 16},    {"FONT113", 17},
        {"FONT114", 19},        {"FONT", 39},        {"RARESPECIES", 6}, {"DIAG_LIMITS", 65},
        {"LITHOPTIONS120", 56}, {"LITHOPTIONS", 73}, {"GRAPHS125", 64},  {"GRAPHS", 65},
        {"XAXIS116", 201},      {"XAXIS117", 201},   {"XAXIS", 202},     {"YAXIS110", 351},
        {"YAXIS117", 359},      {"YAXIS118", 367},   {"YAXIS", 369},     {"TEXT_BLOCK", 95},
    };
    for (const auto& [name, size] : sizes) {
        if (name == layout) return size;
    }
    throw std::invalid_argument("no layout named " + std::string(layout));
}

}  // namespace

std::vector<FrameRecord> frame_layout(double version) {
    std::vector<FrameRecord> records;
    std::size_t offset = header_size;
    for (const Layout& l : frame_layouts(version)) {
        records.push_back({l.name, l.layout, offset, size_of(l.layout)});
        offset += records.back().size;
    }
    return records;
}

std::vector<FrameRecord> converted_frame_layout() { return frame_layout(current_version); }

std::size_t frame_size(double version) { return end_of(frame_layout(version), "footer"); }

std::size_t end_of(const std::vector<FrameRecord>& layout, std::string_view name) {
    const FrameRecord& r = record(layout, name);
    return r.offset + r.size;
}

const FrameRecord& record(const std::vector<FrameRecord>& layout, std::string_view name) {
    for (const FrameRecord& r : layout) {
        if (r.name == name) return r;
    }
    throw std::invalid_argument("no frame record named " + std::string(name));
}

Bytes frame_file(std::string_view version_text, double version) {
    if (version_text.size() != 4) throw std::invalid_argument("a version text has 4 bytes");
    Bytes image(frame_size(version), 0);
    put_text(image, 0, "kvx ");
    put_text(image, 4, version_text);
    return image;
}

Bytes frame_file(std::string_view version_text) {
    const std::string text(version_text);
    return frame_file(version_text, std::strtod(text.c_str(), nullptr));
}

}  // namespace kvx_test
