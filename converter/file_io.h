// Record reader and writer over files, through large buffers of their own, so
// that a record costs a memcpy and not a library call, whatever its size.
#pragma once

#include <cstdio>
#include <memory>

#include "stream.h"

namespace kvx {

inline constexpr std::size_t io_buffer_size = std::size_t{1} << 20;

class FileReader final : public RecordReader {
public:
    explicit FileReader(std::FILE* f);  // does not take ownership
    void read_exact(unsigned char* dst, std::size_t n) override;

private:
    std::size_t refill();
    std::FILE* f_;
    std::unique_ptr<unsigned char[]> buf_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
};

class FileWriter final : public RecordWriter {
public:
    explicit FileWriter(std::FILE* f);  // does not take ownership
    using RecordWriter::write;
    void write(const unsigned char* src, std::size_t n) override;
    // Hand what is buffered to the stream.
    void drain();
    // Write out what is buffered, flush the stream and push it to the disk.
    void finish();

private:
    std::FILE* f_;
    std::unique_ptr<unsigned char[]> buf_;
    std::size_t len_ = 0;
};

}  // namespace kvx
