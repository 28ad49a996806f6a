#include "python/picture.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kvx::python {

namespace {

constexpr std::string_view whitespace = " \t\r\n";

// The picture's id: the same picture gets the same one, so that showing it
// again gives the same page; another picture, another one.
std::string id_of(std::string_view svg) {
    std::uint64_t h = 14695981039346656037ULL;  // FNV-1a
    for (const char c : svg) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ULL;
    }
    std::string id = "kvx-";
    for (int shift = 60; shift >= 0; shift -= 4) id += "0123456789abcdef"[(h >> shift) & 0xF];
    return id;
}

// Every "url(#name)" of `text` as "url(#prefix-name)".
std::string with_urls(std::string_view text, std::string_view prefix) {
    constexpr std::string_view url = "url(#";
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(url); at != std::string_view::npos; at = text.find(url, from)) {
        out.append(text.substr(from, at + url.size() - from));
        out.append(prefix).push_back('-');
        from = at + url.size();
    }
    out.append(text.substr(from));
    return out;
}

std::string_view trimmed(std::string_view s) {
    const std::size_t first = s.find_first_not_of(whitespace);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(whitespace) - first + 1);
}

// The rules of a style element, each selector limited to the element whose
// id is `root`; at-rules as they are.
std::string scoped_rules(std::string_view css, std::string_view root) {
    std::string out;
    std::size_t from = 0;
    while (from < css.size()) {
        const std::size_t open = css.find('{', from);
        const std::size_t close = open == std::string_view::npos ? open : css.find('}', open);
        if (close == std::string_view::npos) break;
        const std::string_view selectors = css.substr(from, open - from);
        const std::size_t lead = std::min(selectors.find_first_not_of(whitespace), selectors.size());
        out.append(selectors.substr(0, lead));
        if (trimmed(selectors).starts_with('@')) {
            out.append(selectors.substr(lead));
        } else {
            std::string_view rest = selectors.substr(lead);
            for (bool first = true; !rest.empty(); first = false) {
                const std::size_t comma = std::min(rest.find(','), rest.size());
                if (!first) out.append(", ");
                out.append("#").append(root).append(" ").append(trimmed(rest.substr(0, comma)));
                rest = rest.substr(std::min(comma + 1, rest.size()));
            }
            out.push_back(' ');
        }
        out.append(with_urls(css.substr(open, close + 1 - open), root));
        from = close + 1;
    }
    out.append(css.substr(from));
    return out;
}

// One tag with its ids and references to them made the picture's own; the
// root element's tag (`root_tag`) also gets the picture's id and a width of
// at most the page's.
std::string scoped_tag(std::string_view tag, std::string_view id, bool root_tag) {
    std::size_t at = tag.find_first_of(" \t\r\n/>", 1);
    std::string out(tag.substr(0, at));
    std::string style = "max-width: 100%; height: auto;";
    if (root_tag) out.append(" id=\"").append(id).append("\"");
    for (;;) {
        const std::size_t name_at = tag.find_first_not_of(whitespace, at);
        const std::size_t eq = tag.find("=\"", name_at);
        const std::size_t quote = eq == std::string_view::npos ? eq : tag.find('"', eq + 2);
        if (name_at == std::string_view::npos || tag[name_at] == '/' || tag[name_at] == '>' ||
            quote == std::string_view::npos) {
            break;
        }
        const std::string_view space = tag.substr(at, name_at - at);
        const std::string_view name = tag.substr(name_at, eq - name_at);
        const std::string_view value = tag.substr(eq + 2, quote - eq - 2);
        at = quote + 1;
        std::string v;
        if (root_tag && name == "id") {
            continue;  // the picture's own id instead
        } else if (root_tag && name == "style") {
            style.append(" ").append(value);
            continue;
        } else if (name == "id") {
            v.append(id).append("-").append(value);
        } else if ((name == "href" || name == "xlink:href") && value.starts_with('#')) {
            v.append("#").append(id).append("-").append(value.substr(1));
        } else if (name.starts_with("data-")) {
            v = value;  // the file's own texts (a variable's code and name)
        } else {
            v = with_urls(value, id);
        }
        out.append(space).append(name).append("=\"").append(v).append("\"");
    }
    if (root_tag) out.append(" style=\"").append(style).append("\"");
    out.append(tag.substr(at));
    return out;
}

}  // namespace

std::string_view without_declaration(std::string_view svg) {
    if (!svg.starts_with("<?xml")) return svg;
    const std::size_t end = svg.find("?>");
    if (end == std::string_view::npos) return svg;
    svg.remove_prefix(end + 2);
    return svg.substr(std::min(svg.find_first_not_of(whitespace), svg.size()));
}

std::string svg_as_html(std::string_view svg) {
    const std::string_view body = without_declaration(svg);
    const std::string id = id_of(svg);
    std::string out;
    out.reserve(body.size() + body.size() / 8);
    bool in_style = false;
    bool root_seen = false;
    std::size_t at = 0;
    while (at < body.size()) {
        if (body[at] != '<') {
            // Text: the file's own words, escaped by the plot, as they are;
            // a style element's rules made the picture's.
            const std::size_t next = std::min(body.find('<', at), body.size());
            const std::string_view text = body.substr(at, next - at);
            if (in_style) {
                out.append(scoped_rules(text, id));
            } else {
                out.append(text);
            }
            at = next;
            continue;
        }
        const std::size_t end = body.find('>', at);
        if (end == std::string_view::npos) {
            out.append(body.substr(at));
            break;
        }
        const std::string_view tag = body.substr(at, end + 1 - at);
        const bool element = tag.size() > 1 && tag[1] != '/' && tag[1] != '!' && tag[1] != '?';
        if (element) {
            out.append(scoped_tag(tag, id, !root_seen));
        } else {
            out.append(tag);  // an end tag
        }
        root_seen = root_seen || element;
        if (tag.starts_with("<style") && !tag.ends_with("/>")) in_style = true;
        if (tag.starts_with("</style")) in_style = false;
        at = end + 1;
    }
    return out;
}

}  // namespace kvx::python
