// A JSON writer: objects, arrays, keys and values in order, commas and
// quoting done here. A listing (the top object, a section's records) has one
// element a line; anything else stays on one line, so that a record reads as
// one line.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dump/output.h"
#include "dump/values.h"
#include "format/encoding.h"
#include "io/json_string.h"

namespace kvx::dump {

class Json {
public:
    Json(Output& out, Encoding encoding) : out_(out), encoding_(encoding) {}
    Json(const Json&) = delete;  // it holds views into its own text of indents
    Json& operator=(const Json&) = delete;

    enum Layout { inline_, listing };
    void begin_object(Layout l = inline_) { open('{', false, l == listing); }
    void begin_array(Layout l = inline_) { open('[', true, l == listing); }
    void end_object() { close('}'); }
    void end_array() { close(']'); }
    // How many objects and arrays are open; closing down to a depth ends
    // output cut short, every object and array below it closed.
    [[nodiscard]] std::size_t depth() const noexcept { return levels_.size(); }
    void close_to(std::size_t depth) {
        while (levels_.size() > depth) close(levels_.back().array ? ']' : '}');
    }

    // A key is one of the dump's own names (a field's, a section's), plain
    // ASCII with nothing to escape: it is written as it stands, quotes and
    // colon with it, as most of what the dump writes is keys.
    void key(std::string_view k) {
        element();
        char* p = out_.room(k.size() + 3);
        *p++ = '"';
        std::memcpy(p, k.data(), k.size());
        p += k.size();
        *p++ = '"';
        *p++ = ':';
        out_.wrote(p);
        after_key_ = true;
    }

    template <typename T>
    void number(T value) {
        element();
        char buf[32];
        const std::string_view text = number_text(value, buf);
        if constexpr (std::is_floating_point_v<T>) {
            if (text.empty()) {
                string(non_finite_name(value));
                return;
            }
        }
        out_.put(text);
    }
    // A text of the file, decoded.
    void text(std::span<const unsigned char> bytes) {
        element();
        scratch_.clear();
        append_utf8(scratch_, bytes, encoding_);
        string(scratch_);
    }
    void boolean(bool b) {
        element();
        out_.put(b ? std::string_view("true") : std::string_view("false"));
    }
    void name(std::string_view utf8) {
        element();
        string(utf8);
    }
    // Text already laid out as JSON (a value computed once and reused).
    void raw(std::string_view json) {
        element();
        out_.put(json);
    }
    // The text that must stand before the next element of a listing (its
    // comma and line break), for a caller that writes the element itself.
    std::string_view next_in_listing() {
        Level& l = levels_.back();
        const bool first = l.first;
        l.first = false;
        return first ? std::string_view(newline_) : std::string_view(comma_newline_);
    }
    Output& output() { return out_; }
    void end_document() { out_.put('\n'); }

private:
    struct Level {
        bool array;
        bool listing;
        bool first = true;
    };
    void open(char c, bool array, bool as_listing) {
        element();
        out_.put(c);
        levels_.push_back({array, as_listing});
        indent();
    }
    void close(char c) {
        const bool broken = levels_.back().listing;
        const bool empty = levels_.back().first;
        levels_.pop_back();
        indent();
        if (broken && !empty) out_.put(newline_);
        out_.put(c);
    }
    // The line break and indent of the current depth, as views into one
    // text of a comma, a line break and spaces, so that a record's object,
    // opened and closed, makes no text of its own.
    void indent() {
        const std::size_t width = 2 * levels_.size();
        if (indents_.size() < 2 + width) indents_.resize(2 + 2 * width, ' ');
        comma_newline_ = std::string_view(indents_).substr(0, 2 + width);
        newline_ = comma_newline_.substr(1);
    }
    // Before a value or key: the comma, and the line break of a listing.
    void element() {
        if (after_key_) {
            after_key_ = false;
            return;
        }
        if (levels_.empty()) return;
        Level& l = levels_.back();
        if (!l.first) out_.put(',');
        l.first = false;
        if (l.listing) out_.put(newline_);
    }
    // Written in place in the output's buffer, unless too long to fit.
    void string(std::string_view s) {
        const std::size_t room = json_string_room(s.size());
        if (room <= in_place) {
            out_.wrote(write_json_string(out_.room(room), s));
            return;
        }
        quoted_.clear();
        append_json_string(quoted_, s);
        out_.put(quoted_);
    }
    static constexpr std::size_t in_place = 4096;

    Output& out_;
    Encoding encoding_;
    std::vector<Level> levels_;
    bool after_key_ = false;
    std::string indents_ = std::string(",\n") + std::string(32, ' ');
    std::string_view newline_ = std::string_view(indents_).substr(1, 1);
    std::string_view comma_newline_ = std::string_view(indents_).substr(0, 2);
    std::string scratch_;
    std::string quoted_;
};

}  // namespace kvx::dump
