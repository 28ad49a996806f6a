// The checks of the dump's fuzz target: the JSON text read strictly, its
// members held against the schema, and two dumps compared line by line.
// Compiled without the sanitizers and the fuzzer's coverage: they are what
// judges the dump, not what is fuzzed, and instrumented they took longer
// than the dump itself.
#include "fuzz/dump_checks.h"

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
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace dump_checks {

void violation(const char* what) {
    std::fprintf(stderr, "dump check failed: %s\n", what);
    std::abort();
}

namespace {

using Json = nlohmann::json;

// Whether two names are the same, compared here rather than by memcmp: the
// fuzzer hooks every memcmp to learn from what it compares, and the checks
// compare names by the thousand.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// The schema's rules of presence, made once from dump/kvxdump.schema.json:
// which members an object must have, which it must not, which it may, and
// the same of every member and element, through the schema's references and
// its conditions (whose "if" asks for members of constant value, or of a
// number at least some minimum, or not of some constant).
struct Rules {
    std::vector<std::string> required, forbidden;
    std::vector<std::pair<std::string, const Rules*>> members;
    bool closed = false;  // no members but those named
    const Rules* items = nullptr;
    std::vector<const Rules*> all_of;
    const Json* condition = nullptr;  // the "if", into the schema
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
        // A schema of true allows anything; false is ruled out where it names
        // a member (below), the one place the schema has it.
        if (s.is_boolean()) return &store_.emplace_back();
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
        if (s.contains("not") && s.at("not").contains("required")) {
            r.forbidden = s.at("not").at("required").get<std::vector<std::string>>();
        }
        if (s.contains("properties")) {
            for (const auto& [k, v] : s.at("properties").items()) {
                if (v.is_boolean() && !v.get<bool>()) {
                    r.forbidden.push_back(k);
                } else {
                    r.members.emplace_back(k, make(v));
                }
            }
        }
        r.closed = s.value("additionalProperties", true) == false;
        if (s.contains("items")) r.items = make(s.at("items"));
        if (s.contains("allOf")) {
            for (const Json& part : s.at("allOf")) r.all_of.push_back(make(part));
        }
        if (s.contains("if")) {
            r.condition = &s.at("if");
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

// A document read from a JSON text: every value kept is a node of one array,
// its member name and its text views into the text, so that reading a dump
// takes no memory of its own once the array has grown to the largest dump's.
struct Node {
    enum Kind : unsigned char { object, array, scalar };
    Kind kind = scalar;
    std::string_view name;    // a member's name as written (escapes kept)
    std::string_view text;    // a scalar as written (a string with its quotes)
    std::uint32_t first = 0;  // the first member or element; 0: none (node 0 is the top)
    std::uint32_t next = 0;   // the next member or element of the same parent; 0: none
};

class Document {
public:
    [[nodiscard]] const Node& top() const { return nodes_.front(); }
    [[nodiscard]] const Node* member(const Node& n, std::string_view name) const {
        for (std::uint32_t i = n.first; i != 0; i = nodes_[i].next) {
            if (same_name(nodes_[i].name, name)) return &nodes_[i];
        }
        return nullptr;
    }
    [[nodiscard]] const Node& at(const Node& n, std::string_view name) const {
        const Node* m = member(n, name);
        if (m == nullptr) violation("a member the checks read is missing");
        return *m;
    }
    template <typename Each>
    void each(const Node& n, Each each) const {
        for (std::uint32_t i = n.first; i != 0; i = nodes_[i].next) each(nodes_[i]);
    }
    // A whole number's value, or what no dump's offsets or counts are.
    [[nodiscard]] static std::uint64_t count(const Node& n) {
        std::uint64_t v = 0;
        const char* const end = n.text.data() + n.text.size();
        const auto [p, ec] = std::from_chars(n.text.data(), end, v);
        return ec == std::errc{} && p == end ? v : ~std::uint64_t{0};
    }

    // For the reader.
    std::uint32_t add(Node::Kind kind, std::string_view name) {
        nodes_.push_back({kind, name, {}, 0, 0});
        return static_cast<std::uint32_t>(nodes_.size() - 1);
    }
    Node& operator[](std::uint32_t i) { return nodes_[i]; }
    void clear() { nodes_.clear(); }

private:
    std::vector<Node> nodes_;
};

// Whether a node meets a condition of the schema: its members required and
// present, each present member meeting its own, a constant written as the
// node is, a number at least a minimum, and the opposite of a "not".
bool meets(const Json& s, const Document& doc, const Node& n) {
    if (s.is_boolean()) return s.get<bool>();
    if (s.contains("const") && !(n.kind == Node::scalar && same_name(n.text, s.at("const").dump()))) return false;
    if (s.contains("minimum")) {
        if (n.kind != Node::scalar) return false;
        const std::string text(n.text);
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        if (end == text.c_str() || v < s.at("minimum").get<double>()) return false;
    }
    if (s.contains("not") && meets(s.at("not"), doc, n)) return false;
    if (s.contains("required") || s.contains("properties")) {
        if (n.kind != Node::object) return false;
        if (s.contains("required")) {
            for (const Json& k : s.at("required")) {
                if (doc.member(n, k.get<std::string>()) == nullptr) return false;
            }
        }
        if (s.contains("properties")) {
            for (const auto& [k, v] : s.at("properties").items()) {
                const Node* m = doc.member(n, k);
                if (m != nullptr && !meets(v, doc, *m)) return false;
            }
        }
    }
    return true;
}

// The rules held against a document.
void check_members(const Rules& r, const Document& doc, const Node& n) {
    for (const Rules* part : r.all_of) check_members(*part, doc, n);
    if (n.kind != Node::object) {
        if (r.items != nullptr && n.kind == Node::array) {
            doc.each(n, [&](const Node& e) { check_members(*r.items, doc, e); });
        }
        return;
    }
    if (r.condition != nullptr) {
        if (const Rules* branch = meets(*r.condition, doc, n) ? r.then_rules : r.else_rules) {
            check_members(*branch, doc, n);
        }
    }
    for (const std::string& k : r.forbidden) {
        if (doc.member(n, k) != nullptr) violation("a member the schema rules out");
    }
    for (const std::string& k : r.required) {
        if (doc.member(n, k) == nullptr) violation("a member the schema requires is missing");
    }
    doc.each(n, [&](const Node& m) {
        const auto it = std::ranges::find_if(r.members,
                                             [&](const auto& known) { return same_name(known.first, m.name); });
        if (it != r.members.end()) {
            check_members(*it->second, doc, m);
        } else if (r.closed) {
            violation("a member the schema does not know");
        }
    });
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
    // False when `text` is no JSON text, or nests deeper than `deepest`;
    // `doc` then holds what was read of it.
    static bool parsed(std::string_view text, std::size_t most, Document& doc) {
        JsonText j(text, most, doc);
        doc.clear();
        j.space();
        if (!j.value(0, doc.add(Node::scalar, {}))) return false;
        j.space();
        return j.p_ == j.end_;
    }
    static constexpr std::size_t deepest = 256;  // far beyond any dump's

private:
    JsonText(std::string_view text, std::size_t most, Document& doc)
        : p_(text.data()), end_(text.data() + text.size()), most_(most), doc_(doc) {}
    static constexpr std::uint32_t none = ~std::uint32_t{0};  // a value read but not kept

    [[nodiscard]] bool at(char c) const { return p_ != end_ && *p_ == c; }
    void space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }
    // The value that starts here, kept in node `into` unless that is none.
    bool value(std::size_t depth, std::uint32_t into) {
        if (p_ == end_) return false;
        const char* const from = p_;
        bool ok = false;
        switch (*p_) {
            case '{': return object(depth + 1, into);
            case '[': return array(depth + 1, into);
            case '"': ok = string(); break;
            case 't': ok = word("true"); break;
            case 'f': ok = word("false"); break;
            case 'n': ok = word("null"); break;
            default: ok = number(); break;
        }
        if (ok && into != none) doc_[into].text = std::string_view(from, static_cast<std::size_t>(p_ - from));
        return ok;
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
    // A member or element of node `parent` (none: not kept), after `last`.
    std::uint32_t child(std::uint32_t parent, std::uint32_t& last, std::string_view name) {
        if (parent == none) return none;
        const std::uint32_t c = doc_.add(Node::scalar, name);
        (last == none ? doc_[parent].first : doc_[last].next) = c;  // node 0, the top, is no one's
        last = c;
        return c;
    }
    bool object(std::size_t depth, std::uint32_t into) {
        if (depth > deepest) return false;
        if (into != none) doc_[into].kind = Node::object;
        std::uint32_t last = none;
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
            const std::uint32_t member = child(into, last,
                                               std::string_view(name + 1, static_cast<std::size_t>(p_ - name - 2)));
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
    bool array(std::size_t depth, std::uint32_t into) {
        if (depth > deepest) return false;
        if (into != none) doc_[into].kind = Node::array;
        std::uint32_t last = none;
        ++p_;
        space();
        if (at(']')) {
            ++p_;
            return true;
        }
        for (std::size_t n = 1;; ++n) {
            space();
            const std::uint32_t element = n > most_ ? none : child(into, last, {});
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
    Document& doc_;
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

}  // namespace

bool same_body(std::string_view a, std::string_view b) {
    BodyLines in_a(a), in_b(b);
    for (;;) {
        const std::string_view line = in_a.next();
        if (line != in_b.next()) return false;
        if (line.empty()) return true;
    }
}

unsigned byte_sum(std::span<const unsigned char> file) {
    unsigned sum = 0;
    for (const unsigned char b : file) sum += b;
    return sum;
}

void load_schema(const char* path) {
    std::ifstream in(path);
    const Json s = Json::parse(in, nullptr, false);
    if (s.is_discarded()) {
        std::fprintf(stderr, "%s: ", path);
        violation("the schema does not parse");
    }
    schema.load(s);
}

Reading read_json(std::string_view json) {
    static Document dump;
    if (!JsonText::parsed(json, 4, dump)) violation("the JSON does not parse");
    const Node& top = dump.top();
    check_members(schema.top(), dump, top);
    Reading r;
    r.complete = dump.at(top, "complete").text;
    if (const Node* ends = dump.member(top, "ends")) r.ends = Document::count(dump.at(*ends, "offset"));
    if (const Node* t = dump.member(top, "trailing_bytes")) {
        r.trailing = {Document::count(dump.at(*t, "count")), Document::count(dump.at(*t, "offset"))};
    }
    return r;
}

}  // namespace dump_checks
