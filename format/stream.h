// The two ends of a conversion: where records come from and where they go.
//
// The section walk pulls records of exactly their size from a RecordReader and
// pushes current records to a RecordWriter. Neither end knows about records;
// the walk knows nothing about files. A reader that cannot deliver every byte
// asked for throws ShortRead, a writer that cannot take them throws WriteFailed,
// and the conversion run decides what that means for the files on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "format/fields.h"

namespace kvx {

// The input ended (or failed) inside a record of the body.
struct ShortRead : std::runtime_error {
    ShortRead() : std::runtime_error("input ended inside a record") {}
};

// The output could not take a record (disk full, file-size limit, I/O error).
struct WriteFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// How the walk of a conversion of an accepted file ended, as its two ends
// (the reader, the writer) tell it. It is the conversion's own word, below
// the files: the conversion of a file on disk turns it into the one result
// every library gives (a status and its facts, io/results.h) in one place,
// and every other reading (the check, the dump, the drawing, the arrays)
// gives that result without it.
enum class Ending {
    complete,      // every section converted and written
    short_read,    // the input ended inside a record (ShortRead)
    write_failed,  // the output could not take it all (WriteFailed)
    trailing,      // bytes follow the last section, and the conversion was to stop there
    read_failed,   // the input's device reported a read error
};

// How many whole units of `unit` bytes, at most max_units, the `left` bytes
// of an input hold; throws ShortRead when they hold not even one, as a run
// of units read or passed over does.
inline std::size_t whole_units(std::uint64_t left, std::size_t unit, std::size_t max_units) {
    const std::uint64_t at_hand = left / unit;
    if (at_hand == 0) throw ShortRead();
    return at_hand < max_units ? static_cast<std::size_t>(at_hand) : max_units;
}

class RecordReader {
public:
    virtual ~RecordReader() = default;
    // Fill all n bytes of dst, or throw ShortRead.
    virtual void read_exact(unsigned char* dst, std::size_t n) = 0;

    // How many bytes have been taken from the input so far, counted from the
    // start of the file when the reader was made there.
    [[nodiscard]] virtual std::uint64_t position() const noexcept = 0;

    // The next bytes of the input where the reader holds them, for runs of
    // equal items that are worked on in bulk: whole units of `unit` bytes, at
    // least one and at most max_units, as many as are at hand. They are taken
    // from the input by this call; the caller may change them, and they stay
    // valid until the next call on the reader. Throws ShortRead when not even
    // one whole unit is left. A reader without a buffer of its own has no
    // more than the one unit it is asked for at hand: it gives that one,
    // copied, and never asks read_exact for bytes the input may not hold.
    virtual std::span<unsigned char> read_units(std::size_t unit, std::size_t /*max_units*/) {
        scratch_.resize(unit);
        read_exact(scratch_.data(), unit);
        return scratch_;
    }

    // Pass over the next whole units of `unit` bytes, at least one and at
    // most max_units, without handing them over: for runs whose bytes decide
    // nothing for the caller, only where they end. Returns how many were
    // passed over, and throws ShortRead when not even one whole unit is left,
    // as read_units does. By default they are read as read_units reads them,
    // so that a reader of a file still takes every byte of it (and meets any
    // read error in it); a reader holding its input where it can be reached
    // at any point only moves past them.
    virtual std::size_t skip_units(std::size_t unit, std::size_t max_units) {
        return read_units(unit, max_units).size() / unit;
    }

    template <Record R>
    R read() {
        if constexpr (Described<R>) {
            layout_ = R::layout_name;
        } else {
            layout_ = {};
        }
        unsigned char raw[sizeof(R)];
        read_exact(raw, sizeof raw);
        return from_bytes<R>(raw);
    }

    // The layout of the record read last, or being read when a read failed
    // ("GRAPHS125"); empty for a bare word. Whoever reads through a layout
    // choice learns from it which layout the choice took.
    [[nodiscard]] std::string_view last_layout() const noexcept { return layout_; }

private:
    std::vector<unsigned char> scratch_;
    std::string_view layout_;
};

class RecordWriter {
public:
    virtual ~RecordWriter() = default;
    // Take all n bytes of src, or throw WriteFailed.
    virtual void write(const unsigned char* src, std::size_t n) = 0;

    // True for a writer that takes the bytes only to count them, so that the
    // walk may leave out work whose only effect is on their values, such as
    // the repair of data entries; the number of bytes is the same either way.
    [[nodiscard]] virtual bool discards() const noexcept { return false; }

    // True for a writer that discards and whose caller needs nothing of the
    // data entries but their number: the walk then passes over their bytes
    // (RecordReader::skip_units) and hands the writer only how many there
    // were, through passed_over.
    [[nodiscard]] virtual bool passes_over_entries() const noexcept { return false; }
    // n bytes of data entries passed over, counted as if written.
    virtual void passed_over(std::uint64_t /*n*/) {}

    template <Record R>
    void write(const R& r) {
        unsigned char raw[sizeof(R)];
        std::memcpy(raw, &r, sizeof r);
        write(raw, sizeof raw);
    }
};

// A writer that keeps nothing and only counts what it is given, as a check
// does: the walk spares it the repair of the data entries and only looks at
// them, to tell whether the repair would change any. Where that cannot
// matter (`entries_unread`: the file is converted whatever its entries hold),
// the walk does not look at them either.
class CountingWriter final : public RecordWriter {
public:
    using RecordWriter::write;
    void write(const unsigned char*, std::size_t n) override { count += n; }
    [[nodiscard]] bool discards() const noexcept override { return true; }
    [[nodiscard]] bool passes_over_entries() const noexcept override { return entries_unread; }
    void passed_over(std::uint64_t n) override { count += n; }
    std::uint64_t count = 0;
    bool entries_unread = false;
};

}  // namespace kvx
