// kvxdump --lipd: the file read whole, its export made and checked, then
// written to standard output or, whole or not at all, to the file -o names;
// with --check, only judged.
#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dump/arguments.h"
#include "dump/dump.h"
#include "dump/lipd.h"
#include "dump/program.h"
#include "io/input.h"
#include "io/os.h"
#include "io/output_file.h"
#include "io/refusals.h"
#include "io/words.h"

namespace kvx::dump {

namespace {

namespace fs = std::filesystem;

void say(std::string_view text, std::FILE* to) {
    (void)std::fwrite(text.data(), 1, text.size(), to);
    (void)std::fflush(to);
}

// Why the export must not take the place of what -o names.
std::string clash_words(OutputClash c) {
    // There is no default: both diagram cases are named and leave the switch for the one text
    // after it.
    switch (c) {
        case OutputClash::the_input: return "is the file being exported";
        case OutputClash::diagram_name:
        case OutputClash::diagram_file: break;
    }
    return "is a diagram file";
}

}  // namespace

// The steps run in a fixed order: metadata, opening the input, the clash with -o, reading, export.
// A bad metadata file or output name thus ends the run before the diagram's bytes are read, and
// output is attempted only when export_lipd gives Status::written.
int run_lipd(const Invocation& call, std::FILE* out, std::FILE* err) {
    LipdMetadata metadata;
    if (!call.meta.empty()) {
        std::ifstream f(os::path_of(call.meta), std::ios::binary);
        std::ostringstream text;
        text << f.rdbuf();
        // The test is on f, which fails when the file could not be opened. An empty file sets the
        // failbit of text alone, so it goes on to the parser as an empty string.
        if (!f) {
            say("kvxdump: the metadata file " + call.meta + " cannot be read\n", err);
            return exit_failed;
        }
        std::string error;
        if (!parse_lipd_metadata(text.str(), metadata, error)) {
            say("kvxdump: the metadata file " + call.meta + " is not one: " + error + "\n", err);
            return exit_failed;
        }
    }
    // Taken after the --meta document is parsed, because the command line's values win over it.
    metadata.take(call.metadata);

    Input input;
    if (const auto refused = open_to_read(os::path_of(call.file), input)) {
        say(refusal_message(*refused, call.file), err);
        return exit_failed;
    }
    if (!call.output.empty()) {
        // The clash is judged against the input already opened, so this must follow open_to_read,
        // and it must come before any write that could replace a diagram.
        if (const auto clash = output_clash(os::path_of(call.output), input)) {
            say("kvxdump: " + call.output + " " + clash_words(*clash) + ": the export is not written over it\n", err);
            return exit_failed;
        }
    }
    std::string bytes;
    {
        // Holds 65536 bytes: a file of 150000 is appended as 65536, 65536 and 18928.
        std::array<char, 1 << 16> chunk;
        std::error_code ec;
        const auto size = fs::file_size(input.path, ec);
        // The size only saves reallocations. When it is unknown nothing is reserved, and the loop
        // still reads until fread gives 0.
        if (!ec) bytes.reserve(static_cast<std::size_t>(size));
        std::size_t got = 0;
        while ((got = std::fread(chunk.data(), 1, chunk.size(), input.file.f)) > 0) bytes.append(chunk.data(), got);
        // fread gives 0 at the end of the file and on an error alike; without this test a file
        // read in part would be exported as if whole.
        if (std::ferror(input.file.f) != 0) {
            say(std::string(read_error) + "The file " + call.file + " could not be read\n", err);
            return exit_failed;
        }
    }
    const LipdExport r = export_lipd({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}, metadata,
                                     call.options.encoding, call.check);
    switch (r.status) {
        case LipdExport::Status::refused: say(reading_message(r.read, call.file), err); return exit_failed;
        case LipdExport::Status::invalid: {
            std::string words = "kvxdump: " + call.file + " does not make a valid LiPD file; nothing was written:\n";
            for (const LipdProblem& p : r.problems)
                words += "  - " + lipd_problem_words(p, LipdFront::command_line) + "\n";
            // Under --check the list of problems is the product asked for, so it goes to standard
            // output; the exit status is a failure either way.
            say(words, call.check ? out : err);
            return exit_failed;
        }
        case LipdExport::Status::written: break;
    }
    if (call.check) {
        std::string words = call.file + " makes a valid LiPD file:";
        for (const LipdTable& t : r.tables) {
            words += "\n  " + t.filename + ": " + t.name + ", " + std::to_string(t.rows) + " rows, " +
                     std::to_string(t.columns) + " columns";
        }
        say(words + "\n", out);
        return exit_dumped;
    }
    if (!call.output.empty()) {
        if (const int error = write_whole_file(os::path_of(call.output), r.bag); error != 0) {
            say("kvxdump: the export could not be written to " + call.output + ": " + error_cause(error) + "\n", err);
            return exit_failed;
        }
        return exit_dumped;
    }
    // Cleared so that an earlier call's errno is not given as the cause; if it is still 0 after a
    // failure, the message names none.
    errno = 0;
    if (std::fwrite(r.bag.data(), 1, r.bag.size(), out) != r.bag.size() || std::fflush(out) != 0) {
        // Copied before the message is built and written, as those calls may change errno.
        const int error = errno;
        say("kvxdump: the output could not be written" + (error != 0 ? ": " + error_cause(error) : std::string()) +
                "\n",
            err);
        return exit_failed;
    }
    return exit_dumped;
}

}  // namespace kvx::dump
