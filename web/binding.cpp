// The page's view of the library: a file's bytes handed in from the browser,
// and the check, the conversion, the dump and the drawing of those bytes
// handed back, all
// by the same code the programs run. Bytes cross as addresses into the
// module's memory, so that a large file is copied in once, in slices, and
// its results are read out without a copy.
#include <emscripten/bind.h>
#include <emscripten/heap.h>
#include <emscripten/val.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dump/dump.h"
#include "dump/lipd.h"
#include "format/in_memory.h"
#include "format/portable.h"
#include "format/sections.h"
#include "io/refusals.h"
#include "io/verdict.h"
#include "io/words.h"
#include "plot/plot.h"

namespace {

// The module's memory made to reach some megabytes past the allocator's end,
// where it does not. A large allocation grows the memory to just its end,
// and the next small one, the check's, would grow it again while the file
// checked is held by the page in slices of its own: the browser then collects
// its garbage over those (some milliseconds, a tenth of the check). Grown
// here, with the room, it grows before the slices come.
void keep_headroom() {
    constexpr std::uintptr_t headroom = std::uintptr_t{8} << 20;
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
    if (emscripten_get_heap_size() - end < headroom) emscripten_resize_heap(end + headroom);
}

// Bytes owned by the module: a file's, or a result's.
class Bytes {
public:
    Bytes() = default;
    explicit Bytes(std::vector<unsigned char> v) : result_(std::move(v)), size_(result_.size()) {}

    // Room for a file of n bytes, which the page then fills slice by slice.
    // The room is left as the allocator gives it, not filled with zeros: the
    // slices overwrite every byte of it, and the first pass over tens of
    // megabytes of fresh memory, which takes as long as reading them, is
    // left to the page, to make while the slices are being read.
    void resize(double n) {
        const auto bytes = static_cast<std::size_t>(n);
        room_ = kvx::uninitialised_buffer<unsigned char>(bytes);
        result_.clear();
        size_ = bytes;
        keep_headroom();
    }
    [[nodiscard]] std::uintptr_t address() const { return reinterpret_cast<std::uintptr_t>(data()); }
    [[nodiscard]] double size() const { return static_cast<double>(size_); }
    [[nodiscard]] std::span<const unsigned char> span() const { return {data(), size_}; }
    void release() {
        room_.reset();
        std::vector<unsigned char>().swap(result_);
        size_ = 0;
    }

private:
    [[nodiscard]] const unsigned char* data() const { return room_ ? room_.get() : result_.data(); }
    std::vector<unsigned char> result_;
    std::unique_ptr<unsigned char[]> room_;  // NOLINT(*-avoid-c-arrays): as uninitialised_buffer gives it
    std::size_t size_ = 0;
};

// The check's verdict on a file: its fields as kvxcnvt --check --json gives
// them (`json`) and in words as kvxcnvt --check's line says them after the
// name (`words`).
// `status`: the result's status by its identifier (status_name), which the
// page decides by, never by the words.
struct Checked {
    std::string json;
    std::string words;
    std::string status;
};

// The file's name stands for its path too.
Checked checked(const std::string& name, kvx::FileResult r) {
    r.path = std::filesystem::path(std::u8string(name.begin(), name.end()));
    return {kvx::check_json(r, name), kvx::check_verdict(r, name), kvx::status_name(r.status)};
}

Checked check(const std::string& name, const Bytes& file) { return checked(name, kvx::check_in_memory(file.span())); }

// A file the page holds in slices of its own, read from them as the walk
// goes: `fetch(at, n, address)` copies the file's bytes [at, at + n) into the
// module's memory at `address`. The walk asks for small records, a window at
// a time, and passes over the runs it needs only the end of without asking
// for them, so that the check of a file whose data entries decide nothing
// takes only the records around them into the module's memory.
class HeldReader final : public kvx::RecordReader {
public:
    // `window`: the least the reader asks for at a time.
    HeldReader(double size, emscripten::val fetch, std::size_t window = std::size_t{16} << 10)
        : size_(static_cast<std::uint64_t>(size)), fetch_(std::move(fetch)), window_size_(window) {}

    void read_exact(unsigned char* dst, std::size_t n) override {
        if (n > size_ - pos_) throw kvx::ShortRead();
        while (n > 0) {
            if (pos_ >= end_) fill();
            const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(n, end_ - pos_));
            std::memcpy(dst, window_.data() + (pos_ - start_), k);
            dst += k;
            n -= k;
            pos_ += k;
        }
    }

    // The whole units of the window, refilled when it holds none.
    std::span<unsigned char> read_units(std::size_t unit, std::size_t max_units) override {
        if ((size_ - pos_) / unit == 0) throw kvx::ShortRead();
        if ((end_ - std::min(pos_, end_)) / unit == 0) fill(unit);
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>((end_ - pos_) / unit, max_units));
        const std::span<unsigned char> units(window_.data() + (pos_ - start_), n * unit);
        pos_ += n * unit;
        return units;
    }

    std::size_t skip_units(std::size_t unit, std::size_t max_units) override {
        const std::size_t n = kvx::whole_units(size_ - pos_, unit, max_units);
        pos_ += static_cast<std::uint64_t>(n) * unit;
        return n;
    }

    [[nodiscard]] std::uint64_t position() const noexcept override { return pos_; }

private:
    // The window made to start at the position and hold at least `least`
    // bytes (all that are left, where fewer are).
    void fill(std::size_t least = 1) {
        const std::uint64_t n = std::min<std::uint64_t>(std::max(window_size_, least), size_ - pos_);
        window_.resize(static_cast<std::size_t>(n));
        fetch_(static_cast<double>(pos_), static_cast<double>(n),
               static_cast<double>(reinterpret_cast<std::uintptr_t>(window_.data())));
        start_ = pos_;
        end_ = pos_ + n;
    }

    std::uint64_t size_;
    emscripten::val fetch_;
    std::size_t window_size_;
    std::vector<unsigned char> window_;
    std::uint64_t start_ = 0;  // the file's bytes [start_, end_) are in the window
    std::uint64_t end_ = 0;
    std::uint64_t pos_ = 0;
};

// The check of a file held by the page, of `size` bytes.
Checked check_held(const std::string& name, double size, emscripten::val fetch) {
    HeldReader reader(size, std::move(fetch));
    return checked(name, kvx::check_reader(reader, static_cast<std::uint64_t>(size)));
}

// A made-up file for the page to check once while it waits for a file, so
// that the check's code is ready when one comes: a browser compiles a
// module's functions (and the ways it calls the page) as they are first
// called, which for the walk's takes longer than walking a large file. A
// file of the oldest version, its body all ones (as counts: some hundreds of
// each), goes through every part of the walk a check of an older file takes.
Bytes warm_up_file() {
    std::vector<unsigned char> file(std::size_t{1} << 20, 1);
    // The current header with the oldest version's number in its place.
    std::copy(kvx::current_header.begin(), kvx::current_header.end(), file.begin());
    const std::string oldest = kvx::format_version(kvx::oldest_version);
    std::copy(oldest.begin(), oldest.end(),
              file.begin() + static_cast<std::ptrdiff_t>(kvx::header_size - oldest.size()));
    return Bytes(std::move(file));
}

// The converted file, or nothing (size 0) when the conversion refuses the
// file or stops inside it: the page offers the conversion only of a file that
// the check says can be converted, or is current already, and hands in the
// size the check says it will have (`room`), so that its memory is taken once.
Bytes convert(const Bytes& file, double room) {
    kvx::MemoryConversion c = kvx::convert_in_memory(file.span(), static_cast<std::size_t>(room));
    if (c.ending != kvx::Ending::complete) return Bytes();
    return Bytes(std::move(c.bytes));
}

// The same of a file held by the page, of `size` bytes, read from it a
// megabyte at a time as the conversion goes: the file need not be copied into
// the module's memory first.
Bytes convert_held(double size, emscripten::val fetch, double room) {
    HeldReader reader(size, std::move(fetch), std::size_t{1} << 20);
    unsigned char first[kvx::header_size];
    const auto got = static_cast<std::size_t>(std::min<double>(size, kvx::header_size));
    reader.read_exact(first, got);
    kvx::MemoryConversion c = kvx::convert_reader_to_memory({first, got}, reader, static_cast<std::size_t>(room));
    if (c.ending != kvx::Ending::complete) return Bytes();
    return Bytes(std::move(c.bytes));
}

// What the dump or the drawing writes, as kvxdump and kvxplot write it, with
// the exit status and the message.
struct Text {
    int status = 0;
    std::string message;
    std::string text;
    // An export that breaks LiPD's rules: each problem in the page's words.
    std::vector<std::string> problems;
    // The message on one line, as the page shows it after the file's name.
    [[nodiscard]] std::string line() const { return kvx::one_line(message); }
    [[nodiscard]] int problem_count() const { return static_cast<int>(problems.size()); }
    [[nodiscard]] std::string problem(int i) const { return problems.at(static_cast<std::size_t>(i)); }
    [[nodiscard]] std::uintptr_t text_address() const { return reinterpret_cast<std::uintptr_t>(text.data()); }
    [[nodiscard]] double text_size() const { return static_cast<double>(text.size()); }
};

kvx::dump::Options dump_options(const std::string& form, const std::string& encoding) {
    kvx::dump::Options options;
    if (form == "csv") options.form = kvx::dump::Form::csv;
    if (form == "csv-long") options.form = kvx::dump::Form::csv_long;
    if (const auto e = kvx::encoding_named(encoding)) options.encoding = *e;
    return options;
}

Text dump(const Bytes& file, const std::string& form, const std::string& encoding) {
    Text d;
    const kvx::FileResult r = kvx::dump::dump_in_memory(file.span(), dump_options(form, encoding), d.text);
    d.status = kvx::dump::exit_status(r);
    d.message = kvx::reading_message(r);
    return d;
}

// The dump handed to the page a piece at a time, with the exit status and the
// message: `take(address, size)` is given each 16 MiB of it (and the rest at
// the end) while the bytes are in the module's memory, and keeps a copy of its
// own. A dump is many times the size of its file (a 64 MiB file's JSON passes
// a gigabyte), more than a module's memory can hold, and held there whole it
// would be in memory twice over, the page's copy beside it.
Text dump_to(const Bytes& file, const std::string& form, const std::string& encoding, emscripten::val take) {
    constexpr std::size_t piece = std::size_t{16} << 20;
    kvx::dump::Output out(
        [&take](const char* p, std::size_t n) {
            take(static_cast<double>(reinterpret_cast<std::uintptr_t>(p)), static_cast<double>(n));
            return true;
        },
        piece);
    Text d;
    const kvx::FileResult r = kvx::dump::dump_file(file.span(), dump_options(form, encoding), out);
    d.status = kvx::dump::exit_status(r);
    d.message = kvx::reading_message(r);
    return d;
}

// The file drawn as kvxplot draws it with its default options.
Text plot(const Bytes& file, const std::string& encoding) {
    kvx::plot::Options options;
    if (const auto e = kvx::encoding_named(encoding)) options.encoding = *e;
    Text d;
    std::ostringstream out;
    const kvx::plot::Drawn drawing = kvx::plot::plot_bytes(file.span(), options, out);
    d.status = kvx::plot::exit_status(drawing);
    d.message = kvx::drawing_message(drawing.read, drawing.not_laid_out, drawing.no_dendrogram);
    d.text = out.str();
    return d;
}

// The LiPD export, as kvxdump --lipd makes it: `status` 0 with the .lpd in
// `text`, 1 for an export that breaks LiPD's rules (`problems` says each
// problem, in the page's words), 2 for a file that is
// not a whole diagram file (`message` says why), 3 for metadata that is not
// a JSON document of the metadata's schema. With `check_only`, status 0
// leaves `text` empty. `shared`: the metadata serves many files, and names
// codes that some of them lack.
Text lipd(const Bytes& file, const std::string& metadata_json, const std::string& encoding, bool check_only,
          bool shared) {
    Text d;
    kvx::dump::LipdMetadata metadata;
    std::string error;
    if (!kvx::dump::parse_lipd_metadata(metadata_json, metadata, error)) {
        d.status = 3;
        d.message = error;
        return d;
    }
    metadata.codes_shared = shared;
    const kvx::Encoding e = kvx::encoding_named(encoding).value_or(kvx::Encoding::cp437);
    kvx::dump::LipdExport r = kvx::dump::export_lipd(file.span(), metadata, e, check_only);
    switch (r.status) {
        case kvx::dump::LipdExport::Status::written: d.text = std::move(r.bag); break;
        case kvx::dump::LipdExport::Status::invalid:
            d.status = 1;
            for (const kvx::dump::LipdProblem& p : r.problems) {
                d.problems.push_back(kvx::dump::lipd_problem_words(p, kvx::dump::LipdFront::page));
            }
            break;
        case kvx::dump::LipdExport::Status::refused:
            d.status = 2;
            d.message = kvx::reading_message(r.read);
            break;
    }
    return d;
}

// LiPD's archive types, one a line, for the page's form.
std::string lipd_archive_types() {
    std::string s;
    for (const std::string_view a : kvx::dump::lipd_archive_types()) s += std::string(a) + "\n";
    return s;
}

}  // namespace

EMSCRIPTEN_BINDINGS(kvx) {
    using emscripten::class_;
    using emscripten::function;
    emscripten::value_object<Checked>("Checked")
        .field("json", &Checked::json)
        .field("words", &Checked::words)
        .field("status", &Checked::status);
    class_<Bytes>("Bytes")
        .constructor<>()
        .function("resize", &Bytes::resize)
        .function("address", &Bytes::address)
        .function("size", &Bytes::size)
        .function("release", &Bytes::release);
    class_<Text>("Text")
        .property("status", &Text::status)
        .property("message", &Text::message)
        .function("line", &Text::line)
        .function("problemCount", &Text::problem_count)
        .function("problem", &Text::problem)
        .function("textAddress", &Text::text_address)
        .function("textSize", &Text::text_size);
    function("check", &check);
    function("checkHeld", &check_held);
    function("warmUpFile", &warm_up_file);
    function("convert", &convert);
    function("convertHeld", &convert_held);
    function("dump", &dump);
    function("dumpTo", &dump_to);
    function("plot", &plot);
    function("lipd", &lipd);
    function("lipdArchiveTypes", &lipd_archive_types);
}
