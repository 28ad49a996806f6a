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

// The document parsed, every array's elements kept up to `most` and the rest
// read (their syntax checked) but not kept: a run of data entries is written
// by one loop, and its first elements show its shape as well as all of them.
Json parsed_sample(const std::string& text, std::size_t most) {
    std::vector<std::size_t> elements;  // of each array open, by depth
    std::vector<bool> in_array;
    const auto keep = [&](int, nlohmann::json::parse_event_t event, Json&) {
        using E = nlohmann::json::parse_event_t;
        // An element of an array begins (a value, or an object or array opening).
        const bool starts = event == E::value || event == E::object_start || event == E::array_start;
        bool kept = true;
        if (starts && !in_array.empty() && in_array.back()) kept = ++elements.back() <= most;
        // A container not kept is read without telling what it holds or
        // where it ends.
        if (kept && (event == E::object_start || event == E::array_start)) {
            in_array.push_back(event == E::array_start);
            elements.push_back(0);
        } else if (event == E::object_end || event == E::array_end) {
            in_array.pop_back();
            elements.pop_back();
        }
        return kept;
    };
    return Json::parse(text, keep, false);
}

// The dump's text without the lines of the stored version, the layouts and
// the bytes after the last section.
std::string body_text(std::string_view text) {
    std::string out;
    bool in_layouts = false;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size() - 1) + 1;
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end);
        if (line.starts_with("  \"layouts\":{"))
            in_layouts = line.find('}') == std::string_view::npos;
        else if (in_layouts)
            in_layouts = !line.starts_with("  }");
        else if (!line.starts_with("  \"version\":") && !line.starts_with("  \"trailing_bytes\":"))
            out += line;
    }
    return out;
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

    std::string json, message;
    const int status = kvx::dump::dump_in_memory(file, {}, json, message);
    if ((status == kvx::dump::exit_dumped) != (converted && !trailing)) {
        violation("the dump's exit status and the conversion disagree");
    }
    if (!accepted && !json.empty()) violation("a refused file dumped something");
    if (accepted) {
        const Json dump = parsed_sample(json, 4);
        if (dump.is_discarded()) violation("the JSON does not parse");
        check_members(schema.top(), dump);
        if (dump.at("complete") != converted) violation("\"complete\" and the conversion disagree");
        if (!converted && dump.at("ends").at("offset") != at.offset) violation("\"ends\" is not where it stopped");
        if (dump.contains("trailing_bytes") != trailing) violation("\"trailing_bytes\" and the check disagree");
        if (trailing &&
            (dump.at("trailing_bytes").at("count") != size - end || dump.at("trailing_bytes").at("offset") != end)) {
            violation("\"trailing_bytes\" counts other bytes than the check");
        }
        if (converted) {
            std::string again;
            if (kvx::dump::dump_in_memory(conversion.bytes, {}, again, message) != kvx::dump::exit_dumped) {
                violation("the converted file does not dump");
            }
            if (body_text(json) != body_text(again)) violation("the file and its conversion dump differently");
        }
    }
    for (const kvx::dump::Form form : {kvx::dump::Form::csv, kvx::dump::Form::csv_long}) {
        std::string csv;
        if (kvx::dump::dump_in_memory(file, {form, kvx::Encoding::cp850}, csv, message) != status) {
            violation("the CSV dump and the JSON dump end differently");
        }
    }
    return 0;
}
