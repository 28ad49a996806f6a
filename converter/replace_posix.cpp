// The converter's replacing of files and its cleanup on an interruption, for
// Linux, macOS and other POSIX systems.
#include <fcntl.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): sigaction and pthread_sigmask are POSIX, not in <csignal>
#include <sys/stat.h>
#include <unistd.h>
#if __has_include(<sys/xattr.h>)
#include <sys/xattr.h>
#define KVX_HAS_XATTR 1
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "converter/replace.h"

namespace kvx::os {

namespace {

// Every signal whose default ends the program and that a user, a batch
// system or the kernel's limits send on purpose: the program's temporary file
// goes before the program does. SIGPIPE and SIGXFSZ are ignored instead, so
// that the write they stand for fails and takes the program's own error path.
// Crash signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP) keep their
// default: a crash stays a crash, for a debugger and a core file.
constexpr int interruptions[] = {
    SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGALRM, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2,
#ifdef SIGPWR
    SIGPWR,
#endif
};
constexpr int ignored[] = {SIGPIPE, SIGXFSZ};

// Every other signal whose default ends a process without a crash, which a
// program the library runs in may leave at the default: under
// LibraryInterruptions these too remove the new file first. (The real-time
// signals are added where they are made.)
constexpr int other_endings[] = {
    SIGPIPE,   SIGXFSZ,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#if defined(__linux__) && defined(SIGIO)
    SIGIO,  // ends a process by default on Linux; ignored elsewhere
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

// What the handler uses, set up before it may run: the path of the new file
// to remove (null when there is none) and the message. The path changes only
// while interruptions are held off, so the handler never sees half of it.
// The strings are made once and never destroyed: a signal may come while the
// program's static objects are destroyed at its end, and the handler must not
// read freed memory then.
std::string& new_file_storage = *new std::string;
const char* volatile new_file = nullptr;
const char* volatile interrupted_message = "";
// The message while no file is converted yet, or a file is under way; and
// the one from the moment a file has taken its input's place.
const char* base_message = "";
std::string& replaced_message = *new std::string;

// Each signal that ends a process by default, crashes aside.
std::vector<int> ending_signals() {
    std::vector<int> sigs(std::begin(interruptions), std::end(interruptions));
    sigs.insert(sigs.end(), std::begin(other_endings), std::end(other_endings));
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigs.push_back(sig);
#endif
    return sigs;
}

// Every signal that may end the program while its new file is made, renamed
// or removed: each waits while that is done.
sigset_t interruption_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : interruptions) sigaddset(&set, sig);
    for (int sig : other_endings) sigaddset(&set, sig);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
#endif
    return set;
}

// Interruptions wait while one of these exists. The program has one thread
// whenever it makes, renames or removes its new file, so holding them off
// in the calling thread holds them off for the process. `held()` is false
// when the system refused: nothing that must not be interrupted may then
// be done.
class HeldOff {
public:
    HeldOff() {
        const sigset_t set = interruption_set();
        held_ = ::pthread_sigmask(SIG_BLOCK, &set, &saved_) == 0;
    }
    ~HeldOff() {
        if (held_) static_cast<void>(::pthread_sigmask(SIG_SETMASK, &saved_, nullptr));
    }
    HeldOff(const HeldOff&) = delete;
    HeldOff& operator=(const HeldOff&) = delete;
    [[nodiscard]] bool held() const noexcept { return held_; }

private:
    sigset_t saved_;
    bool held_ = false;
};

void write_all(int fd, const char* text) noexcept {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(fd, text, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Async-signal-safe calls only: unlink, write, sigprocmask, raise, kill.
void on_interruption(int sig) {
    const int saved_errno = errno;
    clean_up_as_interrupted();
    // The handler was installed to reset itself: the signal, raised again
    // once it is no longer blocked, ends the program as it would have.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    // Should the signal not be raised again, the program must still end: the
    // temporary file it was writing is gone. SIGKILL, which nothing can hold
    // off, ends it without a call that ends the process from inside it: the
    // same file is compiled into the R package, where such calls are not
    // allowed (R's own handler takes interruptions there).
    if (::pthread_sigmask(SIG_UNBLOCK, &set, nullptr) != 0 || ::raise(sig) != 0) ::kill(::getpid(), SIGKILL);
    errno = saved_errno;
}

// Set by SIGINT under LibraryInterruptions; read by the writer.
volatile sig_atomic_t stop_flag = 0;

// A signal at its default under LibraryInterruptions: the new file goes, then
// the process ends by the signal, at its default again. Async-signal-safe
// calls only.
void on_library_signal(int sig) {
    const int saved_errno = errno;
    remove_current_temporary();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    if (::sigaction(sig, &dfl, nullptr) != 0 || ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr) != 0 ||
        ::raise(sig) != 0) {
        ::kill(::getpid(), SIGKILL);  // as on_interruption, without a call that ends the process
    }
    errno = saved_errno;
}

void on_library_interrupt(int) { stop_flag = 1; }

// The dispositions LibraryInterruptions changed, to be put back, and how many
// of them live (calls in several threads at once share one set).
struct Changed {
    int sig;
    struct sigaction previous;
};
std::mutex library_lock;
int library_users = 0;
std::vector<Changed>& library_changed = *new std::vector<Changed>;

}  // namespace

LibraryInterruptions::LibraryInterruptions(bool stop_on_interrupt) {
    const std::lock_guard lock(library_lock);
    if (library_users++ > 0) return;
    stop_flag = 0;
    const sigset_t all = interruption_set();
    for (int sig : ending_signals()) {
        struct sigaction previous {};
        if (::sigaction(sig, nullptr, &previous) != 0) continue;
        const bool at_default = (previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_DFL;
        struct sigaction handle {};
        handle.sa_mask = all;  // one cleanup, even for several signals at once
        if (sig == SIGINT && stop_on_interrupt) {
            handle.sa_handler = on_library_interrupt;
            handle.sa_flags = SA_RESTART;
        } else if (at_default) {
            handle.sa_handler = on_library_signal;
        } else {
            continue;
        }
        if (::sigaction(sig, &handle, nullptr) == 0) library_changed.push_back({sig, previous});
    }
}

LibraryInterruptions::~LibraryInterruptions() {
    const std::lock_guard lock(library_lock);
    if (--library_users > 0) return;
    for (const Changed& c : library_changed) ::sigaction(c.sig, &c.previous, nullptr);
    library_changed.clear();
}

bool LibraryInterruptions::interrupted() const noexcept { return stop_flag != 0; }

bool stop_requested() noexcept { return stop_flag != 0; }

bool handle_interruptions(const char* message) {
    base_message = message;
    interrupted_message = message;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int sig : ignored) {
        if (::sigaction(sig, &ignore, nullptr) != 0) return false;
    }
    struct sigaction handle {};
    handle.sa_handler = on_interruption;
    handle.sa_mask = interruption_set();  // one cleanup, even for several signals at once
    handle.sa_flags = static_cast<int>(SA_RESETHAND);
    for (int sig : interruptions) {
        struct sigaction previous {};
        if (::sigaction(sig, nullptr, &previous) != 0) return false;
        // A signal ignored when the program started (nohup, a shell's
        // background job) stays ignored.
        if (previous.sa_handler == SIG_IGN) continue;
        if (::sigaction(sig, &handle, nullptr) != 0) return false;
    }
    return true;
}

void remove_current_temporary() noexcept {
    const char* path = new_file;
    if (path != nullptr) ::unlink(path);
    new_file = nullptr;
}

void clean_up_as_interrupted() noexcept {
    remove_current_temporary();
    write_all(STDOUT_FILENO, interrupted_message);
}

std::FILE* create_new(const std::filesystem::path& p, std::string* error, int* error_number) {
    std::string path = p.native();
    const HeldOff held;
    const auto failed = [error, error_number](std::string why, int number) -> std::FILE* {
        if (error != nullptr) *error = std::move(why);
        if (error_number != nullptr) *error_number = number;
        return nullptr;
    };
    if (!held.held()) return failed("interruptions cannot be held off while it is made", 0);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0) return failed(std::error_code(errno, std::generic_category()).message(), errno);
    std::FILE* f = ::fdopen(fd, "wb");
    if (f == nullptr) {
        failed(std::error_code(errno, std::generic_category()).message(), errno);
        ::close(fd);
        ::unlink(path.c_str());
        return nullptr;
    }
    new_file_storage.swap(path);
    new_file = new_file_storage.c_str();
    interrupted_message = base_message;
    return f;
}

void copy_owner(std::FILE* from, std::FILE* to) noexcept {
    struct stat st {};
    if (::fstat(::fileno(from), &st) != 0) return;
    if (::fchown(::fileno(to), st.st_uid, st.st_gid) == 0) return;
    // Where the owner cannot be given, the group may still be; where neither
    // can, the file stays the user's, with the permission bits kept.
    if (::fchown(::fileno(to), static_cast<uid_t>(-1), st.st_gid) != 0) return;
}

void remove_new(const std::filesystem::path& p) noexcept {
    const HeldOff held;
    ::unlink(p.c_str());
    new_file = nullptr;
}

bool sync_to_disk(std::FILE* f) {
#if defined(__APPLE__)
    // fsync on macOS stops at the drive's cache; F_FULLFSYNC goes through it.
    if (::fcntl(::fileno(f), F_FULLFSYNC) == 0) return true;
#endif
    return ::fsync(::fileno(f)) == 0;
}

namespace {

std::int64_t nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + static_cast<std::int64_t>(t.tv_nsec);
}

FileIdentity identity_of(const struct stat& st) {
    FileIdentity id;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.size = static_cast<std::uint64_t>(st.st_size);
#if defined(__APPLE__)
    id.modified = nanoseconds(st.st_mtimespec);
    id.changed = nanoseconds(st.st_ctimespec);
#else
    id.modified = nanoseconds(st.st_mtim);
    id.changed = nanoseconds(st.st_ctim);
#endif
    id.links = static_cast<std::uint64_t>(st.st_nlink);
    id.owner = static_cast<std::uint32_t>(st.st_uid);
    return id;
}

// What the name holds now, as a file of its own (a link is not the file).
bool identify_name(const char* path, FileIdentity& id) noexcept {
    struct stat st {};
    if (::lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    id = identity_of(st);
    return true;
}

// The same file, unchanged: its content and size are what was read. The
// time of the last change is left out where the comparison follows a rename
// of the file itself, which sets it.
bool unchanged(const FileIdentity& now, const FileIdentity& then, bool with_change_time) {
    return now.device == then.device && now.inode == then.inode && now.size == then.size &&
           now.modified == then.modified && (!with_change_time || now.changed == then.changed);
}

#if defined(__linux__) && defined(RENAME_EXCHANGE)
constexpr bool can_exchange = true;
int exchange(const char* a, const char* b) { return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE); }
#else
constexpr bool can_exchange = false;
int exchange(const char*, const char*) {
    errno = ENOSYS;
    return -1;
}
#endif

}  // namespace

bool identify(std::FILE* f, FileIdentity& id) noexcept {
    struct stat st {};
    if (::fstat(::fileno(f), &st) != 0) return false;
    id = identity_of(st);
    return true;
}

bool may_replace(const std::filesystem::path& dir, const FileIdentity& file) noexcept {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || (st.st_mode & S_ISVTX) == 0) return true;
    const uid_t me = ::geteuid();
    return me == 0 || file.owner == me || st.st_uid == me;
}

int may_create_in(const std::filesystem::path& dir) noexcept {
    return ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

bool copy_attributes(std::FILE* from, std::FILE* to, std::string& attribute, int& error) {
#if defined(KVX_HAS_XATTR)
    const int in = ::fileno(from);
    const int out = ::fileno(to);
#if defined(__APPLE__)
    const auto list = [](int fd, char* b, std::size_t n) { return ::flistxattr(fd, b, n, 0); };
    const auto get = [](int fd, const char* a, void* v, std::size_t n) { return ::fgetxattr(fd, a, v, n, 0, 0); };
    const auto set = [](int fd, const char* a, const void* v, std::size_t n) { return ::fsetxattr(fd, a, v, n, 0, 0); };
    const auto remove = [](int fd, const char* a) { return ::fremovexattr(fd, a, 0); };
#else
    const auto list = [](int fd, char* b, std::size_t n) { return ::flistxattr(fd, b, n); };
    const auto get = [](int fd, const char* a, void* v, std::size_t n) { return ::fgetxattr(fd, a, v, n); };
    const auto set = [](int fd, const char* a, const void* v, std::size_t n) { return ::fsetxattr(fd, a, v, n, 0); };
    const auto remove = [](int fd, const char* a) { return ::fremovexattr(fd, a); };
#endif
    // The names of a file's attributes, one after the other, each ending in
    // a zero byte; none where the file system keeps none.
    const auto names = [&list](int fd, std::vector<char>& text) {
        for (;;) {
            const ssize_t n = list(fd, nullptr, 0);
            if (n <= 0) return n == 0 || errno == ENOTSUP;
            text.resize(static_cast<std::size_t>(n));
            const ssize_t got = list(fd, text.data(), text.size());
            if (got >= 0) {
                text.resize(static_cast<std::size_t>(got));
                return true;
            }
            if (errno != ERANGE) return false;  // grown meanwhile: again
        }
    };
    std::vector<char> wanted;
    if (!names(in, wanted)) {
        attribute = "(the list of them)";
        error = errno;
        return false;
    }
    // What the new file got from its directory (a default access control
    // list) and the old one does not have goes, so that it has the old one's
    // attributes and no others. The security labels are the system's own.
    std::vector<char> got;
    if (names(out, got)) {
        for (std::size_t at = 0; at < got.size(); at += std::strlen(got.data() + at) + 1) {
            const char* name = got.data() + at;
            bool kept = std::strncmp(name, "security.", 9) == 0;
            for (std::size_t w = 0; !kept && w < wanted.size(); w += std::strlen(wanted.data() + w) + 1) {
                kept = std::strcmp(name, wanted.data() + w) == 0;
            }
            if (!kept) static_cast<void>(remove(out, name));
        }
    }
    std::vector<unsigned char> value;
    for (std::size_t at = 0; at < wanted.size(); at += std::strlen(wanted.data() + at) + 1) {
        const char* name = wanted.data() + at;
        ssize_t n = 0;
        for (;;) {
            n = get(in, name, nullptr, 0);
            if (n < 0) break;
            value.resize(static_cast<std::size_t>(n));
            n = get(in, name, value.data(), value.size());
            if (n >= 0 || errno != ERANGE) break;
        }
        if (n < 0 && errno == ENODATA) continue;  // removed meanwhile
        if (n < 0 || set(out, name, value.data(), static_cast<std::size_t>(n)) != 0) {
            // The new file has the system's own label already where the
            // user may not set one: what matters is the user's attributes.
            if (std::strncmp(name, "security.", 9) == 0 && (errno == EPERM || errno == EACCES)) continue;
            attribute = name;
            error = errno;
            return false;
        }
    }
#else
    static_cast<void>(from), static_cast<void>(to), static_cast<void>(attribute), static_cast<void>(error);
#endif
    return true;
}

Replaced replace_file(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error,
                      const std::string& said_after, const FileIdentity* expected, int* error_number) {
    const HeldOff held;
    const auto failed = [&](int number) {
        error = number != 0 ? std::error_code(number, std::generic_category()).message()
                            : "interruptions cannot be held off while the file is replaced";
        if (error_number != nullptr) *error_number = number;
        return Replaced::failed;
    };
    if (!held.held()) return failed(0);
    const auto replaced = [&] {
        new_file = nullptr;
        if (!said_after.empty()) {
            replaced_message = said_after;
            interrupted_message = replaced_message.c_str();
        }
        return Replaced::done;
    };
    // The other program's file stays; ours goes.
    const auto changed = [&] {
        ::unlink(from.c_str());
        new_file = nullptr;
        return Replaced::changed;
    };
    if (expected != nullptr) {
        FileIdentity now;
        if (!identify_name(to.c_str(), now) || !unchanged(now, *expected, true)) return changed();
        // The two names swapped in one step, and the old file, now under the
        // temporary name, looked at once more: a save by another program
        // between the look above and the swap is caught too, and swapped
        // back.
        if (can_exchange && exchange(from.c_str(), to.c_str()) == 0) {
            if (identify_name(from.c_str(), now) && unchanged(now, *expected, false)) {
                ::unlink(from.c_str());
                return replaced();
            }
            if (exchange(from.c_str(), to.c_str()) != 0) {
                // Ours is in place and theirs under the temporary name, where
                // nothing removes it: the user finds it there.
                new_file = nullptr;
                if (error_number != nullptr) *error_number = errno;
                return Replaced::kept_aside;
            }
            return changed();
        }
    }
    if (std::rename(from.c_str(), to.c_str()) != 0) return failed(errno);
    return replaced();
}

bool sync_directory(const std::filesystem::path& dir, std::string& error) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        error = std::error_code(errno, std::generic_category()).message();
        return false;
    }
    // A file system that keeps no directory data of its own to push says
    // so with EINVAL: there is nothing to wait for.
    const bool pushed = ::fsync(fd) == 0 || errno == EINVAL;
    if (!pushed) error = std::error_code(errno, std::generic_category()).message();
    ::close(fd);
    return pushed;
}

}  // namespace kvx::os
