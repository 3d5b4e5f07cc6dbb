// Sensitivities: the derivative of one valuation with respect to each labelled
// market input (a quote identifier, an FX label such as "EUR/USD"). Reverse sweeps
// report labels in the order they meet them, often more than once; `build` merges
// them into one entry per label.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace corvane {

class Sensitivities {
public:
    Sensitivities() = default;

    // The labels become copies of `labels`, in order; earlier labels are dropped.
    Sensitivities set_labels(std::vector<std::string> labels) &&;
    // The labels become the shared list (never written through), in order.
    Sensitivities set_labels(std::shared_ptr<const std::vector<std::string>> labels) &&;
    // The values become a copy of `values`, in order; earlier values are dropped.
    Sensitivities set_values(std::vector<double> values) &&;

    // Pairs up labels and values position by position (the longer list is cut to
    // the shorter), then keeps each label once, in order of first occurrence, with
    // the sum of all its values. Labels compare as exact texts. Distinct labels
    // stay the list they were given, shared.
    Sensitivities build() &&;

    const std::vector<std::string>& labels() const;
    // The same list, for a holder that keeps it beyond this object; may be null.
    const std::shared_ptr<const std::vector<std::string>>& shared_labels() const { return labels_; }
    const std::vector<double>& values() const { return values_; }

private:
    // Labels of a curve are handed out by every valuation on it: shared, not copied.
    std::shared_ptr<const std::vector<std::string>> labels_;
    std::vector<double> values_;
};

}  // namespace corvane
