#include "file_io.h"

#include <cstring>

#include "os.h"

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#endif

namespace kvx {

namespace {

// A span at least this long goes from the caller's memory to the file as it
// is; shorter ones are gathered in the buffer.
constexpr std::size_t direct_write_min = io_buffer_size / 16;

// The input is read once and then replaced, so its cached pages are of no
// more use once read; they are let go as the reading goes on rather than all
// at once when the replaced file is deleted, which would hold up the
// replacement. Pages are cached in naturally aligned groups of up to 2 MiB,
// and a group is let go only when the whole of it is in the range, so the
// range ends on such a boundary.
constexpr std::uint64_t release_step = std::uint64_t{2} << 20;

void release_cached(std::FILE* f, std::uint64_t from, std::uint64_t to) {
#if defined(POSIX_FADV_DONTNEED)
    ::posix_fadvise(::fileno(f), static_cast<off_t>(from), static_cast<off_t>(to - from), POSIX_FADV_DONTNEED);
#else
    (void)f, (void)from, (void)to;  // a hint only; systems without it lose nothing
#endif
}

}  // namespace

FileReader::FileReader(std::FILE* f) : f_(f), buf_(new unsigned char[io_buffer_size]) {
    // The reader does its own buffering; a second layer in stdio only copies.
    std::setvbuf(f_, nullptr, _IONBF, 0);
}

bool FileReader::fill(std::size_t n) {
    const std::size_t kept = len_ - pos_;
    std::memmove(buf_.get(), buf_.get() + pos_, kept);
    pos_ = 0;
    len_ = kept;
    while (len_ < n) {
        const std::size_t got = std::fread(buf_.get() + len_, 1, io_buffer_size - len_, f_);
        if (got == 0) break;  // end of input, or a read error
        len_ += got;
        offset_ += got;
        const std::uint64_t whole = offset_ & ~(release_step - 1);
        if (whole > released_) {
            release_cached(f_, released_, whole);
            released_ = whole;
        }
    }
    return len_ >= n;
}

std::size_t FileReader::read_up_to(unsigned char* dst, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        if (pos_ == len_ && !fill(1)) break;
        const std::size_t take = n - done < len_ - pos_ ? n - done : len_ - pos_;
        std::memcpy(dst + done, buf_.get() + pos_, take);
        pos_ += take;
        done += take;
    }
    return done;
}

void FileReader::read_exact(unsigned char* dst, std::size_t n) {
    if (read_up_to(dst, n) != n) throw ShortRead();
}

std::span<unsigned char> FileReader::read_units(std::size_t unit, std::size_t max_units) {
    if (len_ - pos_ < unit && !fill(unit)) throw ShortRead();
    const std::size_t at_hand = (len_ - pos_) / unit;
    const std::span<unsigned char> run(buf_.get() + pos_, (at_hand < max_units ? at_hand : max_units) * unit);
    pos_ += run.size();
    return run;
}

FileWriter::FileWriter(std::FILE* f) : f_(f), buf_(new unsigned char[io_buffer_size]) {
    std::setvbuf(f_, nullptr, _IONBF, 0);
}

void FileWriter::put(const unsigned char* src, std::size_t n) {
    if (std::fwrite(src, 1, n, f_) != n) throw WriteFailed("cannot write the new file");
}

void FileWriter::drain() {
    if (len_ > 0) put(buf_.get(), len_);
    len_ = 0;
}

void FileWriter::write(const unsigned char* src, std::size_t n) {
    if (n >= direct_write_min) {
        // Copying a long span into the buffer first would gain nothing.
        drain();
        put(src, n);
        return;
    }
    while (n > 0) {
        if (len_ == io_buffer_size) drain();
        const std::size_t take = n < io_buffer_size - len_ ? n : io_buffer_size - len_;
        std::memcpy(buf_.get() + len_, src, take);
        len_ += take;
        src += take;
        n -= take;
    }
}

void FileWriter::finish() {
    drain();
    if (std::fflush(f_) != 0 || std::ferror(f_) != 0) throw WriteFailed("cannot flush the new file");
    if (!os::sync_to_disk(f_)) throw WriteFailed("cannot push the new file to the disk");
}

}  // namespace kvx
