// End-to-end tests drive the built kvxcnvt in a scratch directory, exactly as
// a user runs it from a prompt, and look at its messages, its exit status and
// the files it leaves behind.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/kvx_files.h"
#include "tests/support/messages.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"

namespace kvx_e2e {

using kvx_test::Bytes;
using kvx_test::fs::path;
using namespace kvx_test::messages;

// An all-zero 1.10 file whose footer line holds `tag`, so that a converted
// file shows which input it came from.
Bytes tagged_file(const std::string& tag);

// Whether `content` is the conversion of tagged_file(tag): the converted
// size, the current header and the tag in the footer line.
::testing::AssertionResult is_converted_from(const Bytes& content, const std::string& tag);

class Kvxcnvt : public kvx_test::ScratchTest {
protected:
    kvx_test::RunResult run(const std::vector<std::string>& args, const kvx_test::RunOptions& options = {}) const;

    path at(const std::string& name) const { return in_scratch(name); }
    void put(const std::string& name, const Bytes& content) const { kvx_test::write_file(at(name), content); }
    Bytes get(const std::string& name) const { return kvx_test::read_file(at(name)); }
    std::vector<std::string> names() const { return kvx_test::names_in(scratch().path()); }
};

}  // namespace kvx_e2e
