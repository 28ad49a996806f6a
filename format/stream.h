// The two ends of a conversion: where records come from and where they go.
//
// The section walk pulls records of exactly their size from a RecordReader and
// pushes current records to a RecordWriter. Neither end knows about records;
// the walk knows nothing about files. A reader that cannot deliver every byte
// asked for throws ShortRead, a writer that cannot take them throws WriteFailed,
// and the conversion run decides what that means for the files on disk.
#pragma once

#include <cstddef>
#include <stdexcept>

#include "fields.h"

namespace kvx {

// The input ended (or failed) inside a record of the body.
struct ShortRead : std::runtime_error {
    ShortRead() : std::runtime_error("input ended inside a record") {}
};

// The output could not take a record (disk full, file-size limit, I/O error).
struct WriteFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class RecordReader {
public:
    virtual ~RecordReader() = default;
    // Fill all n bytes of dst, or throw ShortRead.
    virtual void read_exact(unsigned char* dst, std::size_t n) = 0;

    template <Record R>
    R read() {
        unsigned char raw[sizeof(R)];
        read_exact(raw, sizeof raw);
        return from_bytes<R>(raw);
    }
};

class RecordWriter {
public:
    virtual ~RecordWriter() = default;
    // Take all n bytes of src, or throw WriteFailed.
    virtual void write(const unsigned char* src, std::size_t n) = 0;

    template <Record R>
    void write(const R& r) {
        unsigned char raw[sizeof(R)];
        std::memcpy(raw, &r, sizeof r);
        write(raw, sizeof raw);
    }
};

}  // namespace kvx
