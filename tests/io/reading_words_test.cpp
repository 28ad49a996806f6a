// The words of a reading's result, made from the values alone: the two lines
// of a file cut short or stopped by the device, the bytes after the last
// section, a refusal, an output not written; and the page's one-line form of
// them.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "io/results.h"
#include "io/words.h"

namespace {

// Sets only the status and the size; every other field keeps its default, so each case adds just
// what its status needs. The size is the 2893 that the expected texts give after "of".
kvx::FileResult result(kvx::Status s) {
    kvx::FileResult r;
    r.status = s;
    r.size = 2893;
    return r;
}

TEST(ReadingWords, EachStatusHasTheProgramsWords) {
    kvx::FileResult cut = result(kvx::Status::cut);
    // The place supplies all the numbers of the cut's words: index 17, variable 3, layout DATA and
    // offset 2890, set against the size 2893.
    kvx::Place at;
    at.section = kvx::Section::data_entries;
    at.layout = "DATA";
    at.index = 17;
    at.variable = 3;
    at.offset = 2890;
    cut.ends = at;
    // Shares its status with the output case below; the step, read or write, tells them apart.
    // Only the read failure has cut words, and its byte is error_offset, given without the file's
    // size.
    kvx::FileResult device = result(kvx::Status::system_error);
    device.step = kvx::Step::read;
    device.error = EIO;
    device.error_offset = 4096;
    kvx::FileResult trailing = result(kvx::Status::trailing);
    // Kept in step with the size: 2 bytes from 2891 end exactly at 2893.
    trailing.trailing = kvx::Trailing{.from = 2891, .count = 2};
    kvx::FileResult header = result(kvx::Status::refused);
    header.refusals = {kvx::Refusal::not_a_diagram_file};
    kvx::FileResult output = result(kvx::Status::system_error);
    output.step = kvx::Step::write;
    output.error = ENOSPC;
    struct Case {
        const char* what;
        kvx::FileResult r;
        std::string cut_words;
        std::string message;
    };
    const Case cases[] = {
        {"whole", result(kvx::Status::read), "", ""},
        {"cut", cut, "ends inside data entry 17 of variable 3 (DATA), at byte 2890 of 2893",
         "Error reading input .kvx file\nThe file ends inside data entry 17 of variable 3 (DATA), at byte 2890 of "
         "2893\n"},
        {"device", device,
         "could not be read to its end: the device reported a read error (input/output error) at byte 4096",
         "Error reading input .kvx file\nThe file could not be read to its end: the device reported a read error "
         "(input/output error) at byte 4096\n"},
        {"trailing", trailing, "",
         "The file has 2 bytes after its last section, from byte 2891 of 2893: its counts may be damaged, and "
         "kvxcnvt will not convert it as it stands\n"},
        {"header", header, "", "\nNot a valid .kvx file\n"},
        {"output", output, "", "kvxdump: the output could not be written: no space left on device\n"},
    };
    // Where cut_words is not empty, the message is the heading line, then "The file ", those words
    // and a newline, so a change of wording must be made in both columns.
    for (const Case& c : cases) {
        EXPECT_EQ(kvx::cut_words(c.r), c.cut_words) << c.what;
        EXPECT_EQ(kvx::reading_message(c.r), c.message) << c.what;
    }
}

// Newlines at either end vanish and each one between lines becomes ": ", so "one\ntwo\nthree"
// gives "one: two: three" and a lone newline gives an empty line.
TEST(ReadingWords, OneLineJoinsTheLinesAndDropsTheEnds) {
    const struct {
        const char* message;
        const char* line;
    } cases[] = {
        {"", ""},
        {"\n", ""},
        {"\nNot a valid .kvx file\n", "Not a valid .kvx file"},
        {"Error reading input .kvx file\nThe file ends inside the counts record (KVN), at byte 8 of 8\n",
         "Error reading input .kvx file: The file ends inside the counts record (KVN), at byte 8 of 8"},
        {"one\ntwo\nthree", "one: two: three"},
    };
    for (const auto& c : cases) EXPECT_EQ(kvx::one_line(c.message), c.line) << c.message;
}

}  // namespace
