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
#include <string>
#include <vector>

#include "dump.h"
#include "kvx_files.h"
#include "kvxgen.hpp"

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

Json dump_json(const Bytes& file, kvx::Encoding e = kvx::Encoding::latin1) {
    std::string text, message;
    const int status = kvx::dump::dump_in_memory(file, {kvx::dump::Form::json, e}, text, message);
    EXPECT_EQ(status, 0) << message;
    return Json::parse(text);
}

// The records of a dump in file order: each section's records, each variable
// block's records in turn, words as numbers.
void flatten(const Json& v, bool blocks, std::vector<const Json*>& out) {
    if (v.is_array()) {
        for (const Json& e : v) flatten(e, blocks, out);
    } else if (v.is_object() && blocks) {
        for (const auto& [section, records] : v.items()) flatten(records, false, out);
    } else {
        out.push_back(&v);
    }
}

std::vector<const Json*> records_of(const Json& dump) {
    std::vector<const Json*> out;
    for (const auto& [key, value] : dump.items()) {
        if (key == "version" || key == "layouts") continue;
        flatten(value, key == "variable blocks", out);
    }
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
    const Json& entries = dump.at("variable blocks").at(0).at("data entries");
    EXPECT_EQ(entries.at(0).at("x"), "NaN");
    EXPECT_EQ(entries.at(1).at("x"), "Infinity");
    EXPECT_EQ(entries.at(2).at("x"), "-Infinity");
    // 0xE9 is Θ in code page 437.
    EXPECT_EQ(dump.at("variable descriptions").at(0).at("name"), "a\"\\\n\x01\xCE\x98");
}

// A file cut inside any record: what was read is written, as JSON that
// parses, and the message names the record where the file ends and the byte
// where that record begins, as the generator laid the file out.
TEST(DumpJson, ACutFileSaysWhereItEnds) {
    const kvxgen::Generated g = every_section("1.18");
    for (std::size_t k = 1; k < g.input_records.size(); ++k) {
        const kvxgen::RecordSpan& r = g.input_records[k];
        const Bytes cut(g.input.begin(), g.input.begin() + static_cast<std::ptrdiff_t>(r.offset + r.size - 1));
        std::string text, message;
        ASSERT_EQ(kvx::dump::dump_in_memory(cut, {}, text, message), 1);
        EXPECT_TRUE(Json::accept(text)) << r.layout;
        const std::string l(r.layout);
        const std::string layout = l == "vdx" || l == "nlevs" || l == "order" ? "word" : l;
        const std::string tail = " (" + layout + "), at byte " + std::to_string(r.offset) + " of " +
                                 std::to_string(cut.size()) + "\n";
        EXPECT_TRUE(message.starts_with("Error reading input .kvx file\nThe file ends inside ")) << message;
        EXPECT_TRUE(message.ends_with(tail)) << message << " expected: " << tail;
    }
}

}  // namespace
