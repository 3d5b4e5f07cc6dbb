// The if-condition transform: rewrites every comparison inside the condition of an
// if statement into a difference compared with zero (a < b becomes b - a > 0,
// a != b becomes not(a - b == 0)), so that the smoothed evaluator reads each
// condition as a signed distance from its decision boundary. Comparisons outside
// conditions keep their written form. Not idempotent: run once per preparation.
#pragma once

#include "scripting/nodes/node.hpp"

namespace corvane {

// Rewrites the condition of every If of a statement tree, in place.
void apply_if_condition_transform(Node& node);

struct IfConditionTransform {
    // Rewrites one condition tree bottom-up; `node` itself may be replaced.
    static void transform_condition(Node& node);
};

}  // namespace corvane
