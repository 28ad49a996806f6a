#include "check.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include "input.h"
#include "json_string.h"
#include "memory_stream.h"
#include "run.h"
#include "sections.h"
#include "shortest.h"

namespace kvx {

namespace {

namespace fs = std::filesystem;

enum class Verdict {
    convertible,  // a conversion would complete and change the file
    current,      // the current version, and a conversion would give the same bytes
    refused,      // a conversion would refuse it, stop inside it or drop bytes of it
};

const char* verdict_words(Verdict v) {
    switch (v) {
        case Verdict::convertible: return "can be converted";
        case Verdict::current: return "current already";
        case Verdict::refused: break;
    }
    return "cannot be converted";
}

// What the check found out about one file; each number when it could be known.
struct FileReport {
    const Target* target = nullptr;
    Verdict verdict = Verdict::refused;
    std::optional<double> version;             // from the header, when it is accepted
    std::optional<std::uint64_t> bytes;        // the file's size
    std::optional<std::uint64_t> bytes_after;  // the size a conversion would give it
    // Where the record the file ends inside begins, or where the bytes after
    // its last section begin.
    std::optional<std::uint64_t> offset;
    std::string reason;         // why it cannot be converted, in the conversion's words
    std::uint64_t dropped = 0;  // bytes after the last section that --drop-trailing drops
};

void add_reason(FileReport& r, const std::string& why) {
    r.verdict = Verdict::refused;
    r.reason += r.reason.empty() ? why : "; " + why;
}

// The body, walked as a conversion walks it. A file whose header is the
// current one already may come out the same: the walk says whether the
// repair changed any data entry, and nothing else can change in such a file.
void check_body(FileReport& r, const Header& header, const std::array<unsigned char, header_size>& first,
                RecordReader& reader, const ConvertOptions& options) {
    const std::uint64_t size = r.bytes.value_or(0);
    Place at;
    bool repaired = true;
    try {
        CountingWriter writer;
        repaired = convert_file(header.version, reader, writer, at);
        r.bytes_after = writer.count;
    } catch (const ReadFailed& e) {
        r.offset = e.offset;
        add_reason(r, e.words());
        return;
    } catch (const ShortRead&) {
        r.offset = at.offset;
        add_reason(r, where_it_ends(at, size));
        return;
    }
    const std::uint64_t end = reader.position();
    if (size > end) {
        r.offset = end;
        if (!options.drop_trailing) {
            add_reason(r, std::to_string(size - end) + (size - end == 1 ? " byte" : " bytes") +
                              " after the last section, from byte " + std::to_string(end) + " of " +
                              std::to_string(size) + ", where a conversion stops (--drop-trailing drops them)");
            return;
        }
        r.dropped = size - end;
    }
    if (!r.reason.empty()) return;
    r.verdict = converts_to_itself(first, repaired, end, size) ? Verdict::current : Verdict::convertible;
}

FileReport check_one(const Target& t, IoBuffer& buffer, const ConvertOptions& options) {
    FileReport r;
    r.target = &t;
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
    check_body(r, header, first, reader, options);
    return r;
}

// "version 1.18, 4076 bytes, 4211 bytes after conversion", as far as known.
std::string facts(const FileReport& r) {
    std::string s;
    auto add = [&](const std::string& part) { s += s.empty() ? part : ", " + part; };
    if (r.version) add("version " + format_version(*r.version));
    if (r.bytes) add(std::to_string(*r.bytes) + " bytes");
    if (r.bytes_after && r.verdict != Verdict::current) add(std::to_string(*r.bytes_after) + " bytes after conversion");
    if (r.dropped > 0)
        add(std::to_string(r.dropped) + (r.dropped == 1 ? " byte" : " bytes") + " after the last section dropped");
    return s;
}

std::string report_line(const FileReport& r) {
    std::string line = r.target->pathname + ": " + verdict_words(r.verdict);
    const std::string known = facts(r);
    if (r.verdict != Verdict::refused) return known.empty() ? line : line + ": " + known;
    line += ": " + r.reason;
    return known.empty() ? line : line + " (" + known + ")";
}

// --- JSON -------------------------------------------------------------------

// A JSON string.
std::string json_string(std::string_view s) {
    std::string j;
    append_json_string(j, s);
    return j;
}

std::string json_number(double v) {
    char text[64];
    const auto [end, ec] = shortest_chars(text, text + sizeof text, v);
    return ec == std::errc{} ? std::string(text, end) : "null";
}

template <typename T>
std::string json_or_null(const std::optional<T>& v) {
    if (!v) return "null";
    if constexpr (std::is_same_v<T, double>) {
        return json_number(*v);
    } else {
        return std::to_string(*v);
    }
}

// The file's path as the program opens it, in UTF-8; null for a name that
// found no file.
std::string json_path(const std::filesystem::path& p) {
    if (p.empty()) return "null";
    const std::u8string u = p.u8string();
    return json_string(std::string(u.begin(), u.end()));
}

std::string report_json(const FileReport& r) {
    return "{\"name\":" + json_string(r.target->pathname) + ",\"disk_name\":" + json_path(r.target->path) +
           ",\"verdict\":" + json_string(verdict_words(r.verdict)) + ",\"version\":" + json_or_null(r.version) +
           ",\"bytes\":" + json_or_null(r.bytes) + ",\"bytes_after\":" + json_or_null(r.bytes_after) +
           ",\"reason\":" + (r.reason.empty() ? std::string("null") : json_string(r.reason)) +
           ",\"offset\":" + json_or_null(r.offset) + "}";
}

std::string summary_line(const std::size_t (&count)[3]) {
    const std::size_t files = count[0] + count[1] + count[2];
    return "Checked " + std::to_string(files) + (files == 1 ? " file: " : " files: ") + std::to_string(count[0]) + " " +
           verdict_words(Verdict::convertible) + ", " + std::to_string(count[1]) + " " +
           verdict_words(Verdict::current) + ", " + std::to_string(count[2]) + " " + verdict_words(Verdict::refused);
}

}  // namespace

std::string check_in_memory(const std::string& name, std::span<const unsigned char> file) {
    Target t;
    t.pathname = name;
    t.path = std::filesystem::path(std::u8string(name.begin(), name.end()));
    FileReport r;
    r.target = &t;
    r.bytes = file.size();
    MemoryReader reader(file);
    std::array<unsigned char, header_size> first{};
    const std::size_t got = std::min(file.size(), header_size);
    reader.read_exact(first.data(), got);
    const Header header = read_header({first.data(), got});
    if (const auto refused = header_refusal(header)) {
        add_reason(r, refusal_reason(*refused));
    } else {
        r.version = header.version;
        check_body(r, header, first, reader, ConvertOptions{});
    }
    return report_json(r);
}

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
