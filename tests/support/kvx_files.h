// Diagram files for tests, built byte by byte from the layout sizes of format/README.md:
// the 8-byte header, then the frame a file holds when all of its counts are
// zero (counts record, six chart-wide records, diagram-level graph style and
// axes, four heading lines and the footer line). All-zero bodies are valid.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"

namespace kvx_test {

inline constexpr std::size_t header_size = 8;
// The version every converted file has, and the header that spells it.
inline constexpr double current_version = 1.26;
inline constexpr std::string_view current_version_text = "1.26";
inline constexpr std::string_view current_header = "kvx 1.26";
// Every version from the oldest to the current one, and one newer, which
// reads as the current one.
inline constexpr const char* version_texts[] = {"1.10", "1.11", "1.12", "1.13", "1.14", "1.15", "1.16", "1.17", "1.18",
                                                "1.19", "1.20", "1.21", "1.22", "1.23", "1.24", "1.25", "1.26", "1.30"};
// Every all-zero-counts file converts to this size, whatever its version.
inline constexpr std::size_t converted_frame_size = 2419;

struct FrameRecord {
    std::string name;    // "KVN", "COLORS", ..., "heading 1" to "heading 4", "footer"
    std::string layout;  // the layout this version uses: "KVN119", ..., "KVN", "TEXT_BLOCK"
    std::size_t offset;  // absolute offset in the file, header included
    std::size_t size;    // bytes in that layout
};

// The frame records of a file of the given version, in file order, at their
// absolute offsets. A version above the newest reads as the newest.
std::vector<FrameRecord> frame_layout(double version);

// The same records in the layouts every converted file has, at their offsets
// in the converted file.
std::vector<FrameRecord> converted_frame_layout();

// The size of an all-zero-counts file of the given version, header included.
std::size_t frame_size(double version);

// The offset just past a record of a layout, where the next one starts.
std::size_t end_of(const std::vector<FrameRecord>& layout, std::string_view name);

// A record of a layout by name; throws when there is none.
const FrameRecord& record(const std::vector<FrameRecord>& layout, std::string_view name);

// "kvx " followed by exactly the 4 bytes of `version_text` (which need not be
// a well-formed version), then an all-zero frame in the layouts of `version`.
Bytes frame_file(std::string_view version_text, double version);

// The same, with the version taken from the text as the C library reads a
// decimal number ("1.2 " and " 1.2" both read 1.2).
Bytes frame_file(std::string_view version_text);

}  // namespace kvx_test
