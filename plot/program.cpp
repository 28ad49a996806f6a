// The program kvxplot: its command line, its input file and its output.
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "cli/option_table.h"
#include "format/portable.h"
#include "io/file_reader.h"
#include "io/input.h"
#include "io/os.h"
#include "io/output_file.h"
#include "io/refusals.h"
#include "io/words.h"
#include "plot/plot.h"
#include "plot/program.h"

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

int usage_error(std::FILE* err, const cli::Refusal& r) {
    (void)say("kvxplot: " + cli::refusal_words(r) + "\n" + std::string(usage), err);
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

bool is_factor(std::string_view s) {
    const std::optional<double> n = read_double(std::string(s));
    return n && *n >= 0 && *n <= 1000;
}

bool is_length(std::string_view s) { return length_of(s).has_value(); }

bool is_list(std::string_view s) { return !list_of(s).empty(); }

bool is_cluster(std::string_view s) { return s == "percentages" || s == "all" || is_list(s); }

constexpr auto encodings = [] {
    std::array<std::string_view, encoding_names.size()> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = encoding_names[i].first;
    return names;
}();
constexpr std::string_view styles[] = {"area", "line", "bars"};

// --help and --version say one thing; every other option may be given
// again, and the last one given counts.
constexpr int action_group = 1;
constexpr cli::Takes value = cli::Takes::value;
// clang-format off
constexpr cli::Option command_options[] = {
    {.name = "--style", .takes = value, .form = "STYLE", .choices = styles},
    {.name = "--exaggerate", .takes = value, .form = "N", .what = "a factor from 0 to 1000", .accepts = is_factor},
    {.name = "--dendrogram"},
    {.name = "--italic", .takes = cli::Takes::optional_value, .form = "LIST", .what = "a list of codes or names",
     .accepts = is_list},
    {.name = "--upright", .takes = value, .form = "LIST", .what = "a list of codes or names", .accepts = is_list},
    {.name = "--cluster", .takes = value, .form = "WHICH", .what = "percentages, all or a list of codes or names",
     .accepts = is_cluster},
    {.name = "--zones=auto"},
    {.name = "--width", .takes = value, .form = "MM", .what = "a length in mm from above 0 to 10000",
     .accepts = is_length},
    {.name = "--height", .takes = value, .form = "MM", .what = "a length in mm from above 0 to 10000",
     .accepts = is_length},
    {.name = "--encoding", .takes = value, .form = "NAME", .choices = encodings, .any_case = true},
    {.name = "-o", .takes = value, .separate = true, .what = "a file name"},
    {.name = "--output", .takes = value, .separate = true, .what = "a file name"},
    {.name = "--help", .group = action_group},
    {.name = "--version", .group = action_group},
};
// clang-format on

}  // namespace

int run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err, bool out_closed) {
    const cli::Parsed p = cli::parse(command_options, args);
    if (p.refusal) return usage_error(err, *p.refusal);
    const cli::Given* action = p.first_of(action_group);
    if (action != nullptr) {
        if (!p.names.empty()) return usage_error(err, {cli::Problem::takes_no_names, action->typed, {}, {}, {}});
        if (out_closed) return closed_output(err);
        errno = 0;
        return shown(action->option->name == "--help" ? print_help(out) : say("kvxplot " KVX_VERSION "\n", out), err);
    }
    Options options;
    std::optional<std::string> output;
    for (const cli::Given& g : p.options) {
        const std::string_view name = g.option->name;
        const std::string v = g.value.value_or(std::string());
        if (name == "--style") {
            options.style = v == "area" ? Style::area : v == "line" ? Style::line : Style::bars;
        } else if (name == "--exaggerate") {
            options.exaggerate = *read_double(v);
        } else if (name == "--dendrogram") {
            options.dendrogram = true;
        } else if (name == "--italic" && !g.value) {
            options.italic = true;
        } else if (name == "--italic" || name == "--upright") {
            const std::vector<std::string> names = list_of(v);
            auto& to = name == "--italic" ? options.italic_names : options.upright_names;
            to.insert(to.end(), names.begin(), names.end());
        } else if (name == "--cluster") {
            if (v == "percentages") {
                options.cluster = Options::Cluster::percentages;
            } else if (v == "all") {
                options.cluster = Options::Cluster::all;
            } else {
                options.cluster_names = list_of(v);
                options.cluster = Options::Cluster::listed;
            }
        } else if (name == "--zones=auto") {
            options.auto_zones = true;
        } else if (name == "--width" || name == "--height") {
            (name == "--width" ? options.width : options.height) = length_of(v);
        } else if (name == "--encoding") {
            options.encoding = *encoding_named(v);
        } else if (name == "-o" || name == "--output") {
            output = v;
        }
    }
    const std::vector<std::string>& files = p.names;
    if (files.size() != 1) {
        return usage_error(err,
                           {files.empty() ? cli::Problem::no_names : cli::Problem::too_many_names, {}, {}, {}, {}});
    }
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
