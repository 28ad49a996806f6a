// A diagram file held in memory: a reader and a writer over bytes, and the
// conversion of a whole file into memory. What every reading of a file in
// memory stands on: the page's check, conversion, dump and picture, the
// check's walk, the dump and the plot of bytes (and the fuzz targets and the
// tests through them).
#pragma once

#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "format/sections.h"
#include "format/stream.h"

namespace kvx {

class MemoryReader final : public RecordReader {
public:
    explicit MemoryReader(std::span<const unsigned char> bytes) : bytes_(bytes) {}

    void read_exact(unsigned char* dst, std::size_t n) override {
        if (n > bytes_.size() - pos_) throw ShortRead();
        std::memcpy(dst, bytes_.data() + pos_, n);
        pos_ += n;
    }

    // Every whole unit still held, up to max_units, copied: the caller may
    // change them, the input may not.
    std::span<unsigned char> read_units(std::size_t unit, std::size_t max_units) override {
        units_.resize(whole_units(bytes_.size() - pos_, unit, max_units) * unit);
        read_exact(units_.data(), units_.size());
        return units_;
    }

    // Every whole unit still held, up to max_units, only moved past.
    std::size_t skip_units(std::size_t unit, std::size_t max_units) override {
        const std::size_t n = whole_units(bytes_.size() - pos_, unit, max_units);
        pos_ += n * unit;
        return n;
    }

    [[nodiscard]] std::uint64_t position() const noexcept override { return pos_; }

private:
    std::span<const unsigned char> bytes_;
    std::size_t pos_ = 0;
    std::vector<unsigned char> units_;
};

class MemoryWriter final : public RecordWriter {
public:
    using RecordWriter::write;
    void write(const unsigned char* src, std::size_t n) override { bytes.insert(bytes.end(), src, src + n); }
    std::vector<unsigned char> bytes;
};

// A whole file converted into memory as the program converts one on disk.
struct MemoryConversion {
    Header header{HeaderVerdict::not_a_diagram_file, 0};
    std::optional<Ending> ending;  // nothing when the header is refused
    // The converted file; after a short read, what was written before it
    // (what the program writes to its temporary file); empty when refused.
    std::vector<unsigned char> bytes;
    bool entries_repaired = false;  // the walk's word: the repair changed a data entry
    // By the walk's word, the conversion gave the file back byte for byte
    // (converts_to_itself); convert_in_memory only.
    bool unchanged = false;
    std::uint64_t consumed = 0;  // input bytes read, header included (convert_in_memory only)
};

// The file's first bytes (all of them if it is shorter than a header) judged,
// and the body after them converted from the reader `body`. `room`: the size
// the converted file will have where it is known (the check's), taken at once
// rather than grown into.
inline MemoryConversion convert_reader_to_memory(std::span<const unsigned char> first_bytes, RecordReader& body,
                                                 std::size_t room = 0) {
    MemoryConversion c;
    c.header = read_header(first_bytes);
    if (c.header.verdict != HeaderVerdict::accepted) return c;
    MemoryWriter out;
    out.bytes.reserve(room);
    try {
        c.entries_repaired = convert_file(c.header.version, body, out);
        c.ending = Ending::complete;
    } catch (const ShortRead&) {
        c.ending = Ending::short_read;
    }
    c.bytes = std::move(out.bytes);
    return c;
}

// A whole file held in memory.
inline MemoryConversion convert_in_memory(std::span<const unsigned char> file, std::size_t room = 0) {
    MemoryReader in(file);
    unsigned char first[header_size];
    const std::size_t got = file.size() < header_size ? file.size() : header_size;
    in.read_exact(first, got);
    MemoryConversion c = convert_reader_to_memory({first, got}, in, room);
    c.consumed = in.position();
    c.unchanged = c.ending == Ending::complete &&
                  converts_to_itself({first, got}, c.entries_repaired, c.consumed, file.size());
    return c;
}

}  // namespace kvx
