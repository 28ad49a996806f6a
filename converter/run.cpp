#include "run.h"

#include <cstddef>
#include <map>
#include <optional>
#include <system_error>

#include "check.h"
#include "command_line.h"
#include "file_writer.h"
#include "input.h"
#include "replace.h"
#include "sections.h"

namespace kvx {

namespace {

namespace fs = std::filesystem;

// The size of the open input; 0 when the system cannot tell.
std::uint64_t file_size(const Input& in) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(in.path, ec);
    return ec ? 0 : size;
}

// A file not converted: its message, and false.
bool fail(std::ostream& out, const std::string& message) {
    out << message << std::flush;
    return false;
}

// The temporary file is created only where nothing bears its name yet.
// Whatever does is left alone: it may be the partial output of an
// interrupted run, but it may as well be a file of the user's that happens
// to bear that name, and the two cannot be told apart.
std::optional<std::string> create_temporary(const Target& t, const fs::path& temp, File& tmp) {
    std::string why;
    tmp.f = os::create_new(temp, &why);
    if (tmp.f != nullptr) return std::nullopt;
    const std::string refused = "\n" + t.pathname + ": Cannot open new kvx file in " +
                                (t.typed_directory.empty() ? std::string("the current directory") : t.typed_directory) +
                                ": ";
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(temp, ec))) return refused + as_reason(why) + "\n";
    return refused + std::string(temporary_name) +
           " already exists: another conversion may be running there, or one was stopped; when none is running,"
           " move or delete it and run again\n";
}

// The progress line. With --drop-trailing it is finished only when the file
// is done, so that it can say how many bytes were dropped: until then it
// stands open, and whatever is written after it begins a new line.
void print_progress(std::ostream& out, const Target& t, double version, bool open) {
    out << "Converting file " << t.pathname << " version " << format_version(version) << " to version "
        << format_version(current_version) << (open ? "" : "\n") << std::flush;
}

std::string trailing_words(std::uint64_t trailing, std::uint64_t from, std::uint64_t size) {
    return std::to_string(trailing) + (trailing == 1 ? " byte follows" : " bytes follow") +
           " the last section, from byte " + std::to_string(from) + " of " + std::to_string(size);
}

// A read error of the device: not a file that ends early.
std::string read_failure(const Target& t, const FileReader& reader) {
    return t.pathname + ": Error reading input .kvx file: " + reader.read_error() +
           "; nothing was changed\nConversion aborted\n";
}

// The messages of a conversion given up. Its new file goes: left behind, it
// would hold the temporary name, which is never overwritten, and keep every
// later run out of the directory.
std::optional<std::string> abort_message(Ending how, const Target& t, const Input& in, const FileReader& reader,
                                         const fs::path& temp) {
    switch (how) {
        case Ending::complete: return std::nullopt;
        case Ending::short_read: os::remove_new(temp); return std::string(read_error) + "Conversion aborted\n";
        case Ending::write_failed: os::remove_new(temp); return "Error writing new .kvx file\nConversion aborted\n";
        case Ending::read_failed: os::remove_new(temp); return read_failure(t, reader);
        case Ending::trailing: {
            os::remove_new(temp);
            const std::uint64_t end = reader.position();
            const std::uint64_t size = file_size(in);
            return t.pathname + ": " + trailing_words(size > end ? size - end : 0, end, size) +
                   "; nothing was changed (--drop-trailing converts the file without them)\nConversion aborted\n";
        }
    }
    return std::nullopt;
}

// The new file takes the old one's time of last modification, so that an
// archive sorted by date keeps its order.
std::optional<std::string> keep_time(const Target& t, const Input& in, const fs::path& temp) {
    std::error_code ec;
    const fs::file_time_type modified = fs::last_write_time(in.path, ec);
    if (!ec) fs::last_write_time(temp, modified, ec);
    if (!ec) return std::nullopt;
    os::remove_new(temp);
    return "Cannot give the converted " + t.pathname + " the original's time of last modification (" + ec.message() +
           "); " + t.pathname + " is unchanged\n";
}

// What an interruption says once the file has taken its input's place.
std::string interrupted_after(const Target& t) {
    return "\nConversion interrupted: " + t.pathname + " was converted (the new file is in place), and the run " +
           "stopped there\n";
}

// The new file takes the old one's permission bits (after its owner and
// group, which it took when it was made), then its place.
std::optional<std::string> replace_input(const Target& t, const Input& in, const fs::path& temp) {
    std::error_code ec;
    fs::permissions(temp, in.status.permissions(), ec);
    std::string why = ec ? ec.message() : std::string();
    if (!ec && os::replace_file(temp, in.path, why, interrupted_after(t))) return std::nullopt;
    os::remove_new(temp);
    return "Cannot replace " + t.pathname + " with its converted version (" + why + "); " + t.pathname +
           " is unchanged\n";
}

// Convert one file into the temporary file, then put that in its place.
// The input is never changed until the complete, flushed new file replaces it
// in one step. False, with the message said, when the file is not converted.
bool convert_one(const Target& t, const ConvertOptions& options, std::ostream& out, IoBuffers& buffers) {
    Input in;
    if (auto refused = open_input(t.path, in)) return fail(out, refusal_message(*refused, t.pathname));
    FileReader reader(in.file.f, buffers.input());
    Header header;
    try {
        header = read_file_header(reader);
    } catch (const ReadFailed&) {
        return fail(out, "\n" + read_failure(t, reader));
    }
    if (auto refused = header_refusal(header)) return fail(out, refusal_message(*refused, t.pathname));

    const fs::path temp = t.directory / os::path_of(std::string(temporary_name));
    File tmp;
    if (auto refused = create_temporary(t, temp, tmp)) return fail(out, *refused);
    os::copy_owner(in.file.f, tmp.f);
    const bool line_open = options.drop_trailing;
    print_progress(out, t, header.version, line_open);

    Place at;
    const Ending how = write_conversion(header.version, reader, tmp, buffers.output(), at, options.drop_trailing);
    const std::uint64_t end = reader.position();
    const std::uint64_t size = how == Ending::complete ? file_size(in) : 0;
    if (line_open && how != Ending::complete) out << "\n";
    if (auto aborted = abort_message(how, t, in, reader, temp)) return fail(out, *aborted);
    in.file.close();
    if (options.keep_time) {
        if (auto failed = keep_time(t, in, temp)) {
            if (line_open) out << "\n";
            return fail(out, *failed);
        }
    }
    if (auto failed = replace_input(t, in, temp)) {
        if (line_open) out << "\n";
        return fail(out, *failed);
    }
    if (line_open) {
        if (size > end)
            out << ", " << size - end << (size - end == 1 ? " byte" : " bytes") << " after the last section dropped";
        out << "\n" << std::flush;
    }
    return true;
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
