// A CSV writer after RFC 4180: cells separated by commas, rows ended by CR LF,
// a cell quoted when it holds a comma, a quote or a line break, and a quote
// inside it doubled.
//
// A text cell that a spreadsheet would take for a formula (one that begins
// with =, +, -, @, a tab or a carriage return and is not a number) is written
// with an apostrophe before it, so that opening the CSV runs nothing; so is a
// text that already begins with apostrophes before one of those characters.
// Reading a cell back is then always the same one step: a cell that begins
// with apostrophes followed by one of them loses its first apostrophe.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "dump/output.h"
#include "format/encoding.h"

namespace kvx::dump {

// Whether `s` is a decimal number a spreadsheet reads as one: a sign,
// digits with or without a point, and an exponent.
constexpr bool is_plain_number(std::string_view s) noexcept {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        return i - from;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t mantissa = digits();
    if (i < s.size() && s[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    return i == s.size();
}

// Whether a text cell is written with an apostrophe before it.
constexpr bool needs_formula_defence(std::string_view s) noexcept {
    const std::size_t first = s.find_first_not_of('\'');
    if (first == std::string_view::npos) return false;
    switch (s[first]) {
        case '=':
        case '+':
        case '-':
        case '@':
        case '\t':
        case '\r': return first > 0 || !is_plain_number(s);
        default: return false;
    }
}

class Csv {
public:
    Csv(Output& out, Encoding encoding) : out_(out), encoding_(encoding) {}

    void cell(std::string_view utf8) {
        separate();
        if (utf8.find_first_of(",\"\r\n") == std::string_view::npos && !needs_formula_defence(utf8)) {
            out_.put(utf8);
        } else {
            out_.put(cell_text(utf8));
        }
    }
    // A text cell as it is written: after an apostrophe where it would be a
    // formula, quoted where it must be.
    static std::string cell_text(std::string_view utf8) {
        const bool defended = needs_formula_defence(utf8);
        if (utf8.find_first_of(",\"\r\n") == std::string_view::npos) {
            return defended ? "'" + std::string(utf8) : std::string(utf8);
        }
        std::string s = defended ? "\"'" : "\"";
        for (const char c : utf8) {
            if (c == '"') s += '"';
            s += c;
        }
        return s + '"';
    }
    // A row about to be written straight to the output, cells and end.
    Output& raw_row() { return out_; }
    void end_row() {
        out_.put("\r\n");
        first_ = true;
    }

    // Text decoded in the writer's encoding and appended to `into`, for
    // cells kept and written later.
    void append_decoded(std::string& into, std::span<const unsigned char> bytes) const {
        append_utf8(into, bytes, encoding_);
    }

private:
    void separate() {
        if (!first_) out_.put(',');
        first_ = false;
    }
    Output& out_;
    Encoding encoding_;
    bool first_ = true;
};

}  // namespace kvx::dump
