// Diagram files for tests, built byte by byte: the 8-byte header, then the
// frame a file holds when all of its counts are zero (counts record, six
// chart-wide records, diagram-level graph style and axes, four heading lines
// and the footer line). All-zero bodies are valid. The facts a new format
// version changes (the current version, the layouts of each version and their
// sizes) come from the generator's tables, which are written from the
// format's own and share nothing with the converter; no test spells them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/bytes.h"
#include "tools/kvxgen/kvxgen.hpp"

namespace kvx_test {

inline constexpr std::size_t header_size = 8;
// The version every converted file has, the header that spells it, and the
// version in hundredths (110 for 1.10).
inline constexpr std::string_view current_version_text = kvxgen::current_version_text;
static_assert(current_version_text.size() == 4 && current_version_text[1] == '.');
inline constexpr int current_hundredths = (current_version_text[0] - '0') * 100 + (current_version_text[2] - '0') * 10 +
                                          (current_version_text[3] - '0');
inline constexpr double current_version = current_hundredths / 100.0;
inline const std::string current_header = "kvx " + std::string(current_version_text);

// Every version from the oldest (1.10) to the current one, and one newer (the
// next tenth above it), which reads as the current one.
std::vector<const char*> make_version_texts();
inline const std::vector<const char*> version_texts = make_version_texts();

// The size of a record in a layout ("GRAPHS", "GRAPHS125", "DATA"), or of a
// bare word ("vdx", "nlevs", "order"); throws when there is none.
std::size_t size_of(std::string_view layout);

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

// Every all-zero-counts file converts to this size, whatever its version.
inline const std::size_t converted_frame_size = frame_size(current_version);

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
