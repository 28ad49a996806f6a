// Record reader and writer over files, through large buffers of their own, so
// that a record costs a memcpy and not a library call, whatever its size.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "stream.h"

namespace kvx {

inline constexpr std::size_t io_buffer_size = std::size_t{1} << 20;

class FileReader final : public RecordReader {
public:
    // Does not take ownership. Must be made before anything is read from the
    // stream: it changes the stream's buffering, which C allows only then.
    explicit FileReader(std::FILE* f);
    void read_exact(unsigned char* dst, std::size_t n) override;
    // Runs of units straight from the reader's buffer (unit <= io_buffer_size).
    std::span<unsigned char> read_units(std::size_t unit, std::size_t max_units) override;
    // Fill up to n bytes of dst; fewer only at the end of the input or on a
    // read error. Returns how many.
    std::size_t read_up_to(unsigned char* dst, std::size_t n);

private:
    // Have at least n bytes at hand, keeping those not yet taken; false when
    // the input ends first.
    bool fill(std::size_t n);
    std::FILE* f_;
    std::unique_ptr<unsigned char[]> buf_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    std::uint64_t offset_ = 0;    // of the end of what has been read from the file
    std::uint64_t released_ = 0;  // the cached pages before this have been let go
};

class FileWriter final : public RecordWriter {
public:
    // Does not take ownership; made before anything is written, like the reader.
    explicit FileWriter(std::FILE* f);
    using RecordWriter::write;
    void write(const unsigned char* src, std::size_t n) override;
    // Hand what is buffered to the stream.
    void drain();
    // Write out what is buffered, flush the stream and push it to the disk.
    void finish();

private:
    void put(const unsigned char* src, std::size_t n);
    std::FILE* f_;
    std::unique_ptr<unsigned char[]> buf_;
    std::size_t len_ = 0;
};

}  // namespace kvx
