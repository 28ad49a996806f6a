// kvxdump_schema: writes the JSON Schema of kvxdump's document, made from the
// walk and the format's field lists, so that it cannot leave out a section or
// a field. The repository keeps its output as dump/kvxdump.schema.json (laid
// out by `python3 -m json.tool --indent 2`), and a test fails when the two
// differ.
#include <cstdio>
#include <exception>
#include <limits>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json_string.h"
#include "keys.h"
#include "values.h"
#include "walk.h"

namespace {

using kvx::Record;
using kvx::Shape;
using kvx::dump::Home;
using kvx::dump::SectionKey;

std::string quoted(std::string_view s) {
    std::string q;
    kvx::append_json_string(q, s);
    return q;
}

std::string def_ref(std::string_view name) { return R"({"$ref":"#/$defs/)" + std::string(name) + "\"}"; }

using Members = std::vector<std::pair<std::string, std::string>>;

std::string list(const std::vector<std::string>& items) {
    std::string s;
    for (const std::string& i : items) s += (s.empty() ? "" : ",") + quoted(i);
    return "[" + s + "]";
}

// An object of the members given and no others; those of `required` must be
// there, every one when it is not given.
std::string closed_object(const Members& members, std::string_view description,
                          const std::vector<std::string>* required = nullptr) {
    std::string props;
    std::vector<std::string> all;
    for (const auto& [k, v] : members) {
        props += (props.empty() ? "" : ",") + quoted(k) + ":" + v;
        all.push_back(k);
    }
    std::string s = R"({"type":"object")";
    if (!description.empty()) s += ",\"description\":" + quoted(description);
    s += ",\"properties\":{" + props + "}";
    const std::vector<std::string>& must = required != nullptr ? *required : all;
    if (!must.empty()) s += ",\"required\":" + list(must);
    return s + ",\"additionalProperties\":false}";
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
        for (const auto& [k, v] : defs_) s += "," + quoted(k) + ":" + v;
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

    Members layouts;
    for (const std::string& k : sink.layout_keys) layouts.emplace_back(k, R"({"type":"string","minLength":1})");
    std::vector<std::string> variable_members;
    for (const auto& [k, v] : sink.variable) variable_members.push_back(k);

    const std::vector<std::string> none;
    Members members{
        {"version", R"({"type":"number","description":"the version the file's header names"})"},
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
    // A whole document has every section a file always has, and every
    // member of every variable; a cut one says where it ends.
    top += R"({"if":{"properties":{"complete":{"const":true}}},"then":{"required":)" + list(always) +
           R"(,"not":{"required":["ends"]},"properties":{"variables":{"items":{"required":)" + list(variable_members) +
           "}}}},";
    top += R"("else":{"required":["ends"],"not":{"required":["trailing_bytes"]}}}]})";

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
         "block's count word (nlevs), graph style, x axis and data entries.\"";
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
