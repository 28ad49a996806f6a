#include "dump.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include "csv.h"
#include "file_reader.h"
#include "input.h"
#include "json.h"
#include "memory_stream.h"
#include "os.h"
#include "refusals.h"
#include "values.h"
#include "walk.h"

namespace kvx::dump {

namespace {

namespace fs = std::filesystem;

// --- the flag byte of a data entry ------------------------------------------

// A bit field of the flag byte: one bit reads as yes or no, a wider one as the
// number its bits hold.
struct FlagField {
    std::string_view name;
    unsigned char mask;
    [[nodiscard]] unsigned value(unsigned char flag) const {
        unsigned v = flag & mask;
        for (unsigned m = mask; (m & 1) == 0; m >>= 1) v >>= 1;
        return v;
    }
    [[nodiscard]] bool one_bit() const { return (mask & (mask - 1)) == 0; }
};

#define KVX_FLAG_FIELD_(name, mask) FlagField{#name, mask},
constexpr std::array flag_fields{KVX_DATA_FLAG_BITS(KVX_FLAG_FIELD_)};
#undef KVX_FLAG_FIELD_

// The JSON object of every flag byte, made once: data entries are most of a
// file, and their flags take few values.
const std::array<std::string, 256>& flag_objects() {
    static const std::array<std::string, 256> objects = [] {
        std::array<std::string, 256> o;
        for (unsigned b = 0; b < 256; ++b) {
            std::string s = "{";
            for (const FlagField& f : flag_fields) {
                if (s.size() > 1) s += ',';
                s += '"';
                s += f.name;
                s += "\":";
                const unsigned v = f.value(static_cast<unsigned char>(b));
                s += f.one_bit() ? (v != 0 ? "true" : "false") : std::to_string(v);
            }
            o[b] = s + "}";
        }
        return o;
    }();
    return objects;
}

// One line put together in place in the output's buffer (a data entry), of
// at most the bytes it is made with.
class Line {
public:
    Line(Output& out, std::size_t most) : out_(out), end_(out.room(most)) {}
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
    ~Line() { out_.wrote(end_); }

    void add(std::string_view s) {
        if (s.empty()) return;
        std::memcpy(end_, s.data(), s.size());
        end_ += s.size();
    }
    // False for a number with no number form (NaN, the infinities).
    template <typename T>
    bool add_number(T v) {
        char b[32];
        const std::string_view t = number_text(v, b);
        add(t);
        return !t.empty();
    }

private:
    Output& out_;
    char* end_;
};

// --- JSON ----------------------------------------------------------------------

// Every field of a record under its name, nested records as objects, arrays as
// arrays; the record as the conversion writes it.
class JsonRecords {
public:
    explicit JsonRecords(Json& j) : j_(j) {}

    template <typename T>
    void value(const T& v) {
        if constexpr (std::is_same_v<T, DataFlag>) {
            j_.raw(flag_objects()[v.get()]);
        } else if constexpr (is_number_field<T>::value) {
            j_.number(v.get());
        } else if constexpr (is_text_field<T>::value) {
            j_.text(text_bytes(v.bytes));
        } else if constexpr (std::is_array_v<T>) {
            j_.begin_array();
            for (const auto& e : v) value(e);
            j_.end_array();
        } else {
            static_assert(Described<T>, "a record with a list of its fields");
            j_.begin_object();
            T::each_field(v, [this](std::string_view name, const auto& field) {
                j_.key(name);
                value(field);
            });
            j_.end_object();
        }
    }

private:
    Json& j_;
};

// Each section under its name in file order: a section of one record as that
// record, a repeated one as an array, the variable blocks as an array of
// objects that hold the sections of each block.
class JsonSink {
public:
    explicit JsonSink(Json& j) : j_(j), records_(j) {}

    void open(const Place& at, Shape shape) {
        if (shape == Shape::block) {
            j_.begin_object(Json::listing);
        } else {
            j_.key(at.section);
            if (shape != Shape::one) j_.begin_array(Json::listing);
        }
        shapes_.push_back(shape);
    }
    void close(const Place&) {
        const Shape shape = shapes_.back();
        shapes_.pop_back();
        if (shape == Shape::block) {
            j_.end_object();
        } else if (shape != Shape::one) {
            j_.end_array();
        }
    }
    template <typename R>
    void record(const Place&, const R& r) {
        records_.value(r);
    }
    // Data entries are most of a file: the text around their values is laid
    // out once, from DATA's field list, and each entry adds its values.
    // Runs of records taken in bulk: each record in turn, data entries by
    // the quick way below.
    template <Record R>
    void run(const Place& at, std::span<const unsigned char> records) {
        if constexpr (std::is_same_v<R, DATA>) {
            data_entries(records);
        } else {
            for (std::size_t i = 0; i < records.size(); i += sizeof(R)) record(at, from_bytes<R>(records.data() + i));
        }
    }
    [[nodiscard]] static bool discards() noexcept { return false; }

private:
    void data_entries(std::span<const unsigned char> entries) {
        for (std::size_t i = 0; i < entries.size(); i += sizeof(DATA)) {
            const DATA d = from_bytes<DATA>(entries.data() + i);
            const std::string_view before = j_.next_in_listing();
            Line line(j_.output(), before.size() + entry_most_);
            line.add(before);
            std::size_t field = 0;
            DATA::each_field(d, [&](std::string_view, const auto& f) {
                line.add(entry_keys_[field++]);
                if constexpr (std::is_same_v<std::decay_t<decltype(f)>, DataFlag>) {
                    line.add(flag_objects()[f.get()]);
                } else {
                    const auto v = f.get();
                    if (!line.add_number(v)) {
                        line.add("\"");
                        line.add(non_finite_name(v));
                        line.add("\"");
                    }
                }
            });
            line.add("}");
        }
    }

    // '{"x":' and ',"flag":', from the field list.
    static std::vector<std::string> entry_keys() {
        std::vector<std::string> keys;
        const DATA none{};
        DATA::each_field(none, [&](std::string_view name, const auto&) {
            keys.push_back((keys.empty() ? "{\"" : ",\"") + std::string(name) + "\":");
        });
        return keys;
    }

    Json& j_;
    JsonRecords records_;
    std::vector<Shape> shapes_;
    std::vector<std::string> entry_keys_ = entry_keys();
    // The longest entry: its keys, the longest flag object, a number, a brace.
    std::size_t entry_most_ = entry_keys_[0].size() + entry_keys_[1].size() + 128 + 32 + 1;
};

// The layout each section is stored in, as the walk finds it.
struct LayoutSink {
    std::vector<std::pair<std::string_view, std::string_view>> layouts;  // section, layout; in file order

    void open(const Place&, Shape) {}
    // The data entries have one layout, known without reading one.
    void close(const Place& at) {
        if (!at.layout.empty()) note(at.section, at.layout);
    }
    template <typename R>
    void record(const Place& at, const R&) {
        note(at.section, at.layout.empty() ? at.record : at.layout);
    }
    template <Record R>
    void run(const Place& at, std::span<const unsigned char>) {
        note(at.section, at.layout);
    }
    [[nodiscard]] static bool discards() noexcept { return false; }

private:
    void note(std::string_view section, std::string_view layout) {
        for (const auto& [s, l] : layouts) {
            if (s == section) return;
        }
        layouts.emplace_back(section, layout);
    }
};

// A reader of the first bytes of a body followed by zeros without end: the
// walk over it takes every layout choice the file's own walk takes (they
// depend on the version alone) and enters every section the counts call for,
// and reads nothing of the file itself. Every variable block it walks is empty.
class HeadReader final : public RecordReader {
public:
    explicit HeadReader(std::span<const unsigned char> head) : head_(head) {}
    void read_exact(unsigned char* dst, std::size_t n) override {
        for (std::size_t i = 0; i < n; ++i, ++pos_) dst[i] = pos_ < head_.size() ? head_[pos_] : 0;
    }
    [[nodiscard]] std::uint64_t position() const noexcept override { return pos_; }

private:
    std::span<const unsigned char> head_;
    std::size_t pos_ = 0;
};

void dump_json(double version, std::span<const unsigned char> head, RecordReader& in, Json& j, Place& at) {
    LayoutSink layouts;
    {
        HeadReader plan(head);
        Place plan_at;
        walk_body(version, plan, layouts, plan_at);
    }
    j.begin_object(Json::listing);
    j.key("version");
    j.number(version);
    j.key("layouts");
    j.begin_object(Json::listing);
    for (const auto& [section, layout] : layouts.layouts) {
        j.key(section);
        j.name(layout);
    }
    j.end_object();
    JsonSink sink(j);
    try {
        walk_body(version, in, sink, at);
    } catch (const ShortRead&) {
        j.close_all();
        j.end_document();
        throw;
    }
    j.end_object();
    j.end_document();
}

// --- CSV -------------------------------------------------------------------------

// Texts kept side by side in one string: thousands of short names cost their
// characters, not an allocation each.
class Texts {
public:
    void push(std::string_view s) {
        text_ += s;
        ends_.push_back(text_.size());
    }
    [[nodiscard]] std::string_view operator[](std::size_t i) const {
        const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(text_).substr(begin, ends_[i] - begin);
    }
    [[nodiscard]] std::size_t size() const { return ends_.size(); }

private:
    std::string text_;
    std::vector<std::size_t> ends_;
};

// What both CSV forms keep of the sections before the variable blocks: each
// variable's code and name, each level's value and name.
class CsvSink {
public:
    explicit CsvSink(Csv& csv) : csv_(csv) {}

    void open(const Place&, Shape) {}
    void close(const Place&) {}
    [[nodiscard]] static bool discards() noexcept { return false; }
    template <typename R>
    void record(const Place&, const R& r) {
        if constexpr (std::is_same_v<R, KVVARS>) {
            codes_.push(csv_.decoded(text_bytes(r.code.bytes)));
            names_.push(csv_.decoded(text_bytes(r.name.bytes)));
        } else if constexpr (std::is_same_v<R, SAMPLES>) {
            char buf[32];
            const float v = r.num.get();
            const std::string_view t = number_text(v, buf);
            level_values_.push(t.empty() ? non_finite_name(v) : t);
            level_names_.push(csv_.decoded(text_bytes(r.name.bytes)));
        }
    }

protected:
    // The records of a run taken in bulk, one by one (the levels).
    template <Record R, typename Sink>
    static void each_record(Sink& sink, const Place& at, std::span<const unsigned char> records) {
        for (std::size_t i = 0; i < records.size(); i += sizeof(R)) sink.record(at, from_bytes<R>(records.data() + i));
    }

    Csv& csv_;
    Texts codes_, names_;               // of each variable
    Texts level_values_, level_names_;  // of each level
};

// One row per data entry, in file order, as the entries stream past. The
// cells of a variable, of a level and of a flag byte are laid out once.
class LongCsvSink : public CsvSink {
public:
    explicit LongCsvSink(Csv& csv) : CsvSink(csv) {
        for (const std::string_view h : {"variable", "code", "name", "entry", "level", "level_name", "value"}) {
            csv_.cell(h);
        }
        for (const FlagField& f : flag_fields) csv_.cell(f.name);
        csv_.end_row();
        for (unsigned b = 0; b < 256; ++b) {
            for (const FlagField& f : flag_fields) {
                flag_cells_[b] += ',';
                flag_cells_[b] += std::to_string(f.value(static_cast<unsigned char>(b)));
            }
            flag_cells_[b] += "\r\n";
        }
    }

    void open(const Place& at, Shape shape) {
        if (shape != Shape::block) return;
        if (level_cells_.size() == 0) {
            for (std::size_t i = 0; i < level_values_.size(); ++i) {
                std::string cells(level_values_[i]);
                cells += ',';
                cells += Csv::cell_text(level_names_[i]);
                level_cells_.push(cells);
            }
        }
        const auto v = static_cast<std::size_t>(at.variable);
        variable_cells_ = std::to_string(v);
        variable_cells_ += ',';
        if (v - 1 < codes_.size()) {
            variable_cells_ += Csv::cell_text(codes_[v - 1]);
            variable_cells_ += ',';
            variable_cells_ += Csv::cell_text(names_[v - 1]);
        } else {
            variable_cells_ += ',';
        }
    }

    template <Record R>
    void run(const Place& at, std::span<const unsigned char> records) {
        if constexpr (std::is_same_v<R, DATA>) {
            data_entries(at, records);
        } else {
            each_record<R>(*this, at, records);
        }
    }

private:
    void data_entries(const Place& at, std::span<const unsigned char> entries) {
        Output& out = csv_.raw_row();
        auto e = static_cast<std::size_t>(at.index);
        for (std::size_t i = 0; i < entries.size(); i += sizeof(DATA), ++e) {
            const DATA d = from_bytes<DATA>(entries.data() + i);
            const std::string_view level = e - 1 < level_cells_.size() ? level_cells_[e - 1] : std::string_view(",");
            Line value(out, variable_cells_.size() + level.size() + 96);
            value.add(variable_cells_);
            value.add(",");
            value.add_number(e);
            value.add(",");
            value.add(level);
            value.add(",");
            if ((d.flag.get() & data_flag::null) == 0) {
                const float x = d.x.get();
                if (!value.add_number(x)) value.add(non_finite_name(x));
            }
            value.add(flag_cells_[d.flag.get()]);
        }
    }

    std::array<std::string, 256> flag_cells_;
    Texts level_cells_;
    std::string variable_cells_;
};

// One row per level, one column per variable: the blocks' entries are kept
// until the last block has been read, then laid side by side.
class WideCsvSink : public CsvSink {
public:
    explicit WideCsvSink(Csv& csv) : CsvSink(csv) {}

    void open(const Place&, Shape shape) {
        if (shape == Shape::block) blocks_.emplace_back();
    }
    template <typename R>
    void record(const Place& at, const R& r) {
        CsvSink::record(at, r);
        // The block's count word: room for all its entries at once.
        if constexpr (std::is_same_v<R, word>) {
            if (at.variable > 0 && r.get() > 0)
                blocks_.back().reserve(static_cast<std::size_t>(r.get()) * sizeof(DATA));
        }
    }
    template <Record R>
    void run(const Place& at, std::span<const unsigned char> records) {
        if constexpr (std::is_same_v<R, DATA>) {
            blocks_.back().insert(blocks_.back().end(), records.begin(), records.end());
        } else {
            each_record<R>(*this, at, records);
        }
    }

    // Everything read so far, as rows.
    void finish() {
        csv_.cell("level");
        csv_.cell("level_name");
        std::set<std::string> taken{"level", "level_name"};
        for (std::size_t v = 0; v < blocks_.size(); ++v) {
            std::string name(v < names_.size() ? names_[v] : std::string_view());
            if (name.empty() && v < codes_.size()) name = codes_[v];
            std::string unique = name;
            for (int n = 2; taken.contains(unique); ++n) unique = name + "_" + std::to_string(n);
            taken.insert(unique);
            csv_.cell(unique);
        }
        csv_.end_row();
        std::size_t rows = level_values_.size();
        for (const auto& b : blocks_) rows = std::max(rows, b.size() / sizeof(DATA));
        // A row takes one entry of every block, each in a memory of its own;
        // rows are made a few at a time, so that each block is visited for
        // neighbouring entries at once, in some 4 MiB of row text.
        const std::size_t together = std::clamp<std::size_t>((std::size_t{4} << 20) /
                                                                 (16 * std::max<std::size_t>(blocks_.size(), 1)),
                                                             1, 64);
        std::vector<std::string> text(together);
        Output& out = csv_.raw_row();
        for (std::size_t first = 0; first < rows; first += together) {
            const std::size_t n = std::min(together, rows - first);
            for (std::size_t r = 0; r < n; ++r) {
                text[r].clear();
                if (first + r < level_values_.size()) {
                    text[r] += level_values_[first + r];
                    text[r] += ',';
                    text[r] += Csv::cell_text(level_names_[first + r]);
                } else {
                    text[r] += ',';
                }
            }
            for (const auto& b : blocks_) {
                for (std::size_t r = 0; r < n; ++r) {
                    text[r] += ',';
                    const std::size_t at = (first + r) * sizeof(DATA);
                    if (at + sizeof(DATA) > b.size()) continue;
                    const DATA d = from_bytes<DATA>(b.data() + at);
                    if ((d.flag.get() & data_flag::null) != 0) continue;
                    char buf[32];
                    const float x = d.x.get();
                    const std::string_view t = number_text(x, buf);
                    text[r] += t.empty() ? non_finite_name(x) : t;
                }
            }
            for (std::size_t r = 0; r < n; ++r) {
                out.put(text[r]);
                out.put("\r\n");
            }
        }
    }

private:
    std::vector<std::vector<unsigned char>> blocks_;
};

}  // namespace

void dump_body(double version, std::span<const unsigned char> head, RecordReader& in, const Options& options,
               Output& out, Place& at) {
    if (options.form == Form::json) {
        Json j(out, options.encoding);
        dump_json(version, head, in, j, at);
        return;
    }
    Csv csv(out, options.encoding);
    if (options.form == Form::csv_long) {
        LongCsvSink sink(csv);
        walk_body(version, in, sink, at);
        return;
    }
    WideCsvSink sink(csv);
    try {
        walk_body(version, in, sink, at);
    } catch (const ShortRead&) {
        sink.finish();
        throw;
    }
    sink.finish();
}

namespace {

// The layout of the record that could not be read in full.
std::string_view layout_being_read(const Place& at, const RecordReader& in) {
    if (!at.layout.empty()) return at.layout;
    if (!in.last_layout().empty()) return in.last_layout();
    return at.record;
}

// The header judged, then the body dumped; the exit status back, any message
// in `message`.
int dump_stream(RecordReader& in, std::span<const unsigned char> first, std::uint64_t file_size, const Options& options,
                Output& out, std::string& message) {
    const Header header = read_header(first.first(std::min(first.size(), header_size)));
    if (auto refused = header_refusal(header)) {
        message = refusal_message(*refused, "");
        return exit_failed;
    }
    unsigned char skipped[header_size];
    in.read_exact(skipped, sizeof skipped);
    Place at;
    try {
        dump_body(header.version, first.subspan(header_size), in, options, out, at);
    } catch (const ShortRead&) {
        out.flush();
        message = std::string(read_error) + "The file " + where_it_ends(at, file_size, layout_being_read(at, in)) +
                  "\n";
        return exit_failed;
    }
    return exit_dumped;
}

// How many bytes the JSON's list of layouts needs to see of a file: the
// header and the largest counts record.
constexpr std::size_t head_size = header_size + sizeof(KVN);

// A message or text on a stream; where the stream fails there is no one left
// to tell.
void say(std::string_view text, std::FILE* to) { (void)std::fwrite(text.data(), 1, text.size(), to); }

// The encodings' names, from the one list of them: "cp437|cp850|..." with
// `bar`, or "cp850, cp1252 or latin1" (the default left out).
std::string encoding_list(bool bar) {
    std::string s;
    const std::size_t from = bar ? 0 : 1;
    for (std::size_t i = from; i < encoding_names.size(); ++i) {
        if (i > from) s += bar ? "|" : i + 1 == encoding_names.size() ? " or " : ", ";
        s += encoding_names[i].first;
    }
    return s;
}

std::string usage() {
    return "Usage: kvxdump [--json | --csv | --csv=long] [--encoding=" + encoding_list(true) + "] FILE\n";
}

void print_help(std::FILE* out) {
    say(usage(), out);
    say("\n"
        "Writes the content of a diagram file (.KVX, any version from 1.10) to standard\n"
        "output, read as a conversion reads it; the file is never changed.\n"
        "\n"
        "  --json            the whole diagram as JSON (the default)\n"
        "  --csv             the data as CSV: one row per level, one column per variable\n"
        "  --csv=long        the data as CSV: one row per data entry\n"
        "  --encoding=NAME   the character set of the file's texts: " +
            std::string(encoding_names.front().first) +
            " (the default),\n"
            "                    " +
            encoding_list(false) +
            "; the output is UTF-8\n"
            "  --help            show this text\n"
            "  --version         show the program's version\n"
            "  --                end of the options\n"
            "\n"
            "Exit status: 0 when the whole file was written out, 1 otherwise.\n",
        out);
}

int usage_error(std::FILE* err, const std::string& what) {
    say("kvxdump: " + what + "\n", err);
    say(usage(), err);
    return exit_failed;
}

}  // namespace

int dump_in_memory(std::span<const unsigned char> file, const Options& options, std::string& text,
                   std::string& message) {
    MemoryReader in(file);
    Output out(text);
    const int status = dump_stream(in, file.first(std::min(file.size(), head_size)), file.size(), options, out,
                                   message);
    out.flush();
    return status;
}

int run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    Options options;
    std::vector<std::string> files;
    bool options_end = false;
    for (const std::string& a : args) {
        if (options_end || !a.starts_with("-") || a == "-") {
            files.push_back(a);
        } else if (a == "--") {
            options_end = true;
        } else if (a == "--help") {
            print_help(out);
            return exit_dumped;
        } else if (a == "--version") {
            say("kvxdump " KVX_VERSION "\n", out);
            return exit_dumped;
        } else if (a == "--json") {
            options.form = Form::json;
        } else if (a == "--csv") {
            options.form = Form::csv;
        } else if (a == "--csv=long") {
            options.form = Form::csv_long;
        } else if (a.starts_with("--encoding=")) {
            const std::optional<Encoding> e = encoding_named(std::string_view(a).substr(11));
            if (!e) return usage_error(err, "unknown encoding " + a.substr(11));
            options.encoding = *e;
        } else {
            return usage_error(err, "unknown option " + a);
        }
    }
    if (files.size() != 1) return usage_error(err, files.empty() ? "no file named" : "one file at a time");

    const fs::path path = os::path_of(files.front());
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    File peek(ec || !fs::is_regular_file(status) ? nullptr : os::open_for_reading(path));
    if (peek.f == nullptr) {
        say(refusal_message(Refusal::cannot_open, files.front()), err);
        return exit_failed;
    }
    std::array<unsigned char, head_size> first{};
    const std::size_t got = std::fread(first.data(), 1, first.size(), peek.f);
    peek.close();
    const std::uint64_t file_size = fs::file_size(path, ec);

    File file(os::open_for_reading(path));
    if (file.f == nullptr) {
        say(refusal_message(Refusal::cannot_open, files.front()), err);
        return exit_failed;
    }
    IoBuffer buffer;
    FileReader in(file.f, buffer.span(), true);
    Output text(out);
    std::string message;
    int result = dump_stream(in, std::span(first).first(got), file_size, options, text, message);
    if (!text.flush() && result == exit_dumped) {
        message = "kvxdump: the output could not be written\n";
        result = exit_failed;
    }
    say(message, err);
    return result;
}

}  // namespace kvx::dump
