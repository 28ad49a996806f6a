#include "input.h"

#include <system_error>

#include "os.h"

namespace kvx {

namespace fs = std::filesystem;

std::optional<std::string> open_input(const Target& t, Input& in) {
    in.path = t.path;
    // A link would be replaced by a plain file and stop pointing anywhere.
    if (os::is_link(in.path)) {
        return "Cannot convert " + t.pathname + ": it is a symbolic link; convert the file it points to instead\n";
    }
    // Only a regular file is opened: opening a named pipe would wait for a
    // writer that never comes.
    std::error_code ec;
    in.status = fs::status(in.path, ec);
    if (ec || !fs::is_regular_file(in.status)) return cannot_open(t.pathname);
    in.file.f = os::open_for_reading(in.path);
    if (in.file.f == nullptr) return cannot_open(t.pathname);
    if ((in.status.permissions() & fs::perms::owner_write) == fs::perms::none) {
        return "Cannot convert " + t.pathname + ": the file is read-only\n";
    }
    return std::nullopt;
}

std::string cannot_open(const std::string& name) { return "\nCannot open file " + name + "\n"; }

std::optional<std::string> header_refusal(const Header& h) {
    switch (h.verdict) {
    case HeaderVerdict::accepted:
        return std::nullopt;
    case HeaderVerdict::not_a_diagram_file:
        return "\nNot a valid .kvx file\n";
    case HeaderVerdict::too_old:
        return "\nCannot convert .kvx files before version 1.10\n";
    }
    return "\nNot a valid .kvx file\n";
}

Header read_file_header(FileReader& reader) {
    unsigned char first[header_size];
    const std::size_t got = reader.read_up_to(first, sizeof first);
    return read_header({first, got});
}

}  // namespace kvx
