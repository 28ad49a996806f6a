// The program killed (SIGKILL) in the middle of a conversion: whenever that
// happens, the input's name holds the old file byte for byte or the complete
// new one, never a mix, a partial file or nothing. A killed run may leave its
// temporary file behind, which the next run will not touch: as a user would,
// the test moves it away before running again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "fault_files.h"
#include "scratch.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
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
        EXPECT_EQ(in->second.perms, fs::perms(0644)) << "the permission bits changed";
        const bool is_old = in->second.bytes == file_.input;
        const bool is_new = in->second.bytes == file_.expected;
        EXPECT_TRUE(is_old || is_new) << input_name << " is neither the old file nor the new one: "
                                      << byte_difference(file_.expected, in->second.bytes);
        now.erase(input_name);
        if (killed) now.erase(temporary_name);
        EXPECT_TRUE(now.empty()) << differences({}, now);
        return is_new ? Left::new_file : Left::old_file;
    }

    // Put the old file back and clear away a temporary file left by a killed run.
    void restore_input() {
        write_file(in_scratch(input_name), file_.input, fs::perms(0644));
        fs::remove(in_scratch(temporary_name));
    }

    kvxgen::Generated file_;
};

#ifndef _WIN32

// The child's side of a run: working directory, no standard streams, the
// program. Async-signal-safe calls only.
[[noreturn]] void exec_child(const std::string& dir, char** argv, char** envp) {
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd < 0 || ::dup2(null_fd, 0) < 0 || ::dup2(null_fd, 1) < 0 || ::dup2(null_fd, 2) < 0 ||
        ::chdir(dir.c_str()) != 0) {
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
    bool killed = false;
    int exit_status = -1;
};

Ended wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    Ended e;
    e.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (WIFEXITED(status)) e.exit_status = WEXITSTATUS(status);
    return e;
}

// Run the program on the input and kill it after `delay` (never, when
// negative).
Ended run_and_kill(const fs::path& dir, std::chrono::nanoseconds delay) {
    Argv argv({program().string(), input_name});
    const std::string d = dir.string();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) exec_child(d, argv.get(), environ);
    if (delay.count() >= 0) {
        timespec ts{static_cast<time_t>(delay.count() / 1'000'000'000), static_cast<long>(delay.count() % 1'000'000'000)};
        while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
        ::kill(pid, SIGKILL);
    }
    return wait_for(pid);
}

#endif

// Kills at moments drawn from a fixed seed over the time a whole conversion
// of a large file takes, and a little beyond.
TEST_F(KillTest, AtRandomMomentsTheInputIsOldOrCompletelyNew) {
#ifdef _WIN32
    GTEST_SKIP() << "killing a process at a chosen moment is done with POSIX signals";
#else
    file_ = generated_file("1.18", 40u << 20);
    restore_input();

    const auto start = std::chrono::steady_clock::now();
    const Ended whole = run_and_kill(scratch().path(), std::chrono::nanoseconds(-1));
    const auto duration = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(whole.exit_status, 0);
    ASSERT_EQ(check_left(false), Left::new_file);

    constexpr std::uint32_t seed = 20261222;
    constexpr int runs = 40;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::int64_t> moment(
        0, std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count() * 5 / 4);
    int killed = 0, kept_old = 0, got_new = 0;
    for (int i = 0; i < runs; ++i) {
        restore_input();
        const std::chrono::nanoseconds delay(moment(rng));
        SCOPED_TRACE("run " + std::to_string(i) + " of seed " + std::to_string(seed) + ", killed after " +
                     std::to_string(delay.count() / 1000) + " us");
        const Ended e = run_and_kill(scratch().path(), delay);
        if (!e.killed) {
            EXPECT_EQ(e.exit_status, 0);
        }
        killed += e.killed;
        (check_left(e.killed) == Left::new_file ? got_new : kept_old)++;
    }
    std::cout << "[          ] " << runs << " runs of " << std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()
              << " ms: " << killed << " killed, " << kept_old << " left the old file, " << got_new
              << " the new one\n";
    // Kills that all came too late would show nothing.
    EXPECT_GT(killed, 0);
#endif
}

#ifdef __linux__

constexpr int syscall_stop = SIGTRAP | 0x80;

struct Traced {
    Ended end;
    int stops = 0;                        // system-call stops seen (entries and exits)
    std::vector<std::uint64_t> entries;   // numbers of the system calls entered, in order
    std::vector<std::uint64_t> first_arg; // and their first arguments
};

// Run the program under ptrace, stopping at every entry to and exit from a
// system call, and kill it at stop number `kill_at` (never, when negative).
// Sanitizer leak checking traces the process itself, which a traced process
// cannot allow; it is turned off for these runs.
Traced run_traced(const fs::path& dir, int kill_at) {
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
        exec_child(d, argv.get(), envp.get());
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
            t.end.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
            if (WIFEXITED(status)) t.end.exit_status = WEXITSTATUS(status);
            return t;
        }
        const int sig = WSTOPSIG(status);
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) {
            exec_seen = true;
            continue;
        }
        if (sig != syscall_stop) {
            if (sig != SIGTRAP) deliver = sig;  // the program's own signals pass through
            continue;
        }
        if (!exec_seen) continue;  // the test's own child, before the program starts
        if (t.stops == kill_at) {
            ::kill(pid, SIGKILL);
            ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
            t.end = wait_for(pid);
            return t;
        }
        ++t.stops;
        __ptrace_syscall_info info{};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) > 0 &&
            info.op == PTRACE_SYSCALL_INFO_ENTRY) {
            t.entries.push_back(info.entry.nr);
            t.first_arg.push_back(info.entry.args[0]);
        }
    }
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
    file_ = generated_file("1.16", 3u << 20);
    restore_input();
    const Traced whole = run_traced(scratch().path(), -1);
    if (whole.end.exit_status == 125) GTEST_SKIP() << "this system does not let a test trace its own child (ptrace)";
    ASSERT_EQ(whole.end.exit_status, 0);
    ASSERT_EQ(check_left(false), Left::new_file);
    ASSERT_GT(whole.stops, 0);

    // The new file reaches the disk before it takes the input's name: after
    // the last write to a file there is an fsync before the rename, so that a
    // crash of the machine cannot leave a renamed file whose data is missing.
    std::size_t rename_at = whole.entries.size(), last_write = 0, sync_at = 0;
    for (std::size_t i = 0; i < whole.entries.size(); ++i) {
        const std::uint64_t nr = whole.entries[i];
        if (is_one_of(nr, {SYS_rename, SYS_renameat, SYS_renameat2}) && rename_at == whole.entries.size()) rename_at = i;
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

}  // namespace
}  // namespace kvx_fault
