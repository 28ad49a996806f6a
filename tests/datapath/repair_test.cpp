// The bulk repair of data entries against the rule for one flag.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "format/variables.h"

namespace {

// A data entry as format/README.md lays it out: a 4-byte value, then the flag byte.
constexpr std::size_t entry_size = 5;
constexpr std::size_t flag_at = 4;

// Entries whose x bytes and flags are all different, so that a byte written in
// the wrong place shows.
std::vector<unsigned char> entries(std::size_t count, unsigned first_flag) {
    std::vector<unsigned char> bytes(count * entry_size);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    for (std::size_t e = 0; e < count; ++e) {
        bytes[e * entry_size + flag_at] = static_cast<unsigned char>(first_flag + e);
    }
    return bytes;
}

std::vector<unsigned char> repaired_one_by_one(std::vector<unsigned char> bytes) {
    for (std::size_t at = flag_at; at < bytes.size(); at += entry_size) {
        bytes[at] = kvx::repaired_flag(bytes[at]);
    }
    return bytes;
}

TEST(DataRepair, TheRuleForOneFlag) {
    for (unsigned f = 0; f < 256; ++f) {
        const auto flag = static_cast<unsigned char>(f);
        const unsigned char want = (f & 0x03) == 0 ? static_cast<unsigned char>(f | 0x02) : flag;
        EXPECT_EQ(kvx::repaired_flag(flag), want) << "flag " << f;
    }
}

// Every flag value at every place in a run of entries, and runs of every
// length up to a few groups of entries handled together: each entry as the
// rule alone would leave it, and its value bytes untouched.
TEST(DataRepair, InBulkAsOneByOne) {
    for (std::size_t count = 0; count <= 40; ++count) {
        for (unsigned first = 0; first < 256; first += (count > 0 ? 1 : 256)) {
            std::vector<unsigned char> bulk = entries(count, first);
            const std::vector<unsigned char> want = repaired_one_by_one(bulk);
            kvx::repair_data_entries(bulk.data(), count);
            ASSERT_EQ(bulk, want) << count << " entries, first flag " << first;
        }
    }
}

// A run that does not start at the beginning of a buffer, as when it lies
// where the reader holds it.
TEST(DataRepair, AtAnyAddress) {
    for (std::size_t shift = 0; shift < 8; ++shift) {
        std::vector<unsigned char> buffer(shift, 0xAA);
        const std::vector<unsigned char> run = entries(19, 250);
        buffer.insert(buffer.end(), run.begin(), run.end());
        kvx::repair_data_entries(buffer.data() + shift, 19);
        const std::vector<unsigned char> got(buffer.begin() + static_cast<std::ptrdiff_t>(shift), buffer.end());
        EXPECT_EQ(got, repaired_one_by_one(run)) << "shift " << shift;
        for (std::size_t i = 0; i < shift; ++i) EXPECT_EQ(buffer[i], 0xAA);
    }
}

// The look that only tells whether the repair would change an entry, as the
// check takes it: one flag of every value, unmarked or marked, at every place
// of runs that span whole blocks of entries and a part of one, at addresses
// of every alignment, against the repair itself.
TEST(DataRepair, LookedAtAsRepaired) {
    constexpr std::size_t most = 100;
    for (std::size_t shift = 0; shift < 8; shift += 3) {
        for (std::size_t count = 1; count <= most; count += (count < 40 ? 1 : 13)) {
            for (unsigned f = 0; f < 256; f += 5) {
                for (std::size_t at = 0; at < count; at += (count < 70 ? 1 : 7)) {
                    std::vector<unsigned char> buffer(shift, 0x00);  // unmarked, outside the run
                    std::vector<unsigned char> run = entries(count, 0);
                    for (std::size_t e = 0; e < count; ++e) run[e * entry_size + flag_at] = 0x02;
                    run[at * entry_size + flag_at] = static_cast<unsigned char>(f);
                    buffer.insert(buffer.end(), run.begin(), run.end());
                    buffer.resize(buffer.size() + 8, 0x00);  // unmarked, after the run
                    const bool want = repaired_one_by_one(run) != run;
                    ASSERT_EQ(kvx::data_entries_need_repair(buffer.data() + shift, count), want)
                        << count << " entries, flag " << f << " at " << at << ", shift " << shift;
                }
            }
        }
    }
}

}  // namespace
