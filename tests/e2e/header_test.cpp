// The header decides whether a file is converted at all and how its version
// is shown; the converted file is checked at a few absolute offsets.
#include <iterator>
#include <vector>

#include "tests/e2e/e2e.h"

namespace kvx_e2e {
namespace {

using kvx_test::frame_file;
using kvx_test::frame_layout;
using kvx_test::record;

const std::string not_valid = refused("CORE.KVX", "Not a valid .kvx file");
const std::string too_old = refused("CORE.KVX", "Cannot convert .kvx files before version 1.10");

// A whole frame behind the given 8-byte header, so that only the header can
// be what is refused.
Bytes with_header(const std::string& header) {
    Bytes image = frame_file("1.10");
    kvx_test::put_text(image, 0, header);
    return image;
}

struct RefusedHeader {
    const char* label;
    Bytes content;
    std::string message;
};

void PrintTo(const RefusedHeader& c, std::ostream* os) { *os << c.label; }

const RefusedHeader refused_headers[] = {
    {"Empty", {}, not_valid},
    {"OnlyMagic", kvx_test::to_bytes("kvx "), not_valid},
    {"SevenBytes", kvx_test::to_bytes("kvx 1.2"), not_valid},
    {"UpperCaseMagic", with_header("KVX 1.18"), not_valid},
    {"MagicWithoutBlank", with_header("kvx_1.18"), not_valid},
    {"MagicShifted", with_header(" kvx1.18"), not_valid},
    {"OtherFile", kvx_test::to_bytes("Some notes, not a diagram.\n"), not_valid},
    {"FileMarksOldFormat", with_header("kvx file"), too_old},
    {"BelowOldest", with_header("kvx 1.09"), too_old},
    {"HalfVersion", with_header("kvx 0.50"), too_old},
    {"VersionOne", with_header("kvx 1.0 "), too_old},
    {"Negative", with_header("kvx -1.2"), too_old},
    {"NoNumber", with_header("kvx abcd"), not_valid},
    {"UpperCaseFile", with_header("kvx FILE"), not_valid},
    {"Blanks", with_header("kvx     "), not_valid},
    {"OnlyPoint", with_header("kvx .   "), not_valid},
    {"NotANumber", with_header("kvx nan "), not_valid},
    {"Infinity", with_header("kvx inf "), not_valid},
    {"NulBytes", with_header(std::string("kvx \0\0\0\0", 8)), not_valid},
};

class RefusedHeaders : public Kvxcnvt, public ::testing::WithParamInterface<RefusedHeader> {};

TEST_P(RefusedHeaders, AreRefusedBeforeAnythingIsWritten) {
    const RefusedHeader& c = GetParam();
    put("CORE.KVX", c.content);

    const kvx_test::RunResult r = run({"core"});

    EXPECT_EQ(r.out, banner + c.message);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(get("CORE.KVX"), c.content);
    EXPECT_EQ(names(), std::vector<std::string>{"CORE.KVX"});
}

INSTANTIATE_TEST_SUITE_P(Headers, RefusedHeaders, ::testing::ValuesIn(refused_headers),
                         [](const auto& tp) { return std::string(tp.param.label); });

struct AcceptedVersion {
    const char* text;   // the 4 bytes of the version text
    const char* shown;  // as the progress line shows it
    const char* label = nullptr;
};

void PrintTo(const AcceptedVersion& c, std::ostream* os) { *os << '"' << c.text << '"'; }

// clang-format off
const AcceptedVersion spelled_versions[] = {
    {"9.99", "9.99"},
    // Texts that are not written with two decimals read as the number they start with.
    {"1.1 ", "1.10", "OneDecimal"}, {"1.2 ", "1.20", "TrailingBlank"}, {" 1.2", "1.20", "LeadingBlank"},
    {"+1.2", "1.20", "PlusSign"}, {"01.2", "1.20", "LeadingZero"}, {"1.2e", "1.20", "BareExponent"},
    {"1.2x", "1.20", "TrailingLetter"}, {"2e-0", "2.00", "Exponent"},
    // The whole number, however long.
    {"9e99", "8999999999999999948859130765266355329578537025198862586562510896759102769772101980841694466750283776.00",
     "HundredDigits"},
};

// Every version the tests know, shown as it is spelled, then the spellings
// above.
std::vector<AcceptedVersion> accepted_versions() {
    std::vector<AcceptedVersion> all;
    for (const char* v : kvx_test::version_texts) all.push_back({v, v});
    all.insert(all.end(), std::begin(spelled_versions), std::end(spelled_versions));
    return all;
}
// clang-format on

class AcceptedVersions : public Kvxcnvt, public ::testing::WithParamInterface<AcceptedVersion> {};

// Each version's frame, built in the layouts that version uses, converts
// completely to the current layouts.
TEST_P(AcceptedVersions, ConvertToTheCurrentVersion) {
    const AcceptedVersion& c = GetParam();
    put("CORE.KVX", frame_file(c.text));

    const kvx_test::RunResult r = run({"core"});

    // A file of the current version's frame needs no change.
    const bool current = c.shown == kvx_test::current_version_text;
    EXPECT_EQ(r.out, banner + (current ? progress_current("CORE.KVX") : progress("CORE.KVX", c.shown)) + completed);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, 0);
    const Bytes out = get("CORE.KVX");
    EXPECT_EQ(out.size(), kvx_test::converted_frame_size);
    EXPECT_EQ(kvx_test::get_text(out, 0, 8), kvx_test::current_header);
    EXPECT_EQ(names(), std::vector<std::string>{"CORE.KVX"});
}

INSTANTIATE_TEST_SUITE_P(Versions, AcceptedVersions, ::testing::ValuesIn(accepted_versions()), [](const auto& tp) {
    if (tp.param.label != nullptr) return std::string(tp.param.label);
    std::string name = std::string("v") + tp.param.text;
    name[2] = '_';
    return name;
});

// The oldest layouts: values land at their new offsets, and the fields the
// old layouts lack get their fixed values.
TEST_F(Kvxcnvt, OldestVersionLandsAtCurrentOffsets) {
    const auto in = frame_layout(1.10);
    const auto at_in = [&](const char* name, std::size_t field) { return record(in, name).offset + field; };
    Bytes old = frame_file("1.10");
    old[at_in("COLORS", 10)] = 0x11;    // group_index[0].g, right after the ten colour indexes
    old[at_in("COLORS", 11)] = 0x22;    // group_index[0].e
    old[at_in("COLORS", 1021)] = 0x33;  // last byte of the last colour
    kvx_test::put_f64(old, at_in("LINEWIDTH", 0), 0.75);
    old[at_in("LITHOPTIONS", 0)] = 1;                       // on
    kvx_test::put_f64(old, at_in("LITHOPTIONS", 3), 12.5);  // topDepth
    kvx_test::put_text(old, at_in("LITHOPTIONS", 35), "Lithology");
    kvx_test::put_text(old, at_in("heading 1", 0), "Heading one");
    kvx_test::put_text(old, at_in("footer", 0), "Footer");
    ASSERT_EQ(old.size(), kvx_test::frame_size(1.10));
    put("CORE.KVX", old);

    const kvx_test::RunResult r = run({"core.kvx"});
    ASSERT_EQ(r.exit_status, 0) << r.out;

    const Bytes out = get("CORE.KVX");
    const auto converted = kvx_test::converted_frame_layout();
    const auto at_out = [&](const char* name, std::size_t field) { return record(converted, name).offset + field; };
    ASSERT_EQ(out.size(), kvx_test::converted_frame_size);
    EXPECT_EQ(kvx_test::get_text(out, 0, 8), kvx_test::current_header);
    EXPECT_EQ(out[at_out("COLORS", 10)], 0) << "shades_of_gray";
    EXPECT_EQ(out[at_out("COLORS", 11)], 0x11);
    EXPECT_EQ(out[at_out("COLORS", 12)], 0x22);
    EXPECT_EQ(out[at_out("COLORS", 1022)], 0x33);
    EXPECT_EQ(kvx_test::get_f64(out, at_out("LINEWIDTH", 0)), 0.75) << "LINEWIDTH def";
    EXPECT_EQ(out[at_out("LITHOPTIONS", 0)], 1) << "LITHOPTIONS on";
    EXPECT_EQ(out[at_out("LITHOPTIONS", 1)], 0) << "keyOn";
    EXPECT_EQ(kvx_test::get_f64(out, at_out("LITHOPTIONS", 4)), 12.5) << "topDepth";
    EXPECT_EQ(kvx_test::get_f64(out, at_out("LITHOPTIONS", 36)), 0.25) << "hiteKeyText";
    EXPECT_EQ(kvx_test::get_f64(out, at_out("LITHOPTIONS", 44)), 1.2) << "boxWidth";
    EXPECT_EQ(kvx_test::get_text(out, at_out("LITHOPTIONS", 52), 10), std::string("Lithology\0", 10));
    EXPECT_EQ(kvx_test::get_text(out, at_out("heading 1", 0), 12), std::string("Heading one\0", 12));
    EXPECT_EQ(kvx_test::get_text(out, at_out("footer", 0), 7), std::string("Footer\0", 7));
}

// A current file is copied as it is, however its bytes are set; bytes after
// the last section are not part of the diagram and --drop-trailing drops them.
TEST_F(Kvxcnvt, CurrentVersionPassesThroughByteForByte) {
    const std::string current_text(kvx_test::current_version_text);
    Bytes current = frame_file(current_text);
    const std::size_t body = record(kvx_test::converted_frame_layout(), "COLORS").offset;
    for (std::size_t i = body; i < current.size(); ++i) current[i] = static_cast<unsigned char>(i * 7 + 3);
    const std::size_t counts = record(kvx_test::converted_frame_layout(), "KVN").offset;
    kvx_test::put_i16(current, counts + 16, 77);  // `boxes`: a count that governs no section
    Bytes with_trailer = current;
    kvx_test::put_text(with_trailer, current.size(), "trailing bytes");
    put("CORE.KVX", with_trailer);

    const kvx_test::RunResult r = run({"--drop-trailing", "core"});

    EXPECT_EQ(r.out,
              banner + progress_dropping("CORE.KVX", current_text, with_trailer.size() - current.size()) + completed);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(get("CORE.KVX"), current);
}

}  // namespace
}  // namespace kvx_e2e
