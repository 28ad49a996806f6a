#include "dump/dump.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <set>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include "dump/csv.h"
#include "dump/json.h"
#include "dump/keys.h"
#include "dump/values.h"
#include "format/in_memory.h"
#include "format/walk.h"
#include "io/file_reader.h"
#include "io/input.h"
#include "io/refusals.h"
#include "io/words.h"

namespace kvx::dump {

namespace {

// --- the flag byte of a data entry ------------------------------------------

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

// The long CSV's last cells of every flag byte, its bit fields, and the end
// of the row, made once like the JSON's.
const std::array<std::string, 256>& flag_cells() {
    static const std::array<std::string, 256> cells = [] {
        std::array<std::string, 256> c;
        for (unsigned b = 0; b < 256; ++b) {
            for (const FlagField& f : flag_fields) {
                c[b] += ',';
                c[b] += std::to_string(f.value(static_cast<unsigned char>(b)));
            }
            c[b] += "\r\n";
        }
        return c;
    }();
    return cells;
}

// A short piece of a line copied in words of 8 bytes, the last one
// overlapping the one before it, so that no byte is copied alone and no
// call is made: a line is put together from several pieces of a few to some
// sixty bytes, and a call of the C library's memcpy for each cost more than
// the copying (in WebAssembly it copies a short piece byte by byte unless
// both places are aligned alike, which a line's pieces seldom are).
inline void put_piece(char* to, const char* from, std::size_t n) {
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8) std::memcpy(to + i, from + i, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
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
        put_piece(end_, s.data(), s.size());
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

// Each section under its key in file order: a section of one record as that
// record, a repeated one as an array. The variables are an array of objects,
// one for each variable: its description's fields, its index word, then its
// block (count word, graph style, x axis, data entries). The descriptions and
// index words come before the blocks in the file, and are held until the
// blocks come.
class JsonSink {
public:
    explicit JsonSink(Json& j) : j_(j), records_(j) {}

    void open(const Place& at, Shape shape) {
        const SectionKey& k = section_key(at.section);
        Opened opened = Opened::nothing;
        if (shape == Shape::blocks) {
            j_.key(k.key);
            j_.begin_array(Json::listing);
            variables_depth_ = j_.depth();
            opened = Opened::array;
        } else if (shape == Shape::block) {
            begin_variable();
            opened = Opened::object;
        } else if (k.home == Home::variable && variables_depth_ == 0) {
            holding_ = true;  // a description or an index word, for later
        } else if (shape == Shape::one) {
            pending_key_ = k.key;  // written with its record, once it has been read
        } else {
            j_.key(k.key);
            j_.begin_array(Json::listing);
            opened = Opened::array;
        }
        opened_.push_back(opened);
    }
    void close(const Place&) {
        const Opened opened = opened_.back();
        opened_.pop_back();
        holding_ = false;
        if (opened == Opened::array) j_.end_array();
        if (opened == Opened::object) j_.end_object();
    }
    template <typename R>
    void record(const Place&, const R& r) {
        if constexpr (std::is_same_v<R, KVVARS>) {
            if (holding_) {
                descriptions_.push_back(r);
                return;
            }
        } else if constexpr (std::is_same_v<R, word>) {
            if (holding_) {
                index_words_.push_back(r);
                return;
            }
        }
        if (!pending_key_.empty()) {
            j_.key(pending_key_);
            pending_key_ = {};
        }
        records_.value(r);
    }
    // Data entries are most of a file: the text around their values is laid
    // out once, from DATA's field list, and each entry adds its values.
    template <Record R>
    void run(const Place&, std::span<const unsigned char> records) {
        data_entries(records);
    }
    [[nodiscard]] static bool discards() noexcept { return false; }

    // For a file that ends early: everything still open closed, and the
    // variables whose descriptions were read but whose blocks were not
    // reached written from what is known of them.
    void cut_short() {
        if (variables_depth_ == 0) {
            j_.close_to(1);
            if (descriptions_.empty()) return;
            j_.key(section_key(Section::variable_blocks).key);
            j_.begin_array(Json::listing);
            variables_depth_ = j_.depth();
        }
        j_.close_to(variables_depth_);
        while (begun_ < descriptions_.size()) {
            begin_variable();
            j_.end_object();
        }
        j_.close_to(1);
    }

private:
    enum class Opened { nothing, array, object };

    void begin_variable() {
        const std::size_t v = begun_++;
        j_.begin_object(Json::listing);
        if (v < descriptions_.size()) {
            KVVARS::each_field(descriptions_[v], [this](std::string_view name, const auto& field) {
                j_.key(name);
                records_.value(field);
            });
        }
        if (v < index_words_.size()) {
            j_.key(section_key(Section::variable_index_words).key);
            j_.number(index_words_[v].get());
        }
    }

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

    // '{"x":' and ',"flag":', from the field list, made once.
    static const std::vector<std::string>& entry_keys() {
        static const std::vector<std::string> keys = [] {
            std::vector<std::string> k;
            const DATA none{};
            DATA::each_field(none, [&](std::string_view name, const auto&) {
                k.push_back((k.empty() ? "{\"" : ",\"") + std::string(name) + "\":");
            });
            return k;
        }();
        return keys;
    }

    Json& j_;
    JsonRecords records_;
    std::vector<Opened> opened_;
    std::string_view pending_key_;
    bool holding_ = false;
    std::vector<KVVARS> descriptions_;
    std::vector<word> index_words_;
    std::size_t variables_depth_ = 0;  // of the variables' array, once it is open
    std::size_t begun_ = 0;            // variable objects written or being written
    const std::vector<std::string>& entry_keys_ = entry_keys();
    // The longest entry: its keys, the longest flag object, a number, a brace.
    std::size_t entry_most_ = entry_keys_[0].size() + entry_keys_[1].size() + 128 + 32 + 1;
};

// The layout each section is stored in, as the walk finds it, under the key
// "layouts" gives it.
struct LayoutSink {
    std::vector<std::pair<std::string_view, std::string_view>> layouts;  // key, layout; in file order

    void open(const Place&, Shape) {}
    // The data entries have one layout, known without reading one.
    void close(const Place& at) {
        if (!at.layout.empty()) note(at.section, at.layout);
    }
    template <typename R>
    void record(const Place& at, const R&) {
        note(at.section, at.layout.empty() ? at.record_type : at.layout);
    }
    template <Record R>
    void run(const Place& at, std::span<const unsigned char>) {
        note(at.section, at.layout);
    }
    [[nodiscard]] static bool discards() noexcept { return false; }

private:
    void note(Section section, std::string_view layout) {
        const std::string_view key = section_key(section).layout_key;
        if (key.empty()) return;
        for (const auto& [k, l] : layouts) {
            if (k == key) return;
        }
        layouts.emplace_back(key, layout);
    }
};

// A reader of the first bytes of a body followed by zeros without end, with
// every count of the counts record at most 1: the walk over it takes every
// layout choice the file's own walk takes (they depend on the version
// alone) and enters every section the counts call for, each with at most
// one record, however large the counts; it reads nothing of the file
// itself. The bytes after the counts record are not the file's either, and
// need not be: no layout depends on them.
class HeadReader final : public RecordReader {
public:
    explicit HeadReader(std::span<const unsigned char> head) {
        const std::size_t n = std::min(head.size(), bytes_.size());
        std::copy_n(head.begin(), n, bytes_.begin());
        // Every count, in every layout of the record, is a 16-bit word at an
        // even offset; a count above 1 becomes 1, one of 0 or less stays.
        for (std::size_t i = 0; i + 1 < n; i += 2) {
            if (static_cast<std::int16_t>(bytes_[i] | bytes_[i + 1] << 8) > 1) {
                bytes_[i] = 1;
                bytes_[i + 1] = 0;
            }
        }
    }
    void read_exact(unsigned char* dst, std::size_t n) override {
        const std::size_t from_head = pos_ < bytes_.size()
                                          ? static_cast<std::size_t>(std::min<std::uint64_t>(n, bytes_.size() - pos_))
                                          : 0;
        if (from_head > 0) std::memcpy(dst, bytes_.data() + pos_, from_head);
        std::memset(dst + from_head, 0, n - from_head);
        pos_ += n;
    }
    [[nodiscard]] std::uint64_t position() const noexcept override { return pos_; }

private:
    std::array<unsigned char, sizeof(KVN)> bytes_{};
    std::uint64_t pos_ = 0;
};

}  // namespace

namespace {

// The walk over the body, its ending told: a file that ends inside a record
// (or cannot be read), or one with bytes after its last section.
// `cut_short` is called before a cut file's ending is told.
template <typename Sink, typename CutShort>
FileResult walk_to_end(double version, RecordReader& in, std::uint64_t file_size, Sink& sink, CutShort cut_short) {
    Place at;
    FileResult r = read_through(in, file_size, at, [&] { walk_body(version, in, sink, at); });
    if (r.ends) cut_short();
    return r;
}

// The ending as the document's last members: where a cut file ends, or the
// bytes after the last section, then whether the file was read to the end of
// its last section.
void json_ending(Json& j, const FileResult& r) {
    const auto text = [&j](std::string_view key, std::string_view value) {
        j.key(key);
        j.name(value);
    };
    const auto number = [&j](std::string_view key, std::uint64_t value) {
        j.key(key);
        j.number(value);
    };
    if (r.ends) {
        const Place& at = *r.ends;
        j.key("ends");
        j.begin_object();
        text("section", section_words(at.section).words);
        text("record", section_words(at.section).item);
        text("layout", at.layout);
        if (at.index > 0) number("index", static_cast<std::uint64_t>(at.index));
        if (at.variable > 0) number("variable", static_cast<std::uint64_t>(at.variable));
        number("offset", at.offset);
        number("file_size", r.size.value_or(0));
        text("message", "The file " + cut_words(r));
        j.end_object();
    } else if (r.trailing) {
        j.key("trailing_bytes");
        j.begin_object();
        number("count", r.trailing->count);
        number("offset", r.trailing->from);
        j.end_object();
    }
    j.key("complete");
    j.boolean(!r.ends);
}

}  // namespace

std::vector<std::pair<std::string_view, std::string_view>> stored_layouts(double version,
                                                                          std::span<const unsigned char> head) {
    LayoutSink layouts;
    layouts.layouts.reserve(std::size(section_keys));  // at most one for each section
    HeadReader plan(head);
    Place plan_at;
    walk_body(version, plan, layouts, plan_at);
    return std::move(layouts.layouts);
}

namespace {

FileResult dump_json(double version, std::span<const unsigned char> head, RecordReader& in, std::uint64_t file_size,
                     Json& j) {
    j.begin_object(Json::listing);
    j.key("version");
    j.number(version);
    j.key("layouts");
    j.begin_object(Json::listing);
    for (const auto& [key, layout] : stored_layouts(version, head)) {
        j.key(key);
        j.name(layout);
    }
    j.end_object();
    JsonSink sink(j);
    FileResult e = walk_to_end(version, in, file_size, sink, [&] { sink.cut_short(); });
    json_ending(j, e);
    j.end_object();
    j.end_document();
    return e;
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
    // A text of the file, decoded as the CSV writer decodes it.
    void push_decoded(const Csv& csv, std::span<const unsigned char> bytes) {
        csv.append_decoded(text_, bytes);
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
            codes_.push_decoded(csv_, text_bytes(r.code.bytes));
            names_.push_decoded(csv_, text_bytes(r.name.bytes));
        } else if constexpr (std::is_same_v<R, SAMPLES>) {
            char buf[32];
            const float v = r.num.get();
            const std::string_view t = number_text(v, buf);
            level_values_.push(t.empty() ? non_finite_name(v) : t);
            level_names_.push_decoded(csv_, text_bytes(r.name.bytes));
        }
    }

protected:
    // The header of each variable's column in the wide form, which the long
    // form repeats.
    const Texts& columns() {
        if (columns_.size() == codes_.size()) return columns_;
        for (const std::string& c : column_names(
                 codes_.size(), [this](std::size_t v) { return names_[v]; },
                 [this](std::size_t v) { return codes_[v]; })) {
            columns_.push(c);
        }
        return columns_;
    }
    static constexpr std::array<std::string_view, 2> level_headers{long_columns[5], long_columns[6]};

    // The records of a run taken in bulk, one by one (the levels).
    template <Record R, typename Sink>
    static void each_record(Sink& sink, const Place& at, std::span<const unsigned char> records) {
        for (std::size_t i = 0; i < records.size(); i += sizeof(R)) sink.record(at, from_bytes<R>(records.data() + i));
    }

    Csv& csv_;
    Texts codes_, names_;               // of each variable
    Texts level_values_, level_names_;  // of each level

private:
    Texts columns_;
};

// One row per data entry, in file order, as the entries stream past. The
// cells of a variable, of a level and of a flag byte are laid out once.
class LongCsvSink : public CsvSink {
public:
    explicit LongCsvSink(Csv& csv) : CsvSink(csv) {
        for (const std::string_view h : long_columns) csv_.cell(h);
        for (const FlagField& f : flag_fields) csv_.cell(f.name);
        csv_.end_row();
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
        variable_cells_ += Csv::cell_text(codes_[v - 1]);
        variable_cells_ += ',';
        variable_cells_ += Csv::cell_text(names_[v - 1]);
        variable_cells_ += ',';
        variable_cells_ += Csv::cell_text(columns()[v - 1]);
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
            value.add(flag_cells()[d.flag.get()]);
        }
    }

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
        for (const std::string_view h : level_headers) csv_.cell(h);
        const Texts& headers = columns();
        for (std::size_t v = 0; v < blocks_.size(); ++v) csv_.cell(headers[v]);
        csv_.end_row();
        std::size_t rows = level_values_.size();
        for (const auto& b : blocks_) rows = std::max(rows, b.size() / sizeof(DATA));
        // A row takes one entry of every block, each in a memory of its own;
        // rows are made a few at a time, so that each block is visited for
        // neighbouring entries at once, in some 1 MiB of row text (a cell
        // is some 16 bytes). A row's level cells are text of their own; its
        // number cells are laid out in place, in room enough for every cell
        // (some 2 MiB in all): a separator and a number (the shortest text
        // needs at most 32 bytes of room) or the name of a value that is not
        // one.
        const std::size_t together = std::clamp<std::size_t>((std::size_t{1} << 20) /
                                                                 (16 * std::max<std::size_t>(blocks_.size(), 1)),
                                                             1, 64);
        constexpr std::size_t cell_room = 1 + 32;
        const std::size_t row_room = blocks_.size() * cell_room + 2;
        std::vector<std::string> levels(together);
        const auto cells = uninitialised_buffer<char>(together * row_room);
        std::vector<char*> ends(together);
        Output& out = csv_.raw_row();
        for (std::size_t first = 0; first < rows; first += together) {
            const std::size_t n = std::min(together, rows - first);
            for (std::size_t r = 0; r < n; ++r) {
                levels[r].clear();
                if (first + r < level_values_.size()) {
                    levels[r] += level_values_[first + r];
                    levels[r] += ',';
                    levels[r] += Csv::cell_text(level_names_[first + r]);
                } else {
                    levels[r] += ',';
                }
                ends[r] = cells.get() + r * row_room;
            }
            for (const auto& b : blocks_) {
                for (std::size_t r = 0; r < n; ++r) {
                    char* o = ends[r];
                    *o++ = ',';
                    const std::size_t at = (first + r) * sizeof(DATA);
                    if (at + sizeof(DATA) <= b.size()) {
                        const DATA d = from_bytes<DATA>(b.data() + at);
                        if ((d.flag.get() & data_flag::null) == 0) o = put_number(o, d.x.get());
                    }
                    ends[r] = o;
                }
            }
            for (std::size_t r = 0; r < n; ++r) {
                char* const row = cells.get() + r * row_room;
                char* o = ends[r];
                *o++ = '\r';
                *o++ = '\n';
                out.put(levels[r]);
                out.put(std::string_view(row, static_cast<std::size_t>(o - row)));
            }
        }
    }

private:
    // A value's cell text written at `o` (with 32 bytes of room), as the
    // other forms write it; the end back.
    static char* put_number(char* o, float x) {
        if (!std::isfinite(x)) {
            const std::string_view name = non_finite_name(x);
            std::memcpy(o, name.data(), name.size());
            return o + name.size();
        }
        return shortest_chars(o, o + 32, x).ptr;
    }
    std::vector<std::vector<unsigned char>> blocks_;
};

}  // namespace

FileResult dump_body(double version, std::span<const unsigned char> head, RecordReader& in, std::uint64_t file_size,
                     const Options& options, Output& out) {
    if (options.form == Form::json) {
        Json j(out, options.encoding);
        return dump_json(version, head, in, file_size, j);
    }
    Csv csv(out, options.encoding);
    if (options.form == Form::csv_long) {
        LongCsvSink sink(csv);
        return walk_to_end(version, in, file_size, sink, [] {});
    }
    WideCsvSink sink(csv);
    FileResult e = walk_to_end(version, in, file_size, sink, [] {});
    sink.finish();
    return e;
}

namespace {

// The first bytes of a file, taken from it already, then the rest of it: the
// file is read once, its header judged from the bytes the body is read after.
class PrefixedReader final : public RecordReader {
public:
    PrefixedReader(std::span<const unsigned char> prefix, RecordReader& rest) : prefix_(prefix), rest_(rest) {}
    void read_exact(unsigned char* dst, std::size_t n) override {
        const std::size_t k = std::min(n, prefix_.size());
        if (k > 0) std::memcpy(dst, prefix_.data(), k);
        prefix_ = prefix_.subspan(k);
        if (n > k) rest_.read_exact(dst + k, n - k);
    }
    [[nodiscard]] std::uint64_t position() const noexcept override { return rest_.position() - prefix_.size(); }
    std::span<unsigned char> read_units(std::size_t unit, std::size_t max_units) override {
        if (!prefix_.empty()) return RecordReader::read_units(unit, max_units);
        return rest_.read_units(unit, max_units);
    }

private:
    std::span<const unsigned char> prefix_;
    RecordReader& rest_;
};

}  // namespace

FileResult dump_stream(std::span<const unsigned char> first, RecordReader& rest, std::uint64_t file_size,
                       const Options& options, Output& out) {
    const Header header = read_header(first.first(std::min(first.size(), header_size)));
    if (auto refused = header_refusal(header)) {
        FileResult r;
        r.status = Status::refused;
        r.refusals.push_back(*refused);
        r.size = file_size;
        return r;
    }
    const std::span<const unsigned char> head = first.subspan(header_size);
    PrefixedReader in(head, rest);
    FileResult r = dump_body(header.version, head, in, file_size, options, out);
    r.version = header.version;
    return r;
}

FileResult dump_file(std::span<const unsigned char> file, const Options& options, Output& out) {
    const std::span<const unsigned char> first = file.first(std::min(file.size(), head_size));
    MemoryReader rest(file);
    std::array<unsigned char, head_size> skipped{};
    if (!first.empty()) rest.read_exact(skipped.data(), first.size());
    FileResult r = dump_stream(first, rest, file.size(), options, out);
    if (!out.flush() && r.status == Status::read) {
        r.status = Status::system_error;
        r.step = Step::write;
    }
    return r;
}

FileResult dump_file(std::span<const unsigned char> file, const Options& options, std::ostream& out) {
    Output o(out);
    return dump_file(file, options, o);
}

FileResult dump_in_memory(std::span<const unsigned char> file, const Options& options, std::string& text) {
    Output out(text);
    return dump_file(file, options, out);
}

}  // namespace kvx::dump
