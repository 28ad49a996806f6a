// kvxdump_schema: writes the JSON Schema of kvxdump's document, made from the
// walk and the format's field lists, so that it cannot leave out a section or
// a field. The repository keeps its output as dump/kvxdump.schema.json (laid
// out by `python3 -m json.tool --indent 2`), and a test fails when the two
// differ.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "dump/dump.h"
#include "dump/keys.h"
#include "dump/values.h"
#include "format/walk.h"
#include "io/json_string.h"

namespace {

using kvx::Record;
using kvx::Shape;
using kvx::dump::Home;
using kvx::dump::SectionKey;

std::string quote(std::string_view s) {
    std::string q;
    kvx::append_json_string(q, s);
    return q;
}

std::string def_ref(std::string_view name) { return R"({"$ref":"#/$defs/)" + std::string(name) + "\"}"; }

using Members = std::vector<std::pair<std::string, std::string>>;

std::string list(const std::vector<std::string>& items) {
    std::string s;
    for (const std::string& i : items) s += (s.empty() ? "" : ",") + quote(i);
    return "[" + s + "]";
}

// An object of the members given and no others; those of `required` must be
// there, every one when it is not given.
std::string closed_object(const Members& members, std::string_view description,
                          const std::vector<std::string>* required = nullptr) {
    std::string props;
    std::vector<std::string> all;
    for (const auto& [k, v] : members) {
        props += (props.empty() ? "" : ",") + quote(k) + ":" + v;
        all.push_back(k);
    }
    std::string s = R"({"type":"object")";
    if (!description.empty()) s += ",\"description\":" + quote(description);
    s += ",\"properties\":{" + props + "}";
    const std::vector<std::string>& must = required != nullptr ? *required : all;
    if (!must.empty()) s += ",\"required\":" + list(must);
    return s + ",\"additionalProperties\":false}";
}

// An object that must have the members of `required`, with `members` as
// they are said here (the rest said elsewhere): a condition on part of a
// document. A strict validator takes only required members that the same
// object names, so every one is named, `true` where it is said elsewhere.
std::string object_with(const std::vector<std::string>& required, Members members) {
    for (const std::string& k : required) {
        bool named = false;
        for (const auto& [m, v] : members) named = named || m == k;
        if (!named) members.emplace_back(k, "true");
    }
    std::string s = R"({"type":"object")";
    if (!required.empty()) s += ",\"required\":" + list(required);
    std::string props;
    for (const auto& [k, v] : members) props += (props.empty() ? "" : ",") + quote(k) + ":" + v;
    if (!props.empty()) s += ",\"properties\":{" + props + "}";
    return s + "}";
}

// The definitions of the records met, under their names.
class Defs {
public:
    template <typename T>
    std::string field(const T&) {
        if constexpr (std::is_same_v<T, kvx::DataFlag>) {
            return def_ref("flag");
        } else if constexpr (kvx::dump::is_number_field<T>::value) {
            using V = decltype(T{}.get());
            if constexpr (std::is_floating_point_v<V>) return def_ref("float");
            if constexpr (std::is_signed_v<V>) return def_ref(sizeof(V) == 1 ? "i8" : "i16");
            return def_ref("u8");
        } else if constexpr (kvx::dump::is_text_field<T>::value) {
            return R"({"type":"string","maxLength":)" + std::to_string(sizeof(T)) + "}";
        } else if constexpr (std::is_array_v<T>) {
            const std::string n = std::to_string(std::extent_v<T>);
            return R"({"type":"array","items":)" + field(std::remove_extent_t<T>{}) + ",\"minItems\":" + n +
                   ",\"maxItems\":" + n + "}";
        } else {
            return record<T>();
        }
    }
    // A reference to the record's definition, made the first time.
    template <typename R>
    std::string record() {
        const std::string name(R::layout_name);
        if (!defs_.contains(name)) {
            defs_[name];
            defs_[name] = closed_object(fields<R>(), "");
        }
        return def_ref(name);
    }
    template <typename R>
    Members fields() {
        Members members;
        const R none{};
        R::each_field(none, [&](std::string_view name, const auto& f) { members.emplace_back(name, field(f)); });
        return members;
    }
    [[nodiscard]] std::string text() const {
        std::string s;
        for (const auto& [k, v] : defs_) s += "," + quote(k) + ":" + v;
        return s;
    }

private:
    std::map<std::string, std::string> defs_;
};

// A reader of one byte value without end: every count and every block's count
// word reads as non-zero (every section there, each with records), or as zero
// (only the sections every file has).
class EndlessReader final : public kvx::RecordReader {
public:
    explicit EndlessReader(unsigned char b) : b_(b) {}
    void read_exact(unsigned char* dst, std::size_t n) override {
        for (std::size_t i = 0; i < n; ++i) dst[i] = b_;
        pos_ += n;
    }
    [[nodiscard]] std::uint64_t position() const noexcept override { return pos_; }

private:
    unsigned char b_;
    std::uint64_t pos_ = 0;
};

// A reader of a counts record's bytes followed by zeros without end: the
// walk over it enters the sections those counts call for, each with as many
// records as they say, and no more (every later count word reads as zero).
class CountsReader final : public kvx::RecordReader {
public:
    explicit CountsReader(const kvx::KVN& counts) { std::memcpy(head_.data(), &counts, sizeof counts); }
    void read_exact(unsigned char* dst, std::size_t n) override {
        for (std::size_t i = 0; i < n; ++i, ++pos_) dst[i] = pos_ < head_.size() ? head_[pos_] : 0;
    }
    [[nodiscard]] std::uint64_t position() const noexcept override { return pos_; }

private:
    std::array<unsigned char, sizeof(kvx::KVN)> head_{};
    std::uint64_t pos_ = 0;
};

// The document's members a walk enters, each with the number of its records
// (for the variables' array: of its variables).
class FillSink {
public:
    void open(const kvx::Place& at, Shape shape) {
        const SectionKey& k = kvx::dump::section_key(at.section);
        if (shape == Shape::block) ++records[std::string(variables_key)];
        if (k.home == Home::top && !k.key.empty()) records.try_emplace(std::string(k.key), 0);
    }
    void close(const kvx::Place&) {}
    template <typename R>
    void record(const kvx::Place& at, const R&) {
        add(at, 1);
    }
    template <Record R>
    void run(const kvx::Place& at, std::span<const unsigned char> records_run) {
        add(at, records_run.size() / sizeof(R));
    }
    [[nodiscard]] static bool discards() noexcept { return true; }

    std::map<std::string, std::size_t> records;
    static constexpr std::string_view variables_key = "variables";

private:
    void add(const kvx::Place& at, std::size_t n) {
        const SectionKey& k = kvx::dump::section_key(at.section);
        if (k.home == Home::top && !k.key.empty() && k.key != variables_key) records[std::string(k.key)] += n;
    }
};

std::map<std::string, std::size_t> filled_by(const kvx::KVN& counts) {
    FillSink sink;
    CountsReader in(counts);
    kvx::Place at;
    kvx::walk_body(kvx::current_version, in, sink, at);
    return sink.records;
}

std::set<std::string> layout_keys_of(double version, const kvx::KVN& counts) {
    std::array<unsigned char, sizeof(kvx::KVN)> head{};
    std::memcpy(head.data(), &counts, sizeof counts);
    std::set<std::string> keys;
    for (const auto& [k, l] : kvx::dump::stored_layouts(version, head)) keys.emplace(k);
    return keys;
}

// Every version a file may have, a hundredth apart: from the oldest to the
// next tenth above the current one (a newer file is read as the current one).
std::vector<double> every_version() {
    std::vector<double> v;
    const auto first = static_cast<int>(std::lround(kvx::oldest_version * 100));
    for (int h = first; h <= (kvx::current_version_hundredths / 10 + 1) * 10; ++h) v.push_back(h / 100.0);
    return v;
}

// The layouts each key of "layouts" names in some version.
std::map<std::string, std::set<std::string>> layout_names() {
    kvx::KVN all{};
    kvx::KVN::each_field(all, [](std::string_view, kvx::i16& f) { f = kvx::i16::of(1); });
    std::array<unsigned char, sizeof(kvx::KVN)> head{};
    std::memcpy(head.data(), &all, sizeof all);
    std::map<std::string, std::set<std::string>> names;
    for (const double version : every_version()) {
        for (const auto& [k, l] : kvx::dump::stored_layouts(version, head)) names[std::string(k)].emplace(l);
    }
    return names;
}

// Every section the walk enters, under its key: the schema of its value.
class SchemaSink {
public:
    explicit SchemaSink(Defs& defs) : defs_(defs) {}
    void open(const kvx::Place& at, Shape shape) {
        key_ = &kvx::dump::section_key(at.section);
        shape_ = shape;
        if (!key_->layout_key.empty()) note(layout_keys, std::string(key_->layout_key));
        if (key_->home == Home::top && !key_->key.empty()) note(entered, std::string(key_->key));
        if (shape == Shape::blocks) {
            in_blocks_ = true;
            note(top, {std::string(key_->key), R"({"type":"array","items":)" + def_ref("variable") + "}"});
        }
        if (shape == Shape::blocks || shape == Shape::block) return;
        // A bare word's section, in any shape, is known without reading it.
        if (key_->layout_key.empty()) add(defs_.field(kvx::word{}));
    }
    void close(const kvx::Place&) {}
    template <typename R>
    void record(const kvx::Place&, const R&) {
        if constexpr (!std::is_same_v<R, kvx::word>) {
            if constexpr (std::is_same_v<R, kvx::KVVARS>) {
                if (key_->home == Home::variable) {
                    for (auto& m : defs_.fields<R>()) note(variable, std::move(m));
                    return;
                }
            }
            add(defs_.record<R>());
        }
    }
    template <Record R>
    void run(const kvx::Place& at, std::span<const unsigned char>) {
        if constexpr (!std::is_same_v<R, kvx::word>) record(at, R{});
    }
    [[nodiscard]] static bool discards() noexcept { return true; }

    Members top, variable;
    std::vector<std::string> layout_keys;
    std::vector<std::string> entered;  // the keys of the document's sections, in file order

private:
    // A section held for the variables, before their blocks, has one record
    // in each variable.
    void add(const std::string& one) {
        const bool single = shape_ == Shape::one || (key_->home == Home::variable && !in_blocks_);
        const std::string value = single ? one : R"({"type":"array","items":)" + one + "}";
        note(key_->home == Home::variable ? variable : top, {std::string(key_->key), value});
    }
    template <typename T>
    static void note(std::vector<T>& list, T item) {
        for (const T& t : list) {
            if (t == item) return;
        }
        list.push_back(std::move(item));
    }
    Defs& defs_;
    const SectionKey* key_ = nullptr;
    Shape shape_ = Shape::one;
    bool in_blocks_ = false;
};

// The keys of the sections that every file has.
std::vector<std::string> always_there(Defs& defs) {
    SchemaSink sink(defs);
    EndlessReader zeros(0);
    kvx::Place at;
    kvx::walk_body(kvx::current_version, zeros, sink, at);
    return sink.entered;
}

std::string schema() {
    Defs defs;
    SchemaSink sink(defs);
    EndlessReader ones(1);
    kvx::Place at;
    kvx::walk_body(kvx::current_version, ones, sink, at);
    const std::vector<std::string> always = always_there(defs);

    // "layouts": each key names one of the layouts its section has had.
    const std::map<std::string, std::set<std::string>> names = layout_names();
    Members layouts;
    for (const std::string& k : sink.layout_keys) {
        const auto found = names.find(k);
        if (found == names.end()) throw std::logic_error("no version has a layout for \"" + k + "\"");
        layouts.emplace_back(k, R"({"type":"string","enum":)" +
                                    list(std::vector<std::string>(found->second.begin(), found->second.end())) + "}");
    }
    std::vector<std::string> variable_members;
    for (const auto& [k, v] : sink.variable) variable_members.push_back(k);

    // What the counts record says of the rest: a section that has as many
    // records whatever the counts has that many (the heading lines), and for
    // each count, the sections it puts into the file and those it gives
    // records.
    const kvx::KVN no_counts{};
    const std::map<std::string, std::size_t> filled0 = filled_by(no_counts);
    kvx::KVN twos{};
    kvx::KVN::each_field(twos, [](std::string_view, auto& f) { f = kvx::i16::of(2); });
    const std::map<std::string, std::size_t> filled2 = filled_by(twos);
    std::set<std::string> arrays;
    for (auto& [k, v] : sink.top) {
        if (!v.starts_with(R"({"type":"array")")) continue;
        arrays.insert(k);
        const auto f0 = filled0.find(k);
        const auto f2 = filled2.find(k);
        if (f0 != filled0.end() && f0->second > 0 && f2 != filled2.end() && f2->second == f0->second) {
            v.pop_back();
            v += ",\"maxItems\":" + std::to_string(f0->second) + "}";
        }
    }
    std::set<std::string> always_layouts;
    bool first_version = true;
    for (const double version : every_version()) {
        const std::set<std::string> keys = layout_keys_of(version, no_counts);
        if (first_version) {
            always_layouts = keys;
        } else {
            std::erase_if(always_layouts, [&](const std::string& k) { return !keys.contains(k); });
        }
        first_version = false;
    }

    const std::vector<std::string> none;
    char oldest[32];
    Members members{
        {"version", R"({"type":"number","minimum":)" +
                        std::string(kvx::dump::number_text(kvx::oldest_version, oldest)) +
                        R"(,"description":"the version the file's header names"})"},
        {"layouts",
         closed_object(layouts, "the layout each section is stored in, for the sections the file has", &none)},
    };
    for (const auto& m : sink.top) members.push_back(m);
    members.emplace_back("trailing_bytes", def_ref("trailing_bytes"));
    members.emplace_back("ends", def_ref("ends"));
    members.emplace_back("complete", "{\"type\":\"boolean\",\"description\":\"true when the file was read to the end "
                                     "of its last section\"}");

    const std::vector<std::string> required{"version", "layouts", "complete"};
    std::string top = closed_object(members, "", &required);
    top.pop_back();  // its closing brace: conditions follow
    top += ",\"allOf\":[";
    // A whole document has every section a file always has, with the layouts
    // of those sections, the fixed number of records of a section that has
    // one, and every member of every variable; a cut one says where it ends.
    Members whole{{"ends", "false"},
                  {"layouts", object_with(std::vector<std::string>(always_layouts.begin(), always_layouts.end()), {})}};
    for (const auto& [k, n] : filled0) {
        const auto f2 = filled2.find(k);
        if (arrays.contains(k) && n > 0 && f2 != filled2.end() && f2->second == n)
            whole.emplace_back(k, R"({"type":"array","minItems":)" + std::to_string(n) + "}");
    }
    whole.emplace_back("variables", R"({"type":"array","items":)" + object_with(variable_members, {}) + "}");
    top += R"({"if":{"type":"object","properties":{"complete":{"const":true}},"required":["complete"]},"then":)" +
           object_with(always, whole);
    top += R"(,"else":{"type":"object","required":["ends"],"properties":{"trailing_bytes":false,"ends":true}}})";

    // Each count of a whole document: the sections, their layouts and their
    // records that a count of 1 calls for. A section that a count of -1 calls
    // for as well (the dendrogram's switch) is there for any count but 0.
    const std::set<std::string> layouts0 = layout_keys_of(kvx::current_version, no_counts);
    kvx::KVN::each_field(no_counts, [&](std::string_view count, const auto& f) {
        const auto offset = static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(&f) -
                                                     reinterpret_cast<const unsigned char*>(&no_counts));
        const auto with = [&](std::int16_t value) {
            kvx::KVN c = no_counts;
            const kvx::i16 v = kvx::i16::of(value);
            std::memcpy(reinterpret_cast<unsigned char*>(&c) + offset, v.bytes.data(), v.bytes.size());
            return c;
        };
        const std::map<std::string, std::size_t> one = filled_by(with(1));
        const std::map<std::string, std::size_t> minus_one = filled_by(with(-1));
        std::vector<std::string> sections, sections_either_sign, filled;
        for (const auto& [k, n] : one) {
            if (filled0.contains(k)) continue;
            (minus_one.contains(k) ? sections_either_sign : sections).push_back(k);
        }
        for (const auto& [k, n] : one) {
            if (arrays.contains(k) && n > 0 && (!filled0.contains(k) || filled0.at(k) == 0)) filled.push_back(k);
        }
        std::vector<std::string> layout_keys;
        for (const std::string& k : layout_keys_of(kvx::current_version, with(1))) {
            if (!layouts0.contains(k)) layout_keys.push_back(k);
        }
        const auto condition = [&](std::string_view value, const std::vector<std::string>& must,
                                   const std::vector<std::string>& nonempty, const std::vector<std::string>& keys) {
            if (must.empty() && nonempty.empty()) return;
            Members then;
            for (const std::string& k : nonempty) then.emplace_back(k, R"({"type":"array","minItems":1})");
            if (!keys.empty()) then.emplace_back("layouts", object_with(keys, {}));
            const std::string counts = object_with({std::string(count)},
                                                   {{std::string(count),
                                                     R"({"type":"integer",)" + std::string(value) + "}"}});
            top += ",{\"if\":" +
                   object_with({"complete", "counts"}, {{"complete", R"({"const":true})"}, {"counts", counts}}) +
                   ",\"then\":" + object_with(must, then) + "}";
        };
        if (sections_either_sign.empty()) {
            condition(R"("minimum":1)", sections, filled, layout_keys);
        } else {
            condition(R"("not":{"const":0})", sections_either_sign, {}, layout_keys);
            condition(R"("minimum":1)", sections, filled, {});
        }
    });
    top += "]}";

    constexpr float inf = std::numeric_limits<float>::infinity();
    const std::string non_finite = list(
        {std::string(kvx::dump::non_finite_name(std::numeric_limits<float>::quiet_NaN())),
         std::string(kvx::dump::non_finite_name(inf)), std::string(kvx::dump::non_finite_name(-inf))});
    Members flag;
    for (const kvx::dump::FlagField& f : kvx::dump::flag_fields) {
        unsigned most = f.mask;
        while ((most & 1) == 0) most >>= 1;
        flag.emplace_back(f.name, f.one_bit()
                                      ? R"({"type":"boolean"})"
                                      : R"({"type":"integer","minimum":0,"maximum":)" + std::to_string(most) + "}");
    }
    const std::string count = R"({"type":"integer","minimum":1})";
    const std::string offset = R"({"type":"integer","minimum":0})";
    const std::string words = R"({"type":"string","minLength":1})";
    const std::vector<std::string> ends_required{"section", "record", "layout", "offset", "file_size", "message"};

    std::string s = R"({"$schema":"https://json-schema.org/draft/2020-12/schema")";
    s += R"(,"$id":"urn:kvxcnvt:kvxdump:2")";
    s += R"(,"title":"kvxdump's JSON document of a diagram file")";
    s += ",\"description\":\"Every section of the file under its key, in file order, each record an object whose keys "
         "are the format's field names. Each variable is one object: its description, its index word (vdx), its "
         "block's count word (nlevs), graph style, x axis and data entries. In a whole document (complete) the counts "
         "record decides how many records the other sections hold, which this schema says only in part (a section "
         "there and not empty when its count is at least 1; JSON Schema cannot hold an array's length to a number "
         "elsewhere in the document): levels has counts.levs items, variables counts.vars, groups "
         "counts.groups, free_text counts.text, lithology_boxes counts.lith, lithology_key counts.lithboxes, and "
         "zones, zone_labels and dates as many as their counts (a count of 0 or less: none; zones with "
         "zone_defaults, zone_labels with zone_label_options and dates with date_options are there only where "
         "their count is at least 1); where counts.dend is not 0, dendrogram_options is there, dendrogram_merges "
         "has counts.levs - 1 items and order counts.levs; heading_lines has 4; each variable's data has nlevs "
         "entries (none where nlevs is 0 or less). In a cut document (ends) each section holds the records "
         "read before the one it ends in, and ends.offset, where that record begins, is at most ends.file_size.\"";
    s += "," + top.substr(1, top.size() - 2);
    s += ",\"$defs\":{";
    s += "\"float\":{\"description\":\"a number in the shortest form that reads back to the same value, or a string "
         "for the values JSON has no number for\",\"oneOf\":[{\"type\":\"number\"},{\"enum\":" +
         non_finite + "}]}";
    s += R"(,"i8":{"type":"integer","minimum":-128,"maximum":127})";
    s += R"(,"u8":{"type":"integer","minimum":0,"maximum":255})";
    s += R"(,"i16":{"type":"integer","minimum":-32768,"maximum":32767})";
    s += ",\"flag\":" + closed_object(flag, "the flag byte of a data entry: its named bits and the rest");
    s += ",\"variable\":" + closed_object(sink.variable, "a variable's description, index word and block", &none);
    s += ",\"trailing_bytes\":" +
         closed_object({{"count", count}, {"offset", offset}},
                       "bytes after the last section: how many, and where they begin (the counts may be damaged)");
    s += ",\"ends\":" +
         closed_object({{"section", words},
                        {"record", words},
                        {"layout", words},
                        {"index", count},
                        {"variable", count},
                        {"offset", offset},
                        {"file_size", offset},
                        {"message", words}},
                       "where a file that ends early ends: the record it ends inside, and the byte where that record "
                       "begins",
                       &ends_required);
    s += defs.text();
    return s + "}}\n";
}

}  // namespace

int main() {
    try {
        const std::string s = schema();
        return std::fwrite(s.data(), 1, s.size(), stdout) == s.size() && std::fflush(stdout) == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        (void)std::fprintf(stderr, "kvxdump_schema: %s\n", e.what());
        return 1;
    }
}
