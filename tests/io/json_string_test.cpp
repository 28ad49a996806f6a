// The one JSON string writer: what must be escaped, and every way a byte
// sequence can fail to be UTF-8 (each such byte one U+FFFD, the bytes after it
// read afresh), against the texts JSON and UTF-8 call for.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "io/json_string.h"

namespace {

struct Case {
    const char* label;
    std::string_view in;
    std::string_view json;  // without the quotes
};

// clang-format off
const Case cases[] = {
    {"empty",                   "",                         ""},
    {"plain ASCII",             "Pinus 12.5 cm",            "Pinus 12.5 cm"},
    {"quote and backslash",     "a\"b\\c",                  "a\\\"b\\\\c"},
    {"named controls",          "\n\r\t",                   "\\n\\r\\t"},
    {"other controls",          std::string_view("\x00\x01\x1f", 3), "\\u0000\\u0001\\u001f"},
    {"DEL stays",               "\x7f",                     "\x7f"},
    {"two bytes",               "\xc3\xa9",                 "\xc3\xa9"},
    {"three bytes",             "\xe2\x82\xac",             "\xe2\x82\xac"},
    {"four bytes",              "\xf0\x9f\x8c\xb2",         "\xf0\x9f\x8c\xb2"},
    {"the last code point",     "\xf4\x8f\xbf\xbf",         "\xf4\x8f\xbf\xbf"},
    {"lone continuation byte",  "a\x80" "b",                "a\xef\xbf\xbd" "b"},
    {"overlong two bytes",      "\xc0\xaf",                 "\xef\xbf\xbd\xef\xbf\xbd"},
    {"overlong three bytes",    "\xe0\x80\xaf",             "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
    {"surrogate",               "\xed\xa0\x80",             "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
    {"above U+10FFFF",          "\xf4\x90\x80\x80",         "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
    {"cut at the end",          "x\xe2\x82",                "x\xef\xbf\xbd\xef\xbf\xbd"},
    {"cut before ASCII",        "\xe2\x82" "A",             "\xef\xbf\xbd\xef\xbf\xbd" "A"},
    {"never a lead byte",       "\xff\xfe",                 "\xef\xbf\xbd\xef\xbf\xbd"},
    {"escape after UTF-8",      "\xc3\xa9\"",               "\xc3\xa9\\\""},
};
// clang-format on

TEST(JsonString, EscapesAndReplacesWhatIsNotUtf8) {
    for (const Case& c : cases) {
        std::string out = "[";  // appended to what is there
        kvx::append_json_string(out, c.in);
        EXPECT_EQ(out, "[\"" + std::string(c.json) + "\"") << c.label;
    }
}

}  // namespace
