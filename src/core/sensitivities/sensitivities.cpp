#include "core/sensitivities/sensitivities.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>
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
    Sensitivities merged;
    std::unordered_map<std::string_view, std::size_t> positions;
    positions.reserve(n);
    merged.labels_.reserve(n);
    merged.values_.reserve(n);
    // Each first occurrence moves into the merged list, which never regrows (reserved
    // above), so the keys can view the merged labels in place.
    for (std::size_t i = 0; i < n; ++i) {
        auto it = positions.find(labels_[i]);
        if (it == positions.end()) {
            merged.labels_.push_back(std::move(labels_[i]));
            merged.values_.push_back(0.0);
            it = positions.emplace(merged.labels_.back(), merged.labels_.size() - 1).first;
        }
        double& sum = merged.values_[it->second];
        sum = values_[i] + sum;
    }
    return merged;
}

}  // namespace corvane
