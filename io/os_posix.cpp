// Operating-system layer for reading, for Linux, macOS and other POSIX
// systems.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "io/os.h"

namespace kvx::os {

std::vector<std::string> arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

namespace {

bool output_was_closed = false;

}  // namespace

bool prepare_standard_output() {
    // In ascending order: open() takes the lowest free descriptor, which is
    // then the one found closed.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == STDOUT_FILENO) output_was_closed = true;
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened == fd) continue;
        if (opened >= 0) ::close(opened);
        return false;
    }
    return true;
}

void restore_standard_output() noexcept {}

bool standard_output_was_closed() noexcept { return output_was_closed; }

std::vector<DirEntry> list_directory(const std::filesystem::path& dir) {
    std::vector<DirEntry> entries;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code sec;
        const bool regular = it->symlink_status(sec).type() == std::filesystem::file_type::regular;
        entries.push_back({name, regular && !sec, name.starts_with('.')});
    }
    return entries;
}

std::filesystem::path path_of(const std::string& name) { return std::filesystem::path(name); }

std::filesystem::path path_in(const std::string& dir, const std::string& name) {
    // The listing gave the spelling already; names are bytes here.
    return std::filesystem::path(dir) / name;
}

bool is_link(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(p, ec));
}

bool may_write(const std::filesystem::path& p) {
    if (::faccessat(AT_FDCWD, p.c_str(), W_OK, AT_EACCESS) == 0) return true;
    // Denied to this user (EACCES), or to everybody, as an immutable file is
    // (EPERM). A read-only file system is the directory's matter: the
    // temporary file cannot be made there, and that refusal says so.
    return errno != EACCES && errno != EPERM;
}

std::FILE* open_for_reading(const std::filesystem::path& p) { return std::fopen(p.c_str(), "rb"); }

std::size_t read_some(std::FILE* f, unsigned char* dst, std::size_t n, int& error) noexcept {
    error = 0;
    for (;;) {
        const ssize_t got = ::read(::fileno(f), dst, n);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) {
            error = errno;
            return 0;
        }
    }
}

bool rewind_file(std::FILE* f) noexcept { return ::lseek(::fileno(f), 0, SEEK_SET) == 0; }

void release_cached(std::FILE* f, std::uint64_t from, std::uint64_t to) noexcept {
#if defined(POSIX_FADV_DONTNEED)
    ::posix_fadvise(::fileno(f), static_cast<off_t>(from), static_cast<off_t>(to - from), POSIX_FADV_DONTNEED);
#else
    (void)f, (void)from, (void)to;  // systems without the hint lose nothing
#endif
}

}  // namespace kvx::os
