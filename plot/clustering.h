// Stratigraphically constrained clustering of the levels by incremental sum
// of squares: levels in depth order start as clusters of one, and each step
// merges the two neighbouring clusters whose merge adds least to the total
// within-cluster sum of squares (Euclidean distance over the variables).
#pragma once

#include <cstddef>
#include <vector>

namespace kvx::plot {

// One merge: the clusters of levels [first, middle) and [middle, last), in
// depth order, become one; `dispersion` is the total within-cluster sum of
// squares of all clusters after it.
struct Merge {
    std::size_t first;
    std::size_t middle;
    std::size_t last;
    double dispersion;
};

// The merges of `samples` (one row of values per level, in depth order, all
// rows as long), n - 1 of them for n levels, in the order they are made. Of
// equal increases the shallower pair is merged first.
[[nodiscard]] std::vector<Merge> constrained_clustering(const std::vector<std::vector<double>>& samples);

}  // namespace kvx::plot
