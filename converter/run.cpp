#include "run.h"

#include <cstdio>
#include <system_error>

#include "file_io.h"
#include "sections.h"

namespace kvx {

namespace {

namespace fs = std::filesystem;

std::string format_version(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%4.2f", v);
    return text;
}

struct File {
    std::FILE* f = nullptr;
    File() = default;
    explicit File(std::FILE* p) : f(p) {}
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { close(); }
    bool close() {
        const bool ok = f == nullptr || std::fclose(f) == 0;
        f = nullptr;
        return ok;
    }
};

enum class Outcome { converted, failed };

Outcome fail(std::ostream& out, const std::string& message) {
    out << message << std::flush;
    return Outcome::failed;
}

// Convert one file into the temporary file, then put that in its place.
// The input is never changed until the complete, flushed new file replaces it
// in one step.
Outcome convert_one(const Target& t, std::ostream& out, IoBuffers& buffers) {
    const fs::path input = os::path_of(t.disk_name);
    const fs::path temp = os::path_of(std::string(temporary_name));
    std::error_code ec;

    // A link would be replaced by a plain file and stop pointing anywhere.
    if (os::is_link(input)) {
        return fail(out, "Cannot convert " + t.pathname +
                             ": it is a symbolic link; convert the file it points to instead\n");
    }
    // Only a regular file is opened: opening a named pipe would wait for a
    // writer that never comes.
    const fs::file_status status = fs::status(input, ec);
    if (ec || !fs::is_regular_file(status)) return fail(out, "\nCannot open file " + t.pathname + "\n");
    File in(os::open_for_reading(input));
    if (in.f == nullptr) return fail(out, "\nCannot open file " + t.pathname + "\n");
    if ((status.permissions() & fs::perms::owner_write) == fs::perms::none) {
        return fail(out, "Cannot convert " + t.pathname + ": the file is read-only\n");
    }

    FileReader reader(in.f, buffers.input());
    unsigned char first[header_size];
    const std::size_t got = reader.read_up_to(first, sizeof first);
    const Header header = read_header({first, got});
    if (header.verdict == HeaderVerdict::not_a_diagram_file) return fail(out, "\nNot a valid .kvx file\n");
    if (header.verdict == HeaderVerdict::too_old) {
        return fail(out, "\nCannot convert .kvx files before version 1.10\n");
    }

    // The temporary file is created only where nothing bears its name yet.
    // Whatever does is left alone: it may be the partial output of an
    // interrupted run, but it may as well be a file of the user's that happens
    // to bear that name, and the two cannot be told apart.
    File tmp(os::create_new(temp));
    if (tmp.f == nullptr) {
        if (!fs::exists(fs::symlink_status(temp, ec))) return fail(out, "\nCannot open new kvx file\n");
        return fail(out, "\nCannot open new kvx file\n" + std::string(temporary_name) +
                             " already exists (left by an interrupted conversion, or a file of its own);"
                             " move or delete it and run again\n");
    }

    out << "Converting file " << t.pathname << " version " << format_version(header.version)
        << " to version " << format_version(current_version) << "\n" << std::flush;

    FileWriter writer(tmp.f, buffers.output());
    try {
        convert_file(header.version, reader, writer);
        writer.finish();
        if (!tmp.close()) throw WriteFailed("cannot close the new file");
    } catch (const ShortRead&) {
        // The partial output stays beside the input, which is untouched.
        try {
            writer.drain();
        } catch (const WriteFailed&) {
        }
        writer.abandon();
        in.close();
        tmp.close();
        return fail(out, "Error reading input .kvx file\nConversion aborted\n");
    } catch (const WriteFailed&) {
        writer.abandon();
        in.close();
        tmp.close();
        fs::remove(temp, ec);
        return fail(out, "Error writing new .kvx file\nConversion aborted\n");
    }
    in.close();

    // The new file takes the old one's permissions, then its place.
    fs::permissions(temp, status.permissions(), ec);
    std::string why = ec ? ec.message() : std::string();
    if (ec || !os::replace_file(temp, input, why)) {
        fs::remove(temp, ec);
        return fail(out, "Cannot replace " + t.pathname + " with its converted version (" + why + "); " +
                             t.pathname + " is unchanged\n");
    }
    return Outcome::converted;
}

void print_help(std::ostream& out) {
    out << "Usage: kvxcnvt <filename> or kvxcnvt <*.kvx>\n"
           "\n"
           "Converts diagram files (.KVX) of format version 1.10 to 1.26 to version 1.26,\n"
           "in place. Each file named, or every .KVX file of the current directory for\n"
           "*.kvx, is written to a temporary file that then replaces the original in one\n"
           "step; a file that cannot be converted completely is left as it was.\n"
           "Files are looked for in the current directory. Exit status: 0 when every\n"
           "file was converted, 1 otherwise.\n"
           "\n"
           "  --help     show this text\n"
           "  --version  show the program's version and the file version it writes\n";
}

}  // namespace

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
            out << "kvxcnvt " KVX_VERSION << "\nwrites diagram files of version "
                << format_version(current_version) << "\n";
            return exit_converted;
        }
    }
    out << "\nKVX file conversion utility\n";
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
    const Selection sel = select_files(args, os::list_current_directory(), out);
    if (sel.refused) return exit_failed;
    return convert_files(sel.targets, out);
}

}  // namespace kvx
