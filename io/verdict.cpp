#include "io/verdict.h"

#include <algorithm>

#include "format/in_memory.h"
#include "io/file_reader.h"
#include "io/input.h"

namespace kvx {

namespace {

// The body, walked as a conversion walks it. A file whose header is the
// current one already may come out the same: the walk says whether the
// repair changed any data entry, and nothing else can change in such a file.
void check_body(FileResult& r, std::span<const unsigned char> first, RecordReader& reader, bool drop_trailing) {
    const std::uint64_t size = r.size.value_or(0);
    Place at;
    bool repaired = true;
    try {
        CountingWriter writer;
        // A file whose header is not the current one is converted whatever
        // its data entries hold: only their number matters, and a reader that
        // can moves past their bytes unseen (one of a file still reads them).
        writer.entries_unread = !converts_to_itself(first, /*entries_repaired=*/false, size, size);
        repaired = convert_file(*r.version, reader, writer, at);
        r.size_after = writer.count;
    } catch (const ReadFailed& e) {
        r.status = Status::system_error;
        r.step = Step::read;
        r.error = e.error;
        r.error_offset = e.offset;
        return;
    } catch (const ShortRead&) {
        r.status = Status::cut;
        if (at.layout.empty()) at.layout = reader.last_layout();
        r.ends = at;
        return;
    }
    const std::uint64_t end = reader.position();
    if (size > end) {
        r.trailing = Trailing{end, size - end};
        r.dropped = drop_trailing;
        if (!drop_trailing) {
            r.status = Status::trailing;
            return;
        }
    }
    r.status = converts_to_itself(first, repaired, end, size) ? Status::current : Status::converted;
}

}  // namespace

void check_content(FileResult& r, std::span<const unsigned char> first, RecordReader& reader, bool drop_trailing) {
    const Header header = read_header(first);
    if (const auto refused = header_refusal(header)) {
        r.refusals.push_back(*refused);
        r.status = Status::refused;
        return;
    }
    r.version = header.version;
    check_body(r, first, reader, drop_trailing);
    if (!r.refusals.empty()) r.status = Status::refused;
}

FileResult check_in_memory(std::span<const unsigned char> file) {
    MemoryReader reader(file);
    return check_reader(reader, file.size());
}

FileResult check_reader(RecordReader& reader, std::uint64_t size) {
    FileResult r;
    r.size = size;
    std::array<unsigned char, header_size> first{};
    const std::size_t got = size < header_size ? static_cast<std::size_t>(size) : header_size;
    reader.read_exact(first.data(), got);
    check_content(r, {first.data(), got}, reader, /*drop_trailing=*/false);
    return r;
}

}  // namespace kvx
