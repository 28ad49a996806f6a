// Text written to a C stream (or gathered in memory) through a large buffer of
// its own, so that a cell or a number costs an append, not a library call.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kvx::dump {

class Output {
public:
    explicit Output(std::FILE* f) : f_(f) { buf_.reserve(capacity + capacity / 4); }
    explicit Output(std::string& into) : into_(&into) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void put(std::string_view s) {
        buf_.append(s);
        if (buf_.size() >= capacity) drain();
    }
    void put(char c) {
        buf_.push_back(c);
        if (buf_.size() >= capacity) drain();
    }
    // Everything buffered handed to the stream and flushed; false when the
    // stream refused any of it.
    bool flush() {
        drain();
        if (f_ != nullptr && std::fflush(f_) != 0) ok_ = false;
        return ok_;
    }

private:
    static constexpr std::size_t capacity = std::size_t{256} << 10;
    void drain() {
        if (into_ != nullptr) {
            into_->append(buf_);
        } else if (ok_ && !buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size()) ok_ = false;
        buf_.clear();
    }
    std::FILE* f_ = nullptr;
    std::string* into_ = nullptr;
    std::string buf_;
    bool ok_ = true;
};

}  // namespace kvx::dump
