#include "arrays/arrays.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <sstream>
#include <system_error>
#include <type_traits>

#include "arrays/entries.h"
#include "arrays/read_ahead.h"
#include "dump/dump.h"
#include "dump/output.h"
#include "dump/values.h"
#include "format/encoding.h"
#include "format/walk.h"
#include "io/file_reader.h"
#include "io/input.h"
#include "io/os.h"
#include "io/refusals.h"
#include "io/words.h"
#include "plot/plot.h"

namespace kvx::arrays {

namespace fs = std::filesystem;

std::string decoded(std::span<const unsigned char> text, Encoding e) {
    std::string s;
    append_utf8(s, text, e);
    return s;
}

double shortest(float v) {
    char buf[32];
    const std::string_view t = dump::number_text(v, buf);
    if (t.empty()) return static_cast<double>(v);
    double d = 0;
    std::from_chars(t.data(), t.data() + t.size(), d);
    return d;
}

namespace {

constexpr float not_a_value = std::numeric_limits<float>::quiet_NaN();
constexpr std::uint8_t no_entry = data_flag::null;

// The records every form of the entries keeps alike, as the walk hands them
// on: all but the data entries and the blocks' count words.
template <typename R>
void keep(Tables& d, Encoding e, const R& r) {
    if constexpr (std::is_same_v<R, KVN>) {
        d.counts = r;
    } else if constexpr (std::is_same_v<R, KVVARS>) {
        d.variables.push_back(r);
        d.codes.push_back(decoded(dump::text_bytes(r.code.bytes), e));
        d.names.push_back(decoded(dump::text_bytes(r.name.bytes), e));
    } else if constexpr (std::is_same_v<R, ZONE>) {
        d.zones.push_back(r);
    } else if constexpr (std::is_same_v<R, LITH>) {
        d.lithology.push_back(r);
    } else if constexpr (std::is_same_v<R, GROUP>) {
        d.groups.push_back(r);
    } else if constexpr (std::is_same_v<R, SAMPLES>) {
        d.levels.push_back(r.num.get());
        d.level_names.push_back(decoded(dump::text_bytes(r.name.bytes), e));
    } else if constexpr (std::is_same_v<R, DATES>) {
        d.dates.push_back(r);
    }
}

// The variables the counts record names.
std::size_t variables_named(const Tables& d) {
    return static_cast<std::size_t>(std::max<std::int16_t>(d.counts.vars.get(), 0));
}

// The sink that fills the Tables and one block of Entries as the walk goes.
class BlockSink {
public:
    BlockSink(Tables& d, Entries& entries, Encoding e) : d_(d), entries_(entries), encoding_(e) {}

    void open(const Place& at, Shape shape) {
        if (shape == Shape::blocks) {
            reserve();
        } else if (shape == Shape::block) {
            column_ = static_cast<std::size_t>(at.variable - 1);
            d_.lengths.push_back(0);
        }
        shapes_.push_back(shape);
    }
    void close(const Place&) {
        if (shapes_.back() == Shape::block) {
            entries_.pad(column_, static_cast<std::size_t>(d_.lengths.back()));
            ++done_;
        }
        shapes_.pop_back();
    }

    template <typename R>
    void record(const Place& at, const R& r) {
        if constexpr (std::is_same_v<R, word>) {
            // The block's count word.
            if (at.variable > 0) block_count_ = static_cast<std::size_t>(std::max<std::int16_t>(r.get(), 0));
        } else {
            keep(d_, encoding_, r);
        }
    }

    // The data entries, as the walk hands them on in runs. A block longer
    // than the levels lengthens every column, once its entries are there to
    // be read.
    template <Record R>
    void run(const Place&, std::span<const unsigned char> records) {
        static_assert(std::is_same_v<R, DATA>);
        const auto row = static_cast<std::size_t>(d_.lengths.back());
        if (block_count_ > entries_.rows()) entries_.lengthen(block_count_, done_);
        entries_.put(column_, row, records);
        d_.lengths.back() += static_cast<std::int32_t>(records.size() / sizeof(DATA));
    }
    [[nodiscard]] static bool discards() noexcept { return false; }
    // The entries are repaired as they are taken apart into the arrays.
    [[nodiscard]] static bool repairs_entries() noexcept { return true; }

    // The columns the walk did not reach, for a file that ends early: the
    // block it stood in keeps what it read.
    void finish_cut() {
        if (!reserved_) reserve();
        const std::size_t reached = d_.lengths.size();
        if (reached > done_) entries_.pad(column_, static_cast<std::size_t>(d_.lengths.back()));
        for (std::size_t c = reached; c < entries_.columns(); ++c) entries_.pad(c, 0);
    }

private:
    // Room for every variable the counts record names, each as long as the
    // levels; a longer block lengthens them all.
    void reserve() {
        entries_.reserve(d_.levels.size(), variables_named(d_));
        reserved_ = true;
    }

    Tables& d_;
    Entries& entries_;
    Encoding encoding_;
    std::size_t column_ = 0;
    std::size_t done_ = 0;         // blocks read to their end
    std::size_t block_count_ = 0;  // the entries the current block holds
    bool reserved_ = false;
    std::vector<Shape> shapes_;
};

// Data entries as doubles: the float's value widened exactly, or `missing`
// for an empty entry (its null flag set), chosen without a branch: most of a
// large file goes through here.
void widen(const unsigned char* p, std::size_t n, double missing, double* out) {
    static_assert(std::endian::native == std::endian::little);
    static_assert(offsetof(DATA, x) == 0 && offsetof(DATA, flag) == 4 && sizeof(DATA) == 5);
    const auto missing_bits = std::bit_cast<std::uint64_t>(missing);
    for (std::size_t i = 0; i < n; ++i, p += sizeof(DATA)) {
        float f;
        std::memcpy(&f, p, sizeof f);
        const std::uint64_t empty = 0U - static_cast<std::uint64_t>(p[4] & data_flag::null);
        const std::uint64_t bits = (std::bit_cast<std::uint64_t>(static_cast<double>(f)) & ~empty) |
                                   (missing_bits & empty);
        out[i] = std::bit_cast<double>(bits);
    }
}

// The sink that fills the Tables and a ColumnStore as the walk goes. A column
// is made when its block begins, as long as the levels or the block,
// whichever is longer; a block longer than the columns made so far makes them
// again longer.
class ColumnSink {
public:
    ColumnSink(Tables& d, ColumnStore& store, Encoding e, double missing)
        : d_(d), store_(store), encoding_(e), missing_(missing) {}

    void open(const Place&, Shape shape) {
        if (shape == Shape::blocks) d_.rows = d_.levels.size();
        if (shape == Shape::block) {
            d_.lengths.push_back(0);
            column_ = nullptr;
        }
        shapes_.push_back(shape);
    }
    void close(const Place&) {
        if (shapes_.back() == Shape::block) end_block();
        shapes_.pop_back();
    }

    template <typename R>
    void record(const Place& at, const R& r) {
        if constexpr (std::is_same_v<R, word>) {
            // The block's count word, which makes its column.
            if (at.variable > 0 && column_ == nullptr) start_block(std::max<std::int16_t>(r.get(), 0));
        } else {
            keep(d_, encoding_, r);
        }
    }

    // The data entries, as the walk hands them on in runs.
    template <Record R>
    void run(const Place&, std::span<const unsigned char> records) {
        static_assert(std::is_same_v<R, DATA>);
        const std::size_t n = records.size() / sizeof(DATA);
        widen(records.data(), n, missing_, column_ + d_.lengths.back());
        d_.lengths.back() += static_cast<std::int32_t>(n);
    }
    [[nodiscard]] static bool discards() noexcept { return false; }

    // A file that ends early: the block it stood in keeps what it read, and
    // with `fill`, every column the counts record names is made.
    void finish_cut(bool fill) {
        if (column_ != nullptr || d_.lengths.size() > d_.columns) end_block();
        if (!fill) return;
        if (d_.rows < d_.levels.size()) d_.rows = d_.levels.size();
        const std::size_t vars = variables_named(d_);
        while (d_.columns < vars) {
            double* c = store_.column(d_.columns++, d_.rows);
            std::fill(c, c + d_.rows, missing_);
        }
    }

private:
    void start_block(std::int16_t count) {
        const auto rows = static_cast<std::size_t>(count);
        if (rows > d_.rows) {
            // Every column made so far grows to the new length.
            for (std::size_t c = 0; c < d_.columns; ++c) {
                double* longer = store_.column(c, rows);
                std::fill(longer + d_.rows, longer + rows, missing_);
            }
            d_.rows = rows;
        }
        column_ = store_.column(d_.columns++, d_.rows);
    }
    void end_block() {
        if (column_ == nullptr) start_block(0);  // cut before its count word
        std::fill(column_ + d_.lengths.back(), column_ + d_.rows, missing_);
        column_ = nullptr;
    }

    Tables& d_;
    ColumnStore& store_;
    Encoding encoding_;
    double missing_;
    double* column_ = nullptr;  // the current block's
    std::vector<Shape> shapes_;
};

// The long table's sink: every data entry, in file order.
class LongSink {
public:
    LongSink(Long& l, double missing) : l_(l), missing_(missing) {}
    void open(const Place&, Shape) {}
    void close(const Place&) {}
    template <typename R>
    void record(const Place&, const R&) {}
    template <Record R>
    void run(const Place& at, std::span<const unsigned char> records) {
        if constexpr (std::is_same_v<R, DATA>) {
            const std::size_t n = records.size() / sizeof(DATA);
            const std::size_t from = l_.value.size();
            reserve(from + n);
            l_.variable.resize(from + n, at.variable);
            l_.value.resize(from + n);
            l_.flag.resize(from + n);
            l_.entry.resize(from + n);
            widen(records.data(), n, missing_, l_.value.data() + from);
            for (std::size_t i = 0; i < n; ++i) {
                l_.flag[from + i] = records[i * sizeof(DATA) + 4];
                l_.entry[from + i] = at.index + static_cast<std::int32_t>(i);
            }
        }
    }
    [[nodiscard]] static bool discards() noexcept { return false; }

private:
    void reserve(std::size_t n) {
        if (n <= l_.value.capacity()) return;
        const std::size_t room = std::max(n, l_.value.capacity() + l_.value.capacity() / 2);
        l_.variable.reserve(room);
        l_.entry.reserve(room);
        l_.value.reserve(room);
        l_.flag.reserve(room);
    }
    Long& l_;
    double missing_;
};

// The dump's words, without the line breaks around them.
std::string trimmed(const std::string& words) {
    const std::size_t first = words.find_first_not_of('\n');
    const std::size_t last = words.find_last_not_of('\n');
    return first == std::string::npos ? std::string() : words.substr(first, last - first + 1);
}

// A file opened for reading by its name, as kvxdump opens one, with its words
// when it cannot be.
Reading open_file(const fs::path& path, Input& input) {
    const auto refused = open_to_read(path, input);
    if (!refused) return {};
    const std::u8string name = path.u8string();
    FileResult r;
    r.status = Status::refused;
    r.refusals.push_back(*refused);
    r.error = input.error;
    return {.result = r, .message = trimmed(reading_message(r, std::string(name.begin(), name.end())))};
}

// How a reading ended, with the programs' words for it.
Reading ending(const FileResult& e) { return {.result = e, .message = trimmed(reading_message(e))}; }

// The same, with where a file that stopped short stopped.
Reading ended_at(const FileResult& e) {
    Reading r = ending(e);
    if (e.ends) {
        r.ends = Ends{.section = std::string(section_words(e.ends->section).words),
                      .layout = std::string(e.ends->layout),
                      .index = e.ends->index,
                      .variable = e.ends->variable,
                      .offset = e.ends->offset,
                      .file_size = e.size.value_or(0)};
    }
    return r;
}

// A reader that hands out bytes already read from the start of the body
// before it goes on with the file's own reader.
class ReplayReader final : public RecordReader {
public:
    ReplayReader(std::span<const unsigned char> first, FileReader& in) : first_(first), in_(in) {}
    void read_exact(unsigned char* dst, std::size_t n) override {
        const std::size_t take = std::min(n, first_.size() - taken_);
        std::memcpy(dst, first_.data() + taken_, take);
        taken_ += take;
        if (take < n) in_.read_exact(dst + take, n - take);
    }
    [[nodiscard]] std::uint64_t position() const noexcept override { return in_.position() - (first_.size() - taken_); }
    std::span<unsigned char> read_units(std::size_t unit, std::size_t max_units) override {
        if (taken_ < first_.size()) return RecordReader::read_units(unit, max_units);
        return in_.read_units(unit, max_units);
    }

private:
    std::span<const unsigned char> first_;
    std::size_t taken_ = 0;
    FileReader& in_;
};

// The file at `path` opened as kvxdump opens one, and handed to `read` as a
// reader at its start, with its size and its stream.
template <typename Read>
Reading with_file(const fs::path& path, Read read) {
    Input input;
    if (Reading r = open_file(path, input); r.result.status != Status::read) return r;
    std::error_code ec;
    const std::uint64_t file_size = fs::file_size(path, ec);
    IoBuffer buffer;
    FileReader reader(input.file.f, buffer.span(), /*keep_cached=*/true);
    try {
        return read(reader, file_size, input.file.f);
    } catch (const ReadFailed& failed) {  // in the header, which each reading takes first
        const FileResult r = read_failed(failed, file_size);
        return {.result = r, .message = first_bytes_unread(r)};
    }
}

std::optional<Reading> refused(const Header& header) {
    if (auto refusal = header_refusal(header)) {
        FileResult r;
        r.status = Status::refused;
        r.refusals.push_back(*refusal);
        return ending(r);
    }
    return std::nullopt;
}

// The body walked from `in` into `sink`; how it ended. A walk that stops
// early runs `on_cut` first.
template <typename Sink, typename Cut>
Reading walk_from(RecordReader& in, std::uint64_t file_size, double version, Sink& sink, Cut on_cut) {
    Place at;
    const FileResult e = read_through(in, file_size, at, [&] { walk_body(version, in, sink, at); });
    if (e.ends) on_cut();
    return ended_at(e);
}

// The same from `reader` at the start of the body, a large file read ahead
// on a thread as `pace` says.
template <typename Sink, typename Cut>
Reading walk_file(FileReader& reader, std::FILE* f, std::uint64_t file_size, double version, const Pace& pace,
                  Sink& sink, Cut on_cut) {
    if (file_size < pace.ahead_from) return walk_from(reader, file_size, version, sink, on_cut);
    // The bytes the reader holds already, then the rest of the file read
    // ahead.
    const std::uint64_t position = reader.position();
    std::span<unsigned char> held;
    if (!reader.at_end()) held = reader.read_units(1, std::numeric_limits<std::size_t>::max());
    ReadAhead ahead(f, held, position, pace.chunk);
    return walk_from(ahead, file_size, version, sink, on_cut);
}

}  // namespace

void Entries::reserve(std::size_t rows, std::size_t columns) {
    if (columns != 0 && rows > std::numeric_limits<std::size_t>::max() / sizeof(float) / columns) {
        throw std::bad_alloc();
    }
    // Left as the system gives them: every entry is written once, by the
    // walk or as one a block does not have.
    values_ = allocate_large(rows * columns * sizeof(float));
    flags_ = allocate_large(rows * columns);
    rows_ = rows;
    columns_ = columns;
}

void Entries::lengthen(std::size_t rows, std::size_t kept) {
    Entries longer;
    longer.reserve(rows, columns_);
    for (std::size_t c = 0; c < kept; ++c) {
        std::copy_n(values() + c * rows_, rows_, longer.values() + c * rows);
        std::copy_n(flags() + c * rows_, rows_, longer.flags() + c * rows);
        longer.pad(c, rows_);
    }
    *this = std::move(longer);
}

void Entries::put(std::size_t column, std::size_t row, std::span<const unsigned char> records) {
    take_apart(records.data(), records.size() / sizeof(DATA), values() + column * rows_ + row,
               flags() + column * rows_ + row);
}

void Entries::pad(std::size_t column, std::size_t from) {
    if (from >= rows_) return;
    std::fill(values() + column * rows_ + from, values() + (column + 1) * rows_, not_a_value);
    std::fill(flags() + column * rows_ + from, flags() + (column + 1) * rows_, no_entry);
}

Reading read_diagram(const fs::path& path, Encoding encoding, Tables& d, Entries& entries, const Pace& pace) {
    return with_file(path, [&](FileReader& reader, std::uint64_t file_size, std::FILE* f) {
        const Header header = read_file_header(reader);
        if (auto r = refused(header)) return *r;
        d.version = header.version;
        BlockSink sink(d, entries, encoding);
        Reading r = walk_file(reader, f, file_size, header.version, pace, sink, [&] { sink.finish_cut(); });
        d.rows = entries.rows();
        d.columns = entries.columns();
        return r;
    });
}

Reading read_diagram(const fs::path& path, Encoding encoding, Tables& d, ColumnStore& store, double missing,
                     bool fill_cut, const Pace& pace) {
    return with_file(path, [&](FileReader& reader, std::uint64_t file_size, std::FILE* f) {
        const Header header = read_file_header(reader);
        if (auto r = refused(header)) return *r;
        d.version = header.version;
        ColumnSink sink(d, store, encoding, missing);
        return walk_file(reader, f, file_size, header.version, pace, sink, [&] { sink.finish_cut(fill_cut); });
    });
}

Reading read_long(const fs::path& path, double missing, Long& l) {
    return with_file(path, [&](FileReader& reader, std::uint64_t file_size, std::FILE*) {
        const Header header = read_file_header(reader);
        if (auto r = refused(header)) return *r;
        LongSink sink(l, missing);
        return walk_from(reader, file_size, header.version, sink, [] {});
    });
}

Reading dump_json(const fs::path& path, Encoding encoding, std::string& json) {
    return with_file(path, [&](FileReader& reader, std::uint64_t file_size, std::FILE*) {
        // The header and the counts record, which the document's list of
        // layouts is made from before the body is read.
        std::array<unsigned char, header_size + sizeof(KVN)> first{};
        const std::size_t got = reader.read_up_to(first.data(), first.size());
        const std::span<const unsigned char> read(first.data(), got);
        const Header header = read_header(read.first(std::min(got, header_size)));
        if (auto r = refused(header)) return *r;
        const std::span<const unsigned char> head = read.subspan(std::min(got, header_size));
        ReplayReader body(head, reader);
        dump::Output out(json);
        const FileResult e = dump::dump_body(header.version, head, body, file_size,
                                             {.form = dump::Form::json, .encoding = encoding}, out);
        out.flush();
        return ending(e);
    });
}

Reading lipd_export(const fs::path& path, Encoding encoding, const dump::LipdMetadata& metadata, bool check_only,
                    dump::LipdExport& result) {
    return with_file(path, [&](FileReader& reader, std::uint64_t file_size, std::FILE*) {
        std::vector<unsigned char> bytes(static_cast<std::size_t>(file_size));
        std::size_t got = reader.read_up_to(bytes.data(), bytes.size());
        // A file that grew since its size was taken is read to its end.
        for (std::array<unsigned char, 1 << 16> more{};;) {
            const std::size_t n = reader.read_up_to(more.data(), more.size());
            if (n == 0) break;
            bytes.resize(got);
            bytes.insert(bytes.end(), more.begin(), more.begin() + static_cast<std::ptrdiff_t>(n));
            got = bytes.size();
        }
        bytes.resize(got);
        result = dump::export_lipd(bytes, metadata, encoding, check_only);
        return ending(result.read);
    });
}

Reading plot_svg(const fs::path& path, const plot::Options& options, std::string& svg) {
    return with_file(path, [&](FileReader& reader, std::uint64_t file_size, std::FILE*) {
        std::ostringstream out;
        const plot::Drawn drawing = plot::plot_file(reader, file_size, options, out);
        svg = out.str();
        Reading r{.result = drawing.read,
                  .message = trimmed(drawing_message(drawing.read, drawing.not_laid_out, drawing.no_dendrogram))};
        if (!drawing.not_laid_out.empty()) {
            r.result.status = Status::refused;
            r.result.refusals.clear();
        }
        return r;
    });
}

}  // namespace kvx::arrays
