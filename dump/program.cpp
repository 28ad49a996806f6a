/*
 * Turns a command line into one run of kvxdump, with its product on one stream, its messages on
 * another and an exit status back. Refused arguments are dealt with first, then a closed output,
 * then help and version; an export is handed to run_lipd, and what remains is a dump. The dump
 * reads the first bytes of the file, then passes them with the same reader to dump_stream, which
 * writes through an Output. One FileResult carries the outcome of both reading and writing, so the
 * output must be flushed before the message and the status are taken from it.
 */
#include "dump/program.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "dump/arguments.h"
#include "dump/dump.h"
#include "io/file_reader.h"
#include "io/input.h"
#include "io/os.h"
#include "io/output_file.h"
#include "io/refusals.h"
#include "io/results.h"
#include "io/words.h"

namespace kvx::dump {

namespace {

namespace fs = std::filesystem;

// The message of an output that was not written, with the system's cause
// where it gave one.
std::string not_written(int error) {
    // Filled in as run does when a dump's output fails, so that reading_message words both
    // failures alike.
    FileResult r;
    r.status = Status::system_error;
    r.step = Step::write;
    r.error = error;
    return reading_message(r);
}

// A message or text on a stream; false when the stream did not take it all.
bool say(std::string_view text, std::FILE* to) {
    // The flush counts as part of the write: fwrite may only fill the stream's buffer, and a full
    // disk then shows first in fflush.
    return std::fwrite(text.data(), 1, text.size(), to) == text.size() && std::fflush(to) == 0;
}

std::string help() {
    // The usage and the character sets are put in from shared definitions. The first entry of
    // encoding_names is shown as the default, so the order of that table matters here.
    return usage() +
           "\n"
           "Writes the content of a diagram file (.KVX, any version from 1.10) to standard\n"
           "output, read as a conversion reads it; the file is never changed.\n"
           "\n"
           "  --json            the whole diagram as JSON (the default), described by the\n"
           "                    JSON Schema share/kvxcnvt/kvxdump.schema.json\n"
           "  --csv             the data as CSV: one row per level, one column per variable\n"
           "  --csv=long        the data as CSV: one row per data entry\n"
           "  --encoding=NAME   the character set of the file's texts: " +
           std::string(encoding_names.front().first) +
           " (the default),\n"
           "                    " +
           encoding_list(false) +
           "; the output is UTF-8\n"
           "\n"
           "  --lipd            the file exported as LiPD (.lpd), checked against LiPD's\n"
           "                    rules first; with what the file does not hold, its ITEMS:\n"
           "    --dataset=NAME, --site=NAME, --latitude=DEGREES, --longitude=DEGREES\n"
           "                    (WGS84), --elevation=METRES, --archive=TYPE (LiPD's\n"
           "                    archive types: lake sediment, peat, ...), --depth-unit=UNIT,\n"
           "                    --kind=KIND (percent, counts, concentration or other) and\n"
           "                    --units=UNITS for every variable, --kind=CODE=KIND and\n"
           "                    --units=CODE=UNITS for one\n"
           "    --meta FILE     the same as a JSON document (share/kvxcnvt/\n"
           "                    lipd-metadata.schema.json); the options win\n"
           "    -o OUT.lpd      write the export into OUT.lpd (whole, or not at all), not to\n"
           "                    standard output\n"
           "    --check         say what is missing or wrong, and write nothing\n"
           "  --help            show this text\n"
           "  --version         show the program's version\n"
           "  --                end of the options\n"
           "\n"
           "Exit status: 0 when every byte of the file was read and written out, 1\n"
           "otherwise (the JSON says \"complete\": false for a file that ends early, and\n"
           "\"trailing_bytes\" for bytes after its last section).\n";
}

}  // namespace

int run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err, bool out_closed) {
    const Invocation call = parse_arguments(args);
    const auto written = [&](std::string_view text) {
        errno = 0;
        if (say(text, out)) return exit_dumped;
        (void)say(not_written(errno), err);
        return exit_failed;
    };
    // Tested before the closed output, since this message goes to err and needs no standard
    // output.
    if (call.action == Action::error) {
        (void)say("kvxdump: " + call.error + "\n" + usage(), err);
        return exit_failed;
    }
    // Every other run's product is standard output: with nowhere to go, it
    // is not made at all. An export that -o names a file for is the one
    // exception.
    if (out_closed && !(call.lipd && !call.output.empty() && !call.check)) {
        (void)say("kvxdump: standard output is closed\n", err);
        return exit_failed;
    }
    switch (call.action) {
        case Action::help: return written(help());
        case Action::version: return written("kvxdump " KVX_VERSION "\n");
        case Action::error:
        case Action::dump: break;
    }
    // Handed over before the file is opened, because run_lipd opens its own Input.
    if (call.lipd) return run_lipd(call, out, err);

    // One open of the file: its header and its body are read from it.
    Input input;
    if (const auto refused = open_to_read(os::path_of(call.file), input)) {
        (void)say(refusal_message(*refused, call.file), err);
        return exit_failed;
    }
    const fs::path& path = input.path;
    std::error_code ec;
    IoBuffer buffer;
    // The reader works in the buffer's memory, so the buffer is declared first and outlives it.
    FileReader reader(input.file.f, buffer.span(), true);
    std::array<unsigned char, head_size> first{};
    // This overload reports through ec instead of throwing, and its return value is then no real
    // size. The dump below is therefore given got in its place: with 100 bytes read and no size
    // known, it is told 100.
    const std::uint64_t file_size = fs::file_size(path, ec);
    std::size_t got = 0;
    try {
        got = reader.read_up_to(first.data(), first.size());
    } catch (const ReadFailed& failed) {  // in the first bytes, before anything is written
        (void)say(reading_message(read_failed(failed, file_size)), err);
        return exit_failed;
    }
    // Made only once the first bytes are in, so a failure there leaves standard output untouched.
    Output text(out);
    // Only the got bytes really read are passed on; in a file shorter than the array, the zeros
    // after them are not taken for content.
    FileResult r = dump_stream(std::span(first).first(got), reader, ec ? got : file_size, call.options, text);
    // The flush stands first in the condition so that it runs even after a failed read, sending
    // out what was dumped up to there. Output's destructor does not write, so without this call up
    // to 262144 buffered bytes would be lost. A read failure already in r is kept: a write error
    // replaces only Status::read.
    if (!text.flush() && r.status == Status::read) {
        r.status = Status::system_error;
        r.step = Step::write;
        r.error = text.error();
    }
    (void)say(reading_message(r), err);
    return exit_status(r);
}

}  // namespace kvx::dump
