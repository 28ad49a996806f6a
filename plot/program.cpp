// The program kvxplot: its command line, its input file and its output.
#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "file_reader.h"
#include "input.h"
#include "os.h"
#include "plot.h"
#include "portable.h"
#include "program.h"
#include "refusals.h"

namespace kvx::plot {

namespace {

namespace fs = std::filesystem;

void say(std::string_view text, std::FILE* to) { (void)std::fwrite(text.data(), 1, text.size(), to); }

constexpr std::string_view usage = "Usage: kvxplot [--style=area|line|bars] [--exaggerate=N] [--dendrogram]\n"
                                   "               [--cluster=percentages|all|LIST] [--zones=auto]\n"
                                   "               [--italic[=LIST]] [--upright=LIST] [--width=MM] [--height=MM]\n"
                                   "               [--encoding=NAME] [-o FILE] FILE\n";

void print_help(std::FILE* out) {
    say(usage, out);
    say("\n"
        "Draws a diagram file (.KVX, any version from 1.10) as SVG, on standard output\n"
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
        "  -o FILE           write the SVG into FILE\n"
        "  --help            show this text\n"
        "  --version         show the program's version\n"
        "  --                end of the options\n"
        "\n"
        "Exit status: 0 when the whole file was drawn, 1 otherwise.\n",
        out);
}

int usage_error(std::FILE* err, const std::string& what) {
    say("kvxplot: " + what + "\n", err);
    say(usage, err);
    return exit_failed;
}

// A length in mm: a positive number of at most 10 m.
std::optional<double> length_of(std::string_view s) {
    const std::optional<double> v = read_double(std::string(s));
    if (!v || !(*v > 0) || *v > 10000) return std::nullopt;
    return v;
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

// Whether a file is there that begins as a diagram file does, the input
// itself for one: the picture must never take the place of the data.
bool holds_a_diagram(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    std::ifstream f(path, std::ios::binary);
    std::array<char, 4> magic{};
    f.read(magic.data(), magic.size());
    return f.gcount() == 4 && std::string_view(magic.data(), 4) == "kvx ";
}

}  // namespace

int run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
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
        } else if (a == "--help") {
            print_help(out);
            return exit_drawn;
        } else if (a == "--version") {
            say("kvxplot " KVX_VERSION "\n", out);
            return exit_drawn;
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

    Input input;
    if (const auto refused = open_to_read(os::path_of(files.front()), input)) {
        say(refusal_message(*refused, files.front()), err);
        return exit_failed;
    }
    std::error_code ec;
    const std::uint64_t file_size = fs::file_size(input.path, ec);
    if (output && holds_a_diagram(os::path_of(*output))) {
        say("kvxplot: " + *output + " is a diagram file: the SVG is not written over it\n", err);
        return exit_failed;
    }
    IoBuffer buffer;
    FileReader in(input.file.f, buffer.span(), true);
    std::ostringstream svg;
    std::string message;
    int result = plot_file(in, file_size, options, svg, message);
    const std::string text = std::move(svg).str();
    if (!text.empty()) {
        bool written = false;
        if (output) {
            std::ofstream o(os::path_of(*output), std::ios::binary | std::ios::trunc);
            o.write(text.data(), static_cast<std::streamsize>(text.size()));
            o.close();
            written = !o.fail();
        } else {
            written = std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
        }
        if (!written) {
            message += "kvxplot: the SVG could not be written" + (output ? " to " + *output : std::string()) + "\n";
            result = exit_failed;
        }
    }
    say(message, err);
    return result;
}

}  // namespace kvx::plot
