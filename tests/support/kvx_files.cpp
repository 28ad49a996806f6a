#include "kvx_files.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace kvx_test {

namespace {

struct Layout {
    const char* name;
    std::size_t size;
};

// The size each frame record has in a file of the given version: the first
// threshold the version is below picks the older layout ending there.
std::vector<Layout> frame_sizes(double v) {
    return {
        {"KVN", v < 1.20 ? 18u : v < 1.24 ? 20u : 22u},
        {"COLORS", v < 1.12 ? 1022u : 1023u},
        {"LINEWIDTH", 72},
        {"FONT", v < 1.13 ? 16u : v < 1.14 ? 17u : v < 1.15 ? 19u : 39u},
        {"RARESPECIES", 6},
        {"DIAG_LIMITS", 65},
        {"LITHOPTIONS", v < 1.21 ? 56u : 73u},
        {"GRAPHS", v < 1.26 ? 64u : 65u},
        {"XAXIS", v < 1.18 ? 201u : 202u},
        {"YAXIS", v < 1.11 ? 351u : v < 1.18 ? 359u : v < 1.19 ? 367u : 369u},
        {"heading 1", 95},
        {"heading 2", 95},
        {"heading 3", 95},
        {"heading 4", 95},
        {"footer", 95},
    };
}

}  // namespace

std::vector<FrameRecord> frame_layout(double version) {
    std::vector<FrameRecord> records;
    std::size_t offset = header_size;
    for (const Layout& l : frame_sizes(version)) {
        records.push_back({l.name, offset, l.size});
        offset += l.size;
    }
    return records;
}

std::vector<FrameRecord> converted_frame_layout() { return frame_layout(1.26); }

const FrameRecord& record(const std::vector<FrameRecord>& layout, std::string_view name) {
    for (const FrameRecord& r : layout) {
        if (r.name == name) return r;
    }
    throw std::invalid_argument("no frame record named " + std::string(name));
}

Bytes frame_file(std::string_view version_text, double version) {
    if (version_text.size() != 4) throw std::invalid_argument("a version text has 4 bytes");
    const std::vector<FrameRecord> layout = frame_layout(version);
    Bytes image(layout.back().offset + layout.back().size, 0);
    put_text(image, 0, "kvx ");
    put_text(image, 4, version_text);
    return image;
}

Bytes frame_file(std::string_view version_text) {
    const std::string text(version_text);
    return frame_file(version_text, std::strtod(text.c_str(), nullptr));
}

}  // namespace kvx_test
