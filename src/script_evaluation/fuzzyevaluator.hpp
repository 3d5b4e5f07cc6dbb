// FuzzyEvaluator: the smoothed twin of ScriptEvaluator, used for every script that
// holds an if statement. A comparison in a condition gives a truth degree in
// [0, 1] that moves linearly across a narrow band around its decision boundary;
// an if whose truth degree is neither about 0 nor about 1 runs both branches and
// blends the numeric variables they write, and payments made inside a blended
// branch feed the claim amount weighted by the branch's truth degree. A path's
// payoff then moves continuously with the market data, and the reverse sweep sees
// every threshold through the recorded truth degrees.
//
// Truth values outside if conditions (y = a > b, x = true, a boolean passed to a
// built-in) are evaluated as the crisp evaluator does, so that such scripts mean
// the same under both evaluators; inside a condition a boolean (a Bool variable,
// a not-equal outside the rewritten form) counts as the truth degree 1 or 0.
#pragma once

#include <optional>
#include <span>

#include "script_evaluation/evaluator_core.hpp"

namespace corvane {

// Width of a comparison whose operand is not a two-operand difference.
inline constexpr double default_comparison_width = 1e-12;

// The signed distance from a decision boundary and the width of its band; or, for
// a difference with an infinite side, the comparison's crisp answer (an infinity
// minus an equal one has no distance, and no band smooths an infinite one).
struct ComparisonOperand {
    DualFwd x;
    double width = default_comparison_width;
    std::optional<bool> decided;
};

// Truth degree of x > 0 (and x >= 0): 0 below -width/2, 1 above width/2, linear
// between (one recorded node).
DualFwd fuzzy_ramp_width(const DualFwd& x, double width);
// Truth degree of x == 0: 1 - |x|/(width/2) inside the band, 0 outside (two nodes).
DualFwd fuzzy_triangle_width(const DualFwd& x, double width);

class FuzzyEvaluator : public EvaluatorCore<FuzzyEvaluator> {
public:
    static constexpr bool smoothed = true;

    static FuzzyEvaluator prepare(std::size_t variable_count, std::size_t max_if_depth) {
        return FuzzyEvaluator(variable_count, max_if_depth);
    }

    Result<void> visit(const Node& node);
    Result<ComparisonOperand> comparison_operand(const Node& comparison);

    // The three steps of a blended if; `slots` is the if's list of written slots,
    // the rows those of the current nesting level, `w` the condition's truth degree.
    static void save_before_values(const std::vector<ScriptValue>& slots_values, std::span<const std::size_t> slots,
                                   std::vector<DualFwd>& before_row);
    static void swap_then_values(std::vector<ScriptValue>& slots_values, std::span<const std::size_t> slots,
                                 std::vector<DualFwd>& then_row, const std::vector<DualFwd>& before_row);
    static void blend_branches(std::vector<ScriptValue>& slots_values, std::span<const std::size_t> slots,
                               const std::vector<DualFwd>& then_row, const DualFwd& w);

    // A selected payment adds its amount times the branch weight.
    DualFwd claim_share(const DualFwd& amount) const { return DualFwd::from_mul(amount, branch_weight_); }

    const DualFwd& branch_weight() const { return branch_weight_; }
    const std::vector<DualFwd>& truth_degrees() const { return truth_degrees_; }
    std::size_t if_depth() const { return if_depth_; }

private:
    friend class EvaluatorCore<FuzzyEvaluator>;

    FuzzyEvaluator(std::size_t variable_count, std::size_t max_if_depth)
        : EvaluatorCore(variable_count),
          before_rows_(max_if_depth, std::vector<DualFwd>(variable_count)),
          then_rows_(max_if_depth, std::vector<DualFwd>(variable_count)) {}

    Result<void> visit_comparison(const Node& node, bool equality);
    Result<void> visit_logical(const std::vector<Node>& children, NodeKind kind);
    Result<void> visit_if(const nodes::If& branch);
    DualFwd pop_truth_degree();
    // Visits one operand of a condition and takes its truth degree.
    Result<DualFwd> visit_truth(const Node& node, std::string_view operation);

    DualFwd branch_weight_{1.0};
    std::vector<DualFwd> truth_degrees_;
    double comparison_width_ = default_comparison_width;
    std::vector<std::vector<DualFwd>> before_rows_;
    std::vector<std::vector<DualFwd>> then_rows_;
    std::size_t if_depth_ = 0;
    bool relative_width_ = true;
    bool in_condition_ = false;  // an if condition is being evaluated
};

}  // namespace corvane
