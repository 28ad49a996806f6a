/*
 * Turns doubles and texts into the characters an SVG holds, and builds path data command by
 * command. The free functions format one value each and keep nothing between calls. PathData holds
 * its pen in whole hundredths and appends in call order, each command measured from where the one
 * before left the pen.
 */
#include "plot/svg.h"

#include <algorithm>
#include <cmath>

#include "format/shortest.h"

namespace kvx::plot {

std::string mm(double v) {
    if (!std::isfinite(v)) v = 0;
    v = std::round(v * 100) / 100;
    if (v == 0) v = 0;  // no "-0"
    char b[64];
    const auto r = fixed_chars(b, b + sizeof b, v, 2);
    std::string s(b, r.ptr);
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

std::string number(double v) {
    // Ticks are whole multiples of their step, so that 0 is exactly 0; a
    // tiny value is a value of its own, not a rounding of 0.
    if (v == 0) v = 0;  // no "-0"
    char b[64];
    const double a = std::fabs(v);
    if (a == 0 || (a >= 1e-3 && a < 1e6)) {
        // Decimals that leave four significant digits: 12.34 has floor(log10) 1 and gets 2, 0.0123
        // has -2 and gets 5. The inner max keeps log10 away from 0.
        const int digits = std::max(0, 3 - static_cast<int>(std::floor(std::log10(std::max(a, 1e-3)))));
        const auto r = fixed_chars(b, b + sizeof b, v, digits);
        std::string s(b, r.ptr);
        // Without a decimal point the zeros belong to the whole number: 1500 must not become 15.
        if (s.find('.') != std::string::npos) {
            while (s.back() == '0') s.pop_back();
            if (s.back() == '.') s.pop_back();
        }
        return s;
    }
    const auto r = general_chars(b, b + sizeof b, v, 4);
    return {b, r.ptr};
}

std::string exact(double v) {
    if (!std::isfinite(v)) return "0";
    char b[64];
    const auto r = shortest_chars(b, b + sizeof b, v);
    return {b, r.ptr};
}

std::string escaped(std::string_view s) {
    std::string e;
    for (const char c : s) {
        switch (c) {
            case '&': e += "&amp;"; break;
            case '<': e += "&lt;"; break;
            case '>': e += "&gt;"; break;
            case '"': e += "&quot;"; break;
            default: e += c;
        }
    }
    return e;
}

namespace {

// A number of hundredths of a mm as the path data writes it: no trailing
// zeros and no leading zero ("-.6", "1.5", "12").
void put_hundredths(std::string& out, std::int64_t h) {
    if (h < 0) {
        out += '-';
        h = -h;
    }
    const std::int64_t whole = h / 100;
    const auto frac = static_cast<int>(h % 100);
    // Zero still needs a digit: 0 gives "0", while -60 gives "-.6" and 5 gives ".05".
    if (whole != 0 || frac == 0) out += std::to_string(whole);
    if (frac == 0) return;
    out += '.';
    out += static_cast<char>('0' + frac / 10);
    if (frac % 10 != 0) out += static_cast<char>('0' + frac % 10);
}

}  // namespace

std::int64_t PathData::hundredths(double v) {
    if (!std::isfinite(v)) return 0;
    // The clamp keeps the product within 1e14, which fits 64 bits; llround has no defined result
    // beyond its range.
    return std::llround(std::clamp(v, -1e12, 1e12) * 100);
}

PathData& PathData::move(double x, double y) {
    const std::int64_t hx = hundredths(x), hy = hundredths(y);
    if (d_.empty()) {
        d_ += 'M';
        pair(hx, hy);
    } else {
        d_ += 'm';
        pair(hx - x_, hy - y_);
    }
    x_ = start_x_ = hx;
    y_ = start_y_ = hy;
    return *this;
}

PathData& PathData::line(double x, double y) {
    const std::int64_t hx = hundredths(x), hy = hundredths(y);
    // Compared after rounding, with the pen left alone, so small steps are not lost: from 0, a
    // line to x 0.004 writes nothing and one to 0.008 then writes "h.01".
    if (hx == x_ && hy == y_) return *this;  // already there
    if (hy == y_) return to_x(hx);
    if (hx == x_) return to_y(hy);
    d_ += 'l';
    pair(hx - x_, hy - y_);
    x_ = hx;
    y_ = hy;
    return *this;
}

PathData& PathData::by(char command, double d) {
    const std::int64_t h = hundredths(d);
    return command == 'h' ? to_x(x_ + h) : to_y(y_ + h);
}

void PathData::close() {
    d_ += 'z';
    // In SVG, z takes the current point back to the subpath's start, so a relative command after
    // it is measured from there.
    x_ = start_x_;
    y_ = start_y_;
}

PathData& PathData::to_x(std::int64_t hx) {
    d_ += 'h';
    put_hundredths(d_, hx - x_);
    x_ = hx;
    return *this;
}

PathData& PathData::to_y(std::int64_t hy) {
    d_ += 'v';
    put_hundredths(d_, hy - y_);
    y_ = hy;
    return *this;
}

void PathData::pair(std::int64_t a, std::int64_t b) {
    put_hundredths(d_, a);
    d_ += ',';
    put_hundredths(d_, b);
}

}  // namespace kvx::plot
