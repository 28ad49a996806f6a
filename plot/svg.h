// The SVG primitives of a drawing: numbers as the picture writes them, an
// element written attribute by attribute, and compact path data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kvx::plot {

// A length as the drawing writes it: at most two decimals, the same on every
// system ("12.5", never "-0").
[[nodiscard]] std::string mm(double v);

// A value as a tick label: at most four significant digits, without an
// exponent from 0.001 to a million.
[[nodiscard]] std::string number(double v);

// A number in full, for the attributes that state a drawing's scales and
// results: the shortest text that reads back as the same double.
[[nodiscard]] std::string exact(double v);

// A text with the characters XML gives a meaning to escaped.
[[nodiscard]] std::string escaped(std::string_view s);

// One element of the SVG, written as its attributes are given, values and
// texts escaped: El(out, "rect")("x", "1")("y", "2").empty().
class El {
public:
    El(std::string& out, std::string_view name) : out_(out), name_(name) {
        out_ += '<';
        out_ += name;
    }
    El& operator()(std::string_view key, std::string_view value) {
        out_ += ' ';
        out_ += key;
        out_ += "=\"";
        out_ += escaped(value);
        out_ += '"';
        return *this;
    }
    // An element with no content, or one whose content follows, each ending
    // its line unless `line` is false.
    void empty(bool line = true) { out_ += line ? "/>\n" : "/>"; }
    void open(bool line = true) { out_ += line ? ">\n" : ">"; }
    void text(std::string_view t) {
        out_ += '>';
        out_ += escaped(t);
        close();
    }
    // Content already written as markup (spans of a text), then the end tag.
    void markup(std::string_view m) {
        out_ += '>';
        out_ += m;
        close();
    }

private:
    void close() {
        out_ += "</";
        out_ += name_;
        out_ += ">\n";
    }
    std::string& out_;
    std::string_view name_;
};

// A path's data, put together a command at a time: the first move absolute,
// every other command relative to the pen, and a line along an axis as h or
// v, so that the data takes few bytes whatever the place of the panel. Every
// coordinate is rounded to hundredths of a mm, so that the relative commands
// add up to the rounded absolute places exactly.
class PathData {
public:
    PathData& move(double x, double y);
    PathData& line(double x, double y);  // nothing where the pen is there already
    PathData& across(double x) { return to_x(hundredths(x)); }
    PathData& down(double y) { return to_y(hundredths(y)); }
    // A relative stretch along x ('h') or y ('v').
    PathData& by(char command, double d);
    void close();
    [[nodiscard]] bool empty() const { return d_.empty(); }
    [[nodiscard]] const std::string& str() const { return d_; }

private:
    static std::int64_t hundredths(double v);
    PathData& to_x(std::int64_t hx);
    PathData& to_y(std::int64_t hy);
    void pair(std::int64_t a, std::int64_t b);
    std::string d_;
    std::int64_t x_ = 0, y_ = 0;              // the pen
    std::int64_t start_x_ = 0, start_y_ = 0;  // where its subpath began
};

}  // namespace kvx::plot
