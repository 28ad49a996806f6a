#include "plot/glyphs.h"

#include <array>
#include <cstdint>

namespace kvx::plot {

namespace {

// Advance widths of the characters 0x20 to 0x7E, in thousandths of an em.
// clang-format off
constexpr std::array<std::uint16_t, 95> ascii_widths{
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,  //  !"#$%&'()*+,-./
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,  // 0123456789:;<=>?
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778, // @ABCDEFGHIJKLMNO
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,  // PQRSTUVWXYZ[\]^_
    333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,  // `abcdefghijklmno
    556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584,       // pqrstuvwxyz{|}~
};
// clang-format on

// Latin letters with accents and the symbols of the 8-bit code pages are
// about as wide as a capital; everything further up may be as wide as an em.
constexpr std::uint16_t latin_width = 778;
constexpr std::uint16_t wide_width = 1000;

// Renderers set a font a little wider or narrower than the table's; the
// widths are taken this much larger, so that texts kept apart stay apart.
constexpr double safety = 1.1;

}  // namespace

double text_width(std::string_view utf8, double size) {
    std::uint64_t thousandths = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t len = 1;
        std::uint16_t w = wide_width;
        if (lead < 0x80) {
            w = lead >= 0x20 && lead < 0x7F ? ascii_widths[lead - 0x20] : wide_width;
        } else {
            len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            // Two-byte sequences reach U+07FF: Latin, Greek, Cyrillic.
            if (len == 2) w = latin_width;
        }
        thousandths += w;
        i += len;
    }
    return static_cast<double>(thousandths) / 1000.0 * size * safety;
}

}  // namespace kvx::plot
