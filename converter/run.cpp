#include "run.h"

#include <cstdio>
#include <iostream>
#include <optional>
#include <system_error>

#include "check.h"
#include "file_io.h"
#include "input.h"
#include "sections.h"

namespace kvx {

namespace {

namespace fs = std::filesystem;


enum class Outcome { converted, failed };

Outcome fail(std::ostream& out, const std::string& message) {
    out << message << std::flush;
    return Outcome::failed;
}

// The temporary file is created only where nothing bears its name yet.
// Whatever does is left alone: it may be the partial output of an
// interrupted run, but it may as well be a file of the user's that happens
// to bear that name, and the two cannot be told apart.
std::optional<std::string> create_temporary(const fs::path& temp, File& tmp) {
    tmp.f = os::create_new(temp);
    if (tmp.f != nullptr) return std::nullopt;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(temp, ec))) return "\nCannot open new kvx file\n";
    return "\nCannot open new kvx file\n" + std::string(temporary_name) +
           " already exists (left by an interrupted conversion, or a file of its own);"
           " move or delete it and run again\n";
}

void print_progress(std::ostream& out, const Target& t, double version) {
    out << "Converting file " << t.pathname << " version " << format_version(version) << " to version "
        << format_version(current_version) << "\n"
        << std::flush;
}

// The messages of a conversion given up, and what becomes of its new file.
std::optional<std::string> abort_message(Streamed how, const fs::path& temp) {
    std::error_code ec;
    switch (how) {
    case Streamed::complete:
        return std::nullopt;
    case Streamed::short_read:
        // The partial output stays beside the input, which is untouched.
        return "Error reading input .kvx file\nConversion aborted\n";
    case Streamed::write_failed:
        fs::remove(temp, ec);
        return "Error writing new .kvx file\nConversion aborted\n";
    }
    return std::nullopt;
}

// The new file takes the old one's permissions, then its place.
std::optional<std::string> replace_input(const Target& t, const Input& in, const fs::path& temp) {
    std::error_code ec;
    fs::permissions(temp, in.status.permissions(), ec);
    std::string why = ec ? ec.message() : std::string();
    if (!ec && os::replace_file(temp, in.path, why)) return std::nullopt;
    fs::remove(temp, ec);
    return "Cannot replace " + t.pathname + " with its converted version (" + why + "); " + t.pathname +
           " is unchanged\n";
}

// Convert one file into the temporary file, then put that in its place.
// The input is never changed until the complete, flushed new file replaces it
// in one step.
Outcome convert_one(const Target& t, std::ostream& out, IoBuffers& buffers) {
    Input in;
    if (auto refused = open_input(t, in)) return fail(out, refusal_message(*refused, t.pathname));
    FileReader reader(in.file.f, buffers.input());
    const Header header = read_file_header(reader);
    if (auto refused = header_refusal(header)) return fail(out, refusal_message(*refused, t.pathname));

    const fs::path temp = os::path_of(std::string(temporary_name));
    File tmp;
    if (auto refused = create_temporary(temp, tmp)) return fail(out, *refused);
    print_progress(out, t, header.version);

    Place at;
    const Streamed how = write_conversion(header.version, reader, tmp, buffers.output(), at);
    in.file.close();
    if (auto aborted = abort_message(how, temp)) return fail(out, *aborted);
    if (auto failed = replace_input(t, in, temp)) return fail(out, *failed);
    return Outcome::converted;
}

void print_help(std::ostream& out) {
    out << "Usage: kvxcnvt <filename> or kvxcnvt <*.kvx>\n"
           "\n"
        << "Converts diagram files (.KVX) of format version " << format_version(oldest_version) << " to "
        << format_version(current_version) << " to version " << format_version(current_version) << ",\n"
           "in place. Each file named, or every .KVX file of the current directory for\n"
           "*.kvx, is written to a temporary file that then replaces the original in one\n"
           "step; a file that cannot be converted completely is left as it was.\n"
           "Files are looked for in the current directory. Exit status: 0 when every\n"
           "file was converted, 1 otherwise.\n"
           "\n"
           "  --check    say what a conversion would do to each file, and write nothing;\n"
           "             exit status 0 when no file is one that cannot be converted\n"
           "  --json     with --check: one JSON object per file and line\n"
           "  --help     show this text\n"
           "  --version  show the program's version and the file version it writes\n";
}

}  // namespace

std::string format_version(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%4.2f", v);
    return text;
}

int convert_files(const std::vector<Target>& targets, std::ostream& out) {
    // Each replacement is a single rename of a file already on the disk, so a
    // name holds its old file or its complete new one; the new names are
    // pushed to the disk together, once, after the last replacement (all the
    // files are in the current directory).
    IoBuffers buffers;
    bool replaced = false;
    bool failed = false;
    for (const Target& t : targets) {
        failed = convert_one(t, out, buffers) == Outcome::failed;
        if (failed) break;
        replaced = true;
    }
    if (replaced) os::sync_directory(os::path_of("."));
    if (failed) return exit_failed;
    out << "Conversion completed\n" << std::flush;
    return exit_converted;
}

int run(const std::vector<std::string>& args, std::ostream& out) {
    for (const std::string& a : args) {
        if (a == "--version") {
            out << "kvxcnvt " << KVX_VERSION << "\nwrites diagram files of version " << format_version(current_version)
                << "\n";
            return exit_converted;
        }
    }
    // --check [--json] NAME...: what a conversion would do, writing nothing.
    // Its report has no banner: one line per file and a summary.
    const bool check = !args.empty() && args.front() == "--check";
    const bool json = check && args.size() > 1 && args[1] == "--json";
    const std::vector<std::string> names(args.begin() + (check ? 1 : 0) + (json ? 1 : 0), args.end());
    if (check && names.empty()) {
        out << "Usage: kvxcnvt --check [--json] <filename>... or kvxcnvt --check [--json] <*.kvx>\n";
        return exit_failed;
    }
    if (!check) out << "\nKVX file conversion utility\n";
    for (const std::string& a : args) {
        if (a == "--help") {
            print_help(out);
            return exit_converted;
        }
    }
    if (args.empty()) {
        out << "Usage: kvxcnvt <filename> or kvxcnvt <*.kvx>\n";
        return exit_failed;
    }
    if (check) {
        const Selection sel = select_files(names, os::list_current_directory(), json ? std::cerr : out);
        if (sel.refused) return exit_failed;
        return check_files(sel.targets, json, out);
    }
    const Selection sel = select_files(args, os::list_current_directory(), out);
    if (sel.refused) return exit_failed;
    return convert_files(sel.targets, out);
}

}  // namespace kvx
