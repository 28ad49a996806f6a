// A stand-in for a failing disk, loaded into the program under test with
// LD_PRELOAD: reads of one chosen file fail with EIO from a chosen offset on,
// as a bad sector makes them, and, when asked, pushing any directory to the
// disk fails with EIO. Everything else goes through to the C library.
//
//   KVX_EIO_FILE=DEV:INODE   the file whose reads fail (st_dev and st_ino)
//   KVX_EIO_AT=OFFSET        the first byte that cannot be read
//   KVX_EIO_DIRECTORY_SYNC=1 fsync of a directory fails
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

struct Target {
    bool set = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t at = 0;
};

Target target() {
    Target t;
    const char* file = std::getenv("KVX_EIO_FILE");
    const char* at = std::getenv("KVX_EIO_AT");
    if (file == nullptr || at == nullptr) return t;
    char* end = nullptr;
    t.dev = static_cast<dev_t>(std::strtoull(file, &end, 10));
    if (end == nullptr || *end != ':') return t;
    t.ino = static_cast<ino_t>(std::strtoull(end + 1, nullptr, 10));
    t.at = static_cast<off_t>(std::strtoll(at, nullptr, 10));
    t.set = true;
    return t;
}

bool is_target(int fd, const Target& t) {
    struct stat st {};
    return t.set && ::fstat(fd, &st) == 0 && st.st_dev == t.dev && st.st_ino == t.ino;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t n) {
    using Read = ssize_t (*)(int, void*, size_t);
    static const Read real = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "read"));
    static const Target t = target();
    if (is_target(fd, t)) {
        const off_t pos = ::lseek(fd, 0, SEEK_CUR);
        if (pos >= t.at) {
            errno = EIO;
            return -1;
        }
        if (pos + static_cast<off_t>(n) > t.at) n = static_cast<size_t>(t.at - pos);
    }
    return real(fd, buf, n);
}

extern "C" int fsync(int fd) {
    using Fsync = int (*)(int);
    static const Fsync real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    const char* fail = std::getenv("KVX_EIO_DIRECTORY_SYNC");
    struct stat st {};
    if (fail != nullptr && std::strcmp(fail, "1") == 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}
