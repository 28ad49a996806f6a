// The JSON of kvxdump read back by a JSON parser and held against the
// generator: every field of every record, at the generator's own offsets in
// the file the conversion must make (its model, which shares no code with
// format/), for files of every version with every section.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dump/dump.h"
#include "io/words.h"
#include "tests/support/kvx_files.h"
#include "tools/kvxgen/kvxgen.hpp"

namespace {

using Json = nlohmann::ordered_json;
using Bytes = std::vector<unsigned char>;

kvxgen::Generated every_section(const std::string& version) {
    kvxgen::Options o;
    o.version = version;
    // Blocks with more, fewer and no data entries than there are levels.
    o.counts = {.vars = 3,
                .levs = 4,
                .groups = 2,
                .zones = 2,
                .zlabels = 2,
                .dates = 2,
                .dend = 1,
                .text = 2,
                .boxes = 5,
                .lith = 2,
                .lithboxes = 3};
    o.nlevs = {6, 2, 0};
    o.seed = 11;
    return kvxgen::generate(o);
}

// A dump in memory as the program makes one: its exit status back, its
// message in the words every front end takes.
int dumped(const Bytes& file, const kvx::dump::Options& options, std::string& text, std::string& message) {
    const kvx::FileResult r = kvx::dump::dump_in_memory(file, options, text);
    message = kvx::reading_message(r);
    return kvx::dump::exit_status(r);
}
template <typename Out>
int dumped_to(const Bytes& file, const kvx::dump::Options& options, Out& out, std::string& message) {
    const kvx::FileResult r = kvx::dump::dump_file(file, options, out);
    message = kvx::reading_message(r);
    return kvx::dump::exit_status(r);
}

Json dump_json(const Bytes& file, kvx::Encoding e = kvx::Encoding::latin1) {
    std::string text, message;
    const int status = dumped(file, {kvx::dump::Form::json, e}, text, message);
    EXPECT_EQ(status, 0) << message;
    return Json::parse(text);
}

// The records of a dump in file order. Each variable's object holds its
// description's fields, its index word and its block: the descriptions come
// first in the file, then the index words, then (after the levels, heading
// and footer lines) the blocks. Every key the document has is one of these.
std::vector<const Json*> records_of(const Json& dump) {
    const char* const before[] = {"counts",         "colour_table",      "line_widths", "font",   "rare_species_symbol",
                                  "diagram_limits", "lithology_options", "graph_style", "x_axis", "y_axis"};
    const char* const between[] = {"levels", "heading_lines", "footer_line"};
    const char* const after[] = {
        "dendrogram_options", "dendrogram_merges", "order",        "groups", "zone_defaults",   "zones",
        "zone_label_options", "zone_labels",       "date_options", "dates",  "lithology_boxes", "lithology_key",
        "free_text"};
    std::vector<const Json*> out;
    std::set<std::string> seen{"version", "layouts", "complete", "variables"};
    const auto section = [&](const char* key) {
        seen.insert(key);
        if (!dump.contains(key)) return;
        const Json& v = dump.at(key);
        if (!v.is_array()) {
            out.push_back(&v);
            return;
        }
        for (const Json& r : v) out.push_back(&r);
    };
    for (const char* k : before) section(k);
    const Json& variables = dump.at("variables");
    for (const Json& v : variables) out.push_back(&v);
    for (const Json& v : variables) out.push_back(&v.at("vdx"));
    for (const char* k : between) section(k);
    for (const Json& v : variables) {
        for (const char* k : {"nlevs", "graph_style", "x_axis"}) out.push_back(&v.at(k));
        for (const Json& e : v.at("data")) out.push_back(&e);
    }
    for (const char* k : after) section(k);
    for (const auto& [key, value] : dump.items()) EXPECT_TRUE(seen.contains(key)) << "a key of its own: " << key;
    return out;
}

// The JSON value of a generator field name: "d_color[3].red" is
// record["d_color"][3]["red"].
const Json& at_path(const Json& record, const std::string& name) {
    const Json* v = &record;
    std::size_t i = 0;
    while (i < name.size()) {
        if (name[i] == '[') {
            const std::size_t end = name.find(']', i);
            v = &v->at(std::stoul(name.substr(i + 1, end - i - 1)));
            i = end + 1;
        } else {
            if (name[i] == '.') ++i;
            const std::size_t end = name.find_first_of(".[", i);
            v = &v->at(name.substr(i, end - i));
            i = end == std::string::npos ? name.size() : end;
        }
    }
    return *v;
}

template <typename T>
T le(const Bytes& b, std::size_t at) {
    using U = std::conditional_t<sizeof(T) == 1, std::uint8_t,
                                 std::conditional_t<sizeof(T) == 2, std::uint16_t,
                                                    std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;
    U u = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) u = static_cast<U>(u | static_cast<U>(U{b.at(at + i)} << (8 * i)));
    return std::bit_cast<T>(u);
}

// Bytes of a text field up to its terminator, read as ISO 8859-1: every byte
// the code point of its value.
std::string latin1(const Bytes& b, std::size_t at, std::size_t width) {
    std::string s;
    for (std::size_t i = 0; i < width && b.at(at + i) != 0; ++i) {
        const unsigned c = b[at + i];
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else {
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return s;
}

template <typename F>
void expect_float(const Json& v, F expected, const std::string& what) {
    if (std::isnan(expected)) {
        EXPECT_EQ(v, "NaN") << what;
    } else if (std::isinf(expected)) {
        EXPECT_EQ(v, expected > 0 ? "Infinity" : "-Infinity") << what;
    } else {
        ASSERT_TRUE(v.is_number()) << what << ": " << v.dump();
        EXPECT_EQ(static_cast<F>(v.get<double>()), expected) << what;
    }
}

// One field of a record of the converted file against its JSON value.
void expect_field(const Json& record, const kvxgen::Field& f, const Bytes& out, std::size_t at,
                  const std::string& where) {
    const std::string what = where + "." + f.name;
    if (f.name == "flag") {
        const unsigned flag = out.at(at);
        const Json& j = record.at("flag");
        EXPECT_EQ(j.at("null"), (flag & 1) != 0) << what;
        EXPECT_EQ(j.at("num"), (flag & 2) != 0) << what;
        EXPECT_EQ(j.at("rare"), (flag & 4) != 0) << what;
        EXPECT_EQ(j.at("string"), (flag & 8) != 0) << what;
        EXPECT_EQ(j.at("unused"), flag >> 4) << what;
        return;
    }
    const Json& v = at_path(record, f.name);
    switch (f.kind) {
        case kvxgen::Kind::i8: EXPECT_EQ(v, le<std::int8_t>(out, at)) << what; break;
        case kvxgen::Kind::u8: EXPECT_EQ(v, le<std::uint8_t>(out, at)) << what; break;
        case kvxgen::Kind::i16: EXPECT_EQ(v, le<std::int16_t>(out, at)) << what; break;
        case kvxgen::Kind::f32: expect_float(v, le<float>(out, at), what); break;
        case kvxgen::Kind::f64: expect_float(v, le<double>(out, at), what); break;
        case kvxgen::Kind::text:
        case kvxgen::Kind::bytes: EXPECT_EQ(v, latin1(out, at, f.width)) << what; break;
    }
}

class EveryVersion : public ::testing::TestWithParam<const char*> {};

TEST_P(EveryVersion, EveryFieldOfEveryRecordHoldsWhatTheConversionWrites) {
    const kvxgen::Generated g = every_section(GetParam());
    const Json dump = dump_json(g.input);
    EXPECT_EQ(dump.at("version"), g.version);
    EXPECT_EQ(dump.at("complete"), true);
    EXPECT_FALSE(dump.contains("ends") || dump.contains("trailing_bytes"));
    const std::vector<const Json*> records = records_of(dump);
    // The model's records after the header, one for one.
    ASSERT_EQ(records.size() + 1, g.output_records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const kvxgen::RecordSpan& r = g.output_records[i + 1];
        const std::string where = std::string(r.layout) + " #" + std::to_string(i + 1);
        const kvxgen::Layout& layout = kvxgen::layout(r.layout);
        if (layout.fields.size() == 1 && layout.fields[0].kind == kvxgen::Kind::i16 && records[i]->is_number()) {
            EXPECT_EQ(*records[i], le<std::int16_t>(g.expected, r.offset)) << where;  // a bare word
            continue;
        }
        for (const kvxgen::Field& f : layout.fields)
            expect_field(*records[i], f, g.expected, r.offset + f.offset, where);
    }
}

TEST_P(EveryVersion, LayoutsAreThoseTheFileStoresItsRecordsIn) {
    const kvxgen::Generated g = every_section(GetParam());
    const Json dump = dump_json(g.input);
    std::set<std::string> stored, shown;
    for (std::size_t i = 1; i < g.input_records.size(); ++i) {
        const std::string l(g.input_records[i].layout);
        stored.insert(l == "vdx" || l == "nlevs" || l == "order" ? "word" : l);
    }
    for (const auto& [section, layout] : dump.at("layouts").items()) shown.insert(layout.get<std::string>());
    // The bare words have one layout in every version, and are not listed.
    stored.erase("word");
    EXPECT_EQ(shown, stored);
}

TEST_P(EveryVersion, AFileAndItsConversionDumpTheSameButForVersionAndLayouts) {
    const kvxgen::Generated g = every_section(GetParam());
    Json old_dump = dump_json(g.input);
    Json new_dump = dump_json(g.expected);
    EXPECT_EQ(new_dump.at("version"), kvx_test::current_version);
    for (Json* d : {&old_dump, &new_dump}) {
        d->erase("version");
        d->erase("layouts");
    }
    EXPECT_EQ(old_dump, new_dump);
}

INSTANTIATE_TEST_SUITE_P(Dump, EveryVersion, ::testing::ValuesIn(kvx_test::version_texts),
                         [](const auto& p) { return "v" + std::string(p.param).replace(1, 1, "_"); });

// Values that JSON has no number for, and texts that need escapes.
TEST(DumpJson, NonFiniteNumbersAndEscapedTexts) {
    kvxgen::Options o;
    o.version = kvx_test::current_version_text;
    o.counts = {.vars = 1, .levs = 3};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto bytes_of = [](float f) {
        const auto u = std::bit_cast<std::uint32_t>(f);
        return std::vector<std::uint8_t>{static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
                                         static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
    };
    o.overrides = {
        {"DATA", "x", 0, bytes_of(nan)},
        {"DATA", "x", 1, bytes_of(inf)},
        {"DATA", "x", 2, bytes_of(-inf)},
        {"KVVARS", "name", 0, {'a', '"', '\\', '\n', 0x01, 0xE9, 0}},
    };
    const kvxgen::Generated g = kvxgen::generate(o);
    const Json dump = dump_json(g.input, kvx::Encoding::cp437);
    const Json& entries = dump.at("variables").at(0).at("data");
    EXPECT_EQ(entries.at(0).at("x"), "NaN");
    EXPECT_EQ(entries.at(1).at("x"), "Infinity");
    EXPECT_EQ(entries.at(2).at("x"), "-Infinity");
    // 0xE9 is Θ in code page 437.
    EXPECT_EQ(dump.at("variables").at(0).at("name"), "a\"\\\n\x01\xCE\x98");
}

// A file cut inside any record of any version: what was read is written, as
// JSON that parses, marked incomplete, and both the document and the message
// name the record where the file ends and the byte where that record begins,
// as the generator laid the file out.
TEST_P(EveryVersion, ACutFileSaysWhereItEnds) {
    const kvxgen::Generated g = every_section(GetParam());
    for (std::size_t k = 1; k < g.input_records.size(); ++k) {
        const kvxgen::RecordSpan& r = g.input_records[k];
        const Bytes cut(g.input.begin(), g.input.begin() + static_cast<std::ptrdiff_t>(r.offset + r.size - 1));
        std::string text;
        const kvx::FileResult result = kvx::dump::dump_in_memory(cut, {}, text);
        const std::string message = kvx::reading_message(result);
        ASSERT_EQ(kvx::dump::exit_status(result), 1);
        const Json dump = Json::parse(text, nullptr, false);
        ASSERT_FALSE(dump.is_discarded()) << r.layout;
        const std::string l(r.layout);
        const std::string layout = l == "vdx" || l == "nlevs" || l == "order" ? "word" : l;
        // The same facts as values: the record's place and stored layout, the file's size.
        EXPECT_EQ(result.status, kvx::Status::cut) << l;
        ASSERT_TRUE(result.ends.has_value()) << l;
        EXPECT_EQ(result.ends->offset, r.offset) << l;
        EXPECT_EQ(result.ends->layout, layout) << l;
        EXPECT_EQ(result.size, cut.size()) << l;
        EXPECT_FALSE(result.trailing.has_value()) << l;
        const std::string tail = " (" + layout + "), at byte " + std::to_string(r.offset) + " of " +
                                 std::to_string(cut.size());
        EXPECT_TRUE(message.starts_with("Error reading input .kvx file\nThe file ends inside ")) << message;
        EXPECT_TRUE(message.ends_with(tail + "\n")) << message << " expected: " << tail;
        EXPECT_EQ(dump.at("complete"), false) << l;
        const Json& ends = dump.at("ends");
        EXPECT_EQ(ends.at("offset"), r.offset) << l;
        EXPECT_EQ(ends.at("file_size"), cut.size()) << l;
        EXPECT_EQ(ends.at("layout"), layout) << l;
        EXPECT_EQ(ends.at("message").get<std::string>() + "\n", message.substr(message.find('\n') + 1)) << l;
    }
}

// A variable whose block the file does not reach is still shown with its
// description and index word; one inside whose block it ends has what was
// read of the block.
TEST(DumpJson, ACutFileKeepsTheVariablesItDescribes) {
    const kvxgen::Generated g = every_section(kvx_test::current_version_text.data());
    std::size_t second_graph_style = 0;
    int graphs = 0;
    for (const kvxgen::RecordSpan& r : g.input_records) {
        if (r.layout == "GRAPHS" && ++graphs == 3) second_graph_style = r.offset;  // diagram-level, block 1, block 2
    }
    ASSERT_NE(second_graph_style, 0U);
    const Bytes cut(g.input.begin(), g.input.begin() + static_cast<std::ptrdiff_t>(second_graph_style + 1));
    std::string text, message;
    ASSERT_EQ(dumped(cut, {}, text, message), 1);
    const Json dump = Json::parse(text);
    const Json& variables = dump.at("variables");
    ASSERT_EQ(variables.size(), 3U);
    EXPECT_TRUE(variables.at(0).contains("data"));
    EXPECT_TRUE(variables.at(1).contains("nlevs"));
    EXPECT_FALSE(variables.at(1).contains("graph_style"));
    EXPECT_TRUE(variables.at(2).contains("vdx"));
    EXPECT_FALSE(variables.at(2).contains("nlevs"));
    EXPECT_EQ(dump.at("ends").at("variable"), 2);
    EXPECT_EQ(dump.at("ends").at("section"), "the variable's graph style");
}

// Bytes after the last section: the whole document, and a member that says
// how many there are and where they begin; exit status 1. A damaged count of
// variables (-1) leaves every block unread, the file's data among the bytes
// after what the walk takes for the last section.
TEST(DumpJson, BytesAfterTheLastSectionAreCountedAndFail) {
    kvxgen::Options o;
    o.version = kvx_test::current_version_text;
    o.counts = {.vars = 2, .levs = 0};
    const kvxgen::Generated g = kvxgen::generate(o);
    const Bytes file(g.input.begin(), g.input.end());
    // With vars -1 the walk goes from the y axis straight to the heading and
    // footer lines, reading them from where the descriptions begin.
    std::size_t descriptions = 0;
    for (const kvxgen::RecordSpan& r : g.input_records) {
        if (r.layout == "KVVARS" && descriptions == 0) descriptions = r.offset;
    }
    Bytes damaged = file;
    const std::size_t vars_at = g.input_records.at(1).offset + kvxgen::layout("KVN").fields.at(0).offset;
    damaged.at(vars_at) = 0xFF;
    damaged.at(vars_at + 1) = 0xFF;
    const std::uint64_t footer_end = descriptions + 5 * kvxgen::layout("TEXT_BLOCK").size;
    struct Case {
        const char* name;
        Bytes file;
        std::uint64_t end;
        const char* unit;  // of the count in the message
    };
    Bytes one = file, thousand = file;
    one.push_back(0);
    thousand.insert(thousand.end(), 1000, 0x55);
    const Case cases[] = {
        {"one byte", one, file.size(), " byte"},
        {"1000 bytes", thousand, file.size(), " bytes"},
        {"vars -1", damaged, footer_end, " bytes"},
    };
    for (const Case& c : cases) {
        std::string text;
        const kvx::FileResult result = kvx::dump::dump_in_memory(c.file, {}, text);
        std::string message = kvx::reading_message(result);
        EXPECT_EQ(kvx::dump::exit_status(result), 1) << c.name;
        EXPECT_EQ(result.status, kvx::Status::trailing) << c.name;
        ASSERT_TRUE(result.trailing.has_value()) << c.name;
        EXPECT_EQ(result.trailing->from, c.end) << c.name;
        EXPECT_EQ(result.trailing->count, c.file.size() - c.end) << c.name;
        const Json dump = Json::parse(text);
        EXPECT_EQ(dump.at("complete"), true) << c.name;
        EXPECT_EQ(dump.at("trailing_bytes").at("count"), c.file.size() - c.end) << c.name;
        EXPECT_EQ(dump.at("trailing_bytes").at("offset"), c.end) << c.name;
        EXPECT_EQ(message, "The file has " + std::to_string(c.file.size() - c.end) + c.unit +
                               " after its last section, from byte " + std::to_string(c.end) + " of " +
                               std::to_string(c.file.size()) +
                               ": its counts may be damaged, and kvxcnvt will not convert it as it stands\n")
            << c.name;
        for (const kvx::dump::Form form : {kvx::dump::Form::csv, kvx::dump::Form::csv_long}) {
            std::string csv;
            EXPECT_EQ(dumped(c.file, {form, kvx::Encoding::cp437}, csv, message), 1) << c.name;
        }
    }
}

// The library's entry for a C++ stream writes what the program writes.
TEST(DumpJson, AStreamGetsWhatTheProgramWrites) {
    const kvxgen::Generated g = every_section("1.20");
    std::string text, message;
    ASSERT_EQ(dumped(g.input, {}, text, message), 0);
    std::ostringstream os;
    EXPECT_EQ(dumped_to(g.input, {}, os, message), 0);
    EXPECT_EQ(os.str(), text);
}

// Handed over in pieces, as the page takes a dump, each form is what the
// program writes, piece after piece, every piece but the last a nearly full
// buffer; a piece the taker cannot keep fails the dump as a full disk does.
TEST(DumpJson, PiecesMakeWhatTheProgramWrites) {
    kvxgen::Options o;
    o.version = "1.10";
    o.counts.vars = 40;
    o.counts.levs = 4000;
    const kvxgen::Generated g = kvxgen::generate(o);
    constexpr std::size_t piece = 150'000;
    constexpr std::size_t usual = std::size_t{256} << 10;  // the buffer's least
    for (const kvx::dump::Form form : {kvx::dump::Form::json, kvx::dump::Form::csv, kvx::dump::Form::csv_long}) {
        std::string text, message;
        ASSERT_EQ(dumped(g.input, {form, kvx::Encoding::cp437}, text, message), 0);
        std::vector<std::string> pieces;
        {
            kvx::dump::Output out(
                [&](const char* p, std::size_t n) {
                    pieces.emplace_back(p, n);
                    return true;
                },
                piece);
            EXPECT_EQ(dumped_to(g.input, {form, kvx::Encoding::cp437}, out, message), 0);
        }
        std::string joined;
        for (const std::string& p : pieces) joined += p;
        EXPECT_EQ(joined, text);
        ASSERT_GE(pieces.size(), 2U) << text.size();
        for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
            EXPECT_LE(pieces[i].size(), usual);
            EXPECT_GT(pieces[i].size(), usual - 4096) << i;
        }

        int given = 0;
        kvx::dump::Output refusing([&](const char*, std::size_t) { return ++given < 2; }, usual);
        EXPECT_EQ(dumped_to(g.input, {form, kvx::Encoding::cp437}, refusing, message), 1);
        EXPECT_EQ(message, "kvxdump: the output could not be written\n");
    }
}

}  // namespace
