#include "converter/convert.h"

#include <array>
#include <memory>
#include <system_error>

#include "converter/file_writer.h"
#include "converter/replace.h"
#include "io/input.h"
#include "io/os.h"
#include "io/verdict.h"

namespace kvx {

namespace {

namespace fs = std::filesystem;

std::optional<std::uint64_t> size_of(const fs::path& p) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(p, ec);
    if (ec) return std::nullopt;
    return size;
}

// The file's directory, where its temporary file is made.
fs::path directory_of(const fs::path& p) {
    const fs::path dir = p.parent_path();
    return dir.empty() ? fs::path(".") : dir;
}

FileResult& refuse(FileResult& r, Refusal why, int error = 0) {
    r.status = Status::refused;
    r.refusals.push_back(why);
    if (error != 0) r.error = error;
    return r;
}

FileResult& system_error(FileResult& r, Step step, int error, const std::string& text = {}) {
    r.status = Status::system_error;
    r.step = step;
    r.error = error;
    r.error_text = text;
    return r;
}

// Whatever the temporary file's name holds: a file of the user's that bears
// it, or what an interrupted run left there; either way it is never written
// over, and nothing in its directory is converted while it is there.
bool temporary_taken(const fs::path& dir) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(dir / os::path_of(std::string(temporary_name)), ec));
}

// A file whose header is the current one may need no change; the walk tells,
// without writing anything, and the file is then left alone. Any other
// ending is left to the conversion, which then meets it itself.
bool needs_no_change(const std::array<unsigned char, header_size>& first, std::size_t got, FileReader& reader,
                     std::uint64_t size, const ConvertOptions& options) {
    if (got < header_size || !std::equal(first.begin(), first.end(), current_header.begin())) return false;
    FileResult r;
    r.size = size;
    try {
        check_content(r, {first.data(), got}, reader, options.drop_trailing);
    } catch (const ShortRead&) {
        return false;
    }
    return r.status == Status::current;
}

}  // namespace

FileResult convert_one_file(const fs::path& path, const ConvertOptions& options, const ConversionStarted& started,
                            IoBuffers* buffers) {
    std::unique_ptr<IoBuffers> own;
    if (buffers == nullptr) {
        own = std::make_unique<IoBuffers>();
        buffers = own.get();
    }
    FileResult r;
    r.path = path;
    Input in;
    if (auto refused = open_input(path, in)) return refuse(r, *refused, in.error);
    r.size = size_of(path);
    os::FileIdentity identity;
    const bool identified = os::identify(in.file.f, identity);
    if (identified) r.links = identity.links;

    std::array<unsigned char, header_size> first{};
    std::size_t got = 0;
    Header header{HeaderVerdict::not_a_diagram_file, 0};
    {
        // The header is read through a reader of its own, which keeps the
        // file's pages: the walk that tells whether a current file needs a
        // change reads them again.
        FileReader reader(in.file.f, buffers->input(), /*keep_cached=*/true);
        try {
            got = reader.read_up_to(first.data(), first.size());
            header = read_header({first.data(), got});
            if (header.verdict == HeaderVerdict::accepted &&
                needs_no_change(first, got, reader, r.size.value_or(0), options)) {
                r.version = header.version;
                r.status = Status::current;
                return r;
            }
        } catch (const ReadFailed& e) {
            r.error_offset = e.offset;
            if (header.verdict == HeaderVerdict::accepted) r.version = header.version;
            return system_error(r, Step::read, e.error);
        }
    }
    if (auto refused = header_refusal(header)) return refuse(r, *refused);
    r.version = header.version;
    if (!os::rewind_file(in.file.f)) return system_error(r, Step::read, errno);
    FileReader reader(in.file.f, buffers->input());
    reader.read_up_to(first.data(), got);

    const fs::path dir = directory_of(path);
    if (identified && !os::may_replace(dir, identity)) return refuse(r, Refusal::sticky_directory);
    const fs::path temp = dir / os::path_of(std::string(temporary_name));
    File tmp;
    {
        std::string why;
        int error = 0;
        tmp.f = os::create_new(temp, &why, &error);
        if (tmp.f == nullptr) {
            if (temporary_taken(dir)) return refuse(r, Refusal::temporary_exists);
            return system_error(r, Step::create_temporary, error, why);
        }
    }
    os::copy_owner(in.file.f, tmp.f);
    if (started) started(r);

    Place at;
    const ConversionEnd end = write_conversion(header.version, reader, tmp, buffers->output(), at,
                                               options.drop_trailing);
    const std::uint64_t last = reader.position();
    switch (end.ending) {
        case Ending::complete: break;
        case Ending::short_read:
            os::remove_new(temp);
            r.status = Status::cut;
            r.ends = at;
            return r;
        case Ending::write_failed: os::remove_new(temp); return system_error(r, Step::write, end.error);
        case Ending::read_failed:
            os::remove_new(temp);
            r.error_offset = end.error_offset;
            return system_error(r, Step::read, end.error);
        case Ending::trailing: {
            os::remove_new(temp);
            const std::uint64_t size = r.size.value_or(last);
            r.trailing = Trailing{last, size > last ? size - last : 0};
            r.status = Status::trailing;
            return r;
        }
    }
    r.size_after = size_of(temp);
    if (r.size && *r.size > last) {
        r.trailing = Trailing{last, *r.size - last};
        r.dropped = true;
    }

    // The original's time of last modification, its permission bits (after
    // its owner and group, which the new file took when it was made: a change
    // of owner may clear the set-user-ID bits) and its extended attributes,
    // access control lists among them (after the bits, which would change
    // the list's mask).
    std::error_code ec;
    if (options.keep_time) {
        const fs::file_time_type modified = fs::last_write_time(path, ec);
        if (!ec) fs::last_write_time(temp, modified, ec);
        if (ec) {
            os::remove_new(temp);
            return system_error(r, Step::keep_time, ec.value(), ec.message());
        }
    }
    fs::permissions(temp, in.status.permissions(), ec);
    if (ec) {
        os::remove_new(temp);
        return system_error(r, Step::permissions, ec.value(), ec.message());
    }
    {
        File attributes_of(os::open_for_reading(temp));
        int error = 0;
        if (attributes_of.f == nullptr || !os::copy_attributes(in.file.f, attributes_of.f, r.attribute, error)) {
            if (attributes_of.f == nullptr) error = errno;
            os::remove_new(temp);
            return system_error(r, Step::attributes, error);
        }
    }
    in.file.close();

    std::string why;
    int error = 0;
    const std::string said_after = options.interrupted_after;
    switch (os::replace_file(temp, path, why, said_after, identified ? &identity : nullptr, &error)) {
        case os::Replaced::done: break;
        case os::Replaced::changed: return refuse(r, Refusal::changed);
        case os::Replaced::kept_aside: return refuse(r, Refusal::changed_kept_aside, error);
        case os::Replaced::failed: os::remove_new(temp); return system_error(r, Step::replace, error, why);
    }
    r.status = Status::converted;
    if (options.sync_directory && !os::sync_directory(dir, why))
        return system_error(r, Step::sync_directory, errno, why);
    return r;
}

FileResult check_one_file(const fs::path& path, const ConvertOptions& options, IoBuffer* buffer) {
    std::unique_ptr<IoBuffer> own;
    if (buffer == nullptr) {
        own = std::make_unique<IoBuffer>();
        buffer = own.get();
    }
    FileResult r;
    r.path = path;
    Input in;
    if (const auto refused = open_input(path, in)) {
        refuse(r, *refused, in.error);
        // A read-only file is open all the same: what it holds is still told.
        if (in.file.f == nullptr) return r;
    }
    r.size = size_of(path);
    FileReader reader(in.file.f, buffer->span(), /*keep_cached=*/true);
    std::array<unsigned char, header_size> first{};
    std::size_t got = 0;
    try {
        got = reader.read_up_to(first.data(), first.size());
    } catch (const ReadFailed& e) {
        r.error_offset = e.offset;
        r.step = Step::read;
        r.error = e.error;
        r.status = r.refusals.empty() ? Status::system_error : Status::refused;
        return r;
    }
    const std::size_t refusals_before = r.refusals.size();
    check_content(r, {first.data(), got}, reader, options.drop_trailing);
    // A file that would be written is judged by the rename's rules too: the
    // conversion refuses it before it writes anything.
    if (r.refusals.size() == refusals_before && r.version && r.status != Status::current) {
        os::FileIdentity identity;
        const fs::path dir = directory_of(path);
        if (os::identify(in.file.f, identity) && !os::may_replace(dir, identity)) {
            refuse(r, Refusal::sticky_directory);
        } else if (temporary_taken(dir)) {
            refuse(r, Refusal::temporary_exists);
        } else if (const int error = os::may_create_in(dir); error != 0 && r.refusals.empty()) {
            // The temporary file could not be made beside it.
            r.status = Status::system_error;
            r.step = Step::create_temporary;
            r.error = error;
        }
    }
    return r;
}

}  // namespace kvx
