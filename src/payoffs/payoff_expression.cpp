/*
 * Builds, copies, compares and evaluates payoff trees. The two-operand factories move their
 * operands into heap nodes owned by the new parent, so a tree grows from its leaves upwards, and
 * evaluation and comparison then walk it recursively. A floor at 2% is max(underlying,
 * constant(0.02)), which gives 0.02 for a rate of 0.01 and 0.03 for a rate of 0.03.
 */
#include "payoffs/payoff_expression.hpp"

#include <utility>

namespace corvane {

// Moving takes the children out of the caller's operands, so a moved-from two-operand tree must be
// assigned again before it is evaluated.
PayoffExpression::PayoffExpression(Kind kind, PayoffExpression left, PayoffExpression right)
    : kind_(kind),
      left_(std::make_unique<PayoffExpression>(std::move(left))),
      right_(std::make_unique<PayoffExpression>(std::move(right))) {}

PayoffExpression PayoffExpression::max(PayoffExpression left, PayoffExpression right) {
    return PayoffExpression(Kind::Max, std::move(left), std::move(right));
}
PayoffExpression PayoffExpression::min(PayoffExpression left, PayoffExpression right) {
    return PayoffExpression(Kind::Min, std::move(left), std::move(right));
}
PayoffExpression PayoffExpression::mul(PayoffExpression left, PayoffExpression right) {
    return PayoffExpression(Kind::Mul, std::move(left), std::move(right));
}
PayoffExpression PayoffExpression::add(PayoffExpression left, PayoffExpression right) {
    return PayoffExpression(Kind::Add, std::move(left), std::move(right));
}
PayoffExpression PayoffExpression::sub(PayoffExpression left, PayoffExpression right) {
    return PayoffExpression(Kind::Sub, std::move(left), std::move(right));
}

PayoffExpression::PayoffExpression(const PayoffExpression& other)
    : kind_(other.kind_),
      constant_(other.constant_),
      left_(other.left_ ? std::make_unique<PayoffExpression>(*other.left_) : nullptr),
      right_(other.right_ ? std::make_unique<PayoffExpression>(*other.right_) : nullptr) {}

PayoffExpression& PayoffExpression::operator=(const PayoffExpression& other) {
    // The copy is complete before the old tree is released, so a failed allocation leaves this
    // tree unchanged and a tree can be assigned from one of its own subtrees.
    if (this != &other) *this = PayoffExpression(other);
    return *this;
}

Result<DualFwd> PayoffExpression::evaluate(const DualFwd& underlying) const {
    switch (kind_) {
        case Kind::Underlying: return underlying;
        case Kind::Constant: return DualFwd(constant_);
        default: break;
    }
    // Both operands are evaluated, left first, even where Max or Min then drops one.
    const DualFwd left = CORVANE_TRY(left_->evaluate(underlying));
    const DualFwd right = CORVANE_TRY(right_->evaluate(underlying));
    switch (kind_) {
        case Kind::Max: return DualFwd::max(left, right);
        case Kind::Min: return DualFwd::min(left, right);
        case Kind::Mul: return left * right;
        case Kind::Add: return left + right;
        case Kind::Sub: return left - right;
        default: break;
    }
    throw InternalFault("payoff expression node without operands");
}

bool operator==(const PayoffExpression& a, const PayoffExpression& b) {
    // Constants are compared as doubles, so a tree with a NaN constant differs even from its own
    // copy.
    if (a.kind_ != b.kind_ || a.constant_ != b.constant_) return false;
    if (!a.is_binary()) return !b.is_binary();
    return b.is_binary() && *a.left_ == *b.left_ && *a.right_ == *b.right_;
}

}  // namespace corvane
