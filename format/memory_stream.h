// Reader and writer over bytes in memory, for tests and fuzzing.
#pragma once

#include <cstring>
#include <span>
#include <vector>

#include "sections.h"
#include "stream.h"

namespace kvx {

class MemoryReader final : public RecordReader {
public:
    explicit MemoryReader(std::span<const unsigned char> bytes) : bytes_(bytes) {}

    void read_exact(unsigned char* dst, std::size_t n) override {
        if (n > bytes_.size() - pos_) throw ShortRead();
        std::memcpy(dst, bytes_.data() + pos_, n);
        pos_ += n;
    }

    [[nodiscard]] std::uint64_t position() const noexcept override { return pos_; }

private:
    std::span<const unsigned char> bytes_;
    std::size_t pos_ = 0;
};

class MemoryWriter final : public RecordWriter {
public:
    using RecordWriter::write;
    void write(const unsigned char* src, std::size_t n) override { bytes.insert(bytes.end(), src, src + n); }
    std::vector<unsigned char> bytes;
};

// A whole file held in memory converted as the program converts one on disk.
struct MemoryConversion {
    Header header;
    std::vector<unsigned char> bytes;  // the converted file; empty when the header is refused
    std::size_t consumed = 0;          // input bytes read, header included
};

// Throws ShortRead when the file ends inside a record of its body.
inline MemoryConversion convert_in_memory(std::span<const unsigned char> file) {
    MemoryConversion c{read_header(file.first(file.size() < header_size ? file.size() : header_size)), {}, 0};
    if (c.header.verdict != HeaderVerdict::accepted) return c;
    MemoryReader in(file);
    unsigned char header[header_size];
    in.read_exact(header, sizeof header);
    MemoryWriter out;
    convert_file(c.header.version, in, out);
    c.bytes = std::move(out.bytes);
    c.consumed = in.position();
    return c;
}

}  // namespace kvx
