#include "check.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "input.h"
#include "refusals.h"
#include "run.h"
#include "sections.h"
#include "verdict.h"

namespace kvx {

namespace {

namespace fs = std::filesystem;

FileReport check_one(const Target& t, IoBuffer& buffer, const ConvertOptions& options) {
    FileReport r;
    r.name = t.pathname;
    r.path = t.path;
    if (!t.refusal.empty()) {
        add_reason(r, t.refusal);
        return r;
    }
    Input in;
    if (const auto refused = open_input(t.path, in)) {
        add_reason(r, refusal_reason(*refused));
        // A read-only file is open all the same: what it holds is still told.
        if (in.file.f == nullptr) return r;
    }
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(in.path, ec);
    if (!ec) r.bytes = size;
    FileReader reader(in.file.f, buffer.span(), /*keep_cached=*/true);
    std::array<unsigned char, header_size> first{};
    Header header;
    try {
        header = read_file_header(reader, &first);
    } catch (const ReadFailed& e) {
        r.offset = e.offset;
        add_reason(r, e.words());
        return r;
    }
    if (const auto refused = header_refusal(header)) {
        add_reason(r, refusal_reason(*refused));
        return r;
    }
    r.version = header.version;
    check_body(r, header, first, reader, options.drop_trailing);
    return r;
}

}  // namespace

int check_files(const std::vector<Target>& targets, bool json, const ConvertOptions& options, std::ostream& out) {
    IoBuffer buffer;  // one for the whole check
    std::size_t count[3] = {0, 0, 0};
    for (const Target& t : targets) {
        const FileReport r = check_one(t, buffer, options);
        ++count[static_cast<int>(r.verdict)];
        out << (json ? report_json(r) : report_line(r)) << '\n';
    }
    if (!json) out << summary_line(count) << '\n';
    out << std::flush;
    return count[static_cast<int>(Verdict::refused)] == 0 ? exit_converted : exit_failed;
}

}  // namespace kvx
