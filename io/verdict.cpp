#include "verdict.h"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <type_traits>

#include "file_reader.h"
#include "in_memory.h"
#include "input.h"
#include "json_string.h"
#include "refusals.h"
#include "shortest.h"

namespace kvx {

namespace {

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

}  // namespace

const char* verdict_words(Verdict v) {
    switch (v) {
        case Verdict::convertible: return "can be converted";
        case Verdict::current: return "current already";
        case Verdict::refused: break;
    }
    return "cannot be converted";
}

void add_reason(FileReport& r, const std::string& why) {
    r.verdict = Verdict::refused;
    r.reason += r.reason.empty() ? why : "; " + why;
}

// The body, walked as a conversion walks it. A file whose header is the
// current one already may come out the same: the walk says whether the
// repair changed any data entry, and nothing else can change in such a file.
void check_body(FileReport& r, const Header& header, const std::array<unsigned char, header_size>& first,
                RecordReader& reader, bool drop_trailing) {
    const std::uint64_t size = r.bytes.value_or(0);
    Place at;
    bool repaired = true;
    try {
        CountingWriter writer;
        // A file whose header is not the current one is converted whatever
        // its data entries hold: only their number matters, and a reader that
        // can moves past their bytes unseen (one of a file still reads them).
        writer.entries_unread = !converts_to_itself(first, /*entries_repaired=*/false, size, size);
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
        if (!drop_trailing) {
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

std::string report_line(const FileReport& r) {
    std::string line = r.name + ": " + verdict_words(r.verdict);
    const std::string known = facts(r);
    if (r.verdict != Verdict::refused) return known.empty() ? line : line + ": " + known;
    line += ": " + r.reason;
    return known.empty() ? line : line + " (" + known + ")";
}

std::string report_json(const FileReport& r) {
    return "{\"name\":" + json_string(r.name) + ",\"disk_name\":" + json_path(r.path) +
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

std::string check_in_memory(const std::string& name, std::span<const unsigned char> file) {
    MemoryReader reader(file);
    return check_reader(name, reader, file.size());
}

std::string check_reader(const std::string& name, RecordReader& reader, std::uint64_t size) {
    FileReport r;
    r.name = name;
    r.path = std::filesystem::path(std::u8string(name.begin(), name.end()));
    r.bytes = size;
    std::array<unsigned char, header_size> first{};
    const std::size_t got = size < header_size ? static_cast<std::size_t>(size) : header_size;
    reader.read_exact(first.data(), got);
    const Header header = read_header({first.data(), got});
    if (const auto refused = header_refusal(header)) {
        add_reason(r, refusal_reason(*refused));
    } else {
        r.version = header.version;
        check_body(r, header, first, reader, /*drop_trailing=*/false);
    }
    return report_json(r);
}

}  // namespace kvx
