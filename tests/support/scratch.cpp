#include "scratch.h"

#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

#include <algorithm>

namespace kvx_test {

namespace {

std::string safe_for_file_name(const std::string& hint) {
    std::string s;
    for (char c : hint) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        s += plain ? c : '_';
        if (s.size() == 48) break;  // short enough for any path limit
    }
    return s;
}

// A test may leave read-only files and directories behind; on Windows those
// cannot be removed until they are writable again.
void make_removable(const fs::path& root) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        if (it->is_symlink(sec)) continue;
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, sec);
    }
}

}  // namespace

ScratchDir::ScratchDir(const std::string& hint) {
    std::random_device entropy;
    std::mt19937_64 rng((std::uint64_t{entropy()} << 32) ^ entropy());
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = base /
                                   ("kvx-" + safe_for_file_name(hint) + "-" + std::to_string(rng() % 1000000000));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            path_ = fs::canonical(candidate);
            return;
        }
    }
    throw std::runtime_error("cannot create a scratch directory under " + base.string());
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    make_removable(path_);
    fs::remove_all(path_, ec);
}

void ScratchTest::SetUp() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    scratch_ = std::make_unique<ScratchDir>(info ? std::string(info->test_suite_name()) + "." + info->name() : "test");
}

void ScratchTest::TearDown() { scratch_.reset(); }

void write_file(const fs::path& p, const Bytes& content) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    f.close();
    if (!f) throw std::runtime_error("cannot write " + p.string());
}

Bytes read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) throw std::runtime_error("cannot open " + p.string());
    Bytes content((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (f.bad()) throw std::runtime_error("cannot read " + p.string());
    return content;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kvx_test
