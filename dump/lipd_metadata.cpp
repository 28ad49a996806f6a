// The LiPD export's metadata read from its small JSON document: a reader of
// JSON (RFC 8259) into a tree, then the tree's members taken by name.
#include <cmath>
#include <memory>

#include "dump/lipd.h"
#include "format/portable.h"

namespace kvx::dump {

namespace {

// A node of the parsed tree, where `type` says which of the other fields counts: `b`, `n`, `s`,
// `items`, or `names` with `members`. A fresh node is null, and the reader relies on that, since
// it does not set the type when it meets `null`.
struct Value {
    enum class Type { null, boolean, number, string, array, object } type = Type::null;
    bool b = false;
    double n = 0;
    std::string s;
    // A vector of the type still being defined is allowed for std::vector since C++17, so the tree
    // needs no pointers and frees itself.
    std::vector<Value> items;
    // An object's members: their names, and their values in the same order.
    std::vector<std::string> names;
    std::vector<Value> members;
};

// A recursive descent over the text with one shared position, `p_`. Each parsing method starts at
// `p_`, moves it past what it accepted, and returns false on a fault. Callers pass that false
// straight up, so nothing is read after the first fault. One reader serves one document, because
// neither `p_` nor `error` is ever reset.
class Reader {
public:
    explicit Reader(std::string_view t) : t_(t) {}

    // Reads one value of any type and allows nothing but white space after it; that the outermost
    // value must be an object is for the caller to check.
    bool document(Value& v) {
        if (!value(v, 0)) return false;
        space();
        if (p_ != t_.size()) return fail("text after the document's end");
        return true;
    }
    std::string error;

private:
    // Returns false so that a parsing method can report and leave in one statement. The position
    // is counted from 1 and is where the reader stands, which can be just past the character at
    // fault, as strings and escapes step over a character before judging it.
    bool fail(const std::string& why) {
        if (error.empty()) error = why + " at byte " + std::to_string(p_ + 1);
        return false;
    }
    void space() {
        while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t' || t_[p_] == '\n' || t_[p_] == '\r')) ++p_;
    }
    // `substr` clips at the end of the text, so a word cut short, such as "tru", compares unequal
    // and is never read beyond the end.
    bool literal(std::string_view word) {
        if (t_.substr(p_, word.size()) != word) return fail("not a JSON value");
        p_ += word.size();
        return true;
    }
    bool value(Value& v, int depth) {
        // The limit bounds the recursion, so that a text of many opening brackets cannot exhaust
        // the stack. The outermost value has depth 0, so 65 arrays may stand inside one another,
        // while any value within the innermost is refused.
        if (depth > 64) return fail("too deeply nested");
        space();
        if (p_ >= t_.size()) return fail("the document ends early");
        const char c = t_[p_];
        if (c == '{') return object(v, depth);
        if (c == '[') return array(v, depth);
        if (c == '"') {
            v.type = Value::Type::string;
            return string(v.s);
        }
        if (c == 't' || c == 'f') {
            v.type = Value::Type::boolean;
            v.b = c == 't';
            return literal(v.b ? "true" : "false");
        }
        if (c == 'n') return literal("null");
        // Whatever begins no other value lands here too: a stray letter or a ']' after a comma has
        // no digits, and `number` refuses it as not a JSON value.
        return number(v);
    }
    bool number(Value& v) {
        const std::size_t start = p_;
        if (p_ < t_.size() && t_[p_] == '-') ++p_;
        // Steps over a run of digits and says whether there was at least one, which is required
        // before the point, after it and in the exponent.
        const auto digits = [&] {
            const std::size_t from = p_;
            while (p_ < t_.size() && t_[p_] >= '0' && t_[p_] <= '9') ++p_;
            return p_ > from;
        };
        if (!digits()) return fail("not a JSON value");
        if (p_ < t_.size() && t_[p_] == '.') {
            ++p_;
            if (!digits()) return fail("a number without digits after its point");
        }
        if (p_ < t_.size() && (t_[p_] == 'e' || t_[p_] == 'E')) {
            ++p_;
            if (p_ < t_.size() && (t_[p_] == '+' || t_[p_] == '-')) ++p_;
            if (!digits()) return fail("a number without digits in its exponent");
        }
        v.type = Value::Type::number;
        // The extent is settled by the scan above, so the conversion gets just those characters. A
        // result that is missing or infinite is refused, as for 1e999, which no double can hold.
        const std::optional<double> n = read_double(std::string(t_.substr(start, p_ - start)));
        if (!n || !std::isfinite(*n)) return fail("a number out of range");
        v.n = *n;
        return true;
    }
    // Reads four hexadecimal digits into `u`, most significant first: "00E9" gives 0xE9. The
    // length is tested once beforehand, so the loop needs no check of its own.
    bool hex4(unsigned& u) {
        if (p_ + 4 > t_.size()) return fail("a \\u escape cut short");
        u = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = t_[p_++];
            u <<= 4;
            if (h >= '0' && h <= '9') {
                u |= static_cast<unsigned>(h - '0');
            } else if (h >= 'a' && h <= 'f') {
                u |= static_cast<unsigned>(h - 'a' + 10);
            } else if (h >= 'A' && h <= 'F') {
                u |= static_cast<unsigned>(h - 'A' + 10);
            } else {
                return fail("a \\u escape with a character that is not a hexadecimal digit");
            }
        }
        return true;
    }
    // Appends a code point as one to four bytes of UTF-8. For 0xE9 the two-byte branch gives 0xC0
    // | 3 = 0xC3, then 0x80 | 0x29 = 0xA9. Surrogates must be dealt with before the call, as they
    // are not tested here.
    static void utf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | cp >> 18);
            out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    bool string(std::string& out) {
        ++p_;  // the opening quote
        while (true) {
            if (p_ >= t_.size()) return fail("a string without its closing quote");
            const char c = t_[p_++];
            if (c == '"') return true;
            // The cast matters where char is signed: without it the bytes of non-ASCII UTF-8 text
            // would be negative and be refused as control characters. Those bytes are copied as
            // they stand.
            if (static_cast<unsigned char>(c) < 0x20) return fail("a control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (p_ >= t_.size()) return fail("a string without its closing quote");
            const char e = t_[p_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    unsigned u = 0;
                    if (!hex4(u)) return false;
                    if (u >= 0xD800 && u < 0xDC00 && t_.substr(p_, 2) == "\\u") {
                        p_ += 2;
                        unsigned low = 0;
                        if (!hex4(low)) return false;
                        if (low < 0xDC00 || low >= 0xE000) return fail("a lone surrogate");
                        u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                    } else if (u >= 0xD800 && u < 0xE000) {
                        return fail("a lone surrogate");
                    }
                    utf8(out, u);
                    break;
                }
                default: return fail("an unknown escape in a string");
            }
        }
    }
    bool array(Value& v, int depth) {
        v.type = Value::Type::array;
        ++p_;
        space();
        // The empty array is settled before the loop, because the loop demands a value at each
        // turn; so "[1,]" is refused.
        if (p_ < t_.size() && t_[p_] == ']') {
            ++p_;
            return true;
        }
        while (true) {
            v.items.emplace_back();
            if (!value(v.items.back(), depth + 1)) return false;
            space();
            if (p_ < t_.size() && t_[p_] == ',') {
                ++p_;
                continue;
            }
            if (p_ < t_.size() && t_[p_] == ']') {
                ++p_;
                return true;
            }
            return fail("an array without ',' or ']'");
        }
    }
    bool object(Value& v, int depth) {
        v.type = Value::Type::object;
        ++p_;
        space();
        if (p_ < t_.size() && t_[p_] == '}') {
            ++p_;
            return true;
        }
        while (true) {
            space();
            // This is tested after a comma as well, so a comma before the closing brace is
            // refused.
            if (p_ >= t_.size() || t_[p_] != '"') return fail("an object's member without a quoted name");
            std::string name;
            if (!string(name)) return false;
            space();
            if (p_ >= t_.size() || t_[p_] != ':') return fail("a member's name without ':'");
            ++p_;
            Value member;
            if (!value(member, depth + 1)) return false;
            // Name and value are added together, only once the value has been read, which keeps
            // the two vectors in step. Repeated names are all kept, in the order of the text.
            v.names.push_back(std::move(name));
            v.members.push_back(std::move(member));
            space();
            if (p_ < t_.size() && t_[p_] == ',') {
                ++p_;
                continue;
            }
            if (p_ < t_.size() && t_[p_] == '}') {
                ++p_;
                return true;
            }
            return fail("an object without ',' or '}'");
        }
    }

    // Only a view: the text must outlive the reader. The tree holds its own copies of the strings.
    std::string_view t_;
    // Never exceeds the text's length, which `substr` relies on, as it throws for a start beyond
    // the end.
    std::size_t p_ = 0;
};

}  // namespace

// Fills `m` in place: an item the document leaves out, or gives as null, keeps the value it had
// before the call. Items are stored as they are met, so after a failure `m` may already hold those
// that came before the fault. Only the JSON types are checked here, not whether a latitude is in
// range or an archive type is known.
bool parse_lipd_metadata(std::string_view json, LipdMetadata& m, std::string& error) {
    Value doc;
    Reader reader(json);
    if (!reader.document(doc)) {
        error = "not JSON: " + reader.error;
        return false;
    }
    if (doc.type != Value::Type::object) {
        error = "the document is not a JSON object";
        return false;
    }
    // The return value says whether the type was acceptable, not whether anything was stored: null
    // succeeds and leaves `to` alone.
    const auto text = [&](const Value& v, std::string_view name, std::optional<std::string>& to) {
        if (v.type == Value::Type::null) return true;
        if (v.type != Value::Type::string) {
            error = "\"" + std::string(name) + "\" is not a text";
            return false;
        }
        to = v.s;
        return true;
    };
    const auto number = [&](const Value& v, std::string_view name, std::optional<double>& to) {
        if (v.type == Value::Type::null) return true;
        if (v.type != Value::Type::number) {
            error = "\"" + std::string(name) + "\" is not a number";
            return false;
        }
        to = v.n;
        return true;
    };
    // Members are taken in the order of the text, so of a repeated name the last value that is not
    // null wins: "site" given as "A" and then as null stays "A".
    for (std::size_t i = 0; i < doc.members.size(); ++i) {
        const std::string& name = doc.names[i];
        const Value& v = doc.members[i];
        bool ok = true;
        if (name == "dataset") {
            ok = text(v, name, m.dataset);
        } else if (name == "site") {
            ok = text(v, name, m.site);
        } else if (name == "latitude") {
            ok = number(v, name, m.latitude);
        } else if (name == "longitude") {
            ok = number(v, name, m.longitude);
        } else if (name == "elevation") {
            ok = number(v, name, m.elevation);
        } else if (name == "archive") {
            ok = text(v, name, m.archive);
        } else if (name == "depth_unit") {
            ok = text(v, name, m.depth_unit);
        } else if (name == "kind") {
            ok = text(v, name, m.kind);
        } else if (name == "units") {
            ok = text(v, name, m.units);
        } else if (name == "variables") {
            if (v.type != Value::Type::object) {
                error = "\"variables\" is not an object of variables by their codes";
                return false;
            }
            for (std::size_t c = 0; c < v.members.size(); ++c) {
                const std::string& code = v.names[c];
                const Value& var = v.members[c];
                if (var.type != Value::Type::object) {
                    error = "the variable \"" + code + "\" is not an object";
                    return false;
                }
                for (std::size_t k = 0; k < var.members.size(); ++k) {
                    const std::string& key = var.names[k];
                    const Value& item = var.members[k];
                    // Starts empty for each item, so a null leaves it empty and no entry is made
                    // for the code in either map.
                    std::optional<std::string> t;
                    if (key != "kind" && key != "units") {
                        error = "the variable \"" + code + "\" has an unknown member \"";
                        error += key;
                        error += '"';
                        return false;
                    }
                    if (!text(item, key, t)) return false;
                    if (t) (key == "kind" ? m.kinds : m.units_by_code)[code] = *t;
                }
            }
        } else {
            // An unknown name is refused rather than passed over, so a misspelt item is reported
            // instead of being silently lost.
            error = "unknown member \"" + name + "\"";
            return false;
        }
        if (!ok) return false;
    }
    return true;
}

}  // namespace kvx::dump
