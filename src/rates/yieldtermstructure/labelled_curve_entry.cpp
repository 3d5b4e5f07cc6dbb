/*
 * Keeps two parallel lists the same length: a failed adjoint read still appends an entry, an empty
 * optional, beside its label.
 */
#include "rates/yieldtermstructure/labelled_curve_entry.hpp"

namespace corvane {

void collect_labelled_curve_entry(std::vector<std::string>& labels, std::vector<std::optional<double>>& adjoints,
                                  std::pair<std::string, const DualFwd*> pillar) {
    labels.push_back(std::move(pillar.first));
    const Result<double> adjoint = pillar.second->adjoint();
    adjoints.push_back(adjoint.ok() ? std::optional<double>(*adjoint) : std::nullopt);
}

}  // namespace corvane
