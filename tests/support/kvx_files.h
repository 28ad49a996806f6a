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
// Every all-zero-counts file converts to this size, whatever its version.
inline constexpr std::size_t converted_frame_size = 2419;

struct FrameRecord {
    std::string name;     // "KVN", "COLORS", ..., "heading 1" to "heading 4", "footer"
    std::size_t offset;   // absolute offset in the file, header included
    std::size_t size;     // bytes in the layout this version uses
};

// The frame records of a file of the given version, in file order, at their
// absolute offsets. A version above the newest reads as the newest.
std::vector<FrameRecord> frame_layout(double version);

// The same records in the layouts every converted file has, at their offsets
// in the converted file.
std::vector<FrameRecord> converted_frame_layout();

// A record of a layout by name; throws when there is none.
const FrameRecord& record(const std::vector<FrameRecord>& layout, std::string_view name);

// "kvx " followed by exactly the 4 bytes of `version_text` (which need not be
// a well-formed version), then an all-zero frame in the layouts of `version`.
Bytes frame_file(std::string_view version_text, double version);

// The same, with the version taken from the text as the C library reads a
// decimal number ("1.2 " and " 1.2" both read 1.2).
Bytes frame_file(std::string_view version_text);

}  // namespace kvx_test
