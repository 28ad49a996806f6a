// Record reader and writer over files, through large buffers of their own, so
// that a record costs a memcpy and not a library call, whatever its size.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "sections.h"
#include "stream.h"

namespace kvx {

inline constexpr std::size_t io_buffer_size = std::size_t{256} << 10;

// The reader's and the writer's buffers, made once for a whole run of files
// rather than for each file: fresh buffers cost the system new, zeroed pages
// every time.
class IoBuffers {
public:
    using Buffer = std::span<unsigned char, io_buffer_size>;
    Buffer input() { return Buffer(input_.get(), io_buffer_size); }
    Buffer output() { return Buffer(output_.get(), io_buffer_size); }

private:
    std::unique_ptr<unsigned char[]> input_ = std::make_unique_for_overwrite<unsigned char[]>(io_buffer_size);
    std::unique_ptr<unsigned char[]> output_ = std::make_unique_for_overwrite<unsigned char[]>(io_buffer_size);
};

class FileReader final : public RecordReader {
public:
    // Takes ownership of neither. Must be made before anything is read from
    // the stream: it changes the stream's buffering, which C allows only then.
    // The program reads through an IoBuffers input buffer; any size works.
    // The file's cached pages are let go as they are read, for a file that is
    // read once and then replaced, unless `keep_cached` (a file that stays).
    FileReader(std::FILE* f, std::span<unsigned char> buffer, bool keep_cached = false);
    void read_exact(unsigned char* dst, std::size_t n) override;
    [[nodiscard]] std::uint64_t position() const noexcept override { return offset_ - (len_ - pos_); }
    // Runs of units straight from the reader's buffer; a unit larger than
    // the buffer one at a time, copied.
    std::span<unsigned char> read_units(std::size_t unit, std::size_t max_units) override;
    // Fill up to n bytes of dst; fewer only at the end of the input or on a
    // read error. Returns how many.
    std::size_t read_up_to(unsigned char* dst, std::size_t n);
    // Whether the input holds no byte beyond those taken.
    bool at_end();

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
};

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

private:
    void run();
    std::FILE* f_;
    std::mutex m_;
    std::condition_variable cv_;
    bool wanted_ = false;
    bool busy_ = false;
    bool failed_ = false;
    bool stop_ = false;
    std::thread thread_;
};

class FileWriter final : public RecordWriter {
public:
    // Takes ownership of neither; made before anything is written, like the
    // reader.
    FileWriter(std::FILE* f, IoBuffers::Buffer buffer);
    using RecordWriter::write;
    void write(const unsigned char* src, std::size_t n) override;
    // Hand what is buffered to the stream.
    void drain();
    // Write out what is buffered, flush the stream and push it to the disk.
    void finish();
    // Stop pushing the file to the disk, for a conversion given up. The stream
    // may be closed only after finish() or abandon().
    void abandon() noexcept;

private:
    void put(const unsigned char* src, std::size_t n);
    std::FILE* f_;
    IoBuffers::Buffer buf_;
    std::size_t len_ = 0;
    std::uint64_t offset_ = 0;              // of the end of what the file has been given
    std::uint64_t synced_ = 0;              // where the file stood at the last push asked for
    std::unique_ptr<BackgroundSync> sync_;  // from the first push on
    bool can_sync_ = true;                  // false when no thread could be had for it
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

// How the conversion into the new file ended.
enum class Streamed {
    complete,      // every section written, flushed, pushed to the disk and closed
    short_read,    // the input ended inside a record; what was converted before it was written
    write_failed,  // the new file could not take it all
    trailing,      // bytes follow the last section, and they were not to be dropped
};

// Convert the body of a file of the given version, which `in` stands at the
// start of, into `out`, after the current header, and bring the new file to
// the disk. Whatever the end, the background pushes are stopped and `out` is
// closed; what becomes of the new file is the caller's to decide. `at` tells
// where the walk stood when it ended. Bytes after the last section stop the
// conversion unless `drop_trailing`: a file that holds more than its sections
// is not what its counts say, and converting it would lose those bytes.
Streamed write_conversion(double version, FileReader& in, File& out, IoBuffers::Buffer buffer, Place& at,
                          bool drop_trailing = false);

}  // namespace kvx
