#include "arrays.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <sstream>
#include <system_error>
#include <type_traits>

#include "dump.h"
#include "encoding.h"
#include "entries.h"
#include "file_reader.h"
#include "input.h"
#include "os.h"
#include "output.h"
#include "plot.h"
#include "read_ahead.h"
#include "refusals.h"
#include "values.h"
#include "walk.h"
#include "words.h"

namespace kvx::python {

namespace fs = std::filesystem;

namespace {

constexpr float not_a_value = std::numeric_limits<float>::quiet_NaN();
constexpr std::uint8_t no_entry = data_flag::null;

// The sink that fills the Arrays as the walk goes.
class ArraySink {
public:
    explicit ArraySink(Arrays& d) : d_(d) {}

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
            d_.entries.pad(column_, static_cast<std::size_t>(d_.lengths.back()));
            ++done_;
        }
        shapes_.pop_back();
    }

    template <typename R>
    void record(const Place& at, const R& r) {
        if constexpr (std::is_same_v<R, KVN>) {
            d_.counts = r;
        } else if constexpr (std::is_same_v<R, KVVARS>) {
            d_.codes.push_back(decoded(r.code.bytes));
            d_.names.push_back(decoded(r.name.bytes));
        } else if constexpr (std::is_same_v<R, word>) {
            // The block's count word.
            if (at.variable > 0) block_count_ = static_cast<std::size_t>(std::max<std::int16_t>(r.get(), 0));
        } else if constexpr (std::is_same_v<R, ZONE>) {
            d_.zones.push_back(r);
        } else if constexpr (std::is_same_v<R, LITH>) {
            d_.lithology.push_back(r);
        } else if constexpr (std::is_same_v<R, GROUP>) {
            d_.groups.push_back(r);
        } else if constexpr (std::is_same_v<R, SAMPLES>) {
            d_.levels.push_back(r.num.get());
            d_.level_names.push_back(decoded(r.name.bytes));
        } else if constexpr (std::is_same_v<R, DATES>) {
            d_.dates.push_back(r);
        }
    }

    // The data entries, as the walk hands them on in runs. A block longer
    // than the levels lengthens every column, once its entries are there to
    // be read.
    template <Record R>
    void run(const Place&, std::span<const unsigned char> records) {
        static_assert(std::is_same_v<R, DATA>);
        const auto row = static_cast<std::size_t>(d_.lengths.back());
        if (block_count_ > d_.entries.rows()) d_.entries.lengthen(block_count_, done_);
        d_.entries.put(column_, row, records);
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
        if (reached > done_) d_.entries.pad(column_, static_cast<std::size_t>(d_.lengths.back()));
        for (std::size_t c = reached; c < d_.entries.columns(); ++c) d_.entries.pad(c, 0);
    }

private:
    // Room for every variable the counts record names, each as long as the
    // levels; a longer block lengthens them all.
    void reserve() {
        const auto vars = static_cast<std::size_t>(std::max<std::int16_t>(d_.counts.vars.get(), 0));
        d_.entries.reserve(d_.levels.size(), vars);
        reserved_ = true;
    }

    template <std::size_t N>
    std::string decoded(const std::array<unsigned char, N>& bytes) const {
        std::string s;
        append_utf8(s, dump::text_bytes(bytes), d_.encoding);
        return s;
    }

    Arrays& d_;
    std::size_t column_ = 0;
    std::size_t done_ = 0;         // blocks read to their end
    std::size_t block_count_ = 0;  // the entries the current block holds
    bool reserved_ = false;
    std::vector<Shape> shapes_;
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
    return {r, trimmed(reading_message(r, std::string(name.begin(), name.end())))};
}

// How a reading ended, with the dump's words for it.
Reading ending(const FileResult& e) { return {e, trimmed(reading_message(e))}; }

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

namespace {

// The file at `path` opened as kvxdump opens one, and handed to `read` as a
// reader at its start, with its size.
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
        return Reading{r, first_bytes_unread(r)};
    }
}

Reading refused(const Header& header) {
    if (auto refusal = header_refusal(header)) {
        FileResult r;
        r.status = Status::refused;
        r.refusals.push_back(*refusal);
        return ending(r);
    }
    return {};
}

}  // namespace

Reading read_diagram(const fs::path& path, Encoding encoding, Arrays& d, const Pace& pace) {
    return with_file(path, [&](FileReader& reader, std::uint64_t file_size, std::FILE* f) {
        const Header header = read_file_header(reader);
        if (Reading r = refused(header); r.result.status != Status::read) return r;
        d.version = header.version;
        d.encoding = encoding;
        const auto walk = [&](RecordReader& in) {
            ArraySink sink(d);
            Place at;
            const FileResult e = read_through(in, file_size, at, [&] { walk_body(header.version, in, sink, at); });
            if (e.ends) {
                sink.finish_cut();
                d.ends = Ends{.section = std::string(section_words(at.section).words),
                              .layout = std::string(at.layout),
                              .index = at.index,
                              .variable = at.variable,
                              .offset = at.offset,
                              .file_size = file_size};
            }
            return ending(e);
        };
        if (file_size < pace.ahead_from) return walk(reader);
        // The bytes the reader holds already, then the rest of the file read
        // ahead.
        const std::uint64_t position = reader.position();
        std::span<unsigned char> held;
        if (!reader.at_end()) held = reader.read_units(1, std::numeric_limits<std::size_t>::max());
        ReadAhead ahead(f, held, position, pace.chunk);
        return walk(ahead);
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
        if (Reading r = refused(header); r.result.status != Status::read) return r;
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
        Reading r{drawing.read, trimmed(drawing_message(drawing.read, drawing.not_laid_out, drawing.no_dendrogram))};
        if (!drawing.not_laid_out.empty()) {
            r.result.status = Status::refused;
            r.result.refusals.clear();
        }
        return r;
    });
}

}  // namespace kvx::python
