// kvxdump --lipd: the file read whole, its export made and checked, then
// written whole to standard output or to the file -o names, or, with
// --check, only judged.
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "arguments.h"
#include "dump.h"
#include "input.h"
#include "lipd.h"
#include "os.h"
#include "refusals.h"

namespace kvx::dump {

namespace {

namespace fs = std::filesystem;

void say(std::string_view text, std::FILE* to) {
    (void)std::fwrite(text.data(), 1, text.size(), to);
    (void)std::fflush(to);
}

// Whether a file is there that begins as a diagram file does: the export
// must never take the place of the data.
bool holds_a_diagram(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    std::ifstream f(path, std::ios::binary);
    std::array<char, 4> magic{};
    f.read(magic.data(), magic.size());
    return f.gcount() == 4 && std::string_view(magic.data(), 4) == "kvx ";
}

// The bytes written whole into a temporary file beside `path`, then renamed
// over it: a reader never finds half a file under the name.
bool write_whole(const fs::path& path, std::string_view bytes) {
    fs::path temporary = path;
    temporary += ".kvxdump-part";
    {
        std::ofstream o(temporary, std::ios::binary | std::ios::trunc);
        o.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        o.close();
        if (o.fail()) {
            std::error_code ec;
            fs::remove(temporary, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temporary, path, ec);
    if (ec) {
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

}  // namespace

int run_lipd(const Invocation& call, std::FILE* out, std::FILE* err) {
    LipdMetadata metadata;
    if (!call.meta.empty()) {
        std::ifstream f(os::path_of(call.meta), std::ios::binary);
        std::ostringstream text;
        text << f.rdbuf();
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
    metadata.take(call.metadata);

    Input input;
    if (const auto refused = open_to_read(os::path_of(call.file), input)) {
        say(refusal_message(*refused, call.file), err);
        return exit_failed;
    }
    std::string bytes;
    {
        std::array<char, 1 << 16> chunk;
        std::error_code ec;
        const auto size = fs::file_size(input.path, ec);
        if (!ec) bytes.reserve(static_cast<std::size_t>(size));
        std::size_t got = 0;
        while ((got = std::fread(chunk.data(), 1, chunk.size(), input.file.f)) > 0) bytes.append(chunk.data(), got);
        if (std::ferror(input.file.f) != 0) {
            say(std::string(read_error) + "The file " + call.file + " could not be read\n", err);
            return exit_failed;
        }
    }
    const LipdExport r =
        export_lipd({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}, metadata,
                    call.options.encoding, call.check);
    switch (r.status) {
        case LipdExport::Status::refused:
            say(r.refusal ? refusal_message(*r.refusal, call.file) : r.ending, err);
            return exit_failed;
        case LipdExport::Status::invalid: {
            std::string words = "kvxdump: " + call.file + " does not make a valid LiPD file; nothing was written:\n";
            for (const LipdProblem& p : r.problems) words += "  - " + lipd_problem_words(p, LipdFront::command_line) + "\n";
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
        const fs::path to = os::path_of(call.output);
        if (holds_a_diagram(to)) {
            say("kvxdump: " + call.output + " is a diagram file: the export is not written over it\n", err);
            return exit_failed;
        }
        if (!write_whole(to, r.bag)) {
            say("kvxdump: the export could not be written to " + call.output + "\n", err);
            return exit_failed;
        }
        return exit_dumped;
    }
    if (std::fwrite(r.bag.data(), 1, r.bag.size(), out) != r.bag.size() || std::fflush(out) != 0) {
        say("kvxdump: the output could not be written\n", err);
        return exit_failed;
    }
    return exit_dumped;
}

}  // namespace kvx::dump
