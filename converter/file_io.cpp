#include "file_io.h"

#include <cstring>
#include <system_error>

#include "os.h"

namespace kvx {

namespace {

// A span at least this long goes from the caller's memory to the file as it
// is; shorter ones are gathered in the buffer.
constexpr std::size_t direct_write_min = io_buffer_size / 16;

// Once the output has grown by this much since the last push to the disk,
// the next push is asked for: a large file then reaches the disk while it is
// written, and the final flush waits only for its last part. Smaller files
// are pushed once, at the end.
constexpr std::uint64_t sync_step = std::uint64_t{16} << 20;

// The input is read once and then replaced, so its cached pages are of no
// more use once read; they are let go as the reading goes on rather than all
// at once when the replaced file is deleted, which would hold up the
// replacement. Pages are cached in naturally aligned groups of up to 2 MiB,
// and a group is let go only when the whole of it is in the range, so the
// range ends on such a boundary.
constexpr std::uint64_t release_step = std::uint64_t{2} << 20;

}  // namespace

FileReader::FileReader(std::FILE* f, std::span<unsigned char> buffer, bool keep_cached)
    : f_(f), buf_(buffer), keep_cached_(keep_cached) {
    // The reader does its own buffering; a second layer in stdio only copies.
    // Should stdio keep its buffer, that costs a copy and nothing else.
    static_cast<void>(std::setvbuf(f_, nullptr, _IONBF, 0));
}

bool FileReader::fill(std::size_t n) {
    const std::size_t kept = len_ - pos_;
    std::memmove(buf_.data(), buf_.data() + pos_, kept);
    pos_ = 0;
    len_ = kept;
    while (len_ < n) {
        const std::size_t got = std::fread(buf_.data() + len_, 1, buf_.size() - len_, f_);
        if (got == 0) break;  // end of input, or a read error
        len_ += got;
        offset_ += got;
        const std::uint64_t whole = offset_ & ~(release_step - 1);
        if (whole > released_ && !keep_cached_) {
            os::release_cached(f_, released_, whole);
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

BackgroundSync::BackgroundSync(std::FILE* f) : f_(f), thread_([this] { run(); }) {}

BackgroundSync::~BackgroundSync() {
    {
        const std::lock_guard lock(m_);
        stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void BackgroundSync::request() {
    {
        const std::lock_guard lock(m_);
        wanted_ = true;
    }
    cv_.notify_all();
}

bool BackgroundSync::wait() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [this] { return !wanted_ && !busy_; });
    return !failed_;
}

void BackgroundSync::run() {
    std::unique_lock lock(m_);
    for (;;) {
        cv_.wait(lock, [this] { return wanted_ || stop_; });
        if (stop_) return;
        wanted_ = false;
        busy_ = true;
        lock.unlock();
        const bool ok = os::sync_to_disk(f_);
        lock.lock();
        busy_ = false;
        // An error is reported once only, to whichever push meets it; it must
        // fail the file even though the final push will not see it again.
        if (!ok) failed_ = true;
        cv_.notify_all();
    }
}

FileWriter::FileWriter(std::FILE* f, IoBuffers::Buffer buffer) : f_(f), buf_(buffer) {
    // As for the reader: unbuffered if stdio allows it, one copy more if not.
    static_cast<void>(std::setvbuf(f_, nullptr, _IONBF, 0));
}

void FileWriter::put(const unsigned char* src, std::size_t n) {
    if (std::fwrite(src, 1, n, f_) != n) throw WriteFailed("cannot write the new file");
    offset_ += n;
    if (offset_ - synced_ >= sync_step && can_sync_) {
        try {
            if (!sync_) sync_ = std::make_unique<BackgroundSync>(f_);
            sync_->request();
        } catch (const std::system_error&) {
            can_sync_ = false;  // then the whole file is pushed at the end
        }
        synced_ = offset_;
    }
}

void FileWriter::drain() {
    if (len_ > 0) put(buf_.data(), len_);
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
        std::memcpy(buf_.data() + len_, src, take);
        len_ += take;
        src += take;
        n -= take;
    }
}

void FileWriter::finish() {
    drain();
    if (std::fflush(f_) != 0 || std::ferror(f_) != 0) throw WriteFailed("cannot flush the new file");
    const bool pushed = !sync_ || sync_->wait();
    sync_.reset();
    if (!pushed || !os::sync_to_disk(f_)) throw WriteFailed("cannot push the new file to the disk");
}

void FileWriter::abandon() noexcept { sync_.reset(); }

Streamed write_conversion(double version, FileReader& in, File& out, IoBuffers::Buffer buffer, Place& at,
                          bool drop_trailing) {
    FileWriter writer(out.f, buffer);
    try {
        convert_file(version, in, writer, at);
        if (!drop_trailing && !in.at_end()) {
            writer.abandon();
            out.close();
            return Streamed::trailing;
        }
        writer.finish();
        if (!out.close()) throw WriteFailed("cannot close the new file");
        return Streamed::complete;
    } catch (const ShortRead&) {
        // What was converted up to the missing record is handed to the file,
        // as far as it will take it.
        try {
            writer.drain();
        } catch (const WriteFailed&) {
        }
        writer.abandon();
        out.close();
        return Streamed::short_read;
    } catch (const WriteFailed&) {
        writer.abandon();
        out.close();
        return Streamed::write_failed;
    }
}

}  // namespace kvx
