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

// The number of zones the data support by the broken-stick model: the
// clustering's reductions of the total dispersion, from one group to two,
// two to three and so on, each against the piece of the same rank that a
// stick of the total dispersion broken at random into n - 1 pieces has on
// average (the largest first: total / (n - 1) times the sum of 1 / j for j
// from the rank to n - 1). The data support k groups while every reduction
// up to the k-th group exceeds its piece.
struct BrokenStick {
    std::vector<double> reductions;  // [k - 2]: of going from k - 1 groups to k
    std::vector<double> expected;    // [k - 2]: the broken stick's piece for it
    std::size_t groups = 1;
    // The levels (in depth order) each group after the first begins at.
    std::vector<std::size_t> starts;
};

// For the merges of n levels, n - 1 of them.
[[nodiscard]] BrokenStick broken_stick(const std::vector<Merge>& merges);

}  // namespace kvx::plot
