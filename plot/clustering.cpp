#include "clustering.h"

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

}  // namespace kvx::plot
