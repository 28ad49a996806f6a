// Writing an output file whole, for Linux, macOS and other POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "io/output_os.h"

namespace kvx::os {

namespace {

std::optional<FileId> id_of(const struct stat& st) {
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

std::optional<FileId> file_id(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    return id_of(st);
}

std::optional<FileId> file_id(std::FILE* f) {
    struct stat st {};
    if (f == nullptr || ::fstat(::fileno(f), &st) != 0) return std::nullopt;
    return id_of(st);
}

std::uint64_t process_id() noexcept { return static_cast<std::uint64_t>(::getpid()); }

std::FILE* create_new(const std::filesystem::path& p, const std::filesystem::path& like, int& error) {
    struct stat old {};
    const bool replaces = ::stat(like.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    // O_EXCL and O_NOFOLLOW: a name planted meanwhile is never written through.
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    // The old file's permission bits, as writing into it would have kept
    // them; a new file's are those the user's umask gives.
    if (replaces && ::fchmod(fd, old.st_mode & 0777) != 0) {
        error = errno;
        ::close(fd);
        ::unlink(p.c_str());
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "wb");
    if (f == nullptr) {
        error = errno;
        ::close(fd);
        ::unlink(p.c_str());
    }
    return f;
}

std::FILE* open_binary_for_writing(const std::filesystem::path& p) { return std::fopen(p.c_str(), "wb"); }

bool push_to_device(std::FILE* f, int& error) {
#if defined(__APPLE__)
    // fsync on macOS stops at the drive's cache; F_FULLFSYNC goes through it.
    if (::fcntl(::fileno(f), F_FULLFSYNC) == 0) return true;
#endif
    if (::fsync(::fileno(f)) == 0) return true;
    error = errno;
    return false;
}

bool rename_over(const std::filesystem::path& from, const std::filesystem::path& to, int& error) {
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        error = errno;
        return false;
    }
    // The new name pushed to the device too; a file system that keeps no
    // directory data of its own refuses, with nothing to wait for.
    std::filesystem::path dir = to.parent_path();
    if (dir.empty()) dir = ".";
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        static_cast<void>(::fsync(fd));
        ::close(fd);
    }
    return true;
}

void remove_quietly(const std::filesystem::path& p) noexcept { ::unlink(p.c_str()); }

}  // namespace kvx::os
