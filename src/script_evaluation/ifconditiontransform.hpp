// The if-condition transform: rewrites every comparison inside the condition of an
// if statement into a difference compared with zero (a < b becomes b - a > 0,
// a != b becomes not(a - b == 0)), so that the smoothed evaluator reads each
// condition as a signed distance from its decision boundary. Comparisons outside
// conditions keep their written form. Not idempotent: run once per preparation.
#pragma once

#include <optional>

#include "scripting/nodes/node.hpp"

namespace corvane {

// Rewrites the condition of every If of a statement tree, in place.
void apply_if_condition_transform(Node& node);

// The two sides the user wrote of a comparison the transform made, as its
// difference holds them: `minuend` - `subtrahend`, which is `b - a` for `a < b` and
// `a <= b` (`swapped`: the written left side is the subtrahend). None for a
// comparison the transform did not make, whose operands are the sides as written.
struct WrittenSides {
    const Node* minuend;
    const Node* subtrahend;
    bool swapped;
};
std::optional<WrittenSides> written_sides(const Node& comparison);

struct IfConditionTransform {
    // Rewrites one condition tree bottom-up; `node` itself may be replaced.
    static void transform_condition(Node& node);
};

}  // namespace corvane
