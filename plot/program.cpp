// The program kvxplot: its command line, its input file and its output.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "file_reader.h"
#include "input.h"
#include "os.h"
#include "output_file.h"
#include "plot.h"
#include "portable.h"
#include "program.h"
#include "refusals.h"
#include "words.h"

namespace kvx::plot {

namespace {

namespace fs = std::filesystem;

// A text on a stream; false when the stream did not take it all.
bool say(std::string_view text, std::FILE* to) {
    return std::fwrite(text.data(), 1, text.size(), to) == text.size() && std::fflush(to) == 0;
}

// Why a write failed, after a colon: the system's words, where it gave any.
std::string because(int error) { return error != 0 ? ": " + error_cause(error) : std::string(); }

constexpr std::string_view usage = "Usage: kvxplot [--style=area|line|bars] [--exaggerate=N] [--dendrogram]\n"
                                   "               [--cluster=percentages|all|LIST] [--zones=auto]\n"
                                   "               [--italic[=LIST]] [--upright=LIST] [--width=MM] [--height=MM]\n"
                                   "               [--encoding=NAME] [-o FILE] FILE\n";

constexpr std::string_view help = "Draws a diagram file (.KVX, any version from 1.10) as SVG, on standard output\n"
                                  "or into the file -o names; the diagram file is never changed.\n"
                                  "\n"
                                  "  --style=STYLE     area (a filled silhouette, the default), line or bars\n"
                                  "  --exaggerate=N    where a variable's graph style asks for it, a lighter\n"
                                  "                    silhouette at N times its values (default 5; 1 draws none)\n"
                                  "  --dendrogram      cluster the levels (constrained incremental sum of\n"
                                  "                    squares) and draw the tree at the right\n"
                                  "  --cluster=WHICH   the variables the tree is made of: percentages (the\n"
                                  "                    default), all, or a list of codes or names, comma-separated\n"
                                  "  --zones=auto      with the tree, the zones the broken-stick model supports\n"
                                  "  --italic          scientific names of taxa in italics (a guess)\n"
                                  "  --italic=LIST     these variables in italics (codes or names, comma-separated)\n"
                                  "  --upright=LIST    these variables upright, whatever the guess\n"
                                  "  --width=MM        the page's width in mm; by default as wide as the panels\n"
                                  "  --height=MM       the page's height in mm; by default the depth axis is 150 mm\n"
                                  "  --encoding=NAME   the character set of the file's texts: cp437 (the default),\n"
                                  "                    cp850, cp1252 or latin1\n"
                                  "  -o FILE           write the SVG into FILE, whole: a write that fails leaves\n"
                                  "                    FILE as it was\n"
                                  "  --help            show this text\n"
                                  "  --version         show the program's version\n"
                                  "  --                end of the options\n"
                                  "\n"
                                  "Exit status: 0 when the whole file was drawn, 1 otherwise.\n";

bool print_help(std::FILE* out) { return say(std::string(usage) + "\n" + std::string(help), out); }

int closed_output(std::FILE* err) {
    (void)say("kvxplot: standard output is closed\n", err);
    return exit_failed;
}

int usage_error(std::FILE* err, const std::string& what) {
    (void)say("kvxplot: " + what + "\n" + std::string(usage), err);
    return exit_failed;
}

// --help's and --version's text on standard output, or the failure on
// standard error.
int shown(bool said, std::FILE* err) {
    if (said) return exit_drawn;
    (void)say("kvxplot: the text could not be written" + because(errno) + "\n", err);
    return exit_failed;
}

// A length in mm: a positive number of at most 10 m.
std::optional<double> length_of(std::string_view s) {
    const std::optional<double> v = read_double(std::string(s));
    if (!v || !(*v > 0) || *v > 10000) return std::nullopt;
    return v;
}

// Why the picture must not take the place of what -o names.
std::string clash_words(OutputClash c) {
    switch (c) {
        case OutputClash::the_input: return "is the file being drawn";
        case OutputClash::diagram_name:
        case OutputClash::diagram_file: break;
    }
    return "is a diagram file";
}

// A comma-separated list of codes or names, without empty ones.
std::vector<std::string> list_of(std::string_view s) {
    std::vector<std::string> names;
    while (!s.empty()) {
        const std::size_t comma = s.find(',');
        std::string_view n = s.substr(0, comma);
        if (!n.empty()) names.emplace_back(n);
        s.remove_prefix(comma == std::string_view::npos ? s.size() : comma + 1);
    }
    return names;
}

}  // namespace

int run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err, bool out_closed) {
    Options options;
    std::vector<std::string> files;
    std::optional<std::string> output;
    bool options_end = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const auto value = [&](std::string_view option) { return std::string_view(a).substr(option.size()); };
        if (options_end || !a.starts_with("-") || a == "-") {
            files.push_back(a);
        } else if (a == "--") {
            options_end = true;
        } else if (a == "--help" || a == "--version") {
            if (out_closed) return closed_output(err);
            errno = 0;
            return shown(a == "--help" ? print_help(out) : say("kvxplot " KVX_VERSION "\n", out), err);
        } else if (a == "--style=area") {
            options.style = Style::area;
        } else if (a == "--style=line") {
            options.style = Style::line;
        } else if (a == "--style=bars") {
            options.style = Style::bars;
        } else if (a.starts_with("--exaggerate=")) {
            const std::string_view v = value("--exaggerate=");
            const std::optional<double> n = read_double(std::string(v));
            if (!n || !(*n >= 0) || *n > 1000) {
                return usage_error(err, "--exaggerate takes a factor from 0 to 1000, not " + std::string(v));
            }
            options.exaggerate = *n;
        } else if (a == "--dendrogram") {
            options.dendrogram = true;
        } else if (a == "--italic") {
            options.italic = true;
        } else if (a.starts_with("--italic=") || a.starts_with("--upright=")) {
            const bool italic = a.starts_with("--italic=");
            const std::vector<std::string> names = list_of(value(italic ? "--italic=" : "--upright="));
            if (names.empty()) return usage_error(err, a + ": a list of codes or names is needed");
            auto& to = italic ? options.italic_names : options.upright_names;
            to.insert(to.end(), names.begin(), names.end());
        } else if (a.starts_with("--cluster=")) {
            const std::string_view v = value("--cluster=");
            if (v == "percentages") {
                options.cluster = Options::Cluster::percentages;
            } else if (v == "all") {
                options.cluster = Options::Cluster::all;
            } else {
                options.cluster_names = list_of(v);
                if (options.cluster_names.empty())
                    return usage_error(err, a + ": percentages, all or a list is needed");
                options.cluster = Options::Cluster::listed;
            }
        } else if (a == "--zones=auto") {
            options.auto_zones = true;
        } else if (a.starts_with("--width=") || a.starts_with("--height=")) {
            const bool width = a.starts_with("--width=");
            const std::optional<double> mm = length_of(value(width ? "--width=" : "--height="));
            if (!mm) return usage_error(err, a + ": a length in mm from above 0 to 10000 is needed");
            (width ? options.width : options.height) = mm;
        } else if (a.starts_with("--encoding=")) {
            const std::optional<Encoding> e = encoding_named(value("--encoding="));
            if (!e) return usage_error(err, "unknown encoding " + a.substr(11));
            options.encoding = *e;
        } else if (a == "-o" || a == "--output") {
            if (i + 1 >= args.size()) return usage_error(err, a + " needs a file name");
            output = args[++i];
        } else if (a.starts_with("--output=")) {
            output = std::string(value("--output="));
        } else {
            return usage_error(err, "unknown option " + a);
        }
    }
    if (files.size() != 1) return usage_error(err, files.empty() ? "no file named" : "one file at a time");
    if (!output && out_closed) return closed_output(err);

    Input input;
    if (const auto refused = open_to_read(os::path_of(files.front()), input)) {
        (void)say(refusal_message(*refused, files.front()), err);
        return exit_failed;
    }
    std::error_code ec;
    const std::uint64_t file_size = fs::file_size(input.path, ec);
    if (const auto clash = output ? output_clash(os::path_of(*output), input) : std::nullopt) {
        (void)say("kvxplot: " + *output + " " + clash_words(*clash) + ": the SVG is not written over it\n", err);
        return exit_failed;
    }
    IoBuffer buffer;
    FileReader in(input.file.f, buffer.span(), true);
    std::ostringstream svg;
    const Drawn drawing = plot_file(in, file_size, options, svg);
    std::string message = drawing_message(drawing.read, drawing.not_laid_out, drawing.no_dendrogram);
    int result = exit_status(drawing);
    const std::string text = std::move(svg).str();
    if (!text.empty()) {
        // A picture written into a file is written whole or not at all: the
        // file -o names keeps what it held when the disk is full.
        int error = 0;
        if (output) {
            error = write_whole_file(os::path_of(*output), text);
        } else {
            errno = 0;
            if (!say(text, out)) error = errno != 0 ? errno : EIO;
        }
        if (error != 0) {
            message += "kvxplot: the SVG could not be written" + (output ? " to " + *output : std::string()) +
                       because(error) + "\n";
            result = exit_failed;
        }
    }
    (void)say(message, err);
    return result;
}

}  // namespace kvx::plot
