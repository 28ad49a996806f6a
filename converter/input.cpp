#include "input.h"

#include <system_error>

#include "os.h"

namespace kvx {

namespace fs = std::filesystem;

namespace {

// Each refusal's words, and whether the message puts them after the name
// ("Cannot convert NAME: words") or before it ("\nWords NAME\n"), or gives
// them alone ("\nWords\n").
struct Words {
    enum class Form { after_name, before_name, alone } form;
    const char* text;
};

Words words(Refusal r) {
    switch (r) {
    case Refusal::symbolic_link:
        return {Words::Form::after_name, "it is a symbolic link; convert the file it points to instead"};
    case Refusal::cannot_open:
        return {Words::Form::before_name, "Cannot open file"};
    case Refusal::read_only:
        return {Words::Form::after_name, "the file is read-only"};
    case Refusal::not_a_diagram_file:
        return {Words::Form::alone, "Not a valid .kvx file"};
    case Refusal::too_old:
        return {Words::Form::alone, "Cannot convert .kvx files before version 1.10"};
    }
    return {Words::Form::alone, "Not a valid .kvx file"};
}

}  // namespace

std::string refusal_message(Refusal r, const std::string& pathname) {
    const Words w = words(r);
    std::string m;
    switch (w.form) {
    case Words::Form::after_name:
        m.append("Cannot convert ").append(pathname).append(": ").append(w.text);
        break;
    case Words::Form::before_name:
        m.append("\n").append(w.text).append(" ").append(pathname);
        break;
    case Words::Form::alone:
        m.append("\n").append(w.text);
        break;
    }
    return m.append("\n");
}

std::string refusal_reason(Refusal r) {
    std::string text = words(r).text;
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

std::optional<Refusal> open_input(const Target& t, Input& in) {
    in.path = os::path_of(t.disk_name);
    if (os::is_link(in.path)) return Refusal::symbolic_link;
    // Only a regular file is opened: opening a named pipe would wait for a
    // writer that never comes.
    std::error_code ec;
    in.status = fs::status(in.path, ec);
    if (ec || !fs::is_regular_file(in.status)) return Refusal::cannot_open;
    in.file.f = os::open_for_reading(in.path);
    if (in.file.f == nullptr) return Refusal::cannot_open;
    if ((in.status.permissions() & fs::perms::owner_write) == fs::perms::none) return Refusal::read_only;
    return std::nullopt;
}

std::optional<Refusal> header_refusal(const Header& h) {
    switch (h.verdict) {
    case HeaderVerdict::accepted:
        return std::nullopt;
    case HeaderVerdict::not_a_diagram_file:
        return Refusal::not_a_diagram_file;
    case HeaderVerdict::too_old:
        return Refusal::too_old;
    }
    return Refusal::not_a_diagram_file;
}

Header read_file_header(FileReader& reader, std::array<unsigned char, header_size>* raw) {
    std::array<unsigned char, header_size> first{};
    const std::size_t got = reader.read_up_to(first.data(), first.size());
    if (raw != nullptr) *raw = first;
    return read_header({first.data(), got});
}

}  // namespace kvx
