// A ZIP archive written into memory, its entries stored (not compressed):
// names in UTF-8, every entry dated 1980-01-01 00:00, so that the same
// entries always give the same bytes. No ZIP64: an archive that would need
// it (an entry, or the whole, of 4 GiB or more) is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvx::dump {

// The CRC-32 of ZIP and PNG (reflected, polynomial 0xEDB88320), continued
// from `crc` (0 to begin).
[[nodiscard]] std::uint32_t crc32(std::span<const unsigned char> bytes, std::uint32_t crc = 0) noexcept;
[[nodiscard]] inline std::uint32_t crc32(std::string_view text, std::uint32_t crc = 0) noexcept {
    return crc32({reinterpret_cast<const unsigned char*>(text.data()), text.size()}, crc);
}

class ZipWriter {
public:
    explicit ZipWriter(std::string& out) : out_(out) {}

    // Room for `n` bytes more, taken at once.
    void reserve(std::size_t n) { out_.reserve(out_.size() + n); }
    // An entry whose bytes are given by write() until end().
    void begin(std::string_view name);
    void write(std::string_view data) {
        crc_ = crc32(data, crc_);
        out_ += data;
    }
    // The entry's CRC and sizes written into its header.
    void end();
    void add(std::string_view name, std::string_view data) {
        begin(name);
        write(data);
        end();
    }
    // The central directory written; false where the archive would need
    // ZIP64.
    [[nodiscard]] bool finish();

private:
    struct Entry {
        std::string name;
        std::uint64_t header = 0;  // where its local header begins
        std::uint64_t size = 0;
        std::uint32_t crc = 0;
    };
    std::string& out_;
    std::vector<Entry> entries_;
    std::uint64_t data_ = 0;  // where the open entry's bytes begin
    std::uint32_t crc_ = 0;   // of the open entry's bytes so far
    bool too_large_ = false;
};

}  // namespace kvx::dump
