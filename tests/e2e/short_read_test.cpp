// A file that ends inside any record of its frame: the run aborts after the
// progress line, the input is left as it was, and the partial temporary file
// is removed, so that it does not keep later runs out of the directory.
#include "tests/e2e/e2e.h"

namespace kvx_e2e {
namespace {

struct Cut {
    std::string version;    // version text of the input
    std::string record;     // the record the input ends in
    std::size_t length;     // the input's length
    std::size_t record_at;  // where that record begins
};

void PrintTo(const Cut& c, std::ostream* os) {
    *os << "version " << c.version << " cut to " << c.length << " bytes, in " << c.record;
}

std::vector<Cut> cuts() {
    std::vector<Cut> all;
    for (const char* version : {"1.10", "1.18", kvx_test::current_version_text.data()}) {
        const auto layout = kvx_test::frame_layout(std::stod(version));
        for (const kvx_test::FrameRecord& rec : layout) {
            // Nothing of the record, about half of it, all but its last byte.
            for (const std::size_t present : {std::size_t{0}, rec.size / 2, rec.size - 1}) {
                all.push_back({version, rec.name, rec.offset + present, rec.offset});
            }
        }
    }
    return all;
}

class ShortRead : public Kvxcnvt, public ::testing::WithParamInterface<Cut> {};

TEST_P(ShortRead, AbortsAndKeepsTheInput) {
    const Cut& c = GetParam();
    Bytes input = kvx_test::frame_file(c.version);
    // Recognisable bytes everywhere behind the counts record, whose counts stay zero.
    const std::size_t body = kvx_test::record(kvx_test::frame_layout(std::stod(c.version)), "COLORS").offset;
    for (std::size_t i = body; i < input.size(); ++i) input[i] = static_cast<unsigned char>(0x40 + i % 64);
    input.resize(c.length);
    put("CORE.KVX", input);

    const kvx_test::RunResult r = run({"core"});

    // The message names the file and where the record it ends inside begins.
    const std::string before = banner + progress("CORE.KVX", c.version) + cut_abort_start("CORE.KVX");
    EXPECT_TRUE(r.out.starts_with(before)) << r.out;
    EXPECT_TRUE(r.out.ends_with(cut_abort_end(c.record_at, c.length))) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 5) << r.out;
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(get("CORE.KVX"), input);
    EXPECT_EQ(names(), std::vector<std::string>{"CORE.KVX"});
}

INSTANTIATE_TEST_SUITE_P(Frame, ShortRead, ::testing::ValuesIn(cuts()), [](const auto& tp) {
    std::string name = "v" + tp.param.version + "_" + tp.param.record + "_" + std::to_string(tp.param.length);
    for (char& ch : name) {
        if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'))) ch = '_';
    }
    return name;
});

}  // namespace
}  // namespace kvx_e2e
