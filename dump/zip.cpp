/*
 * Builds a ZIP archive of uncompressed entries in the string out_. begin() writes a local header
 * with zeros for CRC and sizes, and end() takes whatever was appended to out_ since then as the
 * entry's data and fills those fields in. finish() follows the last end() and writes the central
 * directory from entries_. Dates are fixed, so the same names and data in the same order give the
 * same bytes.
 */
#include "dump/zip.h"

#include <array>
#include <limits>

namespace kvx::dump {

namespace {

// Eight tables of 256, so that eight bytes are folded in at a time.
const std::array<std::array<std::uint32_t, 256>, 8>& crc_tables() {
    static const auto tables = [] {
        std::array<std::array<std::uint32_t, 256>, 8> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (std::uint32_t i = 0; i < 256; ++i) {
            // t[s][i] is the effect of byte i with s zero bytes after it, each step pushing one
            // more zero byte through t[0].
            for (std::size_t s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
        }
        return t;
    }();
    return tables;
}

void put16(std::string& s, std::uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8 & 0xFF);
}
// Low half first, so 0x04034b50 comes out as the bytes 50 4b 03 04.
void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}
void set32(std::string& s, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
}

constexpr std::uint32_t version_needed = 10;  // stored entries
constexpr std::uint32_t utf8_names = 0x0800;
constexpr std::uint32_t dos_time = 0;
constexpr std::uint32_t dos_date = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
// Sizes and offsets have 32-bit fields, and their highest value is reserved as the ZIP64 marker,
// hence the comparisons with >=.
constexpr std::uint64_t limit = std::numeric_limits<std::uint32_t>::max();

}  // namespace

std::uint32_t crc32(std::span<const unsigned char> bytes, std::uint32_t crc) noexcept {
    const auto& t = crc_tables();
    // Inverting on entry and on return lets one call's result be passed as crc to the next; a new
    // checksum starts from 0.
    std::uint32_t c = ~crc;
    const unsigned char* p = bytes.data();
    std::size_t n = bytes.size();
    for (; n >= 8; p += 8, n -= 8) {
        const std::uint32_t lo = c ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                                      std::uint32_t{p[3]} << 24);
        // The first byte has seven more after it in this step and so uses t[7]; the last has none
        // and uses t[0].
        c = t[7][lo & 0xFF] ^ t[6][lo >> 8 & 0xFF] ^ t[5][lo >> 16 & 0xFF] ^ t[4][lo >> 24] ^ t[3][p[4]] ^ t[2][p[5]] ^
            t[1][p[6]] ^ t[0][p[7]];
    }
    for (; n > 0; ++p, --n) c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    return ~c;
}

void ZipWriter::begin(std::string_view name) {
    Entry e;
    e.name = std::string(name);
    e.header = out_.size();
    put32(out_, 0x04034b50);
    put16(out_, version_needed);
    put16(out_, utf8_names);
    put16(out_, 0);  // stored
    put16(out_, dos_time);
    put16(out_, dos_date);
    put32(out_, 0);  // CRC, sizes: written by end()
    put32(out_, 0);
    put32(out_, 0);
    put16(out_, static_cast<std::uint32_t>(name.size()));
    put16(out_, 0);
    out_ += name;
    data_ = out_.size();
    crc_ = 0;
    entries_.push_back(std::move(e));
}

// Needs a begin() before it, and crc_ must by now cover the same bytes that were appended.
void ZipWriter::end() {
    Entry& e = entries_.back();
    e.size = out_.size() - data_;
    e.crc = crc_;
    if (e.size >= limit || e.header >= limit) too_large_ = true;
    const auto at = static_cast<std::size_t>(e.header);
    // The CRC lies 14 bytes into the local header, after the signature and five 16-bit fields.
    // Both sizes are equal because the data is stored as it is.
    set32(out_, at + 14, e.crc);
    set32(out_, at + 18, static_cast<std::uint32_t>(e.size));
    set32(out_, at + 22, static_cast<std::uint32_t>(e.size));
}

bool ZipWriter::finish() {
    const std::uint64_t directory = out_.size();
    for (const Entry& e : entries_) {
        put32(out_, 0x02014b50);
        put16(out_, 20);  // made by: MS-DOS attributes, ZIP 2.0
        put16(out_, version_needed);
        put16(out_, utf8_names);
        put16(out_, 0);
        put16(out_, dos_time);
        put16(out_, dos_date);
        put32(out_, e.crc);
        put32(out_, static_cast<std::uint32_t>(e.size));
        put32(out_, static_cast<std::uint32_t>(e.size));
        put16(out_, static_cast<std::uint32_t>(e.name.size()));
        put16(out_, 0);  // extra field
        put16(out_, 0);  // comment
        put16(out_, 0);  // disk
        put16(out_, 0);  // internal attributes
        put32(out_, 0);  // external attributes
        put32(out_, static_cast<std::uint32_t>(e.header));
        out_ += e.name;
    }
    const std::uint64_t size = out_.size() - directory;
    // too_large_ is never cleared here, so one entry past the limit in end() also makes the result
    // false, though the records are still written.
    if (directory >= limit || entries_.size() >= 0xFFFF) too_large_ = true;
    put32(out_, 0x06054b50);
    put16(out_, 0);
    put16(out_, 0);
    // The count appears twice, for this disk and for the whole archive, which are the same with a
    // single disk.
    put16(out_, static_cast<std::uint32_t>(entries_.size()));
    put16(out_, static_cast<std::uint32_t>(entries_.size()));
    put32(out_, static_cast<std::uint32_t>(size));
    put32(out_, static_cast<std::uint32_t>(directory));
    put16(out_, 0);
    return !too_large_;
}

}  // namespace kvx::dump
