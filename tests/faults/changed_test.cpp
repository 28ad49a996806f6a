// Another program's save of a file while kvxcnvt converts it, made at the
// worst moment: as the converted file is renamed over it (a library loaded
// into the program changes the file at the rename's entry). The other
// program's file is what is left, the temporary file is gone, and the run
// says so and fails; where the changed file cannot be put back, the
// converted one stays in its place and the changed one beside it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "tests/faults/fault_files.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"

namespace kvx_fault {
namespace {

#if defined(__linux__) && defined(KVX_CHANGE_SHIM)

const std::string other_save = "the other program's save";

Bytes saved_after(const Bytes& o) {
    Bytes b = o;
    b.insert(b.end(), other_save.begin(), other_save.end());
    return b;
}

const std::string refused = "T.KVX changed while it was being converted; nothing was changed\n";

struct Change {
    const char* name;
    const char* how;          // KVX_CHANGE_HOW
    bool swap_back_fails;     // KVX_CHANGE_SWAP_BACK_FAILS: the changed file cannot be put back
    const std::string& says;  // the run's last line
    // What T.KVX holds after the run, from the original and the converted file.
    Bytes (*left)(const Bytes& original, const Bytes& converted);
    // What ZZZZ1234.KVX beside it holds; nullptr where nothing is left beside it.
    Bytes (*beside)(const Bytes& original);
};

const std::string kept_aside =
    "T.KVX changed while it was being converted, and could not be put back: the converted file is in its place, "
    "and the changed one is ZZZZ1234.KVX beside it\n";

const Change changes[] = {
    {"rename_over", "rename_over", false, refused,
     [](const Bytes&, const Bytes&) { return Bytes(other_save.begin(), other_save.end()); }, nullptr},
    {"write_into", "write_into", false, refused,
     [](const Bytes& o, const Bytes&) {
         Bytes b = o;
         std::copy(other_save.begin(), other_save.end(), b.begin());
         return b;
     },
     nullptr},
    {"truncate", "truncate", false, refused,
     [](const Bytes& o, const Bytes&) {
         return Bytes(o.begin(), o.begin() + static_cast<std::ptrdiff_t>(o.size() / 2));
     },
     nullptr},
    {"append", "append", false, refused, [](const Bytes& o, const Bytes&) { return saved_after(o); }, nullptr},
    // The changed file swapped out with the converted one, and the swap back
    // refused: nothing is removed, the run says where each file is.
    {"append_kept_aside", "append", true, kept_aside, [](const Bytes&, const Bytes& converted) { return converted; },
     saved_after},
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

class ChangedMeanwhile : public kvx_test::ScratchTest, public ::testing::WithParamInterface<Change> {};

TEST_P(ChangedMeanwhile, NeitherFileIsLost) {
    const Change& c = GetParam();
    const kvxgen::Generated g = generated_file("1.18");
    const fs::path input = in_scratch("T.KVX");
    write_file(input, g.input);
    // Dated in the past, as a file of an archive is: a write made in the
    // same tick of the clock as the file's own last one would leave its time
    // as it was, and only its size could tell.
    const struct timeval past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimes(input.c_str(), past), 0);

    kvx_test::RunOptions o;
    const char* asan = std::getenv("ASAN_OPTIONS");
    o.environment = {std::string("LD_PRELOAD=") + KVX_CHANGE_SHIM, "KVX_CHANGE_FILE=T.KVX",
                     std::string("KVX_CHANGE_HOW=") + c.how,
                     std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") +
                         "verify_asan_link_order=0"};
    if (c.swap_back_fails) o.environment.emplace_back("KVX_CHANGE_SWAP_BACK_FAILS=1");
    const kvx_test::RunResult r = kvx_test::run_program(program(), {"t"}, scratch().path(), o);

    EXPECT_EQ(r.out, banner + progress("T.KVX", "1.18") + c.says);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(byte_difference(c.left(g.input, g.expected), kvx_test::read_file(input)), "");
    if (c.beside == nullptr) {
        EXPECT_EQ(kvx_test::names_in(scratch().path()), std::vector<std::string>{"T.KVX"});
    } else {
        EXPECT_EQ(byte_difference(c.beside(g.input), kvx_test::read_file(in_scratch("ZZZZ1234.KVX"))), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, ChangedMeanwhile, ::testing::ValuesIn(changes),
                         [](const ::testing::TestParamInfo<Change>& i) { return std::string(i.param.name); });

#endif

}  // namespace
}  // namespace kvx_fault
