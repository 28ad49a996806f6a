#include "plot/taxa.h"

#include <algorithm>
#include <array>

namespace kvx::plot {

namespace {

bool lower(char c) { return c >= 'a' && c <= 'z'; }
bool upper(char c) { return c >= 'A' && c <= 'Z'; }

std::string lowered(std::string_view w) {
    std::string s(w);
    for (char& c : s) {
        if (upper(c)) c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// Words of a diagram's names that end as Latin words do but are not
// scientific names: sums, measures, elements, materials.
constexpr std::array<std::string_view, 40> not_names = {
    "sum",      "total",     "trees",     "shrubs",   "herbs",     "other",     "others",   "unknown",
    "water",    "carbon",    "ratio",     "influx",   "silica",    "calcium",   "sodium",   "potassium",
    "titanium", "magnesium", "aluminium", "aluminum", "strontium", "zirconium", "rubidium", "barium",
    "chromium", "lithium",   "helium",    "area",     "media",     "data",      "stratum",  "humus",
    "minimum",  "maximum",   "optimum",   "spectrum", "medium",    "aqua",      "lava",     "tundra",
};

// Endings of Latin and latinised Greek names of genera and families
// ("Betula", "Pinus", "Poaceae", "Salix", "Acer", "Plantago", "Abies").
constexpr std::array<std::string_view, 19> endings = {"a",  "ae", "us", "um", "is", "ix", "ex", "ax",  "ox", "yx",
                                                      "ys", "os", "es", "on", "er", "o",  "as", "ops", "ium"};

bool latin_ending(std::string_view w) {
    return std::any_of(endings.begin(), endings.end(), [&](std::string_view e) { return w.ends_with(e); });
}

// Letters English has and Latin lacks, or hardly uses.
bool reads_english(std::string_view w) {
    return w.find('w') != std::string_view::npos || w.find("ee") != std::string_view::npos ||
           w.find("oo") != std::string_view::npos || w.find('k') != std::string_view::npos || w.ends_with("ss") ||
           w.ends_with("ing") || w.ends_with("tion") || w.ends_with("ness");
}

bool known_word(std::string_view w) {
    const std::string l = lowered(w);
    return std::find(not_names.begin(), not_names.end(), l) != not_names.end();
}

// A genus or family: a capital, then at least two lower-case letters, in the
// form of a Latin word.
bool genus(std::string_view w) {
    if (w.size() < 3 || !upper(w[0])) return false;
    for (std::size_t i = 1; i < w.size(); ++i) {
        if (!lower(w[i])) return false;
    }
    return latin_ending(w) && !reads_english(lowered(w)) && !known_word(w);
}

// A species or subspecies epithet: lower-case letters (a hyphen inside, as in
// "uva-ursi"), in the form of a Latin word, or a genitive ("smithii").
bool epithet(std::string_view w) {
    if (w.size() < 3 || !lower(w[0]) || w.back() == '-') return false;
    for (const char c : w) {
        if (!lower(c) && c != '-') return false;
    }
    if (w.starts_with("type")) return false;
    const bool ends = latin_ending(w) || w.ends_with("i") || w.ends_with("ens") || w.ends_with("ans") ||
                      w.ends_with("ur") || w.ends_with("or") || w.ends_with("ensis");
    return ends && !reads_english(w) && !known_word(w);
}

// Words set upright within a scientific name.
bool qualifier(std::string_view w) {
    static constexpr std::array<std::string_view, 16> q = {"sp.",    "spp.", "sp",   "spp", "cf.",     "cf",
                                                           "aff.",   "agg.", "type", "t.",  "undiff.", "ssp.",
                                                           "subsp.", "var.", "s.l.", "s.s."};
    return std::find(q.begin(), q.end(), w) != q.end();
}

void add(std::vector<NameSpan>& spans, std::string_view text, bool italic) {
    if (text.empty()) return;
    if (!spans.empty() && spans.back().italic == italic) {
        spans.back().text += text;
    } else {
        spans.push_back({std::string(text), italic});
    }
}

// One part of a compound: a genus, perhaps epithets and qualifiers, perhaps a
// "-type" suffix; whatever follows a word that is none of these is upright.
void part(std::vector<NameSpan>& spans, std::string_view p) {
    std::size_t i = 0;
    bool named = false;  // a genus has been read
    bool stopped = false;
    while (i < p.size()) {
        const std::size_t space = p.find(' ', i);
        const std::size_t end = space == std::string_view::npos ? p.size() : space;
        std::string_view w = p.substr(i, end - i);
        std::string_view suffix;
        if (const std::size_t h = w.rfind('-'); h != std::string_view::npos && w.substr(h) == "-type") {
            suffix = w.substr(h);
            w = w.substr(0, h);
        }
        bool italic = false;
        if (!stopped) {
            if (!named) {
                italic = genus(w);
                named = italic;
                stopped = !italic;
            } else if (epithet(w)) {
                italic = true;
            } else if (!qualifier(w)) {
                stopped = true;
            }
        }
        add(spans, w, italic);
        if (!suffix.empty()) {
            add(spans, suffix, false);
            stopped = true;
        }
        if (end < p.size()) add(spans, " ", false);
        i = end + 1;
    }
}

}  // namespace

std::vector<NameSpan> taxon_spans(std::string_view name) {
    std::vector<NameSpan> spans;
    std::size_t i = 0;
    while (i <= name.size()) {
        const std::size_t slash = name.find('/', i);
        const std::size_t end = slash == std::string_view::npos ? name.size() : slash;
        part(spans, name.substr(i, end - i));
        if (end == name.size()) break;
        add(spans, "/", false);
        i = end + 1;
    }
    // A space between two italic words is part of the italic name.
    std::vector<NameSpan> joined;
    for (std::size_t k = 0; k < spans.size(); ++k) {
        const bool inner_space = spans[k].text == " " && !spans[k].italic && k > 0 && k + 1 < spans.size() &&
                                 spans[k - 1].italic && spans[k + 1].italic;
        add(joined, spans[k].text, spans[k].italic || inner_space);
    }
    if (joined.empty()) joined.push_back({std::string(name), false});
    return joined;
}

}  // namespace kvx::plot
