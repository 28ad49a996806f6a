#include "tests/support/process.h"

#include <stdexcept>

#ifdef _WIN32

// ---------------------------------------------------------------------------
// Windows: CreateProcessW with the argument line quoted by the rules of
// CommandLineToArgvW, the working directory as lpCurrentDirectory, standard
// output and error through inheritable pipes read on their own threads, the
// exit status from GetExitCodeProcess. Windows has no file-size limit per
// process, so can_limit_file_size() is false there.
// ---------------------------------------------------------------------------

#include <windows.h>

#include <csignal>
#include <functional>
#include <thread>

namespace kvx_test {

namespace {

// Milliseconds after which a program that has not ended is killed, so that a
// hang fails its test instead of stalling the suite.
constexpr DWORD time_limit_ms = 20000;

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : h_(other.h_) { other.h_ = nullptr; }
    ~Handle() { reset(); }
    HANDLE get() const { return h_; }
    void reset(HANDLE h = nullptr) {
        if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        h_ = h;
    }

private:
    HANDLE h_ = nullptr;
};

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + " failed (Windows error " + std::to_string(GetLastError()) + ")");
}

std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// One argument as CommandLineToArgvW reads it back: quoted when it holds a
// blank or a quote (or is empty); backslashes doubled only before a quote.
std::wstring quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring q = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        q.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        q.push_back(c);
    }
    q.append(2 * backslashes, L'\\');
    q.push_back(L'"');
    return q;
}

struct Pipe {
    Handle read, write;
};

// The write end is inherited by the child; the read end stays ours.
Pipe make_pipe() {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE r = nullptr, w = nullptr;
    if (!CreatePipe(&r, &w, &inherit, 0)) fail("CreatePipe");
    Pipe p;
    p.read.reset(r);
    p.write.reset(w);
    if (!SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0)) fail("SetHandleInformation");
    return p;
}

void read_all(HANDLE from, std::string& into) {
    char chunk[4096];
    DWORD n = 0;
    while (ReadFile(from, chunk, sizeof chunk, &n, nullptr) && n > 0) into.append(chunk, n);
}

}  // namespace

bool can_limit_file_size() { return false; }

RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& working_dir, const RunOptions& options) {
    if (options.file_size_limit) throw std::runtime_error("Windows has no per-process file-size limit");
    if (!options.environment.empty()) throw std::runtime_error("no environment of its own for a program on Windows");
    const std::wstring program_path = std::filesystem::absolute(program).native();
    std::wstring line = quoted(program_path);
    for (const std::string& a : args) line += L" " + quoted(widen(a));
    const std::wstring dir = std::filesystem::absolute(working_dir).native();

    Pipe out = make_pipe(), err = make_pipe();
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const Handle null_in(
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
    if (null_in.get() == INVALID_HANDLE_VALUE) fail("opening NUL");

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = (options.closed_standard & 1u) != 0 ? nullptr : null_in.get();
    startup.hStdOutput = (options.closed_standard & 2u) != 0 ? nullptr : out.write.get();
    startup.hStdError = (options.closed_standard & 4u) != 0 ? nullptr : err.write.get();
    PROCESS_INFORMATION info{};
    // Under Wine, heavily loaded, a new process now and then dies before it
    // has started, which CreateProcessW reports as an internal error; that
    // is no fault of the program, so the start is tried again.
    DWORD code = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (CreateProcessW(program_path.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                           dir.c_str(), &startup, &info)) {
            code = ERROR_SUCCESS;
            break;
        }
        code = GetLastError();
        if (code != ERROR_INTERNAL_ERROR) break;
        Sleep(100);
    }
    if (code != ERROR_SUCCESS) {
        throw std::runtime_error("cannot start " + std::filesystem::path(program_path).string() + " in " +
                                 working_dir.string() + " (Windows error " + std::to_string(code) + ")");
    }
    const Handle process(info.hProcess);
    CloseHandle(info.hThread);
    // Only the child holds the write ends now, so the reads end with it.
    out.write.reset();
    err.write.reset();

    RunResult result;
    std::thread out_reader(read_all, out.read.get(), std::ref(result.out));
    std::thread err_reader(read_all, err.read.get(), std::ref(result.err));
    const bool ended = WaitForSingleObject(process.get(), time_limit_ms) == WAIT_OBJECT_0;
    if (!ended) {
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), INFINITE);
    }
    out_reader.join();
    err_reader.join();
    if (!ended) {
        result.signal = SIGTERM;
        return result;
    }
    code = 0;
    if (!GetExitCodeProcess(process.get(), &code)) fail("GetExitCodeProcess");
    if ((code & 0xF0000000u) == 0xC0000000u) {
        // An exception status (access violation and the like): a crash, not an exit.
        result.signal = code == 0xC0000005u ? SIGSEGV : SIGABRT;
    } else {
        result.exit_status = static_cast<int>(code);
    }
    return result;
}

}  // namespace kvx_test

#else  // POSIX

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace kvx_test {

namespace {

// Seconds after which a program that has not ended is killed, so that a hang
// fails its test instead of stalling the suite.
constexpr unsigned time_limit_seconds = 10;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read, write;
};

Pipe make_pipe() {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    Pipe p;
    p.read.reset(fds[0]);
    p.write.reset(fds[1]);
    // Only the ends duplicated onto the child's standard streams survive exec.
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    return p;
}

// Between fork and exec only async-signal-safe calls: report the failing step
// and errno through the status pipe, then leave.
[[noreturn]] void child_fail(int status_fd, int step) {
    const int report[2] = {step, errno};
    [[maybe_unused]] const ssize_t n = ::write(status_fd, report, sizeof report);
    ::_exit(127);
}

// Read both pipes to their ends, in whatever order the child writes them.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open_count = 2;
    char chunk[4096];
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                sinks[i]->append(chunk, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;  // poll ignores negative descriptors
                --open_count;
            }
        }
    }
}

}  // namespace

bool can_limit_file_size() { return true; }

RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& working_dir, const RunOptions& options) {
    // Everything the child needs is prepared before fork.
    const std::string program_path = std::filesystem::absolute(program).string();
    const std::string dir = working_dir.string();
    std::vector<std::string> arg_storage{program_path};
    arg_storage.insert(arg_storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : arg_storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_storage;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string var(*e);
        const bool replaced = std::any_of(options.environment.begin(), options.environment.end(),
                                          [&](const std::string& v) {
                                              return v.substr(0, v.find('=') + 1) == var.substr(0, var.find('=') + 1);
                                          });
        if (!replaced) env_storage.push_back(var);
    }
    env_storage.insert(env_storage.end(), options.environment.begin(), options.environment.end());
    std::vector<char*> envp;
    for (std::string& e : env_storage) envp.push_back(e.data());
    envp.push_back(nullptr);
    rlimit limit{};
    if (options.file_size_limit) {
        limit.rlim_cur = static_cast<rlim_t>(*options.file_size_limit);
        limit.rlim_max = limit.rlim_cur;
    }

    Pipe out = make_pipe(), err = make_pipe(), status = make_pipe();
    const Fd null_in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (null_in.get() < 0) throw std::runtime_error(std::string("/dev/null: ") + std::strerror(errno));

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        const int report = status.write.get();
        if (::dup2(null_in.get(), 0) < 0 || ::dup2(out.write.get(), 1) < 0 || ::dup2(err.write.get(), 2) < 0) {
            child_fail(report, 1);
        }
        for (int fd = 0; fd < 3; ++fd) {
            if ((options.closed_standard & (1u << fd)) != 0) ::close(fd);
        }
        if (::chdir(dir.c_str()) != 0) child_fail(report, 2);
        if (options.file_size_limit) {
            // An ignored signal stays ignored across exec.
            if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                child_fail(report, 3);
            }
        }
        ::alarm(time_limit_seconds);  // a pending alarm survives exec
        ::execve(argv[0], argv.data(), envp.data());
        child_fail(report, 4);
    }

    out.write.reset();
    err.write.reset();
    status.write.reset();
    RunResult result;
    drain(out.read.get(), err.read.get(), result.out, result.err);

    int report[2] = {0, 0};
    ssize_t got;
    do {
        got = ::read(status.read.get(), report, sizeof report);
    } while (got < 0 && errno == EINTR);

    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
    }
    if (got > 0) {
        const char* const steps[] = {"start", "redirect", "chdir", "setrlimit", "exec"};
        const int step = report[0] >= 0 && report[0] <= 4 ? report[0] : 0;
        throw std::runtime_error("cannot start " + program_path + " in " + dir + ": " + steps[step] +
                                 " failed: " + std::strerror(report[1]));
    }
    if (WIFEXITED(wstatus)) {
        result.exit_status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
        result.signal = WTERMSIG(wstatus);
    }
    return result;
}

}  // namespace kvx_test

#endif
