// The record reader over a file, through a large buffer of its own, so that a
// record costs a memcpy and not a library call, whatever its size.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "format/portable.h"
#include "format/stream.h"

namespace kvx {

inline constexpr std::size_t io_buffer_size = std::size_t{256} << 10;

// A buffer for reading or writing files, made once for a whole run of files
// rather than for each file: a fresh buffer costs the system new, zeroed
// pages every time.
class IoBuffer {
public:
    using Span = std::span<unsigned char, io_buffer_size>;
    Span span() { return Span(bytes_.get(), io_buffer_size); }

private:
    std::unique_ptr<unsigned char[]> bytes_ = uninitialised_buffer<unsigned char>(io_buffer_size);
};

// The words every read error's description begins with.
inline constexpr std::string_view device_read_error = "the device reported a read error";

// The device reported an error while the file was read (EIO, say): not a
// file that ends early, though it stops the reading all the same, so that
// whatever takes a short read takes this too.
struct ReadFailed : ShortRead {
    ReadFailed(int error_number, std::uint64_t at) : error(error_number), offset(at) {}
    int error;             // the errno value
    std::uint64_t offset;  // where the read that failed began
    // "the device reported a read error (input/output error) at byte 4096"
    [[nodiscard]] std::string words() const;
    // The same after "The file ", in the words every program that reads
    // gives: "could not be read to its end: the device reported ...".
    [[nodiscard]] std::string unread_words() const { return "could not be read to its end: " + words(); }
};

class FileReader final : public RecordReader {
public:
    // Takes ownership of neither. Must be made before anything is read from
    // the stream: it changes the stream's buffering, which C allows only then.
    // A program reads through an IoBuffer; any size works.
    // The file's cached pages are let go as they are read, for a file that is
    // read once and then replaced, unless `keep_cached` (a file that stays).
    FileReader(std::FILE* f, std::span<unsigned char> buffer, bool keep_cached = false);
    void read_exact(unsigned char* dst, std::size_t n) override;
    [[nodiscard]] std::uint64_t position() const noexcept override { return offset_ - (len_ - pos_); }
    // Runs of units straight from the reader's buffer; a unit larger than
    // the buffer one at a time, copied.
    std::span<unsigned char> read_units(std::size_t unit, std::size_t max_units) override;
    // Fill up to n bytes of dst; fewer only at the end of the input. Returns
    // how many. Every read throws ReadFailed on a read error.
    std::size_t read_up_to(unsigned char* dst, std::size_t n);
    // Whether the input holds no byte beyond those taken.
    bool at_end();
    // The words of the read error that stopped the reading; empty when none did.
    [[nodiscard]] const std::string& read_error() const noexcept { return read_error_; }

private:
    // Have at least n bytes at hand, keeping those not yet taken; false when
    // the input ends first.
    bool fill(std::size_t n);
    std::FILE* f_;
    std::span<unsigned char> buf_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    std::uint64_t offset_ = 0;    // of the end of what has been read from the file
    std::uint64_t released_ = 0;  // the cached pages before this have been let go
    bool keep_cached_;
    std::string read_error_;
};

// A C stream, closed when it goes.
struct File {
    std::FILE* f = nullptr;
    File() = default;
    explicit File(std::FILE* p) : f(p) {}
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { close(); }
    bool close() {
        const bool ok = f == nullptr || std::fclose(f) == 0;
        f = nullptr;
        return ok;
    }
};

}  // namespace kvx
