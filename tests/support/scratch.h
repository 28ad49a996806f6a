// A fresh, empty directory for each test, removed with everything in it when
// the test ends, and plain helpers for the files in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/bytes.h"

namespace kvx_test {

namespace fs = std::filesystem;

class ScratchDir {
public:
    // A new directory under the system's temporary directory; `hint` becomes
    // part of its name so that a left-over directory can be traced to its test.
    explicit ScratchDir(const std::string& hint);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / fs::path(name); }

private:
    fs::path path_;
};

// Test fixture: `scratch()` is a new empty directory for every test.
class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    const ScratchDir& scratch() const { return *scratch_; }
    fs::path in_scratch(const std::string& name) const { return *scratch_ / name; }

private:
    std::unique_ptr<ScratchDir> scratch_;
};

// Whole files as bytes. Both throw std::runtime_error when the file cannot be
// opened, written or read.
void write_file(const fs::path& p, const Bytes& content);
Bytes read_file(const fs::path& p);

// What names a file on its system (the inode; on Windows the file ID), and
// how many names (hard links) it has; 0 for a name that holds none.
struct FileId {
    std::uint64_t id = 0;
    std::uint64_t links = 0;
    bool operator==(const FileId&) const = default;
};
FileId file_id(const fs::path& p);
inline std::uint64_t inode_of(const fs::path& p) { return file_id(p).id; }

// The names in a directory, sorted (the directory's own order is not).
std::vector<std::string> names_in(const fs::path& dir);

}  // namespace kvx_test
