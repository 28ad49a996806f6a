// Operating-system layer for Linux, macOS and other POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os.h"

namespace kvx::os {

std::vector<std::string> arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void prepare_standard_output() {}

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

std::FILE* open_for_reading(const std::filesystem::path& p) { return std::fopen(p.c_str(), "rb"); }

std::FILE* create_new(const std::filesystem::path& p) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "wb");
    if (f == nullptr) ::close(fd);
    return f;
}

void release_cached(std::FILE* f, std::uint64_t from, std::uint64_t to) noexcept {
#if defined(POSIX_FADV_DONTNEED)
    ::posix_fadvise(::fileno(f), static_cast<off_t>(from), static_cast<off_t>(to - from), POSIX_FADV_DONTNEED);
#else
    (void)f, (void)from, (void)to;  // systems without the hint lose nothing
#endif
}

bool sync_to_disk(std::FILE* f) {
#if defined(__APPLE__)
    // fsync on macOS stops at the drive's cache; F_FULLFSYNC goes through it.
    if (::fcntl(::fileno(f), F_FULLFSYNC) == 0) return true;
#endif
    return ::fsync(::fileno(f)) == 0;
}

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error) {
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

void sync_directory(const std::filesystem::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace kvx::os
