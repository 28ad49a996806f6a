// A reader of a large file that reads ahead of its caller on a thread of its
// own: the system's copying of the file into memory, a large file's reading's
// biggest part, then goes on while the walk takes the entries of the bytes
// read before apart. It hands out the bytes a FileReader holds already, then
// the file's, read from where the FileReader stopped, in chunks of a fixed
// size, a few ahead. A read error stops the reading ahead; the caller meets
// it (ReadFailed, with the FileReader's words) where the bytes read before it
// end, and the end of the file (ShortRead) where the file ends.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "format/stream.h"

namespace kvx::arrays {

class ReadAhead final : public RecordReader {
public:
    // `first`: the bytes a reader of `f` holds and has not handed out,
    // which the file's position `position` is at the start of; after them,
    // the file is read from its descriptor's own position on, in chunks of
    // `chunk` bytes.
    ReadAhead(std::FILE* f, std::span<unsigned char> first, std::uint64_t position, std::size_t chunk);
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    ~ReadAhead() override;

    void read_exact(unsigned char* dst, std::size_t n) override;
    std::span<unsigned char> read_units(std::size_t unit, std::size_t max_units) override;
    [[nodiscard]] std::uint64_t position() const noexcept override { return position_; }

private:
    static constexpr std::size_t slots = 4;
    struct Slot {
        std::unique_ptr<unsigned char[]> bytes;
        std::size_t size = 0;
    };
    // The next chunk to hand out in `current_`, the one before it given back
    // to the reading; false at the end of what was read.
    bool next();
    // The reading's own thread, from `offset` in the file on (where a read
    // error is said to be).
    void read_ahead(std::uint64_t offset) noexcept;
    // Fill `s` from the file as far as it goes, `offset` kept; the read
    // error's number, or 0.
    int fill(Slot& s, std::uint64_t& offset) noexcept;
    // next() where no thread could be had: the chunk read now.
    bool next_here();

    std::FILE* f_;
    std::size_t chunk_;
    std::uint64_t position_;
    std::uint64_t offset_;              // where the reading stands, where it has no thread
    std::span<unsigned char> current_;  // what is left of the chunk being handed out
    bool holding_slot_ = false;         // current_ is in a slot (not the first bytes)

    std::mutex m_;
    std::condition_variable filled_, emptied_;
    std::vector<Slot> slots_;
    std::size_t ready_ = 0;       // slots filled and not yet given back, from taken_ on
    std::size_t taken_ = 0;       // the slot handed out next
    bool ended_ = false;          // nothing more will be filled
    bool stop_ = false;           // the caller is done
    std::exception_ptr failure_;  // what ended the reading, where a read error did
    std::vector<unsigned char> unit_;
    std::thread reader_;
};

}  // namespace kvx::arrays
