#include "environment/sensitivities/sensitivities.hpp"

#include <algorithm>
#include <numeric>
#include <utility>

namespace corvane {

Sensitivities Sensitivities::set_labels(std::vector<std::string> labels) && {
    labels_ = std::make_shared<const std::vector<std::string>>(std::move(labels));
    return std::move(*this);
}

Sensitivities Sensitivities::set_labels(std::shared_ptr<const std::vector<std::string>> labels) && {
    labels_ = std::move(labels);
    return std::move(*this);
}

Sensitivities Sensitivities::set_values(std::vector<double> values) && {
    values_ = std::move(values);
    return std::move(*this);
}

const std::vector<std::string>& Sensitivities::labels() const {
    static const std::vector<std::string> none;
    return labels_ ? *labels_ : none;
}

Sensitivities Sensitivities::build() && {
    const std::vector<std::string>& labels = this->labels();
    const std::size_t n = std::min(labels.size(), values_.size());
    // A short list is looked over for repeats pair by pair, cheaper than sorting it.
    constexpr std::size_t short_list = 32;
    if (n == labels.size() && n <= short_list) {
        bool distinct = true;
        for (std::size_t i = 1; i < n && distinct; ++i) {
            for (std::size_t j = 0; j < i && distinct; ++j) distinct = labels[i] != labels[j];
        }
        if (distinct) {
            values_.resize(n);
            return std::move(*this);
        }
    }
    // Positions sorted by label, the first occurrence first within each run of
    // equal labels; head[i] is the first position holding the label of i.
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return labels[a] < labels[b]; });
    std::vector<std::size_t> head(n);
    bool distinct = true;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = order[k];
        head[i] = (k > 0 && labels[order[k - 1]] == labels[i]) ? head[order[k - 1]] : i;
        distinct = distinct && head[i] == i;
    }
    if (distinct && n == labels.size()) {
        values_.resize(n);
        return std::move(*this);
    }
    // In position order: a first occurrence copies its label into the merged list and
    // keeps its merged slot in `order`, which is no longer needed; later ones add to it.
    std::vector<std::string> merged_labels;
    std::vector<double> merged_values;
    merged_labels.reserve(n);
    merged_values.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (head[i] == i) {
            order[i] = merged_labels.size();
            merged_labels.push_back(labels[i]);
            merged_values.push_back(0.0);
        }
        double& sum = merged_values[order[head[i]]];
        sum = values_[i] + sum;
    }
    return Sensitivities().set_labels(std::move(merged_labels)).set_values(std::move(merged_values));
}

}  // namespace corvane
