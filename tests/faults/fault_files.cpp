#include "tests/faults/fault_files.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "tests/support/process.h"
#include "tests/support/scratch.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace kvx_fault {

fs::path program() { return fs::path(KVXCNVT_PROGRAM); }

kvxgen::Generated generated_file(const std::string& version, std::uint64_t target_size, std::uint32_t seed) {
    kvxgen::Options o;
    o.version = version;
    o.counts = kvxgen::every_section();
    o.seed = seed;
    if (target_size > 0) kvxgen::apply_target_size(o, target_size);
    kvxgen::Generated g = kvxgen::generate(o);
    if (g.refused || g.expected.empty()) throw std::logic_error("the generator refused version " + version);
    return g;
}

DirState snapshot(const fs::path& dir, bool with_times) {
    DirState state;
    if (with_times) {
        Entry self;
        self.kind = Entry::Kind::directory;
        self.perms = fs::status(dir).permissions();
        self.modified = fs::last_write_time(dir);
        state.emplace(".", std::move(self));
    }
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        Entry entry;
        const fs::file_status s = e.symlink_status();
        entry.perms = s.permissions();
        // The link's own time is not asked for: only what it points to.
        if (with_times && !fs::is_symlink(s)) entry.modified = fs::last_write_time(e.path());
        if (fs::is_symlink(s)) {
            entry.kind = Entry::Kind::symlink;
            entry.target = fs::read_symlink(e.path()).string();
        } else if (fs::is_directory(s)) {
            entry.kind = Entry::Kind::directory;
        } else if (fs::is_regular_file(s)) {
            entry.kind = Entry::Kind::file;
            // The permission bits of a file under test need not allow reading.
            std::error_code ec;
            fs::permissions(e.path(), fs::perms::owner_read, fs::perm_options::add, ec);
            entry.bytes = kvx_test::read_file(e.path());
            fs::permissions(e.path(), entry.perms, fs::perm_options::replace, ec);
        }
        state.emplace(e.path().filename().string(), std::move(entry));
    }
    return state;
}

std::string byte_difference(const Bytes& expected, const Bytes& actual) {
    if (expected == actual) return {};
    const auto [a, b] = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
    return std::to_string(actual.size()) + " bytes where " + std::to_string(expected.size()) +
           " were expected, first difference at offset " + std::to_string(a - expected.begin());
}

namespace {

const char* kind_name(Entry::Kind k) {
    switch (k) {
        case Entry::Kind::file: return "a file";
        case Entry::Kind::directory: return "a directory";
        case Entry::Kind::symlink: return "a symbolic link";
        case Entry::Kind::other: break;
    }
    return "something else";
}

}  // namespace

std::string differences(const DirState& expected, const DirState& actual) {
    std::string d;
    for (const auto& [name, e] : expected) {
        const auto it = actual.find(name);
        if (it == actual.end()) {
            d += name + ": missing\n";
            continue;
        }
        const Entry& a = it->second;
        if (a.kind != e.kind) {
            d += name + ": " + kind_name(a.kind) + " where " + kind_name(e.kind) + " was expected\n";
            continue;
        }
        if (e.kind != Entry::Kind::symlink && a.perms != e.perms) d += name + ": permission bits changed\n";
        if (const std::string b = byte_difference(e.bytes, a.bytes); !b.empty()) d += name + ": " + b + "\n";
        if (a.target != e.target) d += name + ": points to " + a.target + " instead of " + e.target + "\n";
        if (e.modified && a.modified != e.modified) d += name + ": time of last modification changed\n";
    }
    for (const auto& [name, a] : actual) {
        if (!expected.contains(name)) d += name + ": left behind (" + kind_name(a.kind) + ")\n";
    }
    return d;
}

Entry file_entry(Bytes bytes, fs::perms perms) {
    Entry e;
    e.kind = Entry::Kind::file;
#ifdef _WIN32
    // Windows keeps only the read-only attribute: a file reads as writable
    // for everybody, or for nobody.
    const fs::perms rw = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                         fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
    const fs::perms r = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    perms = (perms & fs::perms::owner_write) != fs::perms::none ? rw : r;
#endif
    e.perms = perms;
    e.bytes = std::move(bytes);
    return e;
}

void write_file(const fs::path& p, const Bytes& content, fs::perms perms) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(p, ec))) fs::permissions(p, fs::perms::owner_write, fs::perm_options::add, ec);
    kvx_test::write_file(p, content);
    fs::permissions(p, perms, fs::perm_options::replace);
}

namespace {

#ifndef _WIN32
// Whether a command run with `prefix` is stopped by a directory's missing
// write permission.
bool binds_permissions(const std::vector<std::string>& prefix, bool as_nobody) {
    const kvx_test::ScratchDir scratch("probe");
    const fs::path& dir = scratch.path();
    fs::permissions(dir, as_nobody ? fs::perms(0755) : fs::perms(0555));
    std::vector<std::string> args(prefix.begin() + 1, prefix.end());
    args.insert(args.end(), {"/bin/sh", "-c", ": > probe"});
    bool bound = false;
    try {
        const kvx_test::RunResult r = kvx_test::run_program(prefix.front(), args, dir);
        bound = r.exit_status != 0 && !fs::exists(dir / "probe");
    } catch (const std::exception&) {
    }
    return bound;
}

fs::path find_setpriv() {
    for (const char* p : {"/usr/bin/setpriv", "/bin/setpriv", "/usr/sbin/setpriv", "/sbin/setpriv"}) {
        if (fs::exists(p)) return p;
    }
    return {};
}
#endif

Unprivileged probe() {
    Unprivileged u;
#ifdef _WIN32
    u.why_not = "permission bits are POSIX";
#else
    if (::geteuid() != 0) {
        u.available = true;
        return u;
    }
    const fs::path setpriv = find_setpriv();
    if (setpriv.empty()) {
        u.why_not = "running as root, and setpriv (util-linux) is not installed to drop root's permission override";
        return u;
    }
    const std::vector<std::string> drop_caps = {setpriv.string(), "--inh-caps=-dac_override,-dac_read_search",
                                                "--bounding-set=-dac_override,-dac_read_search"};
    if (binds_permissions(drop_caps, false)) {
        u.available = true;
        u.prefix = drop_caps;
        return u;
    }
    const std::vector<std::string> nobody = {setpriv.string(), "--reuid=65534", "--regid=65534", "--clear-groups"};
    if (binds_permissions(nobody, true)) {
        u.available = true;
        u.prefix = nobody;
        u.as_nobody = true;
        return u;
    }
    u.why_not = "running as root, and neither dropping the capabilities with setpriv nor switching to the user "
                "nobody makes permission bits bind";
#endif
    return u;
}

}  // namespace

const Unprivileged& unprivileged() {
    static const Unprivileged u = probe();
    return u;
}

}  // namespace kvx_fault
