// The baseline of the kvxdump benchmark: the least a dump of the data entries
// must do. Reads the file in large blocks, takes every 5 bytes as a data entry
// (a benchmark file is data entries but for a few KiB), formats the entry's
// value with std::to_chars into a buffer and writes the buffer to standard
// output, one value a line.
//
//   dumploop FILE > /dev/null
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: dumploop FILE\n", stderr);
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "rb");
    if (f == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    constexpr std::size_t entry = 5;
    std::vector<unsigned char> in((std::size_t{256} << 10) / entry * entry);
    std::vector<char> out(std::size_t{256} << 10);
    std::size_t used = 0;
    std::uint64_t entries = 0;
    std::size_t got;
    while ((got = std::fread(in.data(), 1, in.size(), f)) >= entry) {
        for (std::size_t i = 0; i + entry <= got; i += entry) {
            std::uint32_t bits;
            std::memcpy(&bits, in.data() + i, sizeof bits);
            if (out.size() - used < 32) {
                std::fwrite(out.data(), 1, used, stdout);
                used = 0;
            }
            const auto r = std::to_chars(out.data() + used, out.data() + out.size(), std::bit_cast<float>(bits));
            used = static_cast<std::size_t>(r.ptr - out.data());
            out[used++] = '\n';
            ++entries;
        }
    }
    std::fwrite(out.data(), 1, used, stdout);
    std::fclose(f);
    std::fprintf(stderr, "%llu entries\n", static_cast<unsigned long long>(entries));
    return entries > 0 ? 0 : 1;
}
