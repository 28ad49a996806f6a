/*
 * Turns refusals, sections and places in a file into the English words that the programs print.
 * One switch gives each refusal its sentence, which is then either framed as a message with the
 * file's name or lowered to a reason that follows a colon. A table indexed by Section gives the
 * names of sections and of their single records; place_words builds a phrase from it, and
 * where_it_ends builds on that phrase. The functions hold no state except one sentence made on
 * first use, and the table's order is checked when the code is compiled.
 */
#include "io/refusals.h"

#include <charconv>
#include <iterator>

#include "format/sections.h"
#include "format/shortest.h"

namespace kvx {

namespace {

// "Cannot convert .kvx files before version 1.10", the oldest version with
// two decimals.
const std::string& too_old_words() {
    // Built once, on the first call, and kept for the rest of the run. words() hands out a pointer
    // into this string, which a local string could not support.
    static const std::string words = [] {
        char text[32];
        const std::to_chars_result r = fixed_chars(text, text + sizeof text, oldest_version, 2);
        // The text is taken as the range up to r.ptr, so the buffer needs no terminating null.
        return "Cannot convert .kvx files before version " + std::string(text, r.ptr);
    }();
    return words;
}

// Each refusal's words, the file's name put before them.
const char* words(Refusal r) {
    // There is no default case, so a compiler can warn when a new Refusal has no words here. Each
    // pointer returned is to a literal or to the static string above, so callers need not copy it
    // at once.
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
    // Reached only by a value outside the enumeration; it keeps the function from ending without a
    // result.
    return "Not a valid .kvx file";
}

}  // namespace

// The leading line break sets the message apart from whatever was printed before it. An empty
// pathname drops the colon too: cannot_open then gives "\nCannot open file\n".
std::string refusal_message(Refusal r, const std::string& pathname) {
    std::string m = "\n";
    if (!pathname.empty()) m.append(pathname).append(": ");
    return m.append(words(r)).append("\n");
}

std::string as_reason(std::string words) {
    // The empty test must come first, since words[0] is read after it. Only the letters A to Z are
    // changed, by plain arithmetic, so the locale has no effect and a text that begins with a
    // digit or a quote stays as it is.
    if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z') words[0] = static_cast<char>(words[0] - 'A' + 'a');
    return words;
}

// Goes through the same words() as the full message, so the two forms cannot drift apart:
// read_only gives "the file is read-only".
std::string refusal_reason(Refusal r) { return as_reason(words(r)); }

namespace {

// In the order of Section, each row naming its own.
constexpr SectionWords section_table[] = {
    {Section::counts, "counts record", "counts record"},
    {Section::colour_table, "colour table", "colour table"},
    {Section::line_widths, "line widths", "line widths"},
    {Section::font, "font", "font"},
    {Section::rare_species_symbol, "rare-species symbol", "rare-species symbol"},
    {Section::diagram_limits, "diagram limits and borders", "diagram limits and borders"},
    {Section::lithology_options, "lithology column options", "lithology column options"},
    {Section::graph_style, "diagram-level graph style", "diagram-level graph style"},
    {Section::x_axis, "diagram-level x axis", "diagram-level x axis"},
    {Section::y_axis, "y axis", "y axis"},
    {Section::variable_descriptions, "variable descriptions", "variable description"},
    {Section::variable_index_words, "variable index words", "variable index word"},
    {Section::levels, "levels", "level"},
    {Section::heading_lines, "heading lines", "heading line"},
    {Section::footer_line, "footer line", "footer line"},
    {Section::variable_blocks, "variable blocks", "variable block"},
    {Section::variable_block, "variable block", "variable block"},
    {Section::block_count_word, "block count word", "block count word"},
    {Section::variable_graph_style, "the variable's graph style", "the variable's graph style"},
    {Section::variable_x_axis, "the variable's x axis", "the variable's x axis"},
    {Section::data_entries, "data entries", "data entry"},
    {Section::dendrogram_options, "dendrogram options", "dendrogram options"},
    {Section::dendrogram_merges, "dendrogram merges", "dendrogram merge"},
    {Section::order_words, "order words", "order word"},
    {Section::groups, "groups", "group"},
    {Section::zone_defaults, "zone defaults", "zone defaults"},
    {Section::zones, "zones", "zone"},
    {Section::zone_label_options, "zone-label options", "zone-label options"},
    {Section::zone_labels, "zone labels", "zone label"},
    {Section::date_options, "date options", "date options"},
    {Section::dates, "dates", "date"},
    {Section::lithology_boxes, "lithology boxes", "lithology box"},
    {Section::lithology_key, "lithology key", "lithology key entry"},
    {Section::free_text, "free text", "free text"},
};
// A section added to the enumeration without a row here, or a row without a section, stops the
// build.
static_assert(std::size(section_table) == section_count);
// Row i must name the section whose value is i, because section_words() uses the value as the
// index. Two rows swapped would pass the size check above but fail this one.
static_assert([] {
    for (std::size_t i = 0; i < std::size(section_table); ++i) {
        if (static_cast<std::size_t>(section_table[i].section) != i) return false;
    }
    return true;
}());

}  // namespace

// No bounds check is made, so s must be a real section. The reference is to the constant table and
// stays valid throughout the run.
const SectionWords& section_words(Section s) noexcept { return section_table[static_cast<std::size_t>(s)]; }

// An index above 0 picks one record, counted from 1, and uses the singular item; 0 means the
// section as a whole. So levels with index 4 gives "level 4", and with index 0 "the levels".
std::string place_words(const Place& at) {
    const SectionWords& w = section_words(at.section);
    std::string words;
    if (at.index > 0) {
        words = std::string(w.item) + " " + std::to_string(at.index);
    } else {
        // Some rows already begin with "the ", such as "the variable's x axis"; adding another
        // would double the article.
        words = w.words.starts_with("the ") ? std::string(w.words) : "the " + std::string(w.words);
    }
    // Variables too are counted from 1, and 0 means the place belongs to none, so nothing is
    // added.
    if (at.variable > 0) words += " of variable " + std::to_string(at.variable);
    return words;
}

// The phrase starts in lower case and has no full stop, so the caller can set it after a file's
// name. Level 5 beginning at byte 100 of a 120-byte file, with no layout, gives "ends inside level
// 5, at byte 100 of 120".
std::string where_it_ends(const Place& at, std::uint64_t file_size, std::string_view layout) {
    std::string s = "ends inside " + place_words(at);
    if (!layout.empty()) s.append(" (").append(layout).append(")");
    return s + ", at byte " + std::to_string(at.offset) + " of " + std::to_string(file_size);
}

std::string trailing_bytes_words(std::uint64_t end, std::uint64_t file_size) {
    // end must not be greater than file_size: the subtraction is unsigned and would wrap to a huge
    // count. read_through() records trailing bytes only when file_size is above end.
    const std::uint64_t after = file_size - end;
    // Only a count of exactly 1 takes the singular: an end of 500 in a file of 501 bytes gives "1
    // byte", and in one of 502 "2 bytes".
    return "The file has " + std::to_string(after) + (after == 1 ? " byte" : " bytes") +
           " after its last section, from byte " + std::to_string(end) + " of " + std::to_string(file_size) +
           ": its counts may be damaged, and kvxcnvt will not convert it as it stands";
}

}  // namespace kvx
