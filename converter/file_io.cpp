#include "file_io.h"

#include <cstring>

#include "os.h"

namespace kvx {

FileReader::FileReader(std::FILE* f) : f_(f), buf_(new unsigned char[io_buffer_size]) {
    // The reader does its own buffering; a second layer in stdio only copies.
    std::setvbuf(f_, nullptr, _IONBF, 0);
}

std::size_t FileReader::refill() {
    pos_ = 0;
    len_ = std::fread(buf_.get(), 1, io_buffer_size, f_);
    return len_;
}

std::size_t FileReader::read_up_to(unsigned char* dst, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        if (pos_ == len_ && refill() == 0) break;  // end of input, or a read error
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

FileWriter::FileWriter(std::FILE* f) : f_(f), buf_(new unsigned char[io_buffer_size]) {
    std::setvbuf(f_, nullptr, _IONBF, 0);
}

void FileWriter::drain() {
    if (len_ > 0 && std::fwrite(buf_.get(), 1, len_, f_) != len_) {
        throw WriteFailed("cannot write the new file");
    }
    len_ = 0;
}

void FileWriter::write(const unsigned char* src, std::size_t n) {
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
