#include "converter/file_writer.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "converter/replace.h"
#include "converter/stop.h"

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

}  // namespace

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
        const int error = errno;
        lock.lock();
        busy_ = false;
        // An error is reported once only, to whichever push meets it; it must
        // fail the file even though the final push will not see it again.
        if (!ok) {
            failed_ = true;
            error_ = error;
        }
        cv_.notify_all();
    }
}

FileWriter::FileWriter(std::FILE* f, IoBuffer::Span buffer) : f_(f), buf_(buffer) {
    // As for the reader: unbuffered if stdio allows it, one copy more if not.
    static_cast<void>(std::setvbuf(f_, nullptr, _IONBF, 0));
}

void FileWriter::put(const unsigned char* src, std::size_t n) {
    // A conversion asked to stop (an interrupted library call, a host's
    // cancel) stops within the file: the new file is given up like one that
    // cannot be written.
    stop_if_asked();
    if (std::fwrite(src, 1, n, f_) != n) fail("cannot write the new file");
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

void FileWriter::fail(const char* what) {
    error_ = errno != 0 ? errno : EIO;
    throw WriteFailed(what);
}

void FileWriter::stop_if_asked() {
    const int why = stop_reason();
    if (why == 0) return;
    errno = why;
    fail(why == EINTR ? "the conversion was interrupted" : "the conversion was cancelled");
}

void FileWriter::finish() {
    drain();
    errno = 0;
    if (std::fflush(f_) != 0 || std::ferror(f_) != 0) fail("cannot flush the new file");
    const bool pushed = !sync_ || sync_->wait();
    const int background_error = sync_ ? sync_->error() : 0;
    sync_.reset();
    if (!pushed) {
        errno = background_error;
        fail("cannot push the new file to the disk");
    }
    errno = 0;
    if (!os::sync_to_disk(f_)) fail("cannot push the new file to the disk");
    // The last push of a large file may take a while: a stop asked for
    // meanwhile still leaves the old file.
    stop_if_asked();
}

void FileWriter::abandon() noexcept { sync_.reset(); }

ConversionEnd write_conversion(double version, FileReader& in, File& out, IoBuffer::Span buffer, Place& at,
                               bool drop_trailing) {
    FileWriter writer(out.f, buffer);
    try {
        convert_file(version, in, writer, at);
        if (!drop_trailing && !in.at_end()) {
            writer.abandon();
            out.close();
            return {Ending::trailing};
        }
        writer.finish();
        errno = 0;
        if (!out.close()) return {Ending::write_failed, errno != 0 ? errno : EIO};
        return {Ending::complete};
    } catch (const ReadFailed& e) {
        writer.abandon();
        out.close();
        return {Ending::read_failed, e.error, e.offset};
    } catch (const ShortRead&) {
        // What was converted up to the missing record is handed to the file,
        // as far as it will take it.
        try {
            writer.drain();
        } catch (const WriteFailed&) {
        }
        writer.abandon();
        out.close();
        if (at.layout.empty()) at.layout = in.last_layout();
        return {Ending::short_read};
    } catch (const WriteFailed&) {
        writer.abandon();
        out.close();
        return {Ending::write_failed, writer.error()};
    }
}

}  // namespace kvx
