// The frame of a file whose counts are all zero: the counts record, the six
// chart-wide records, the diagram-level graph style and axes, and the five
// text blocks. Each input is built byte by byte in the layouts its version
// calls for, with a distinct value in every byte; the expected output is put
// together from the offsets of format/README.md as pieces copied from absolute
// input offsets and fixed values, independently of the converter's records.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "format/in_memory.h"
#include "format/sections.h"
#include "tests/format/conversion.h"
#include "tests/support/kvx_files.h"

namespace {

using kvx_format_test::Bytes;
using kvx_format_test::convert;

Bytes le16(std::int16_t v) {
    const auto u = static_cast<std::uint16_t>(v);
    return {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8)};
}

Bytes le64(double d) {
    const auto u = std::bit_cast<std::uint64_t>(d);
    Bytes b(8);
    for (int i = 0; i < 8; ++i) b[static_cast<std::size_t>(i)] = static_cast<unsigned char>(u >> (8 * i));
    return b;
}

// One piece of an expected output record.
struct Piece {
    enum Kind { copy, text, value } kind;
    std::size_t from = 0;  // offset in the input record (copy, text)
    std::size_t size = 0;  // bytes (copy, text)
    Bytes bytes{};         // the fixed value
};

Piece copy(std::size_t from, std::size_t size) { return {Piece::copy, from, size}; }
Piece text(std::size_t from, std::size_t size) { return {Piece::text, from, size}; }
Piece value(Bytes b) { return {Piece::value, 0, 0, std::move(b)}; }
Piece zeros(std::size_t n) { return value(Bytes(n, 0)); }

// A text field upgraded: the string and its terminator, zeros behind it; a
// text that fills its field with no terminator is copied as it stands.
Bytes upgraded_text(const unsigned char* src, std::size_t size) {
    Bytes out(size, 0);
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = src[i];
        if (src[i] == 0) break;
    }
    return out;
}

struct Layout {
    const char* name;
    std::size_t in_size;
    std::vector<Piece> out;            // how the current record is made from it
    std::vector<std::size_t> texts{};  // offsets of text fields in the input record, 8 apart at least
};

// Current layouts: copied whole.
Layout current(const char* name, std::size_t size) { return {name, size, {copy(0, size)}}; }

// clang-format off
const Layout kvn119{"KVN119", 18, {copy(0, 18), zeros(4)}};
const Layout kvn123{"KVN123", 20, {copy(0, 20), copy(18, 2)}};
const Layout kvn = current("KVN", 22);
const Layout colors111{"COLORS111", 1022, {copy(0, 10), zeros(1), copy(10, 1012)}};
const Layout colors = current("COLORS", 1023);
const Layout linewidth = current("LINEWIDTH", 72);
const Layout font112{"FONT112", 16, {value({1}), copy(0, 2), zeros(2), zeros(20), copy(2, 14)}};
const Layout font113{"FONT113", 17, {copy(0, 3), zeros(2), zeros(20), copy(3, 14)}};
const Layout font114{"FONT114", 19, {copy(0, 5), zeros(20), copy(5, 14)}};
const Layout font = current("FONT", 39);
const Layout rare = current("RARESPECIES", 6);
const Layout diag = current("DIAG_LIMITS", 65);
const Layout lopt120{"LITHOPTIONS120", 56,
                     {copy(0, 1), zeros(1), copy(1, 34), value(le64(0.25)), value(le64(1.2)), text(35, 21)},
                     {35}};
const Layout lopt = current("LITHOPTIONS", 73);
const Layout graphs125{"GRAPHS125", 64, {copy(0, 33), value({1}), copy(33, 31)}};
const Layout graphs = current("GRAPHS", 65);
const Layout xaxis116{"XAXIS116", 201, {copy(0, 4), zeros(1), copy(4, 166), text(170, 31)}, {170}};
const Layout xaxis117{"XAXIS117", 201, {copy(0, 4), zeros(1), copy(4, 166), text(170, 31)}, {170}};
const Layout xaxis = current("XAXIS", 202);
const Layout yaxis110{"YAXIS110", 351,
                      {copy(0, 3), value(le16(1)), copy(3, 14), value(le64(0.2)), copy(17, 8), value(le64(0.3)),
                       copy(25, 184), text(209, 71), text(280, 71)},
                      {209, 280}};
const Layout yaxis117{"YAXIS117", 359,
                      {copy(0, 3), value(le16(1)), copy(3, 14), value(le64(0.2)), copy(17, 200), text(217, 71),
                       text(288, 71)},
                      {217, 288}};
const Layout yaxis118{"YAXIS118", 367,
                      {copy(0, 3), value(le16(1)), copy(3, 222), text(225, 71), text(296, 71)},
                      {225, 296}};
const Layout yaxis = current("YAXIS", 369);
const Layout text_block = current("TEXT_BLOCK", 95);
// clang-format on

// The layouts a file of this version holds, in file order, by the format's
// thresholds (kept in the test support).
std::vector<const Layout*> frame_layouts(double v) {
    static const Layout* const all[] = {&kvn119,  &kvn123,   &kvn,       &colors111, &colors,   &linewidth,
                                        &font112, &font113,  &font114,   &font,      &rare,     &diag,
                                        &lopt120, &lopt,     &graphs125, &graphs,    &xaxis116, &xaxis117,
                                        &xaxis,   &yaxis110, &yaxis117,  &yaxis118,  &yaxis,    &text_block};
    std::vector<const Layout*> layouts;
    for (const kvx_test::FrameRecord& r : kvx_test::frame_layout(v)) {
        const auto l = std::find_if(std::begin(all), std::end(all),
                                    [&](const Layout* a) { return a->name == r.layout; });
        if (l == std::end(all) || (*l)->in_size != r.size) throw std::logic_error("no piece table for " + r.layout);
        layouts.push_back(*l);
    }
    return layouts;
}

struct Frame {
    Bytes input;
    Bytes expected;
    std::vector<std::size_t> in_starts;   // absolute offset of each input record
    std::vector<std::size_t> out_starts;  // absolute offset of each output record
};

// Build the input (counts zero, every other byte distinct and non-zero, text
// fields a short string, a terminator and junk) and the output it must give.
Frame build_frame(const std::string& version_text, double v) {
    Frame f;
    f.input.assign(version_text.begin(), version_text.end());
    f.input.insert(f.input.begin(), {'k', 'v', 'x', ' '});
    f.expected = kvx_test::to_bytes(kvx_test::current_header);
    unsigned seed = 1;
    for (const Layout* l : frame_layouts(v)) {
        Bytes rec(l->in_size);
        if (f.in_starts.empty()) {
            // the counts record: every count zero
        } else {
            for (auto& b : rec) b = static_cast<unsigned char>(seed++ % 251 + 1);
            for (std::size_t t : l->texts) {
                rec[t] = 'T';
                rec[t + 1] = static_cast<unsigned char>('a' + seed % 26);
                rec[t + 2] = 0;  // bytes after this are junk
            }
        }
        f.in_starts.push_back(f.input.size());
        f.out_starts.push_back(f.expected.size());
        for (const Piece& p : l->out) {
            switch (p.kind) {
                case Piece::copy:
                    f.expected.insert(f.expected.end(), rec.begin() + static_cast<long>(p.from),
                                      rec.begin() + static_cast<long>(p.from + p.size));
                    break;
                case Piece::text: {
                    const Bytes t = upgraded_text(rec.data() + p.from, p.size);
                    f.expected.insert(f.expected.end(), t.begin(), t.end());
                    break;
                }
                case Piece::value: f.expected.insert(f.expected.end(), p.bytes.begin(), p.bytes.end()); break;
            }
        }
        f.input.insert(f.input.end(), rec.begin(), rec.end());
    }
    return f;
}

struct VersionCase {
    std::string text;
    double version;
};

class FrameTest : public testing::TestWithParam<VersionCase> {};

TEST_P(FrameTest, ConvertsToTheCurrentFrame) {
    const auto& [version_text, v] = GetParam();
    const Frame f = build_frame(version_text, v);
    const Bytes out = convert(f.input);
    ASSERT_EQ(out.size(), kvx_test::converted_frame_size);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 8), kvx_test::current_header);
    // Record by record, so that a failure names the record.
    for (std::size_t r = 0; r < f.out_starts.size(); ++r) {
        const std::size_t begin = f.out_starts[r];
        const std::size_t end = r + 1 < f.out_starts.size() ? f.out_starts[r + 1] : f.expected.size();
        for (std::size_t i = begin; i < end; ++i) {
            ASSERT_EQ(out[i], f.expected[i]) << "record " << r << " (" << frame_layouts(v)[r]->name
                                             << "), output offset " << i << " (" << i - begin << " in the record)";
        }
    }
}

std::vector<VersionCase> all_versions() {
    std::vector<VersionCase> cases;
    for (const char* text : kvx_test::version_texts) cases.push_back({text, std::strtod(text, nullptr)});
    cases.push_back({"1.1 ", 1.10});
    cases.push_back({"1.2 ", 1.20});
    cases.push_back({" 1.2", 1.20});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryVersion, FrameTest, testing::ValuesIn(all_versions()),
                         [](const testing::TestParamInfo<VersionCase>& p) {
                             std::string n = "v" + p.param.text;
                             for (char& c : n) {
                                 if (c == '.' || c == ' ') c = '_';
                             }
                             return n + "_" + std::to_string(p.index);
                         });

// Where a frame record begins in a file of the given version, and in every
// converted file.
std::size_t in_at(double version, std::string_view record) {
    return kvx_test::record(kvx_test::frame_layout(version), record).offset;
}
std::size_t out_at(std::string_view record) {
    return kvx_test::record(kvx_test::converted_frame_layout(), record).offset;
}

Bytes slice(const Bytes& b, std::size_t off, std::size_t n) {
    return Bytes(b.begin() + static_cast<long>(off), b.begin() + static_cast<long>(off + n));
}

// Spot checks of the values the upgrades fill in, at absolute offsets of the
// output of an all-zero version 1.10 file.
TEST(FrameValues, Version110GetsEveryDefault) {
    const Bytes out = convert(kvx_test::frame_file("1.10"));
    ASSERT_EQ(out.size(), kvx_test::converted_frame_size);
    auto at = [&](std::string_view record, std::size_t field, std::size_t n) {
        return slice(out, out_at(record) + field, n);
    };
    EXPECT_EQ(at("COLORS", 10, 1), Bytes{0});         // shades_of_gray
    EXPECT_EQ(at("FONT", 0, 1), Bytes{1});            // font type from num 0
    EXPECT_EQ(at("FONT", 3, 2), le16(0));             // italic_num
    EXPECT_EQ(at("FONT", 5, 20), Bytes(20, 0));       // name
    EXPECT_EQ(at("LITHOPTIONS", 1, 1), Bytes{0});     // keyOn
    EXPECT_EQ(at("LITHOPTIONS", 36, 8), le64(0.25));  // hiteKeyText
    EXPECT_EQ(at("LITHOPTIONS", 44, 8), le64(1.2));   // boxWidth
    EXPECT_EQ(at("GRAPHS", 33, 1), Bytes{1});         // zero_symbol
    EXPECT_EQ(at("XAXIS", 4, 1), Bytes{0});           // labeltic0
    EXPECT_EQ(at("YAXIS", 3, 2), le16(1));            // axisNo
    EXPECT_EQ(at("YAXIS", 19, 8), le64(0.2));         // space
    EXPECT_EQ(at("YAXIS", 35, 8), le64(0.3));         // xdist
}

// Before 1.13 a font had no type: it follows from the font number.
TEST(FrameValues, FontTypeFollowsTheOldFontNumber) {
    const struct {
        std::int16_t num;
        unsigned char type;
    } cases[] = {{-107, 2}, {-106, 1}, {-32768, 2}, {-200, 2}, {0, 1}, {1, 1}, {32767, 1}};
    for (const auto& c : cases) {
        Bytes input = kvx_test::frame_file("1.12");  // COLORS current, FONT112
        const Bytes num = le16(c.num);
        const std::size_t font_in = in_at(1.12, "FONT");
        std::memcpy(&input[font_in], num.data(), 2);
        const Bytes out = convert(input);
        const std::size_t font_out = out_at("FONT");
        EXPECT_EQ(out[font_out], c.type) << "num " << c.num;
        EXPECT_EQ(slice(out, font_out + 1, 2), num) << "num " << c.num;
    }
}

// The unsigned truncation value of 1.16 keeps its byte in the signed field.
TEST(FrameValues, TruncValKeepsItsByte) {
    for (const unsigned char b : Bytes{0, 127, 128, 200, 255}) {
        Bytes input = kvx_test::frame_file("1.16");
        input[in_at(1.16, "XAXIS") + 160] = b;
        const Bytes out = convert(input);
        EXPECT_EQ(out[out_at("XAXIS") + 161], b);
    }
}

// Damaged texts with no terminator: into a larger field they are kept whole
// and terminated; into a field of the same size they are copied unchanged.
// The lithology options' title is the last field of its record; the graph
// type that follows it is made non-zero, so that a terminator written past
// the title's end would show.
TEST(FrameValues, UnterminatedLegacyTextStaysWithinItsField) {
    Bytes input = kvx_test::frame_file("1.10");
    const std::size_t lopt_in = in_at(1.10, "LITHOPTIONS");
    for (std::size_t i = 0; i < 21; ++i) input[lopt_in + 35 + i] = 'A';
    input[in_at(1.10, "GRAPHS")] = 0x5A;
    const Bytes out = convert(input);
    const std::size_t title_out = out_at("LITHOPTIONS") + 52;
    EXPECT_EQ(slice(out, title_out, 21), Bytes(21, 'A'));
    ASSERT_EQ(title_out + 21, out_at("GRAPHS"));
    EXPECT_EQ(out[out_at("GRAPHS")], 0x5A) << "the next record, graph type, is not overwritten";
}

// A file that ends inside any record of the frame does not convert.
TEST(FrameTruncation, EveryCutInsideTheFrameIsAShortRead) {
    const std::string current(kvx_test::current_version_text);
    for (const VersionCase& v : {VersionCase{"1.10", 1.10}, VersionCase{current, kvx_test::current_version}}) {
        const Frame f = build_frame(v.text, v.version);
        for (std::size_t cut = kvx_test::header_size; cut < f.input.size(); ++cut) {
            kvx::MemoryReader in(
                std::span<const unsigned char>(f.input).subspan(kvx_test::header_size, cut - kvx_test::header_size));
            kvx::MemoryWriter out;
            EXPECT_THROW(kvx::convert_body(v.version, in, out), kvx::ShortRead) << v.text << " cut at " << cut;
        }
    }
}

}  // namespace
