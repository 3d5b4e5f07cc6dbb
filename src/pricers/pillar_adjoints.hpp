// The step every sensitivities operation shares after its reverse sweep: read the
// labelled pillars of a curve or volatility element and append each label with the
// derivative of the swept value with respect to the pillar (the value part of the
// pillar's adjoint).
#pragma once

#include <string>
#include <vector>

#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"
#include "rates/yieldtermstructure/yield_term_structure.hpp"

namespace corvane {

struct PillarAdjoints {
    std::vector<std::string> labels;
    std::vector<double> values;
};

// What a pillar without a tape node contributes.
enum class MissingPillarNode {
    Fail,  // NodeNotIndexedInTape
    Zero,  // the label with 0
};

// Appends the element's labelled pillars in its order; an element without labels
// appends nothing.
Result<void> append_pillar_adjoints(const ExposedPillars& element, PillarAdjoints& out,
                                    MissingPillarNode missing = MissingPillarNode::Fail);

// The value part of the number's adjoint; 0 for a number without tape node.
double adjoint_or_zero(const DualFwd& number);
// The value part of the number's adjoint; NodeNotIndexedInTape without tape node.
Result<double> adjoint_value(const DualFwd& number);

}  // namespace corvane
