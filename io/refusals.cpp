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

// Each refusal's words, the file's name put before them.
const char* words(Refusal r) {
    switch (r) {
        case Refusal::symbolic_link: return "It is a symbolic link; convert the file it points to instead";
        case Refusal::cannot_open: return "Cannot open file";
        case Refusal::no_such_file: return "Cannot open file: no such file";
        case Refusal::no_such_directory: return "Cannot open file: no such directory";
        case Refusal::directory: return "Cannot open file: it is a directory";
        case Refusal::not_regular: return "Cannot open file: it is not a regular file";
        case Refusal::permission_denied: return "Cannot open file: permission denied";
        case Refusal::read_only: return "The file is read-only";
        case Refusal::not_a_diagram_file: return "Not a valid .kvx file";
        case Refusal::too_old: return too_old_words().c_str();
        case Refusal::temporary_exists:
            return "Cannot open new kvx file: ZZZZ1234.KVX already exists beside it: another conversion may be "
                   "running there, or one was stopped; when none is running, move or delete it and run again";
        case Refusal::sticky_directory:
            return "Cannot replace the file: it is another user's, in a directory where only a file's owner, the "
                   "directory's owner or the administrator may replace it (the sticky bit)";
        case Refusal::changed: return "Changed while it was being converted; nothing was changed";
        case Refusal::changed_kept_aside:
            return "Changed while it was being converted, and could not be put back: the converted file is in its "
                   "place, and the changed one is ZZZZ1234.KVX beside it";
    }
    return "Not a valid .kvx file";
}

}  // namespace

std::string refusal_message(Refusal r, const std::string& pathname) {
    std::string m = "\n";
    if (!pathname.empty()) m.append(pathname).append(": ");
    return m.append(words(r)).append("\n");
}

std::string as_reason(std::string words) {
    if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z') words[0] = static_cast<char>(words[0] - 'A' + 'a');
    return words;
}

std::string refusal_reason(Refusal r) { return as_reason(words(r)); }

}  // namespace kvx
