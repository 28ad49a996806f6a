// The program killed (SIGKILL) in the middle of a conversion: whenever that
// happens, the input's name holds the old file byte for byte or the complete
// new one, never a mix, a partial file or nothing. A killed run may leave its
// temporary file behind, which the next run will not touch: as a user would,
// the test moves it away before running again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "tests/faults/fault_files.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif
#ifdef _WIN32
#include <windows.h>
#endif
#ifdef __linux__
#include <sys/ptrace.h>
#include <sys/syscall.h>
#endif

#ifndef _WIN32
extern char** environ;
#endif

namespace kvx_fault {
namespace {

constexpr const char* input_name = "CORE.KVX";

// What one run left under the input's name.
enum class Left { old_file, new_file };

struct Traced;
struct Moments;

class KillTest : public kvx_test::ScratchTest {
protected:
    // The directory after a run: the input's name holds the old or the new
    // file, a killed run may leave the temporary file, nothing else is there.
    Left check_left(bool killed) {
        DirState now = snapshot(scratch().path());
        const auto in = now.find(input_name);
        if (in == now.end() || in->second.kind != Entry::Kind::file) {
            ADD_FAILURE() << input_name << " is gone";
            return Left::old_file;
        }
#ifndef _WIN32
        EXPECT_EQ(in->second.perms, fs::perms(0644)) << "the permission bits changed";
#endif
        const bool is_old = in->second.bytes == file_.input;
        const bool is_new = in->second.bytes == file_.expected;
        EXPECT_TRUE(is_old || is_new) << input_name << " is neither the old file nor the new one: "
                                      << byte_difference(file_.expected, in->second.bytes);
        now.erase(input_name);
        if (killed) now.erase(temporary_name);
        EXPECT_TRUE(now.empty()) << differences({}, now);
        return is_new ? Left::new_file : Left::old_file;
    }

    // Make a generated file the input and convert it once, whole, checking
    // that the run converts it: how long that took; under the tracer, the
    // run itself, or false where this system does not let a test trace its
    // own child.
    std::chrono::nanoseconds time_whole_conversion(const std::string& version, std::uint64_t size);
    bool trace_whole_conversion(const std::string& version, std::uint64_t size, Traced& whole);
    // Send `sig` at `runs` of the moments, each to a conversion of the input
    // put back: no run may leave a temporary file, and some must be ended by it.
    void interrupt_at(Moments& moments, int sig, int runs);

    // Put the old file back and clear away a temporary file left by a killed run.
    void restore_input() {
        write_file(in_scratch(input_name), file_.input, fs::perms(0644));
        fs::remove(in_scratch(temporary_name));
    }

    kvxgen::Generated file_;
};

#ifndef _WIN32

// The child's side of a run: working directory, standard output and error
// where given (otherwise nowhere), no core files (SIGQUIT would leave one),
// the signals as an interactive shell leaves them (a background job of a
// script would otherwise ignore SIGINT and SIGQUIT), the program.
// Async-signal-safe calls only.
[[noreturn]] void exec_child(const std::string& dir, char** argv, char** envp, int out_fd = -1, int err_fd = -1) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int null_fd = ::open("/dev/null", O_RDWR);
    const rlimit no_core{0, 0};
    if (null_fd < 0 || ::dup2(null_fd, 0) < 0 || ::dup2(out_fd >= 0 ? out_fd : null_fd, 1) < 0 ||
        ::dup2(err_fd >= 0 ? err_fd : null_fd, 2) < 0 || ::chdir(dir.c_str()) != 0 ||
        ::setrlimit(RLIMIT_CORE, &no_core) != 0) {
        ::_exit(126);
    }
    ::execve(argv[0], argv, envp);
    ::_exit(127);
}

struct Argv {
    std::vector<std::string> storage;
    std::vector<char*> ptrs;
    explicit Argv(std::vector<std::string> s) : storage(std::move(s)) {
        for (std::string& a : storage) ptrs.push_back(a.data());
        ptrs.push_back(nullptr);
    }
    char** get() { return ptrs.data(); }
};

struct Ended {
    bool killed = false;  // by SIGKILL
    int signal = 0;       // the signal that ended it, if one did
    int exit_status = -1;
};

Ended ended(int status) {
    Ended e;
    if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
    e.killed = e.signal == SIGKILL;
    if (WIFEXITED(status)) e.exit_status = WEXITSTATUS(status);
    return e;
}

Ended wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    return ended(status);
}

// Run the program on the input and send it `sig` after `delay` (never, when
// negative).
Ended run_and_kill(const fs::path& dir, std::chrono::nanoseconds delay, int sig = SIGKILL) {
    Argv argv({program().string(), input_name});
    const std::string d = dir.string();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) exec_child(d, argv.get(), environ);
    if (delay.count() >= 0) {
        timespec ts{static_cast<time_t>(delay.count() / 1'000'000'000),
                    static_cast<long>(delay.count() % 1'000'000'000)};
        while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
        ::kill(pid, sig);
    }
    return wait_for(pid);
}

// Moments drawn from a fixed seed over the time a whole conversion takes, and
// a little beyond.
struct Moments {
    Moments(std::chrono::nanoseconds whole_run, std::uint32_t seed_used)
        : whole(whole_run), seed(seed_used), rng(seed_used), dist(0, whole_run.count() * 5 / 4) {}
    std::chrono::nanoseconds next() { return std::chrono::nanoseconds(dist(rng)); }
    // The moment of run i of a series: the first lies early in the run, so
    // that one lands while the file is being converted even where the
    // machine converts it faster than when the whole run was timed (a few
    // moments drawn over the whole of it may then all come after the end).
    std::chrono::nanoseconds of_run(int i) { return i == 0 ? whole / 10 : next(); }
    std::chrono::nanoseconds whole;
    std::uint32_t seed;
    std::mt19937 rng;
    std::uniform_int_distribution<std::int64_t> dist;
};

// The quickest of three runs: on a machine busy with other work one run can
// take many times as long as the next, and moments drawn over a slow run
// would all come after a quick one has ended.
std::chrono::nanoseconds KillTest::time_whole_conversion(const std::string& version, std::uint64_t size) {
    file_ = generated_file(version, size);
    auto quickest = std::chrono::nanoseconds::max();
    for (int round = 0; round < 3; ++round) {
        restore_input();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(run_and_kill(scratch().path(), std::chrono::nanoseconds(-1)).exit_status, 0);
        quickest = std::min(quickest, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now() - start));
        EXPECT_EQ(check_left(false), Left::new_file);
    }
    return quickest;
}

#endif

// Kills at moments drawn from a fixed seed over the time a whole conversion
// of a large file takes, and a little beyond.
TEST_F(KillTest, AtRandomMomentsTheInputIsOldOrCompletelyNew) {
#ifdef _WIN32
    GTEST_SKIP() << "killing a process at a chosen moment is done with POSIX signals";
#else
    Moments moments(time_whole_conversion("1.18", 40u << 20), 20261222);
    ASSERT_FALSE(HasFailure());
    constexpr int runs = 40;
    int killed = 0, kept_old = 0, got_new = 0;
    for (int i = 0; i < runs; ++i) {
        restore_input();
        const std::chrono::nanoseconds delay = moments.of_run(i);
        SCOPED_TRACE("run " + std::to_string(i) + " of seed " + std::to_string(moments.seed) + ", killed after " +
                     std::to_string(delay.count() / 1000) + " us");
        const Ended e = run_and_kill(scratch().path(), delay);
        if (!e.killed) {
            EXPECT_EQ(e.exit_status, 0);
        }
        killed += e.killed;
        (check_left(e.killed) == Left::new_file ? got_new : kept_old)++;
    }
    std::cout << "[          ] " << runs << " runs of "
              << std::chrono::duration_cast<std::chrono::milliseconds>(moments.whole).count() << " ms: " << killed
              << " killed, " << kept_old << " left the old file, " << got_new << " the new one\n";
    // Kills that all came too late would show nothing.
    EXPECT_GT(killed, 0);
#endif
}

#ifdef __linux__

constexpr int syscall_stop = SIGTRAP | 0x80;

struct Traced {
    Ended end;
    int stops = 0;                         // system-call stops seen (entries and exits)
    std::vector<std::uint64_t> entries;    // numbers of the system calls entered, in order
    std::vector<std::uint64_t> first_arg;  // and their first arguments
    std::vector<int> entry_stop;           // and the stop at which each was entered
};

// Run the program under ptrace, stopping at every entry to and exit from a
// system call, and send it `sig` at stop number `kill_at` (never, when
// negative). Any signal but SIGKILL is left to the program, untraced.
// Sanitizer leak checking traces the process itself, which a traced process
// cannot allow; it is turned off for these runs.
Traced run_traced(const fs::path& dir, int kill_at, int sig = SIGKILL, int out_fd = -1) {
    Argv argv({program().string(), input_name});
    std::vector<std::string> env_storage;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string(*e).rfind("ASAN_OPTIONS=", 0) != 0) env_storage.emplace_back(*e);
    }
    const char* asan = std::getenv("ASAN_OPTIONS");
    env_storage.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
    Argv envp(env_storage);
    const std::string d = dir.string();

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(125);
        ::raise(SIGSTOP);
        exec_child(d, argv.get(), envp.get(), out_fd);
    }
    Traced t;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) throw std::runtime_error("tracee did not stop");
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
             reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEEXEC));
    bool exec_seen = false;
    int deliver = 0;
    while (true) {
        ::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
        deliver = 0;
        if (::waitpid(pid, &status, 0) != pid) throw std::runtime_error("waitpid failed");
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            t.end = ended(status);
            return t;
        }
        const int stop = WSTOPSIG(status);
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) {
            exec_seen = true;
            continue;
        }
        if (stop != syscall_stop) {
            if (stop != SIGTRAP) deliver = stop;  // the program's own signals pass through
            continue;
        }
        if (!exec_seen) continue;  // the test's own child, before the program starts
        if (t.stops == kill_at) {
            ::kill(pid, sig);
            ::ptrace(sig == SIGKILL ? PTRACE_CONT : PTRACE_DETACH, pid, nullptr, nullptr);
            t.end = wait_for(pid);
            return t;
        }
        ++t.stops;
        __ptrace_syscall_info info{};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) > 0 &&
            info.op == PTRACE_SYSCALL_INFO_ENTRY) {
            t.entries.push_back(info.entry.nr);
            t.first_arg.push_back(info.entry.args[0]);
            t.entry_stop.push_back(t.stops - 1);
        }
    }
}

bool KillTest::trace_whole_conversion(const std::string& version, std::uint64_t size, Traced& whole) {
    file_ = generated_file(version, size);
    restore_input();
    whole = run_traced(scratch().path(), -1);
    if (whole.end.exit_status == 125) return false;
    EXPECT_EQ(whole.end.exit_status, 0);
    EXPECT_EQ(check_left(false), Left::new_file);
    EXPECT_GT(whole.stops, 0);
    return true;
}

bool is_one_of(std::uint64_t nr, std::initializer_list<long> calls) {
    for (long c : calls) {
        if (nr == static_cast<std::uint64_t>(c)) return true;
    }
    return false;
}

#endif

// Kills at every system call of a conversion in turn, entry and exit: the
// moments where a file is created, written, flushed, renamed or removed are
// among them, however short the gaps between them.
TEST_F(KillTest, AtEverySystemCallTheInputIsOldOrCompletelyNew) {
#ifndef __linux__
    GTEST_SKIP() << "stopping the program at each of its system calls needs Linux's ptrace";
#else
    Traced whole;
    if (!trace_whole_conversion("1.16", 3u << 20, whole)) {
        GTEST_SKIP() << "this system does not let a test trace its own child (ptrace)";
    }
    ASSERT_FALSE(HasFailure());

    // The new file reaches the disk before it takes the input's name: after
    // the last write to a file there is an fsync before the rename, so that a
    // crash of the machine cannot leave a renamed file whose data is missing.
    std::size_t rename_at = whole.entries.size(), last_write = 0, sync_at = 0;
    for (std::size_t i = 0; i < whole.entries.size(); ++i) {
        const std::uint64_t nr = whole.entries[i];
        if (is_one_of(nr, {SYS_rename, SYS_renameat, SYS_renameat2}) && rename_at == whole.entries.size())
            rename_at = i;
        if (rename_at != whole.entries.size()) continue;
        if (is_one_of(nr, {SYS_write, SYS_pwrite64, SYS_writev, SYS_pwritev}) && whole.first_arg[i] > 2) last_write = i;
        if (is_one_of(nr, {SYS_fsync, SYS_fdatasync})) sync_at = i;
    }
    ASSERT_LT(rename_at, whole.entries.size()) << "the new file never took the input's name by a rename";
    EXPECT_GT(sync_at, last_write) << "no fsync between the last write and the rename";

    int kept_old = 0, got_new = 0;
    for (int k = 0; k < whole.stops; ++k) {
        restore_input();
        SCOPED_TRACE("killed at system-call stop " + std::to_string(k) + " of " + std::to_string(whole.stops));
        const Traced t = run_traced(scratch().path(), k);
        EXPECT_TRUE(t.end.killed);
        (check_left(true) == Left::new_file ? got_new : kept_old)++;
    }
    std::cout << "[          ] " << whole.stops << " kills: " << kept_old << " left the old file, " << got_new
              << " the new one\n";
    // The last stops come after the rename, the first ones long before it.
    EXPECT_GT(kept_old, 0);
    EXPECT_GT(got_new, 0);
#endif
}

// --- interruptions: the program cleans up after itself ---------------------------

#ifndef _WIN32

// Every signal whose default ends a program and that is sent on purpose (by
// a user, a batch system or a limit of the kernel's); SIGXFSZ apart, which the
// program takes as a write that fails.
constexpr int interruptions[] = {
    SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGALRM, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2,
#ifdef SIGPWR
    SIGPWR,
#endif
};

// An interruption ends the program as the signal does, or, sent after the
// program has ended, finds nothing to end.
void expect_ended_by(const Ended& e, int sig, Left left) {
    if (e.signal == 0) {
        EXPECT_EQ(e.exit_status, 0);
        EXPECT_EQ(left, Left::new_file) << "exited without the signal, yet did not convert";
    } else {
        EXPECT_EQ(e.signal, sig) << "ended by another signal";
    }
}

#endif

#ifndef _WIN32

// Run the program on `args` with its standard output and error in pipes;
// `pid` and the pipes' reading ends are the caller's.
struct Piped {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
};

Piped run_piped(const fs::path& dir, const std::vector<std::string>& args) {
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> all = {program().string()};
    all.insert(all.end(), args.begin(), args.end());
    Argv argv(all);
    const std::string d = dir.string();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(out[0]);
        ::close(err[0]);
        exec_child(d, argv.get(), environ, out[1], err[1]);
    }
    ::close(out[1]);
    ::close(err[1]);
    return {pid, out[0], err[0]};
}

// Everything up to `stop` (included) or the end, byte by byte.
std::string read_until(int fd, char stop) {
    std::string s;
    for (char c = 0; ::read(fd, &c, 1) == 1;) {
        s += c;
        if (c == stop) break;
    }
    return s;
}

std::string read_rest(int fd) {
    std::string s;
    char buf[512];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return s;
}

#endif

// Interrupted once its progress line is out, that is while it converts: the
// run says so and ends by the signal, as the shell expects (status 130 for
// Ctrl-C), and the input is as it was.
TEST_F(KillTest, InterruptedWhileConvertingSaysSo) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX signals; the console's events are tested on Windows on their own";
#else
    file_ = generated_file("1.10", 64u << 20);
    restore_input();
    const Piped p = run_piped(scratch().path(), {"core"});
    std::string out;
    for (int line = 0; line < 3; ++line) out += read_until(p.out, '\n');
    ::kill(p.pid, SIGINT);
    out += read_rest(p.out);
    const std::string err = read_rest(p.err);
    const Ended e = wait_for(p.pid);

    EXPECT_EQ(e.signal, SIGINT);
    EXPECT_EQ(out, banner + progress("CORE.KVX", "1.10") + "\nConversion interrupted\n");
    EXPECT_EQ(err, "");
    EXPECT_EQ(check_left(false), Left::old_file);
#endif
}

#ifndef _WIN32
void KillTest::interrupt_at(Moments& moments, int sig, int runs) {
    int interrupted = 0;
    for (int i = 0; i < runs; ++i) {
        restore_input();
        const std::chrono::nanoseconds delay = moments.of_run(i);
        SCOPED_TRACE(std::string(strsignal(sig)) + ", run " + std::to_string(i) + " of seed " +
                     std::to_string(moments.seed) + ", after " + std::to_string(delay.count() / 1000) + " us");
        const Ended e = run_and_kill(scratch().path(), delay, sig);
        expect_ended_by(e, sig, check_left(false));
        interrupted += e.signal == sig;
    }
    EXPECT_GT(interrupted, 0) << strsignal(sig) << ": every signal came too late to show anything";
}
#endif

// Interruptions at moments drawn from a fixed seed over the time a whole
// conversion of a large file takes: no temporary file is ever left.
TEST_F(KillTest, InterruptedAtRandomMomentsLeavesNoTemporaryFile) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX signals; the console's events are tested on Windows on their own";
#else
    Moments moments(time_whole_conversion("1.18", 40u << 20), 20261223);
    ASSERT_FALSE(HasFailure());
    constexpr int runs = 16;
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) interrupt_at(moments, sig, runs);
#endif
}

// Each of the other signals that end a program, at moments drawn from a
// fixed seed over a smaller conversion: the same cleanup as for Ctrl-C.
TEST_F(KillTest, EverySignalThatEndsTheProgramLeavesNoTemporaryFile) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX signals";
#else
    Moments moments(time_whole_conversion("1.18", 10u << 20), 20261224);
    ASSERT_FALSE(HasFailure());
    constexpr int runs = 6;
    for (const int sig : interruptions) interrupt_at(moments, sig, runs);
#endif
}

// A real file-size limit below the converted file's size (the shell's
// ulimit -f, which leaves SIGXFSZ at its default): the write that passes it
// fails like one to a full disk, and the run ends with the write error
// instead of dying with the temporary file left behind.
TEST_F(KillTest, FileSizeLimitEndsWithTheWriteErrorAndLeavesNothing) {
#ifdef _WIN32
    GTEST_SKIP() << "no per-process file-size limit on Windows";
#else
    file_ = generated_file("1.18", 4u << 20);
    restore_input();
    // 1000 blocks of 512 or 1024 bytes, as the shell counts them: well below 4 MB.
    const kvx_test::RunResult r = kvx_test::run_program(
        "/bin/sh", {"-c", "ulimit -f 1000 && exec \"$0\" core", program().string()}, scratch().path());
    EXPECT_EQ(r.signal, 0) << strsignal(r.signal);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, banner + progress(input_name, "1.18") + write_abort(file_too_large));
    EXPECT_EQ(check_left(false), Left::old_file);
#endif
}

// An interruption at every system call of a conversion, entry and exit, the
// signals in turn.
TEST_F(KillTest, InterruptedAtEverySystemCallLeavesNoTemporaryFile) {
#ifndef __linux__
    GTEST_SKIP() << "stopping the program at each of its system calls needs Linux's ptrace";
#else
    Traced whole;
    if (!trace_whole_conversion("1.16", 1u << 20, whole)) {
        GTEST_SKIP() << "this system does not let a test trace its own child (ptrace)";
    }
    ASSERT_FALSE(HasFailure());

    int kept_old = 0, got_new = 0;
    for (int k = 0; k < whole.stops; ++k) {
        restore_input();
        const int sig = interruptions[static_cast<std::size_t>(k) % std::size(interruptions)];
        SCOPED_TRACE(std::string(strsignal(sig)) + " at system-call stop " + std::to_string(k) + " of " +
                     std::to_string(whole.stops));
        const Traced t = run_traced(scratch().path(), k, sig);
        const Left left = check_left(false);
        expect_ended_by(t.end, sig, left);
        (left == Left::new_file ? got_new : kept_old)++;
    }
    std::cout << "[          ] " << whole.stops << " interruptions: " << kept_old << " left the old file, " << got_new
              << " the new one\n";
    EXPECT_GT(kept_old, 0);
    EXPECT_GT(got_new, 0);
#endif
}

// A signal that comes when the rename has been made (sent at its exit from
// the system call, and taken once the program lets interruptions in): the
// file is converted, and the message says so instead of "Conversion
// interrupted" alone.
TEST_F(KillTest, InterruptedAfterTheRenameSaysTheFileWasConverted) {
#ifndef __linux__
    GTEST_SKIP() << "stopping the program at a chosen system call needs Linux's ptrace";
#else
    Traced whole;
    if (!trace_whole_conversion("1.18", 1u << 20, whole)) {
        GTEST_SKIP() << "this system does not let a test trace its own child (ptrace)";
    }
    ASSERT_FALSE(HasFailure());
    int rename_exit = -1;
    for (std::size_t i = 0; i < whole.entries.size() && rename_exit < 0; ++i) {
        if (is_one_of(whole.entries[i], {SYS_rename, SYS_renameat, SYS_renameat2}))
            rename_exit = whole.entry_stop[i] + 1;
    }
    ASSERT_GE(rename_exit, 0) << "no rename";

    for (const int at : {rename_exit - 1, rename_exit, rename_exit + 1}) {
        SCOPED_TRACE("SIGTERM at stop " + std::to_string(at) + ", the rename's exit at " + std::to_string(rename_exit));
        restore_input();
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        const Traced t = run_traced(scratch().path(), at, SIGTERM, out[1]);
        ::close(out[1]);
        const std::string said = read_rest(out[0]);

        EXPECT_EQ(t.end.signal, SIGTERM);
        EXPECT_EQ(said, banner + progress(input_name, "1.18") + "\nConversion interrupted: " + input_name +
                            " was converted (the new file is in place), and the run stopped there\n");
        EXPECT_EQ(check_left(false), Left::new_file);
    }
#endif
}

// Standard output is a pipe whose reader goes away after the first line, as
// with `kvxcnvt '*.kvx' | head -1`: the program is not killed mid-file; each
// file is old or completely new, no temporary file is left, and the program
// says once, on standard error, that its messages were lost.
TEST_F(KillTest, StandardOutputClosedAfterTheFirstLine) {
#ifdef _WIN32
    GTEST_SKIP() << "a pipe closed under the program is set up with POSIX calls";
#else
    const std::vector<std::string> names = {"A.KVX", "B.KVX", "C.KVX", "D.KVX"};
    file_ = generated_file("1.18", 4u << 20);
    for (const std::string& n : names) write_file(in_scratch(n), file_.input, fs::perms(0644));
    const Piped p = run_piped(scratch().path(), {"*.kvx"});
    read_until(p.out, '\n');
    ::close(p.out);
    const Ended e = wait_for(p.pid);
    const std::string message = read_rest(p.err);

    EXPECT_EQ(e.signal, 0) << "ended by a signal";
    EXPECT_EQ(e.exit_status, 1);
    EXPECT_EQ(message, "Cannot write messages to standard output; no further file was converted\n");
    DirState now = snapshot(scratch().path());
    int converted = 0;
    for (const std::string& n : names) {
        ASSERT_TRUE(now.contains(n)) << n << " is gone";
        const bool is_new = now[n].bytes == file_.expected;
        EXPECT_TRUE(is_new || now[n].bytes == file_.input) << n << " is neither old nor new";
        converted += is_new;
        now.erase(n);
    }
    EXPECT_TRUE(now.empty()) << differences({}, now);
    EXPECT_LT(converted, 4) << "the run went on although nobody could read its messages";
#endif
}

// Ctrl-C in the console while a file is converted: the program removes its
// temporary file and ends as Windows ends a program for Ctrl-C. The event
// goes through a console of the test's own, so that it reaches no other
// program; where none can be had (Wine without a terminal), the cleanup
// behind the handler is tested in-process only (tests/converter).
TEST_F(KillTest, CtrlCInTheConsoleRemovesTheTemporaryFile) {
#ifndef _WIN32
    GTEST_SKIP() << "the console's events are Windows'";
#else
    FreeConsole();
    if (!AllocConsole()) GTEST_SKIP() << "no console to send Ctrl-C through here";
    file_ = generated_file("1.10", 64u << 20);
    restore_input();
    std::wstring line = L"\"" + fs::absolute(program()).native() + L"\" core";
    const kvx_test::ScratchDir elsewhere("console");
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE out = CreateFileW((elsewhere / "out.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                   CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, scratch().path().c_str(),
                               &startup, &info));
    CloseHandle(info.hThread);
    CloseHandle(out);
    // Ignored by the test itself, from now on (the program started with
    // Ctrl-C in force).
    SetConsoleCtrlHandler(nullptr, TRUE);
    while (!fs::exists(in_scratch(temporary_name)) && WaitForSingleObject(info.hProcess, 1) == WAIT_TIMEOUT) {
    }
    const bool sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    SetConsoleCtrlHandler(nullptr, FALSE);
    FreeConsole();
    if (!sent) GTEST_SKIP() << "this console does not pass on Ctrl-C";
    const kvx_test::Bytes written = kvx_test::read_file(elsewhere / "out.txt");
    const std::string said(written.begin(), written.end());

    EXPECT_EQ(code, DWORD{STATUS_CONTROL_C_EXIT}) << said;
    EXPECT_EQ(said, banner + progress("CORE.KVX", "1.10") + "\nConversion interrupted\n");
    EXPECT_EQ(check_left(false), Left::old_file);
#endif
}

}  // namespace
}  // namespace kvx_fault
