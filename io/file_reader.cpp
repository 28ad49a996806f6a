#include "io/file_reader.h"

#include <cstring>
#include <system_error>

#include "io/os.h"

namespace kvx {

namespace {

// The input is read once and then replaced, so its cached pages are of no
// more use once read; they are let go as the reading goes on rather than all
// at once when the replaced file is deleted, which would hold up the
// replacement. Pages are cached in naturally aligned groups of up to 2 MiB,
// and a group is let go only when the whole of it is in the range, so the
// range ends on such a boundary.
constexpr std::uint64_t release_step = std::uint64_t{2} << 20;

// Where reads into the buffer begin, and where in the file they end.
constexpr std::size_t read_alignment = 64;
constexpr std::uint64_t file_page = 4096;

}  // namespace

FileReader::FileReader(std::FILE* f, std::span<unsigned char> buffer, bool keep_cached)
    : f_(f), buf_(buffer), keep_cached_(keep_cached) {
    // The buffer starts at an aligned address, where reads begin.
    const std::size_t lead = (read_alignment - reinterpret_cast<std::uintptr_t>(buffer.data()) % read_alignment) %
                             read_alignment;
    if (buffer.size() > lead + read_alignment) buf_ = buffer.subspan(lead);
    // The reader does its own buffering; a second layer in stdio only copies.
    // Should stdio keep its buffer, that costs a copy and nothing else.
    static_cast<void>(std::setvbuf(f_, nullptr, _IONBF, 0));
}

std::string ReadFailed::words() const {
    std::string cause = std::error_code(error, std::generic_category()).message();
    if (!cause.empty() && cause[0] >= 'A' && cause[0] <= 'Z') cause[0] = static_cast<char>(cause[0] - 'A' + 'a');
    return std::string(device_read_error) + " (" + cause + ") at byte " + std::to_string(offset);
}

bool FileReader::fill(std::size_t n) {
    // The bytes not yet taken are moved so that they end at an aligned
    // address, where the next read begins: the system copies into an aligned
    // buffer faster, and a record split by the end of the buffer would
    // otherwise leave every later read a few bytes off. Should the bytes
    // wanted not fit after that gap, they go to the very start.
    const std::size_t kept = len_ - pos_;
    const std::size_t aligned_end = (kept + read_alignment - 1) & ~(read_alignment - 1);
    const std::size_t start = aligned_end - kept + n <= buf_.size() ? aligned_end - kept : 0;
    std::memmove(buf_.data() + start, buf_.data() + pos_, kept);
    pos_ = start;
    len_ = start + kept;
    while (len_ - pos_ < n) {
        // Reads end on a page of the file where they can, so that the next
        // one starts on one.
        std::size_t want = buf_.size() - len_;
        if (const std::size_t past = (offset_ + want) & (file_page - 1); past < want) want -= past;
        int error = 0;
        const std::size_t got = os::read_some(f_, buf_.data() + len_, want, error);
        if (error != 0) {
            read_error_ = ReadFailed(error, offset_).words();
            throw ReadFailed(error, offset_);
        }
        if (got == 0) break;  // end of input
        len_ += got;
        offset_ += got;
        const std::uint64_t whole = offset_ & ~(release_step - 1);
        if (whole > released_ && !keep_cached_) {
            os::release_cached(f_, released_, whole);
            released_ = whole;
        }
    }
    return len_ - pos_ >= n;
}

std::size_t FileReader::read_up_to(unsigned char* dst, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        if (pos_ == len_ && !fill(1)) break;
        const std::size_t take = n - done < len_ - pos_ ? n - done : len_ - pos_;
        std::memcpy(dst + done, buf_.data() + pos_, take);
        pos_ += take;
        done += take;
    }
    return done;
}

bool FileReader::at_end() { return pos_ == len_ && !fill(1); }

void FileReader::read_exact(unsigned char* dst, std::size_t n) {
    if (read_up_to(dst, n) != n) throw ShortRead();
}

std::span<unsigned char> FileReader::read_units(std::size_t unit, std::size_t max_units) {
    // A unit larger than the buffer is read whole into a copy of its own.
    if (unit > buf_.size()) return RecordReader::read_units(unit, max_units);
    if (len_ - pos_ < unit && !fill(unit)) throw ShortRead();
    const std::size_t at_hand = (len_ - pos_) / unit;
    const std::span<unsigned char> run(buf_.data() + pos_, (at_hand < max_units ? at_hand : max_units) * unit);
    pos_ += run.size();
    return run;
}

}  // namespace kvx
