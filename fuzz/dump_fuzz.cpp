// Fuzz target: kvxdump over one diagram file held in memory, in each of its
// forms.
//
// Whatever the bytes, the dump must neither crash nor read out of bounds (the
// sanitizers watch), and it must agree with the conversion:
//   - it succeeds exactly when the conversion completes with no bytes left
//     after the last section;
//   - its JSON is well-formed, whether the file was dumped whole or ended
//     early, and has every member the schema (dump/kvxdump.schema.json)
//     requires, and no member the schema does not know;
//   - "complete" is false exactly when the conversion stops early, and
//     "ends" then names the byte where the conversion stopped;
//   - "trailing_bytes" is there exactly when bytes are left after the last
//     section, as the check reports them, with their count and offset;
//   - a file that converts dumps the same as its conversion, apart from the
//     stored version, the layouts it was stored in and the bytes after its
//     last section (compared as text: the dump is laid out one record a line).
// A violation calls abort(), which the fuzzer reports as a crash.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "dump.h"
#include "memory_stream.h"

namespace {

using Json = nlohmann::json;

[[noreturn]] void violation(const char* what) {
    std::fprintf(stderr, "dump check failed: %s\n", what);
    std::abort();
}

// The schema's rules of presence, made once from dump/kvxdump.schema.json:
// which members an object must have, which it must not, which it may, and
// the same of every member and element, through the schema's references and
// its conditions (whose "if" asks only for members of constant value).
struct Rules {
    std::vector<std::string> required, forbidden;
    std::map<std::string, const Rules*, std::less<>> members;
    bool closed = false;  // no members but those named
    const Rules* items = nullptr;
    std::vector<const Rules*> all_of;
    std::vector<std::pair<std::string, Json>> if_members;  // the condition
    const Rules* then_rules = nullptr;
    const Rules* else_rules = nullptr;
};

class Schema {
public:
    void load(const Json& s) {
        root_ = s;
        top_ = make(root_);
    }
    [[nodiscard]] const Rules& top() const { return *top_; }

private:
    const Rules* make(const Json& s) {
        if (s.contains("$ref")) {
            const std::string ref = s.at("$ref");  // "#/$defs/NAME"
            const std::string name = ref.substr(ref.rfind('/') + 1);
            if (const auto it = defs_.find(name); it != defs_.end()) return it->second;
            Rules* r = &store_.emplace_back();
            defs_[name] = r;
            fill(*r, root_.at("$defs").at(name));
            return r;
        }
        Rules* r = &store_.emplace_back();
        fill(*r, s);
        return r;
    }
    void fill(Rules& r, const Json& s) {
        if (s.contains("required")) r.required = s.at("required").get<std::vector<std::string>>();
        if (s.contains("not")) r.forbidden = s.at("not").at("required").get<std::vector<std::string>>();
        if (s.contains("properties")) {
            for (const auto& [k, v] : s.at("properties").items()) r.members[k] = make(v);
        }
        r.closed = s.value("additionalProperties", true) == false;
        if (s.contains("items")) r.items = make(s.at("items"));
        if (s.contains("allOf")) {
            for (const Json& part : s.at("allOf")) r.all_of.push_back(make(part));
        }
        if (s.contains("if")) {
            for (const auto& [k, v] : s.at("if").at("properties").items()) r.if_members.emplace_back(k, v.at("const"));
            if (s.contains("then")) r.then_rules = make(s.at("then"));
            if (s.contains("else")) r.else_rules = make(s.at("else"));
        }
    }
    Json root_;
    const Rules* top_ = nullptr;
    std::deque<Rules> store_;
    std::map<std::string, const Rules*> defs_;
};

Schema schema;

// The rules held against a document.
void check_members(const Rules& r, const Json& doc) {
    for (const Rules* part : r.all_of) check_members(*part, doc);
    if (!doc.is_object()) {
        if (r.items != nullptr && doc.is_array()) {
            for (const Json& e : doc) check_members(*r.items, e);
        }
        return;
    }
    if (!r.if_members.empty()) {
        bool met = true;
        for (const auto& [k, v] : r.if_members) met = met && (!doc.contains(k) || doc.at(k) == v);
        if (const Rules* branch = met ? r.then_rules : r.else_rules) check_members(*branch, doc);
    }
    for (const std::string& k : r.forbidden) {
        if (doc.contains(k)) violation("a member the schema rules out");
    }
    for (const std::string& k : r.required) {
        if (!doc.contains(k)) violation("a member the schema requires is missing");
    }
    for (const auto& [k, v] : doc.items()) {
        const auto it = r.members.find(k);
        if (it != r.members.end()) {
            check_members(*it->second, v);
        } else if (r.closed) {
            violation("a member the schema does not know");
        }
    }
}

// A strict reading of a JSON text, as RFC 8259 has it (one value between
// optional white space; strings of well-formed UTF-8 with no control
// characters, escapes of \uXXXX that pair their surrogates), into a document
// with every array's elements after the first `most` read but not kept: a run
// of data entries is written by one loop, and its first elements show its
// shape as well as all of them. Numbers and true, false and null are kept as
// they are; strings and names as they are written, escapes and all (the
// checks compare names with the schema's, which need no escape, and read no
// string). A general JSON parser, given the whole of a large dump, took
// longer than the dump itself.
class JsonText {
public:
    // A discarded value when `text` is no JSON text, or nests deeper than
    // `deepest`.
    static Json parsed(std::string_view text, std::size_t most) {
        JsonText j(text, most);
        Json doc;
        j.space();
        if (!j.value(0, &doc)) return Json(Json::value_t::discarded);
        j.space();
        if (j.p_ != j.end_) return Json(Json::value_t::discarded);
        return doc;
    }
    static constexpr std::size_t deepest = 256;  // far beyond any dump's

private:
    JsonText(std::string_view text, std::size_t most) : p_(text.data()), end_(text.data() + text.size()), most_(most) {}

    [[nodiscard]] bool at(char c) const { return p_ != end_ && *p_ == c; }
    void space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }
    // The value that starts here, kept in `into` unless that is null.
    bool value(std::size_t depth, Json* into) {
        if (p_ == end_) return false;
        const char* const from = p_;
        bool ok = false;
        switch (*p_) {
            case '{': return object(depth + 1, into);
            case '[': return array(depth + 1, into);
            case '"':
                ok = string();
                if (ok && into != nullptr) *into = std::string(from + 1, p_ - 1);
                return ok;
            case 't': ok = word("true"); break;
            case 'f': ok = word("false"); break;
            case 'n': ok = word("null"); break;
            default:
                ok = number();
                if (ok && into != nullptr)
                    *into = number_of(std::string_view(from, static_cast<std::size_t>(p_ - from)));
                return ok;
        }
        if (ok && into != nullptr && *from != 'n') *into = *from == 't';
        return ok;
    }
    // A number's value: a whole number as one, where it fits.
    static Json number_of(std::string_view text) {
        const char* const b = text.data();
        const char* const e = b + text.size();
        if (text.find_first_of(".eE") == std::string_view::npos) {
            if (text.front() == '-') {
                std::int64_t v = 0;
                if (std::from_chars(b, e, v).ec == std::errc{}) return v;
            } else {
                std::uint64_t v = 0;
                if (std::from_chars(b, e, v).ec == std::errc{}) return v;
            }
        }
        double v = 0;
        if (std::from_chars(b, e, v).ec == std::errc{}) return v;
        return nullptr;  // beyond a double: well-formed all the same
    }
    bool word(std::string_view w) {
        if (static_cast<std::size_t>(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w) return false;
        p_ += w.size();
        return true;
    }
    bool digits() {
        const char* const from = p_;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        return p_ != from;
    }
    bool number() {
        if (at('-')) ++p_;
        if (at('0')) {
            ++p_;
        } else if (p_ == end_ || *p_ < '1' || *p_ > '9' || !digits()) {
            return false;
        }
        if (at('.')) {
            ++p_;
            if (!digits()) return false;
        }
        if (at('e') || at('E')) {
            ++p_;
            if (at('+') || at('-')) ++p_;
            if (!digits()) return false;
        }
        return true;
    }
    // Four hexadecimal digits after "\u", as a number; -1 when not.
    long hex4() {
        if (end_ - p_ < 4) return -1;
        long v = 0;
        for (int i = 0; i < 4; ++i, ++p_) {
            const char c = *p_;
            const int d = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            if (d < 0) return -1;
            v = v * 16 + d;
        }
        return v;
    }
    bool escape() {  // after the backslash
        if (p_ == end_) return false;
        const char c = *p_++;
        if (c != 'u') return std::string_view("\"\\/bfnrt").find(c) != std::string_view::npos;
        const long u = hex4();
        if (u < 0 || (u >= 0xDC00 && u <= 0xDFFF)) return false;
        if (u < 0xD800 || u > 0xDBFF) return true;
        if (!word("\\u")) return false;
        const long low = hex4();
        return low >= 0xDC00 && low <= 0xDFFF;
    }
    bool utf8() {  // a sequence that starts with a byte of 0x80 or more
        const auto byte = [](char c) { return static_cast<unsigned char>(c); };
        const unsigned char c = byte(*p_);
        std::size_t n = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        if (static_cast<std::size_t>(end_ - p_) < n || byte(p_[1]) < lo || byte(p_[1]) > hi) return false;
        for (std::size_t i = 2; i < n; ++i) {
            if (byte(p_[i]) < 0x80 || byte(p_[i]) > 0xBF) return false;
        }
        p_ += n;
        return true;
    }
    bool string() {
        ++p_;  // the opening quote
        while (p_ != end_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                ++p_;
                if (!escape()) return false;
            } else if (c >= 0x80) {
                if (!utf8()) return false;
            } else {
                ++p_;
            }
        }
        return false;
    }
    bool object(std::size_t depth, Json* into) {
        if (depth > deepest) return false;
        if (into != nullptr) *into = Json::object();
        ++p_;
        space();
        if (at('}')) {
            ++p_;
            return true;
        }
        for (;;) {
            space();
            const char* const name = p_;
            if (!at('"') || !string()) return false;
            Json* const member = into == nullptr
                                     ? nullptr
                                     : &(*into)[std::string(name + 1, static_cast<std::size_t>(p_ - name - 2))];
            space();
            if (!at(':')) return false;
            ++p_;
            space();
            if (!value(depth, member)) return false;
            space();
            if (at('}')) {
                ++p_;
                return true;
            }
            if (!at(',')) return false;
            ++p_;
        }
    }
    bool array(std::size_t depth, Json* into) {
        if (depth > deepest) return false;
        if (into != nullptr) *into = Json::array();
        ++p_;
        space();
        if (at(']')) {
            ++p_;
            return true;
        }
        for (std::size_t n = 1;; ++n) {
            space();
            // Each element is complete before the next is added, so that
            // adding one moves none that is being read.
            Json* const element = into == nullptr || n > most_ ? nullptr : &into->emplace_back();
            if (!value(depth, element)) return false;
            space();
            if (at(']')) {
                ++p_;
                return true;
            }
            if (!at(',')) return false;
            ++p_;
        }
    }

    const char* p_;
    const char* end_;
    std::size_t most_;
};

// The dump's lines one by one, without those of the stored version, the
// layouts and the bytes after the last section.
class BodyLines {
public:
    explicit BodyLines(std::string_view text) : text_(text) {}
    // The next line, its end of line included; empty after the last.
    std::string_view next() {
        while (!text_.empty()) {
            const std::size_t end = std::min(text_.find('\n'), text_.size() - 1) + 1;
            const std::string_view line = text_.substr(0, end);
            text_.remove_prefix(end);
            if (line.starts_with("  \"layouts\":{")) {
                in_layouts_ = line.find('}') == std::string_view::npos;
            } else if (in_layouts_) {
                in_layouts_ = !line.starts_with("  }");
            } else if (!line.starts_with("  \"version\":") && !line.starts_with("  \"trailing_bytes\":")) {
                return line;
            }
        }
        return {};
    }

private:
    std::string_view text_;
    bool in_layouts_ = false;
};

bool same_body(std::string_view a, std::string_view b) {
    BodyLines in_a(a), in_b(b);
    for (;;) {
        const std::string_view line = in_a.next();
        if (line != in_b.next()) return false;
        if (line.empty()) return true;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::ifstream in(KVX_SCHEMA_FILE);
    const Json s = Json::parse(in, nullptr, false);
    if (s.is_discarded()) violation("the schema " KVX_SCHEMA_FILE " does not parse");
    schema.load(s);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const unsigned char> file(data, size);
    const kvx::Header header = kvx::read_header(file.first(std::min(size, kvx::header_size)));
    const bool accepted = header.verdict == kvx::HeaderVerdict::accepted;
    bool converted = false;
    std::uint64_t end = 0;  // where the conversion stopped reading
    kvx::Place at;
    kvx::MemoryWriter conversion;
    if (accepted) {
        kvx::MemoryReader in(file);
        unsigned char skipped[kvx::header_size];
        in.read_exact(skipped, sizeof skipped);
        try {
            kvx::convert_file(header.version, in, conversion, at);
            converted = true;
            end = in.position();
        } catch (const kvx::ShortRead&) {
        }
    }
    const bool trailing = converted && end < size;

    // The texts are kept from input to input, so that their room is made once.
    static std::string json, again, csv, message;
    json.clear();
    const int status = kvx::dump::dump_in_memory(file, {}, json, message);
    if ((status == kvx::dump::exit_dumped) != (converted && !trailing)) {
        violation("the dump's exit status and the conversion disagree");
    }
    if (!accepted && !json.empty()) violation("a refused file dumped something");
    if (accepted) {
        const Json dump = JsonText::parsed(json, 4);
        if (dump.is_discarded()) violation("the JSON does not parse");
        check_members(schema.top(), dump);
        if (dump.at("complete") != converted) violation("\"complete\" and the conversion disagree");
        if (!converted && dump.at("ends").at("offset") != at.offset) violation("\"ends\" is not where it stopped");
        if (dump.contains("trailing_bytes") != trailing) violation("\"trailing_bytes\" and the check disagree");
        if (trailing &&
            (dump.at("trailing_bytes").at("count") != size - end || dump.at("trailing_bytes").at("offset") != end)) {
            violation("\"trailing_bytes\" counts other bytes than the check");
        }
        // A file that converts to itself dumps as itself: only another
        // file's dump is worth making.
        if (converted && !std::ranges::equal(conversion.bytes, file)) {
            again.clear();
            if (kvx::dump::dump_in_memory(conversion.bytes, {}, again, message) != kvx::dump::exit_dumped) {
                violation("the converted file does not dump");
            }
            if (!same_body(json, again)) violation("the file and its conversion dump differently");
        }
    }
    for (const kvx::dump::Form form : {kvx::dump::Form::csv, kvx::dump::Form::csv_long}) {
        csv.clear();
        if (kvx::dump::dump_in_memory(file, {form, kvx::Encoding::cp850}, csv, message) != status) {
            violation("the CSV dump and the JSON dump end differently");
        }
    }
    return 0;
}
