#include "refusals.h"

#include <charconv>

#include "sections.h"
#include "shortest.h"

namespace kvx {

namespace {

// "Cannot convert .kvx files before version 1.10", the oldest version with
// two decimals.
const std::string& too_old_words() {
    static const std::string words = [] {
        char text[32];
        const std::to_chars_result r = fixed_chars(text, text + sizeof text, oldest_version, 2);
        return "Cannot convert .kvx files before version " + std::string(text, r.ptr);
    }();
    return words;
}

// Each refusal's words, and whether the message puts them after the name
// ("Cannot convert NAME: words") or before it ("\nWords NAME\n"), or gives
// them alone ("\nWords\n").
struct Phrasing {
    enum class Form { after_name, before_name, alone } form;
    const char* text;
};

Phrasing phrasing(Refusal r) {
    switch (r) {
        case Refusal::symbolic_link:
            return {Phrasing::Form::after_name, "it is a symbolic link; convert the file it points to instead"};
        case Refusal::cannot_open: return {Phrasing::Form::before_name, "Cannot open file"};
        case Refusal::read_only: return {Phrasing::Form::after_name, "the file is read-only"};
        case Refusal::not_a_diagram_file: return {Phrasing::Form::alone, "Not a valid .kvx file"};
        case Refusal::too_old: return {Phrasing::Form::alone, too_old_words().c_str()};
    }
    return {Phrasing::Form::alone, "Not a valid .kvx file"};
}

}  // namespace

std::string refusal_message(Refusal r, const std::string& pathname) {
    const Phrasing w = phrasing(r);
    std::string m;
    switch (w.form) {
        case Phrasing::Form::after_name:
            m.append("Cannot convert ").append(pathname).append(": ").append(w.text);
            break;
        case Phrasing::Form::before_name: m.append("\n").append(w.text).append(" ").append(pathname); break;
        case Phrasing::Form::alone: m.append("\n").append(w.text); break;
    }
    return m.append("\n");
}

std::string as_reason(std::string words) {
    if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z') words[0] = static_cast<char>(words[0] - 'A' + 'a');
    return words;
}

std::string refusal_reason(Refusal r) { return as_reason(phrasing(r).text); }

}  // namespace kvx
