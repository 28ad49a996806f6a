#include "reading.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <sstream>
#include <system_error>
#include <type_traits>

#include "dump.h"
#include "file_reader.h"
#include "input.h"
#include "output.h"
#include "refusals.h"
#include "values.h"
#include "walk.h"
#include "words.h"

namespace kvx::r {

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

// The sink that fills a Diagram and its store as the walk goes. A column is
// made when its block begins, as long as the levels or the block, whichever
// is longer; a block longer than the columns made so far makes them again
// longer.
class ColumnSink {
public:
    ColumnSink(Diagram& d, ColumnStore& store, Encoding e, double missing)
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
        if constexpr (std::is_same_v<R, KVN>) {
            d_.counts = r;
        } else if constexpr (std::is_same_v<R, KVVARS>) {
            d_.variables.push_back(r);
        } else if constexpr (std::is_same_v<R, word>) {
            // The block's count word, which makes its column.
            if (at.variable > 0 && column_ == nullptr) start_block(std::max<std::int16_t>(r.get(), 0));
        } else if constexpr (std::is_same_v<R, ZONE>) {
            d_.zones.push_back(r);
        } else if constexpr (std::is_same_v<R, LITH>) {
            d_.lithology.push_back(r);
        } else if constexpr (std::is_same_v<R, GROUP>) {
            d_.groups.push_back(r);
        } else if constexpr (std::is_same_v<R, SAMPLES>) {
            d_.levels.push_back(shortest(r.num.get()));
            d_.level_names.push_back(decoded(dump::text_bytes(r.name.bytes), encoding_));
        } else if constexpr (std::is_same_v<R, DATES>) {
            d_.dates.push_back(r);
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
        const auto vars = static_cast<std::size_t>(std::max<std::int16_t>(d_.counts.vars.get(), 0));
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

    Diagram& d_;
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

// How a reading ended, with the dump's words for it.
Reading ending(const FileResult& e) { return {e, trimmed(reading_message(e)), std::nullopt}; }

// The same, with where a file that stopped short stopped.
Reading ended_at(const FileResult& e) {
    Reading r = ending(e);
    if (e.ends) {
        r.ends = Ends{.section = std::string(section_words(e.ends->section).words),
                      .record = std::string(e.ends->layout),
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

// The file at `path` opened as kvxdump opens one and handed to `read` as a
// reader at its start, with its size; the words of a file that cannot be.
template <typename Read>
Reading with_file(const fs::path& path, Read read) {
    Input input;
    if (const auto refused = open_to_read(path, input)) {
        const std::u8string name = path.u8string();
        FileResult r;
        r.status = Status::refused;
        r.refusals.push_back(*refused);
        r.error = input.error;
        return {r, trimmed(reading_message(r, std::string(name.begin(), name.end()))), std::nullopt};
    }
    std::error_code ec;
    const std::uint64_t file_size = fs::file_size(path, ec);
    IoBuffer buffer;
    FileReader reader(input.file.f, buffer.span(), /*keep_cached=*/true);
    try {
        return read(reader, file_size);
    } catch (const ReadFailed& failed) {  // in the header, which each reading takes first
        const FileResult r = read_failed(failed, file_size);
        return {r, first_bytes_unread(r), std::nullopt};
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

// The body walked into `sink`; how it ended.
template <typename Sink, typename Cut>
Reading walk_file(FileReader& reader, std::uint64_t file_size, double version, Sink& sink, Cut on_cut) {
    Place at;
    const FileResult e = read_through(reader, file_size, at, [&] { walk_body(version, reader, sink, at); });
    if (e.ends) on_cut();
    return ended_at(e);
}

}  // namespace

Reading read_diagram(const fs::path& path, Encoding encoding, ColumnStore& store, double missing, bool fill_cut,
                     Diagram& d) {
    return with_file(path, [&](FileReader& reader, std::uint64_t file_size) {
        const Header header = read_file_header(reader);
        if (auto r = refused(header)) return *r;
        d.version = header.version;
        ColumnSink sink(d, store, encoding, missing);
        return walk_file(reader, file_size, header.version, sink, [&] { sink.finish_cut(fill_cut); });
    });
}

Reading read_long(const fs::path& path, double missing, Long& l) {
    return with_file(path, [&](FileReader& reader, std::uint64_t file_size) {
        const Header header = read_file_header(reader);
        if (auto r = refused(header)) return *r;
        LongSink sink(l, missing);
        return walk_file(reader, file_size, header.version, sink, [] {});
    });
}

Reading dump_json(const fs::path& path, Encoding encoding, std::string& json) {
    return with_file(path, [&](FileReader& reader, std::uint64_t file_size) {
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

Reading plot_svg(const fs::path& path, const plot::Options& options, std::string& svg) {
    return with_file(path, [&](FileReader& reader, std::uint64_t file_size) {
        std::ostringstream out;
        const plot::Drawn drawing = plot::plot_file(reader, file_size, options, out);
        svg = out.str();
        Reading r{drawing.read, trimmed(drawing_message(drawing.read, drawing.not_laid_out, drawing.no_dendrogram)),
                  std::nullopt};
        if (!drawing.not_laid_out.empty()) {
            r.result.status = Status::refused;
            r.result.refusals.clear();
        }
        return r;
    });
}

Reading lipd_export(const fs::path& path, Encoding encoding, const dump::LipdMetadata& metadata, bool check_only,
                    dump::LipdExport& result) {
    return with_file(path, [&](FileReader& reader, std::uint64_t file_size) {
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

}  // namespace kvx::r
