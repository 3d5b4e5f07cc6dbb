// One step of collecting a curve's pillar sensitivities after a reverse sweep: the
// label of a labelled pillar and the adjoint of its value, appended to two
// parallel lists that the caller owns.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ad/forward.hpp"

namespace corvane {

// Appends the label (moved) and the value's adjoint; a value without a live tape
// node gives an absent adjoint, never an error. Both lists grow by one.
void collect_labelled_curve_entry(std::vector<std::string>& labels, std::vector<std::optional<double>>& adjoints,
                                  std::pair<std::string, const DualFwd*> pillar);

}  // namespace corvane
