#include "converter/check.h"

#include <cstddef>

#include "converter/convert.h"
#include "converter/run.h"
#include "io/words.h"

namespace kvx {

int check_files(const std::vector<Target>& targets, bool json, const ConvertOptions& options, std::ostream& out) {
    IoBuffer buffer;  // one for the whole check
    std::size_t count[3] = {0, 0, 0};
    for (const Target& t : targets) {
        const FileResult r = t.refusal.empty() ? check_one_file(t.path, options, &buffer) : FileResult{};
        const Verdict v = t.refusal.empty() ? verdict_of(r) : Verdict::refused;
        ++count[static_cast<int>(v)];
        out << (json ? check_json(r, t.pathname, t.refusal) : check_line(r, t.pathname, t.refusal)) << '\n';
    }
    if (!json) out << summary_line(count) << '\n';
    out << std::flush;
    return count[static_cast<int>(Verdict::refused)] == 0 ? exit_converted : exit_failed;
}

}  // namespace kvx
