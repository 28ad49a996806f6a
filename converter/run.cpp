#include "converter/run.h"

#include <cstddef>
#include <map>

#include "converter/check.h"
#include "converter/command_line.h"
#include "converter/convert.h"
#include "converter/replace.h"
#include "format/sections.h"
#include "io/words.h"

namespace kvx {

namespace {

namespace fs = std::filesystem;

// What an interruption says once the file has taken its input's place.
std::string interrupted_after(const Target& t) {
    return "\nConversion interrupted: " + t.pathname + " was converted (the new file is in place), and the run " +
           "stopped there\n";
}

// Convert one file, saying what became of it. The progress line is written
// when the conversion starts writing; with --drop-trailing it is finished
// only when the file is done, so that it can say how many bytes were
// dropped: until then it stands open, and whatever is written after it
// begins a new line. False when the file is not converted.
bool convert_one(const Target& t, const ConvertOptions& options, std::ostream& out, IoBuffers& buffers) {
    const bool line_open = options.drop_trailing;
    bool started = false;
    ConvertOptions these = options;
    these.sync_directory = false;  // once for each directory, after its last file
    these.interrupted_after = interrupted_after(t);
    const FileResult r = convert_one_file(
        t.path, these,
        [&](const FileResult& progress) {
            started = true;
            out << progress_line(progress, t.pathname) << (line_open ? "" : "\n") << std::flush;
        },
        &buffers);
    if (r.status == Status::current) {
        out << progress_line(r, t.pathname) << progress_end(r) << "\n" << std::flush;
        return true;
    }
    if (r.status == Status::converted) {
        if (line_open) out << progress_end(r) << "\n";
        out << conversion_notes(r, t.pathname) << std::flush;
        return true;
    }
    if (line_open && started) out << "\n";
    out << conversion_failure(r, t.pathname) << std::flush;
    return false;
}

constexpr const char* usage = "Usage: kvxcnvt <filename> or kvxcnvt <*.kvx>\n";

// --help's usage shows every way of running the program; the plain usage
// line, for a run without arguments, stays the program's traditional one.
constexpr const char* help_usage =
    "Usage: kvxcnvt [--drop-trailing] [--keep-time] <filename>... or kvxcnvt <*.kvx>\n"
    "       kvxcnvt --check [--json] [--drop-trailing] <filename>... or kvxcnvt --check <*.kvx>\n";

void print_help(std::ostream& out) {
    out << help_usage << "\n"
        << "Converts diagram files (.KVX) of format version " << format_version(oldest_version) << " to "
        << format_version(current_version) << " to version " << format_version(current_version) << ",\n"
        << "in place. Each file named, or every .KVX file of a directory for *.kvx or\n"
           "DIR/*.kvx, is written to a temporary file beside it that then replaces the\n"
           "original in one step; a file that cannot be converted completely is left as\n"
           "it was. Exit status: 0 when every file was converted, 1 otherwise.\n"
           "\n"
           "  --check          say what a conversion would do to each file, and write\n"
           "                   nothing; exit status 0 when no file is one that cannot be\n"
           "                   converted\n"
           "  --json           with --check: one JSON object per file and line\n"
           "  --drop-trailing  convert a file with bytes after its last section, without\n"
           "                   them (otherwise such a file is left as it was)\n"
           "  --keep-time      the converted file keeps the original's modification time\n"
           "                   (otherwise it is dated now)\n"
           "  --help           show this text\n"
           "  --version        show the program's version and the file version it writes\n"
           "  --               the names that follow are file names, even those beginning\n"
           "                   with -\n";
}

}  // namespace

int convert_files(const std::vector<Target>& targets, const ConvertOptions& options, std::ostream& out) {
    // Each replacement is a single rename of a file already on the disk, in
    // the file's own directory, so a name holds its old file or its complete
    // new one; the new names are pushed to the disk together, once for each
    // directory, after the last replacement.
    IoBuffers buffers;
    std::map<fs::path, std::string> replaced_in;  // each directory, as the first of its files typed it
    bool failed = false;
    for (const Target& t : targets) {
        // Messages that cannot be written (a closed pipe, a full device) end
        // the run between two files: the user would not learn of the next.
        failed = !out || !convert_one(t, options, out, buffers);
        if (failed) break;
        replaced_in.emplace(t.directory, t.typed_directory);
    }
    for (const auto& [dir, typed] : replaced_in) {
        std::string why;
        if (os::sync_directory(dir, why)) continue;
        out << "The converted files are in place, but "
            << (typed.empty() ? std::string("the current directory") : "the directory " + typed)
            << " could not be pushed to the disk (" << why << "): their new names may not be on the disk yet\n"
            << std::flush;
        failed = true;
    }
    if (failed) return exit_failed;
    out << "Conversion completed\n" << std::flush;
    return exit_converted;
}

const char* lost_messages(const std::vector<std::string>& args) {
    if (parse_command(args).mode == Mode::check) {
        return "Cannot write the report to standard output; the check did not finish\n";
    }
    return "Cannot write messages to standard output; no further file was converted\n";
}

bool writes_its_product_to_standard_output(const std::vector<std::string>& args) {
    const Mode mode = parse_command(args).mode;
    return mode == Mode::check || mode == Mode::help || mode == Mode::version;
}

int run(const std::vector<std::string>& args, std::ostream& out) {
    const Command command = parse_command(args);
    if (command.mode == Mode::version) {
        out << "kvxcnvt " << KVX_VERSION << "\nwrites diagram files of version " << format_version(current_version)
            << "\n";
        return exit_converted;
    }
    // A check's report has no banner: one line per file and a summary, or
    // JSON Lines and nothing else.
    if (command.mode == Mode::check) {
        const Selection sel = select_files(command.names, out, NameRefusals::report, command.may_be_option);
        if (sel.refused) return exit_failed;
        return check_files(sel.targets, command.json, command.options, out);
    }
    out << "\nKVX file conversion utility\n";
    switch (command.mode) {
        case Mode::help: print_help(out); return exit_converted;
        case Mode::usage: out << usage; return exit_failed;
        case Mode::error: out << command.error << usage; return exit_failed;
        case Mode::check:
        case Mode::convert:
        case Mode::version: break;
    }
    const Selection sel = select_files(command.names, out, NameRefusals::end_the_run, command.may_be_option);
    if (sel.refused) return exit_failed;
    return convert_files(sel.targets, command.options, out);
}

}  // namespace kvx
