/*
 * Turns text into a quoted JSON string in one forward pass, copying runs of plain ASCII whole and
 * stopping only at bytes that need an escape or a UTF-8 check. The writer checks no bounds, so its
 * caller provides the worst-case room first; the appending form grows the string by that much,
 * writes in place and trims the rest.
 */
#include "io/json_string.h"

#include <cstddef>
#include <cstring>

namespace kvx {

namespace {

// The length of the well-formed UTF-8 sequence at the start of the `size`
// bytes at `s`, which are not none and do not start with an ASCII byte, or 0.
std::size_t utf8_length(const char* s, std::size_t size) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = byte(0);
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        // A lower second byte would be an overlong form: E0 9F BF is refused, E0 A0 80 (U+0800)
        // passes.
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        // Likewise overlong below F0 90; above F4 8F lies what is past U+10FFFF.
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // The size is tested first, so a sequence cut off by the end of the text is never read past
    // it.
    if (size < n || byte(1) < lo || byte(1) > hi) return 0;
    for (std::size_t i = 2; i < n; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return n;
}

// Whether the byte stands for itself inside a JSON string.
bool plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

}  // namespace

char* write_json_string(char* out, std::string_view s) {
    const auto put = [&](std::string_view t) {
        std::memcpy(out, t.data(), t.size());
        out += t.size();
    };
    *out++ = '"';
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t run = i;
        while (run < s.size() && plain(static_cast<unsigned char>(s[run]))) ++run;
        if (run > i) {
            std::memcpy(out, s.data() + i, run - i);
            out += run - i;
        }
        i = run;
        if (i == s.size()) break;
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            const std::size_t n = utf8_length(s.data() + i, s.size() - i);
            put(n == 0 ? std::string_view("\xEF\xBF\xBD") : std::string_view(s.data() + i, n));
            // After a bad byte only that one is skipped and the next is judged afresh: E2 82 41
            // gives two U+FFFD, then A.
            i += n == 0 ? 1 : n;
            continue;
        }
        switch (c) {
            case '"': put("\\\""); break;
            case '\\': put("\\\\"); break;
            case '\n': put("\\n"); break;
            case '\r': put("\\r"); break;
            case '\t': put("\\t"); break;
            default: {
                static constexpr char hex[] = "0123456789abcdef";
                const char esc[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                put(std::string_view(esc, sizeof esc));
            }
        }
        ++i;
    }
    *out++ = '"';
    return out;
}

void append_json_string(std::string& out, std::string_view s) {
    const std::size_t before = out.size();
    // `s` must not view `out` itself, whose bytes this may move.
    out.resize(before + json_string_room(s.size()));
    char* const end = write_json_string(out.data() + before, s);
    // For a letter and a newline, 14 bytes of room shrink to the 5 written.
    out.resize(static_cast<std::size_t>(end - out.data()));
}

}  // namespace kvx
