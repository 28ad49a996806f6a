// The record writer over the new file, through a large buffer of its own,
// and the pushes of what it wrote to the disk, on a thread of their own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "converter/convert.h"
#include "format/sections.h"
#include "format/stream.h"
#include "io/file_reader.h"

namespace kvx {

// Pushes a file to the disk on a thread of its own, again and again while
// asked to, so that the disk works while the writer goes on writing.
class BackgroundSync {
public:
    explicit BackgroundSync(std::FILE* f);
    BackgroundSync(const BackgroundSync&) = delete;
    BackgroundSync& operator=(const BackgroundSync&) = delete;
    ~BackgroundSync();
    // Push what the file holds now; if a push is running, one more follows it.
    void request();
    // Wait for the pushes asked for; false when any of them failed.
    bool wait();
    // The errno value of the push that failed; 0 when none did.
    [[nodiscard]] int error() const { return error_; }

private:
    void run();
    std::FILE* f_;
    std::mutex m_;
    std::condition_variable cv_;
    bool wanted_ = false;
    bool busy_ = false;
    bool failed_ = false;
    bool stop_ = false;
    int error_ = 0;
    std::thread thread_;
};

class FileWriter final : public RecordWriter {
public:
    // Takes ownership of neither; made before anything is written, like the
    // reader.
    FileWriter(std::FILE* f, IoBuffer::Span buffer);
    using RecordWriter::write;
    void write(const unsigned char* src, std::size_t n) override;
    // Hand what is buffered to the stream.
    void drain();
    // Write out what is buffered, flush the stream and push it to the disk.
    void finish();
    // Stop pushing the file to the disk, for a conversion given up. The stream
    // may be closed only after finish() or abandon().
    void abandon() noexcept;
    // The errno value of the failure that stopped the writing (ENOSPC,
    // EFBIG, EIO); 0 while none did.
    [[nodiscard]] int error() const noexcept { return error_; }

private:
    void put(const unsigned char* src, std::size_t n);
    [[noreturn]] void fail(const char* what);
    // Stop the writing where a stop is asked for (stop.h), failing with
    // the errno value that says why (EINTR, ECANCELED).
    void stop_if_asked();
    int error_ = 0;
    std::FILE* f_;
    IoBuffer::Span buf_;
    std::size_t len_ = 0;
    std::uint64_t offset_ = 0;              // of the end of what the file has been given
    std::uint64_t synced_ = 0;              // where the file stood at the last push asked for
    std::unique_ptr<BackgroundSync> sync_;  // from the first push on
    bool can_sync_ = true;                  // false when no thread could be had for it
};

// Convert the body of a file of the given version, which `in` stands at the
// start of, into `out`, after the current header, and bring the new file to
// the disk. Complete: every section written, flushed, pushed to the disk and
// closed; after a short read, what was converted before it was written. Whatever the end, the background pushes are
// stopped and `out` is closed; what becomes of the new file is the caller's to decide. `at` tells where the walk stood
// when it ended. Bytes after the last section stop the conversion (Ending::trailing) unless `drop_trailing`: a file
// that holds more than its sections is not what its counts say, and converting it would lose those bytes.
// How write_conversion ended, with the errno value of a failed write or
// read and where that read began.
struct ConversionEnd {
    Ending ending = Ending::complete;
    int error = 0;
    std::uint64_t error_offset = 0;
};

ConversionEnd write_conversion(double version, FileReader& in, File& out, IoBuffer::Span buffer, Place& at,
                               bool drop_trailing = false);

}  // namespace kvx
