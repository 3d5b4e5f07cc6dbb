/*
 * Turns the pillars' adjoints into parallel label and value lists, with unreadable adjoints either
 * zeroed or returned as errors.
 */
#include "pricers/pillar_adjoints.hpp"

namespace corvane {

Result<void> append_pillar_adjoints(const ExposedPillars& element, PillarAdjoints& out, MissingPillarNode missing) {
    const auto pillars = element.labelled_pillars();
    if (!pillars) return {};
    for (const auto& [label, value] : *pillars) {
        out.labels.push_back(label);
        if (missing == MissingPillarNode::Zero) {
            out.values.push_back(adjoint_or_zero(*value));
        } else {
            // An error returns from here at once, leaving what earlier pillars appended in `out`.
            out.values.push_back(CORVANE_TRY(adjoint_value(*value)));
        }
    }
    return {};
}

double adjoint_or_zero(const DualFwd& number) {
    if (!number.has_node()) return 0.0;
    const Result<double> adjoint = number.adjoint();
    // A failed read also gives 0, even when the number has a node.
    return adjoint.ok() ? *adjoint : 0.0;
}

Result<double> adjoint_value(const DualFwd& number) { return number.adjoint(); }

}  // namespace corvane
