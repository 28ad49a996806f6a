#include "tests/support/kvx_files.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

#include "tools/kvxgen/kvxgen.hpp"

namespace kvx_test {

namespace {

// The frame records in file order: each by its current layout's name, or by
// the name the tests give a text block.
struct FrameName {
    const char* name;
    const char* current;
};
constexpr FrameName frame_names[] = {
    {"KVN", "KVN"},
    {"COLORS", "COLORS"},
    {"LINEWIDTH", "LINEWIDTH"},
    {"FONT", "FONT"},
    {"RARESPECIES", "RARESPECIES"},
    {"DIAG_LIMITS", "DIAG_LIMITS"},
    {"LITHOPTIONS", "LITHOPTIONS"},
    {"GRAPHS", "GRAPHS"},
    {"XAXIS", "XAXIS"},
    {"YAXIS", "YAXIS"},
    {"heading 1", "TEXT_BLOCK"},
    {"heading 2", "TEXT_BLOCK"},
    {"heading 3", "TEXT_BLOCK"},
    {"heading 4", "TEXT_BLOCK"},
    {"footer", "TEXT_BLOCK"},
};

std::string text_of(int hundredths) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%02d", hundredths / 100, hundredths % 100);
    return text;
}

}  // namespace

std::vector<const char*> make_version_texts() {
    // The texts themselves, kept for as long as the program runs.
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> t;
        for (int h = 110; h <= current_hundredths; ++h) t.push_back(text_of(h));
        t.push_back(text_of((current_hundredths / 10 + 1) * 10));
        return t;
    }();
    std::vector<const char*> pointers;
    for (const std::string& t : texts) pointers.push_back(t.c_str());
    return pointers;
}

std::size_t size_of(std::string_view layout) {
    const kvxgen::Layout* l = kvxgen::find_layout(layout);
    if (l == nullptr) throw std::invalid_argument("no layout named " + std::string(layout));
    return l->size;
}

std::vector<FrameRecord> frame_layout(double version) {
    std::vector<FrameRecord> records;
    std::size_t offset = header_size;
    for (const FrameName& f : frame_names) {
        const kvxgen::Layout& l = kvxgen::stored_layout(f.current, version);
        records.push_back({f.name, l.name, offset, l.size});
        offset += l.size;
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
