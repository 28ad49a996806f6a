#include "tests/e2e/e2e.h"

namespace kvx_e2e {

namespace {

// The footer line of a 1.10 frame file, and of a converted one.
const std::size_t footer_text = kvx_test::record(kvx_test::frame_layout(1.10), "footer").offset;
const std::size_t converted_footer_text = kvx_test::record(kvx_test::converted_frame_layout(), "footer").offset;

}  // namespace

Bytes tagged_file(const std::string& tag) {
    Bytes image = kvx_test::frame_file("1.10");
    kvx_test::put_text(image, footer_text, tag);
    return image;
}

::testing::AssertionResult is_converted_from(const Bytes& content, const std::string& tag) {
    if (content.size() != kvx_test::converted_frame_size) {
        return ::testing::AssertionFailure() << "size " << content.size() << ", not " << kvx_test::converted_frame_size;
    }
    if (kvx_test::get_text(content, 0, 8) != kvx_test::current_header) {
        return ::testing::AssertionFailure() << "header \"" << kvx_test::get_text(content, 0, 8) << "\"";
    }
    const std::string footer = kvx_test::get_text(content, converted_footer_text, tag.size() + 1);
    if (footer != tag + '\0') return ::testing::AssertionFailure() << "footer line holds \"" << footer << "\"";
    return ::testing::AssertionSuccess();
}

kvx_test::RunResult Kvxcnvt::run(const std::vector<std::string>& args, const kvx_test::RunOptions& options) const {
    return kvx_test::run_program(KVXCNVT_PROGRAM, args, scratch().path(), options);
}

}  // namespace kvx_e2e
