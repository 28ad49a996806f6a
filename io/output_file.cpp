#include "io/output_file.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <system_error>

#include "io/os.h"
#include "io/output_os.h"

namespace kvx {

namespace fs = std::filesystem;

namespace {

// Where a symbolic link leads, followed to its end, or the name itself when
// it is none: the file replaced is the one the link points to, so that the
// link goes on pointing at the new one. A link that leads nowhere yet names
// the file to be made.
fs::path through_links(const fs::path& target) {
    fs::path p = target;
    std::error_code ec;
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(p, ec)); ++hops) {
        const fs::path to = fs::read_symlink(p, ec);
        if (ec) break;
        p = to.is_absolute() ? to : p.parent_path() / to;
    }
    return p;
}

// The name's extension is .kvx in any case (in the system's own characters:
// a name need not be valid in any narrow encoding).
bool has_diagram_extension(const fs::path& p) {
    const fs::path::string_type ext = p.extension().native();
    if (ext.size() != 4 || ext[0] != '.') return false;
    constexpr std::string_view kvx = "kvx";
    for (std::size_t i = 0; i < 3; ++i) {
        const auto c = ext[i + 1];
        if (c != kvx[i] && c != kvx[i] - 'a' + 'A') return false;
    }
    return true;
}

// A file there that begins as a diagram file does.
bool begins_as_a_diagram(const fs::path& p) {
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return false;
    std::ifstream f(p, std::ios::binary);
    std::array<char, 4> magic{};
    f.read(magic.data(), magic.size());
    return f.gcount() == 4 && std::string_view(magic.data(), 4) == "kvx ";
}

// A name for the temporary file that nothing is likely to bear: a dot file
// (out of the way of listings), of this process, counted and salted with the
// clock, so that two programs writing into one directory never meet.
std::string temporary_name(unsigned attempt) {
    static unsigned counter = 0;
    const auto clock = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    return ".kvx-output-" + std::to_string(os::process_id()) + "-" + std::to_string(++counter) + "-" +
           std::to_string((clock ^ (clock >> 17)) % 1000000 + attempt) + ".tmp";
}

// A new file in directory `dir`, under a name nothing bears yet, which
// `made` receives; its permission bits as os::create_new gives them.
std::FILE* create_beside(const fs::path& dir, const fs::path& like, fs::path& made, int& error) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const fs::path p = dir / temporary_name(attempt);
        int failed = 0;
        std::FILE* f = os::create_new(p, like, failed);
        if (f != nullptr) {
            made = p;
            return f;
        }
        if (failed != EEXIST) {
            error = failed;
            return nullptr;
        }
    }
    error = EEXIST;
    return nullptr;
}

// Open an existing device or named pipe for binary writing.
std::FILE* open_to_write_into(const fs::path& p, int& error) {
    errno = 0;
    std::FILE* f = os::open_binary_for_writing(p);
    if (f == nullptr) error = errno != 0 ? errno : EIO;
    return f;
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

bool OutputFile::fail(int error) noexcept {
    if (error_ == 0) error_ = error != 0 ? error : EIO;
    return false;
}

bool OutputFile::open(const fs::path& target) {
    discard();
    error_ = 0;
    direct_ = false;
    std::error_code ec;
    // A device or a named pipe (/dev/stdout, a FIFO) is not a file to
    // replace: the output goes into it as it stands.
    const fs::file_status given = fs::status(target, ec);
    if (fs::exists(given) && !fs::is_regular_file(given) && !fs::is_directory(given)) {
        target_ = target;
        direct_ = true;
        int error = 0;
        f_ = open_to_write_into(target, error);
        return f_ != nullptr || fail(error);
    }
    target_ = through_links(target);
    const fs::file_status there = fs::status(target_, ec);
    // A file this user may not write, or one made read-only (no write
    // permission for its owner; the read-only attribute on Windows), stays
    // as it is, though the directory would let the rename replace it.
    if (fs::exists(there) && !fs::is_directory(there) &&
        ((there.permissions() & fs::perms::owner_write) == fs::perms::none || !os::may_write(target_))) {
        return fail(EACCES);
    }
    if (fs::is_directory(there)) return fail(EISDIR);
    fs::path dir = target_.parent_path();
    if (dir.empty()) dir = ".";
    int error = 0;
    f_ = create_beside(dir, target_, temporary_, error);
    if (f_ == nullptr) return fail(error);
    return true;
}

bool OutputFile::write(const void* data, std::size_t n) {
    if (f_ == nullptr || error_ != 0) return fail(EBADF);
    if (n == 0) return true;
    errno = 0;
    if (std::fwrite(data, 1, n, f_) != n) return fail(errno);
    return true;
}

bool OutputFile::commit() {
    if (f_ == nullptr || error_ != 0) {
        discard();
        return fail(EBADF);
    }
    int error = 0;
    errno = 0;
    if (std::fflush(f_) != 0 || std::ferror(f_) != 0) error = errno != 0 ? errno : EIO;
    if (error == 0 && !direct_) os::push_to_device(f_, error);
    errno = 0;
    const bool closed = std::fclose(f_) == 0;
    f_ = nullptr;
    if (error == 0 && !closed) error = errno != 0 ? errno : EIO;
    if (error == 0 && direct_) return true;
    if (error == 0 && os::rename_over(temporary_, target_, error)) {
        temporary_.clear();
        return true;
    }
    discard();
    return fail(error);
}

void OutputFile::discard() noexcept {
    if (f_ != nullptr) static_cast<void>(std::fclose(f_));
    f_ = nullptr;
    if (!temporary_.empty()) os::remove_quietly(temporary_);
    temporary_.clear();
}

int write_whole_file(const fs::path& target, std::string_view bytes) {
    OutputFile out;
    if (out.open(target) && out.write(bytes) && out.commit()) return 0;
    return out.error();
}

std::string error_cause(int error) {
    std::string words = std::error_code(error, std::generic_category()).message();
    if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z') words[0] = static_cast<char>(words[0] - 'A' + 'a');
    return words;
}

std::optional<OutputClash> output_clash(const fs::path& target, const Input& input) {
    const fs::path resolved = through_links(target);
    if (has_diagram_extension(target) || has_diagram_extension(resolved)) return OutputClash::diagram_name;
    const std::optional<os::FileId> of_input = os::file_id(input.file.f);
    const std::optional<os::FileId> there = os::file_id(target);
    if (of_input && there && *of_input == *there) return OutputClash::the_input;
    if (begins_as_a_diagram(target)) return OutputClash::diagram_file;
    return std::nullopt;
}

}  // namespace kvx
