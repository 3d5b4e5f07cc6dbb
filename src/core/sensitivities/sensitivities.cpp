#include "core/sensitivities/sensitivities.hpp"

#include <algorithm>
#include <numeric>
#include <utility>

namespace corvane {

Sensitivities Sensitivities::set_labels(std::vector<std::string> labels) && {
    labels_ = std::move(labels);
    return std::move(*this);
}

Sensitivities Sensitivities::set_values(std::vector<double> values) && {
    values_ = std::move(values);
    return std::move(*this);
}

Sensitivities Sensitivities::build() && {
    const std::size_t n = std::min(labels_.size(), values_.size());
    // Positions sorted by label, the first occurrence first within each run of
    // equal labels; head[i] is the first position holding the label of i.
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return labels_[a] < labels_[b]; });
    std::vector<std::size_t> head(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = order[k];
        head[i] = (k > 0 && labels_[order[k - 1]] == labels_[i]) ? head[order[k - 1]] : i;
    }
    // In position order: a first occurrence moves its label into the merged list and
    // keeps its merged slot in `order`, which is no longer needed; later ones add to it.
    Sensitivities merged;
    merged.labels_.reserve(n);
    merged.values_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (head[i] == i) {
            order[i] = merged.labels_.size();
            merged.labels_.push_back(std::move(labels_[i]));
            merged.values_.push_back(0.0);
        }
        double& sum = merged.values_[order[head[i]]];
        sum = values_[i] + sum;
    }
    return merged;
}

}  // namespace corvane
