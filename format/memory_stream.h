// Reader and writer over bytes in memory, for tests and fuzzing.
#pragma once

#include <cstring>
#include <span>
#include <vector>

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

    [[nodiscard]] std::size_t position() const noexcept { return pos_; }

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

}  // namespace kvx
