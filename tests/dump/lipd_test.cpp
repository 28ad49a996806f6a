// The LiPD export's parts: SHA-256 and CRC-32 against published vectors, the
// metadata document's reader, and --lipd's command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dump/arguments.h"
#include "dump/lipd.h"
#include "dump/sha256.h"
#include "dump/zip.h"

namespace {

using kvx::dump::LipdMetadata;

// Each vector is hashed whole and again in pieces, once with processor instructions allowed and
// once without, so the two code paths and the buffering between updates must agree on one digest.
TEST(Sha256, KnownVectors) {
    struct Case {
        std::string input, digest;
    };
    // Padding adds one byte and an eight-byte length. 55 bytes therefore fill one 64-byte block
    // exactly (55 + 1 + 8), 56 push the length into a second block, and 64 leave all the padding
    // to a block of its own.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopq"
         "rstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // Lengths about the block's end and the room for the length.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    };
    // With the processor's instructions where it has them, and without.
    for (const bool instructions : {true, false}) {
        // The switch belongs to no object: it holds for every hash made after it, so it is set
        // before the vectors are run.
        kvx::dump::allow_sha256_instructions(instructions);
        for (const Case& c : cases) {
            EXPECT_EQ(kvx::dump::sha256_hex(c.input), c.digest) << c.input.size() << " bytes";
            // The same given in pieces of every size from 1 to 70.
            for (std::size_t piece = 1; piece <= 70 && c.input.size() < 200; ++piece) {
                // A fresh hasher for each piece size, since finish ends a message. The sizes run
                // past 64 so that a single update can also span a block's end; the million-byte
                // input is left out by its length.
                kvx::dump::Sha256 h;
                // substr shortens the last piece: 55 bytes in pieces of 30 arrive as 30 and 25.
                // The empty input gets no update at all, so finish must also work on an untouched
                // hasher.
                for (std::size_t at = 0; at < c.input.size(); at += piece) h.update(c.input.substr(at, piece));
                EXPECT_EQ(kvx::dump::hex(h.finish()), c.digest) << c.input.size() << " bytes in pieces of " << piece;
            }
        }
    }
    // Put back, or later tests in the same process would run without the instructions.
    kvx::dump::allow_sha256_instructions(true);
}

TEST(Crc32, KnownVectors) {
    EXPECT_EQ(kvx::dump::crc32(""), 0u);
    EXPECT_EQ(kvx::dump::crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(kvx::dump::crc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
    // Continued over pieces, the eight-byte steps and the single bytes.
    const std::string text = "The quick brown fox jumps over the lazy dog";
    // Both ends are included: cut 0 continues from the checksum of nothing, and a cut at the full
    // length adds nothing and must return the running value unchanged.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        // The second argument is the finished checksum of the bytes before, so callers can chain
        // results without undoing any final step.
        EXPECT_EQ(kvx::dump::crc32(text.substr(cut), kvx::dump::crc32(text.substr(0, cut))), 0x414FA339u) << cut;
    }
}

TEST(LipdMetadata, DocumentRead) {
    LipdMetadata m;
    std::string error;
    ASSERT_TRUE(kvx::dump::parse_lipd_metadata(
        R"({"dataset": "Tarn.TM2", "site": "Lake \"T\u00e4rn\"", "latitude": 54.25, "longitude": -2.5e0,
            "elevation": null, "archive": "peat", "depth_unit": "cm", "kind": "percent", "units": "%",
            "variables": {"QUER": {"kind": "counts", "units": "grains"}, "\ud83d\ude00": {"kind": "other"}}})",
        m, error))
        << error;
    EXPECT_EQ(m.dataset, "Tarn.TM2");
    EXPECT_EQ(m.site, "Lake \"T\xC3\xA4rn\"");
    // 54.25 and -2.5 have exact binary forms, so plain equality is enough.
    EXPECT_EQ(m.latitude, 54.25);
    EXPECT_EQ(m.longitude, -2.5);
    // A null is accepted as an item not given, where a value of the wrong type is refused.
    EXPECT_FALSE(m.elevation);
    EXPECT_EQ(m.kinds.at("QUER"), "counts");
    EXPECT_EQ(m.units_by_code.at("QUER"), "grains");
    // The pair d83d de00 joins into the one character U+1F600, four bytes in UTF-8. This variable
    // gives no units, which is allowed.
    EXPECT_EQ(m.kinds.at("\xF0\x9F\x98\x80"), "other");

    struct Case {
        std::string json, error;
    };
    // Byte positions count from 1. In the 1e999 case the number fills bytes 14 to 18 and the error
    // names 19, just past it; a string left open at the end of 11 bytes is reported at 12.
    const Case refused[] = {
        {"", "not JSON: the document ends early at byte 1"},
        {"[]", "the document is not a JSON object"},
        {R"({"site": 3})", "\"site\" is not a text"},
        {R"({"latitude": "54"})", "\"latitude\" is not a number"},
        {R"({"lat": 54})", "unknown member \"lat\""},
        {R"({"latitude": 1e999})", "not JSON: a number out of range at byte 19"},
        {R"({"site": "a"} x)", "not JSON: text after the document's end at byte 15"},
        {R"({"site": "a)", "not JSON: a string without its closing quote at byte 12"},
        {R"({"site": "\ud800"})", "not JSON: a lone surrogate at byte 17"},
        {R"({"variables": []})", "\"variables\" is not an object of variables by their codes"},
        {R"({"variables": {"Q": {"unit": "x"}}})", "the variable \"Q\" has an unknown member \"unit\""},
        {R"({"site": "a",})", "not JSON: an object's member without a quoted name at byte 14"},
    };
    for (const Case& c : refused) {
        // New for each case, so that nothing left from an earlier one can make a check pass.
        LipdMetadata none;
        std::string why;
        EXPECT_FALSE(kvx::dump::parse_lipd_metadata(c.json, none, why)) << c.json;
        EXPECT_EQ(why, c.error) << c.json;
    }
}

TEST(LipdCommandLine, OptionsGoWithLipd) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // An empty error marks a command line that must be accepted. Messages name the option as
    // typed, so -o and --output are separate cases.
    const Case cases[] = {
        {{"--lipd", "--site=Tarn", "--latitude=54.25", "--kind=QUER=counts", "--units=grains", "-o", "x.lpd", "--meta",
          "m.json", "A.KVX"},
         ""},
        {{"--site=Tarn", "A.KVX"}, "--site goes only with --lipd"},
        {{"--meta", "m.json", "--site=Tarn", "A.KVX"}, "--meta goes only with --lipd"},
        {{"--check", "--site=Tarn", "A.KVX"}, "--check goes only with --lipd"},
        {{"-o", "x", "A.KVX"}, "-o goes only with --lipd"},
        {{"--output=x", "A.KVX"}, "--output goes only with --lipd"},
        {{"--lipd", "--csv", "A.KVX"}, "--lipd and --csv cannot be used together"},
        {{"--lipd", "--latitude=north", "A.KVX"}, "--latitude takes a number of decimal degrees, not \"north\""},
        {{"--lipd", "--elevation=nan", "A.KVX"}, "--elevation takes a number of metres, not \"nan\""},
        {{"--lipd", "A.KVX", "-o"}, "-o needs a file name"},
        {{"--lipd", "--kind", "A.KVX"}, "--kind needs a value: --kind=KIND"},
    };
    for (const Case& c : cases) {
        const kvx::dump::Invocation i = kvx::dump::parse_arguments(c.args);
        EXPECT_EQ(i.error, c.error) << c.args.front();
        // The values below belong to the one accepted case; a refused line is judged by its
        // message alone.
        if (!c.error.empty()) continue;
        EXPECT_TRUE(i.lipd);
        EXPECT_EQ(i.output, "x.lpd");
        EXPECT_EQ(i.meta, "m.json");
        EXPECT_EQ(i.metadata.site, "Tarn");
        EXPECT_EQ(i.metadata.latitude, 54.25);
        // --kind=QUER=counts sets the kind of one variable by its code, while --units=grains,
        // without a code, sets the units for the whole dataset.
        EXPECT_EQ(i.metadata.kinds.at("QUER"), "counts");
        EXPECT_EQ(i.metadata.units, "grains");
        EXPECT_EQ(i.file, "A.KVX");
    }
}

}  // namespace
