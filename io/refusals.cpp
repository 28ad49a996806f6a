#include "refusals.h"

namespace kvx {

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
        case Refusal::cannot_open: return {Words::Form::before_name, "Cannot open file"};
        case Refusal::read_only: return {Words::Form::after_name, "the file is read-only"};
        case Refusal::not_a_diagram_file: return {Words::Form::alone, "Not a valid .kvx file"};
        case Refusal::too_old: return {Words::Form::alone, "Cannot convert .kvx files before version 1.10"};
    }
    return {Words::Form::alone, "Not a valid .kvx file"};
}

}  // namespace

std::string refusal_message(Refusal r, const std::string& pathname) {
    const Words w = words(r);
    std::string m;
    switch (w.form) {
        case Words::Form::after_name: m.append("Cannot convert ").append(pathname).append(": ").append(w.text); break;
        case Words::Form::before_name: m.append("\n").append(w.text).append(" ").append(pathname); break;
        case Words::Form::alone: m.append("\n").append(w.text); break;
    }
    return m.append("\n");
}

std::string as_reason(std::string words) {
    if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z') words[0] = static_cast<char>(words[0] - 'A' + 'a');
    return words;
}

std::string refusal_reason(Refusal r) { return as_reason(words(r).text); }

}  // namespace kvx
