// Another program saving a file at the worst moment: a library loaded into
// the program under test with LD_PRELOAD that, when the program first renames
// anything onto the chosen file, changes that file just before the rename
// goes through, in one of the ways another program saves one. Everything
// else goes through to the C library.
//
//   KVX_CHANGE_FILE=PATH   the file (as the renames name it, or its last component)
//   KVX_CHANGE_HOW=rename_over | write_into | truncate | append
//
// rename_over writes "PATH.saved" with the other program's bytes and renames
// it over PATH; write_into writes them over the file's first bytes; truncate
// cuts the file to half its size; append adds them at its end. The other
// program's bytes are "the other program's save".
//
//   KVX_CHANGE_SWAP_BACK_FAILS=1
//                          the second swap of two names (RENAME_EXCHANGE),
//                          the one that would put a changed file back, fails
//                          with EIO
//   KVX_XATTR_FAILS=NAME   setting the extended attribute NAME on any file
//                          fails with ENOTSUP, as on a file system without it
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char saved[] = "the other program's save";

using Rename = int (*)(const char*, const char*);
Rename real_rename() {
    static const Rename real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
    return real;
}

bool names_the_file(const char* path) {
    const char* file = std::getenv("KVX_CHANGE_FILE");
    if (file == nullptr || path == nullptr) return false;
    const auto last = [](const char* p) {
        const char* slash = std::strrchr(p, '/');
        return slash != nullptr ? slash + 1 : p;
    };
    return std::strcmp(path, file) == 0 || std::strcmp(last(path), last(file)) == 0;
}

void write_all(int fd, const char* text, std::size_t n) {
    while (n > 0) {
        const ssize_t k = ::write(fd, text, n);
        if (k <= 0) return;
        text += k;
        n -= static_cast<std::size_t>(k);
    }
}

// The change, once, before the first rename onto the file.
void change(const char* target) {
    static bool done = false;
    const char* how = std::getenv("KVX_CHANGE_HOW");
    if (done || how == nullptr || !names_the_file(target)) return;
    done = true;
    const std::string h = how;
    if (h == "rename_over") {
        const std::string other = std::string(target) + ".saved";
        const int fd = ::open(other.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return;
        write_all(fd, saved, sizeof saved - 1);
        ::close(fd);
        real_rename()(other.c_str(), target);
    } else if (h == "write_into") {
        const int fd = ::open(target, O_WRONLY);
        if (fd < 0) return;
        write_all(fd, saved, sizeof saved - 1);
        ::close(fd);
    } else if (h == "truncate") {
        struct stat st {};
        if (::stat(target, &st) == 0) static_cast<void>(::truncate(target, st.st_size / 2));
    } else if (h == "append") {
        const int fd = ::open(target, O_WRONLY | O_APPEND);
        if (fd < 0) return;
        write_all(fd, saved, sizeof saved - 1);
        ::close(fd);
    }
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
    change(to);
    return real_rename()(from, to);
}

extern "C" int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    using RenameAt = int (*)(int, const char*, int, const char*);
    static const RenameAt real = reinterpret_cast<RenameAt>(::dlsym(RTLD_NEXT, "renameat"));
    change(to);
    return real(from_dir, from, to_dir, to);
}

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
    using RenameAt2 = int (*)(int, const char*, int, const char*, unsigned int);
    static const RenameAt2 real = reinterpret_cast<RenameAt2>(::dlsym(RTLD_NEXT, "renameat2"));
    static int swaps = 0;
    if ((flags & RENAME_EXCHANGE) != 0 && ++swaps == 2 && std::getenv("KVX_CHANGE_SWAP_BACK_FAILS") != nullptr) {
        errno = EIO;
        return -1;
    }
    change(to);
    return real(from_dir, from, to_dir, to, flags);
}

extern "C" int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
    using Set = int (*)(int, const char*, const void*, size_t, int);
    static const Set real = reinterpret_cast<Set>(::dlsym(RTLD_NEXT, "fsetxattr"));
    const char* failing = std::getenv("KVX_XATTR_FAILS");
    if (failing != nullptr && std::strcmp(failing, name) == 0) {
        errno = ENOTSUP;
        return -1;
    }
    return real(fd, name, value, size, flags);
}
