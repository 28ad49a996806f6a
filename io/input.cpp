#include "io/input.h"

#include <cerrno>
#include <system_error>

#include "io/os.h"

namespace kvx {

namespace fs = std::filesystem;

namespace {

// Why the system would not open a file, as far as the words say it.
Refusal open_refusal(int error) {
    if (error == ENOENT) return Refusal::no_such_file;
    if (error == ENOTDIR) return Refusal::no_such_directory;
    if (error == EACCES || error == EPERM) return Refusal::permission_denied;
    return Refusal::cannot_open;
}

}  // namespace

std::optional<Refusal> open_to_read(const std::filesystem::path& path, Input& in) {
    in.path = path;
    // Only a regular file is opened: opening a named pipe would wait for a
    // writer that never comes.
    in.error = 0;
    std::error_code ec;
    in.status = fs::status(in.path, ec);
    if (in.status.type() == fs::file_type::not_found) {
        // A file where a directory of the path should be says ENOTDIR.
        in.error = ec && ec.value() == ENOTDIR ? ENOTDIR : ENOENT;
        return in.error == ENOTDIR ? Refusal::no_such_directory : Refusal::no_such_file;
    }
    if (ec) {
        in.error = ec.value();
        return open_refusal(ec.value());
    }
    if (fs::is_directory(in.status)) {
        in.error = EISDIR;
        return Refusal::directory;
    }
    if (!fs::is_regular_file(in.status)) return Refusal::not_regular;
    errno = 0;
    in.file.f = os::open_for_reading(in.path);
    if (in.file.f == nullptr) {
        in.error = errno;
        return open_refusal(errno);
    }
    return std::nullopt;
}

std::optional<Refusal> open_input(const std::filesystem::path& path, Input& in) {
    in.path = path;
    // A link would be replaced by a plain file and stop pointing anywhere.
    if (os::is_link(in.path)) return Refusal::symbolic_link;
    if (const auto refused = open_to_read(path, in)) return refused;
    // Read-only for its owner, or for the user running the program: another
    // user's file in a directory that anybody may write could otherwise be
    // replaced by one of this user's, unasked.
    if ((in.status.permissions() & fs::perms::owner_write) == fs::perms::none || !os::may_write(in.path)) {
        in.error = EACCES;
        return Refusal::read_only;
    }
    return std::nullopt;
}

std::optional<Refusal> header_refusal(const Header& h) {
    switch (h.verdict) {
        case HeaderVerdict::accepted: return std::nullopt;
        case HeaderVerdict::not_a_diagram_file: return Refusal::not_a_diagram_file;
        case HeaderVerdict::too_old: return Refusal::too_old;
    }
    return Refusal::not_a_diagram_file;
}

Header read_file_header(FileReader& reader, std::array<unsigned char, header_size>* raw) {
    std::array<unsigned char, header_size> first{};
    const std::size_t got = reader.read_up_to(first.data(), first.size());
    if (raw != nullptr) *raw = first;
    return read_header({first.data(), got});
}

}  // namespace kvx
