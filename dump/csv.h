// A CSV writer after RFC 4180: cells separated by commas, rows ended by CR LF,
// a cell quoted when it holds a comma, a quote or a line break, and a quote
// inside it doubled.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "encoding.h"
#include "output.h"

namespace kvx::dump {

class Csv {
public:
    Csv(Output& out, Encoding encoding) : out_(out), encoding_(encoding) {}

    void cell(std::string_view utf8) {
        separate();
        if (utf8.find_first_of(",\"\r\n") == std::string_view::npos) {
            out_.put(utf8);
        } else {
            out_.put(cell_text(utf8));
        }
    }
    // A cell as it is written, quoted where it must be.
    static std::string cell_text(std::string_view utf8) {
        if (utf8.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(utf8);
        std::string s = "\"";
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
