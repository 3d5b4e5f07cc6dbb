#include "rates/yieldtermstructure/labelled_curve_entry.hpp"

namespace corvane {

void collect_labelled_curve_entry(std::vector<std::string>& labels, std::vector<std::optional<HyperDual>>& adjoints,
                                  std::pair<std::string, const DualFwd*> pillar) {
    labels.push_back(std::move(pillar.first));
    const Result<HyperDual> adjoint = pillar.second->adjoint();
    adjoints.push_back(adjoint.ok() ? std::optional<HyperDual>(*adjoint) : std::nullopt);
}

}  // namespace corvane
