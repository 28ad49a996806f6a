// Text written to a C stream, a C++ stream, a string or a taker of whole
// buffers through a large buffer of its own, so that a cell or a number costs
// a copy into it, not a library call.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "format/portable.h"

namespace kvx::dump {

class Output {
public:
    explicit Output(std::FILE* f) : f_(f) {}
    explicit Output(std::string& into) : into_(&into) {}
    explicit Output(std::ostream& os) : os_(&os) {}
    // The text handed over in pieces of about `pieces` bytes (never fewer
    // than the usual buffer's; the rest at the end), each while it is in the
    // buffer, without a copy into another: `take` keeps what it needs of it,
    // and returns false where it could not.
    using Taker = std::function<bool(const char*, std::size_t)>;
    Output(Taker take, std::size_t pieces)
        : take_(std::move(take)), capacity_(pieces > capacity ? pieces : capacity),
          buf_(uninitialised_buffer<char>(capacity_)) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    // The buffer is kept for the next output of the thread: a program or a
    // binding that dumps many small files one after the other would
    // otherwise take a fresh buffer from the system for each, and fault in
    // its pages, which costs more than a small file's whole dump.
    ~Output() {
        if (capacity_ == capacity) spare() = std::move(buf_);
    }

    void put(std::string_view s) {
        if (s.empty()) return;
        if (s.size() > capacity_ - len_) {
            drain();
            if (s.size() > capacity_) {
                write(s.data(), s.size());
                return;
            }
        }
        std::memcpy(buf_.get() + len_, s.data(), s.size());
        len_ += s.size();
    }
    void put(char c) { put(std::string_view(&c, 1)); }

    // Room for at most `n` bytes written in place, then handed back with the
    // end of what was written (a line put together from pieces).
    char* room(std::size_t n) {
        if (n > capacity_ - len_) drain();
        return buf_.get() + len_;
    }
    void wrote(const char* end) { len_ = static_cast<std::size_t>(end - buf_.get()); }

    // Everything buffered handed to the stream and flushed; false when the
    // stream refused any of it.
    bool flush() {
        drain();
        if (f_ != nullptr) {
            errno = 0;
            if (std::fflush(f_) != 0) refused(errno);
        }
        if (os_ != nullptr && !os_->flush()) ok_ = false;
        return ok_;
    }

    // Why a C stream refused the text: the errno value of its first failed
    // write (no space left, file too large, an input/output error), or 0.
    [[nodiscard]] int error() const noexcept { return error_; }

private:
    static constexpr std::size_t capacity = std::size_t{256} << 10;
    static std::unique_ptr<char[]>& spare() {
        thread_local std::unique_ptr<char[]> kept;
        return kept;
    }
    static std::unique_ptr<char[]> buffer() {
        std::unique_ptr<char[]> b = std::move(spare());
        return b ? std::move(b) : uninitialised_buffer<char>(capacity);
    }
    void drain() {
        write(buf_.get(), len_);
        len_ = 0;
    }
    void write(const char* p, std::size_t n) {
        if (n == 0) return;
        if (into_ != nullptr) {
            into_->append(p, n);
        } else if (take_) {
            if (ok_ && !take_(p, n)) ok_ = false;
        } else if (os_ != nullptr) {
            if (ok_ && !os_->write(p, static_cast<std::streamsize>(n))) ok_ = false;
        } else if (ok_) {
            errno = 0;
            if (std::fwrite(p, 1, n, f_) != n) refused(errno);
        }
    }
    void refused(int error) {
        if (ok_) error_ = error;
        ok_ = false;
    }
    std::FILE* f_ = nullptr;
    std::string* into_ = nullptr;
    std::ostream* os_ = nullptr;
    Taker take_;
    std::size_t capacity_ = capacity;
    std::unique_ptr<char[]> buf_ = buffer();
    std::size_t len_ = 0;
    bool ok_ = true;
    int error_ = 0;
};

}  // namespace kvx::dump
