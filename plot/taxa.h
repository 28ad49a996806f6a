// Which parts of a variable's name are set in italic: the scientific names
// of genera and species (and of families, as pollen diagrams set them), each
// part of a compound ("Corylus/Myrica") judged on its own, a qualifier such
// as "-type", "cf." or "undiff." upright.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kvx::plot {

struct NameSpan {
    std::string text;
    bool italic = false;
};

// The name in spans, upright and italic by turns; one upright span where no
// part of it reads as a scientific name.
[[nodiscard]] std::vector<NameSpan> taxon_spans(std::string_view name);

}  // namespace kvx::plot
