// Bytes in memory through read_exact alone: runs of units, read or passed
// over, come from the reader's defaults, which read every byte, as a reader
// of a file does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "format/stream.h"

namespace kvx_test {

class ExactOnlyReader final : public kvx::RecordReader {
public:
    explicit ExactOnlyReader(std::span<const unsigned char> bytes) : bytes_(bytes) {}
    void read_exact(unsigned char* dst, std::size_t n) override {
        if (n > bytes_.size()) throw kvx::ShortRead();
        std::memcpy(dst, bytes_.data(), n);
        bytes_ = bytes_.subspan(n);
        taken_ += n;
    }
    [[nodiscard]] std::uint64_t position() const noexcept override { return taken_; }

private:
    std::span<const unsigned char> bytes_;
    std::uint64_t taken_ = 0;
};

}  // namespace kvx_test
