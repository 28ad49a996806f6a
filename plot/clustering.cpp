#include "plot/clustering.h"

namespace kvx::plot {

namespace {

struct Cluster {
    std::size_t first;
    std::size_t last;
    std::vector<double> sum;  // of each variable over the cluster's levels
};

// What merging a and b adds to the within-cluster sum of squares:
// na nb / (na + nb) times the squared distance between their means.
double increase(const Cluster& a, const Cluster& b) {
    const auto na = static_cast<double>(a.last - a.first);
    const auto nb = static_cast<double>(b.last - b.first);
    double d2 = 0;
    for (std::size_t j = 0; j < a.sum.size(); ++j) {
        const double d = a.sum[j] / na - b.sum[j] / nb;
        d2 += d * d;
    }
    return na * nb / (na + nb) * d2;
}

}  // namespace

std::vector<Merge> constrained_clustering(const std::vector<std::vector<double>>& samples) {
    std::vector<Cluster> clusters;
    clusters.reserve(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) clusters.push_back({i, i + 1, samples[i]});
    // step[i]: the increase of merging clusters i and i + 1
    std::vector<double> step;
    for (std::size_t i = 0; i + 1 < clusters.size(); ++i) step.push_back(increase(clusters[i], clusters[i + 1]));

    std::vector<Merge> merges;
    double total = 0;
    while (clusters.size() > 1) {
        std::size_t best = 0;
        for (std::size_t i = 1; i < step.size(); ++i) {
            if (step[i] < step[best]) best = i;
        }
        total += step[best];
        Cluster& a = clusters[best];
        const Cluster& b = clusters[best + 1];
        merges.push_back({a.first, b.first, b.last, total});
        a.last = b.last;
        for (std::size_t j = 0; j < a.sum.size(); ++j) a.sum[j] += b.sum[j];
        clusters.erase(clusters.begin() + static_cast<std::ptrdiff_t>(best) + 1);
        step.erase(step.begin() + static_cast<std::ptrdiff_t>(best));
        if (best < step.size()) step[best] = increase(clusters[best], clusters[best + 1]);
        if (best > 0) step[best - 1] = increase(clusters[best - 1], clusters[best]);
    }
    return merges;
}

BrokenStick broken_stick(const std::vector<Merge>& merges) {
    BrokenStick b;
    const std::size_t pieces = merges.size();  // n - 1
    if (pieces == 0) return b;
    // The total dispersion with k groups is that after n - k merges.
    const auto within = [&](std::size_t k) { return k > pieces ? 0.0 : merges[pieces - k].dispersion; };
    const double total = within(1);
    double tail = 0;  // the sum of 1 / j from the rank to n - 1
    std::vector<double> tails(pieces + 1, 0);
    for (std::size_t j = pieces; j >= 1; --j) {
        tail += 1.0 / static_cast<double>(j);
        tails[j] = tail;
    }
    bool supported = true;
    for (std::size_t k = 2; k <= pieces + 1; ++k) {
        const double reduction = within(k - 1) - within(k);
        const double piece = total / static_cast<double>(pieces) * tails[k - 1];
        b.reductions.push_back(reduction);
        b.expected.push_back(piece);
        supported = supported && reduction > piece;
        if (supported) b.groups = k;
    }
    // Where the groups begin: the clusters left after n - groups merges.
    std::vector<bool> start(pieces + 1, false);
    for (std::size_t m = pieces + 1 - b.groups; m < pieces; ++m) start[merges[m].middle] = true;
    for (std::size_t i = 1; i <= pieces; ++i) {
        if (start[i]) b.starts.push_back(i);
    }
    return b;
}

}  // namespace kvx::plot
