#include "arrays/read_ahead.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "format/portable.h"
#include "io/file_reader.h"
#include "io/os.h"

namespace kvx::arrays {

ReadAhead::ReadAhead(std::FILE* f, std::span<unsigned char> first, std::uint64_t position, std::size_t chunk)
    : f_(f), chunk_(std::max<std::size_t>(chunk, 1)), position_(position), current_(first), slots_(slots) {
    for (Slot& s : slots_) s.bytes = uninitialised_buffer<unsigned char>(chunk_);
    offset_ = position + first.size();
    try {
        reader_ = std::thread([this, offset = offset_] { read_ahead(offset); });
    } catch (const std::system_error&) {
        // No thread to be had: each chunk is read when it is wanted.
    }
}

ReadAhead::~ReadAhead() {
    if (!reader_.joinable()) return;
    {
        const std::lock_guard lock(m_);
        stop_ = true;
    }
    emptied_.notify_all();
    reader_.join();
}

int ReadAhead::fill(Slot& s, std::uint64_t& offset) noexcept {
    s.size = 0;
    int error = 0;
    while (s.size < chunk_) {
        const std::size_t got = os::read_some(f_, s.bytes.get() + s.size, chunk_ - s.size, error);
        if (error != 0 || got == 0) break;
        s.size += got;
        offset += got;
    }
    return error;
}

void ReadAhead::read_ahead(std::uint64_t offset) noexcept {
    for (std::size_t filling = 0;; filling = (filling + 1) % slots) {
        {
            std::unique_lock lock(m_);
            emptied_.wait(lock, [&] { return stop_ || ready_ < slots; });
            if (stop_) return;
        }
        // The slot is the reading's alone until it is handed on.
        Slot& s = slots_[filling];
        const int error = fill(s, offset);
        const bool end = s.size < chunk_;
        {
            const std::lock_guard lock(m_);
            if (error != 0) failure_ = std::make_exception_ptr(ReadFailed(error, offset));
            if (s.size > 0) ++ready_;
            ended_ = end;
        }
        filled_.notify_one();
        if (end) return;
    }
}

bool ReadAhead::next_here() {
    if (ended_) return false;
    Slot& s = slots_.front();
    if (const int error = fill(s, offset_); error != 0) failure_ = std::make_exception_ptr(ReadFailed(error, offset_));
    ended_ = s.size < chunk_;
    if (s.size == 0) return false;
    current_ = std::span<unsigned char>(s.bytes.get(), s.size);
    return true;
}

bool ReadAhead::next() {
    if (!reader_.joinable()) return next_here();
    std::unique_lock lock(m_);
    if (holding_slot_) {
        // The slot handed out before is the reading's again.
        taken_ = (taken_ + 1) % slots;
        --ready_;
        holding_slot_ = false;
        emptied_.notify_one();
    }
    filled_.wait(lock, [&] { return ready_ > 0 || ended_; });
    if (ready_ == 0) return false;
    current_ = std::span<unsigned char>(slots_[taken_].bytes.get(), slots_[taken_].size);
    holding_slot_ = true;
    return true;
}

void ReadAhead::read_exact(unsigned char* dst, std::size_t n) {
    while (n > 0) {
        if (current_.empty() && !next()) {
            if (failure_) std::rethrow_exception(failure_);
            throw ShortRead();
        }
        const std::size_t take = std::min(n, current_.size());
        std::memcpy(dst, current_.data(), take);
        current_ = current_.subspan(take);
        position_ += take;
        dst += take;
        n -= take;
    }
}

std::span<unsigned char> ReadAhead::read_units(std::size_t unit, std::size_t max_units) {
    if (current_.empty() && !next()) {
        if (failure_) std::rethrow_exception(failure_);
        throw ShortRead();
    }
    if (current_.size() < unit) {
        // A unit split between two chunks: put together in a copy.
        unit_.resize(unit);
        read_exact(unit_.data(), unit);
        return unit_;
    }
    const std::span<unsigned char> run = current_.first(std::min(current_.size() / unit, max_units) * unit);
    current_ = current_.subspan(run.size());
    position_ += run.size();
    return run;
}

}  // namespace kvx::arrays
