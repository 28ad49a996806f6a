// Fuzz target: the LiPD export of one diagram file held in memory, with every
// item given, or, for an input that begins with "{", the reader of the
// export's metadata, which reads it as a JSON document.
//
// Whatever the bytes, neither may crash nor read out of bounds (the
// sanitizers watch), and the export must agree with the conversion:
//   - it is refused exactly when the conversion refuses the header, stops
//     inside a record or leaves bytes after the last section;
//   - a bag is made only when the export is valid, and it is a ZIP archive
//     whose every entry's CRC is that of its bytes, with a manifest that
//     names each file of the payload with its SHA-256;
//   - the same input gives the same bytes twice.
// A violation calls abort(), which the fuzzer reports as a crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "dump/lipd.h"
#include "dump/sha256.h"
#include "dump/zip.h"
#include "format/in_memory.h"

namespace {

[[noreturn]] void violation(const char* what) {
    std::fprintf(stderr, "lipd_fuzz: %s\n", what);
    std::abort();
}

std::uint32_t le32(std::string_view s, std::size_t at) {
    if (at + 4 > s.size()) violation("the archive ends inside a header");
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}
std::uint32_t le16(std::string_view s, std::size_t at) { return le32(s, at) & 0xFFFF; }

// The archive's entries by name, read from its central directory, each
// checked against its CRC.
std::map<std::string, std::string_view> entries(std::string_view zip) {
    if (zip.size() < 22) violation("no end of the central directory");
    const std::size_t end = zip.size() - 22;
    if (le32(zip, end) != 0x06054b50) violation("no end of the central directory");
    const std::uint32_t count = le16(zip, end + 10);
    std::size_t at = le32(zip, end + 16);
    std::map<std::string, std::string_view> files;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (le32(zip, at) != 0x02014b50) violation("a broken central directory");
        const std::uint32_t crc = le32(zip, at + 16);
        const std::uint32_t size = le32(zip, at + 20);
        const std::uint32_t name_size = le16(zip, at + 28);
        const std::uint32_t local = le32(zip, at + 42);
        const std::string name(zip.substr(at + 46, name_size));
        const std::size_t data = local + 30 + le16(zip, local + 26) + le16(zip, local + 28);
        if (data + size > zip.size()) violation("an entry past the archive's end");
        const std::string_view bytes = zip.substr(data, size);
        if (kvx::dump::crc32(bytes) != crc || le32(zip, local + 14) != crc) violation("an entry's CRC is wrong");
        files[name] = bytes;
        at += 46 + name_size;
    }
    return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const unsigned char> rest(data, size);
    if (size > 0 && data[0] == '{') {
        kvx::dump::LipdMetadata m;
        std::string error;
        const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
        if (kvx::dump::parse_lipd_metadata(text, m, error) != error.empty()) {
            violation("the metadata reader's answer and its error disagree");
        }
        return 0;
    }

    kvx::dump::LipdMetadata m;
    m.dataset = "Fuzz.Data";
    m.site = "Site";
    m.latitude = 1.5;
    m.longitude = -2;
    m.archive = "peat";
    m.depth_unit = "cm";
    m.kind = "counts";
    const kvx::dump::LipdExport e = kvx::dump::export_lipd(rest, m, kvx::Encoding::cp437);

    const kvx::Header header = kvx::read_header(rest.first(std::min(rest.size(), kvx::header_size)));
    bool whole = false;
    if (header.verdict == kvx::HeaderVerdict::accepted) {
        kvx::MemoryReader in(rest);
        unsigned char skipped[kvx::header_size];
        in.read_exact(skipped, sizeof skipped);
        static kvx::MemoryWriter conversion;
        conversion.bytes.clear();
        try {
            kvx::convert_file(header.version, in, conversion);
            whole = in.position() == rest.size();
        } catch (const kvx::ShortRead&) {
        }
    }
    if ((e.status == kvx::dump::LipdExport::Status::refused) == whole) {
        violation("the export's refusal and the conversion disagree");
    }
    if ((e.status == kvx::dump::LipdExport::Status::written) != !e.bag.empty()) {
        violation("a bag made for an export that is not valid, or none for one that is");
    }
    if (e.bag.empty()) return 0;

    const auto files = entries(e.bag);
    const auto manifest = files.find("bag/manifest-sha256.txt");
    if (manifest == files.end()) violation("no manifest");
    std::size_t listed = 0;
    for (std::string_view lines = manifest->second; !lines.empty();) {
        const std::size_t end = lines.find('\n');
        const std::string_view line = lines.substr(0, end);
        lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
        const std::string name = "bag/" + std::string(line.substr(66));
        const auto f = files.find(name);
        if (line.size() < 67 || f == files.end() || kvx::dump::sha256_hex(f->second) != line.substr(0, 64)) {
            violation("a manifest line that does not match its file");
        }
        ++listed;
    }
    std::size_t payload = 0;
    for (const auto& [name, bytes] : files) payload += name.starts_with("bag/data/") ? 1 : 0;
    if (listed != payload) violation("the manifest does not name every file of the payload");
    if (kvx::dump::export_lipd(rest, m, kvx::Encoding::cp437).bag != e.bag) violation("two exports differ");
    return 0;
}
