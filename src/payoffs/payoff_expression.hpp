// PayoffExpression: a small arithmetic tree that maps one underlying number (a
// rate or a spot) to a per-unit payoff: floors, caps and their combinations. The
// capped and floored coupons carry one, and the claims built from them carry a
// copy that is evaluated on every simulated path.
//
// A tree is a value: copying it copies every node, and each node owns its
// children. Evaluation works on active numbers and records every node on the
// calling thread's tape.
#pragma once

#include <cstdint>
#include <memory>

#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"

namespace corvane {

class PayoffExpression {
public:
    // Numbered in this order.
    enum class Kind : std::uint8_t {
        Max = 0,
        Min = 1,
        Mul = 2,
        Add = 3,
        Sub = 4,
        Constant = 5,
        Underlying = 6,
    };

    // The underlying supplied at evaluation.
    static PayoffExpression underlying() { return PayoffExpression(Kind::Underlying, 0.0); }
    static PayoffExpression constant(double value) { return PayoffExpression(Kind::Constant, value); }
    static PayoffExpression max(PayoffExpression left, PayoffExpression right);
    static PayoffExpression min(PayoffExpression left, PayoffExpression right);
    static PayoffExpression mul(PayoffExpression left, PayoffExpression right);
    static PayoffExpression add(PayoffExpression left, PayoffExpression right);
    static PayoffExpression sub(PayoffExpression left, PayoffExpression right);

    PayoffExpression(const PayoffExpression& other);
    PayoffExpression& operator=(const PayoffExpression& other);
    PayoffExpression(PayoffExpression&&) noexcept = default;
    PayoffExpression& operator=(PayoffExpression&&) noexcept = default;
    ~PayoffExpression() = default;

    // A new tree of the same shape and constants.
    PayoffExpression clone() const { return *this; }

    Kind kind() const { return kind_; }
    bool is_binary() const { return left_ != nullptr; }
    // The value of a Constant node (0 for other kinds).
    double constant_value() const { return constant_; }
    // The children of a two-operand node; null for Constant and Underlying.
    const PayoffExpression* left() const { return left_.get(); }
    const PayoffExpression* right() const { return right_.get(); }

    // The payoff at the underlying. Underlying yields the given number itself;
    // a Constant is a plain constant, off the tape; Max and Min keep the left operand
    // at a tie and give both operands partial 0 there (and when either is NaN,
    // where the right operand is taken).
    Result<DualFwd> evaluate(const DualFwd& underlying) const;

    friend bool operator==(const PayoffExpression& a, const PayoffExpression& b);

private:
    PayoffExpression(Kind kind, double constant) : kind_(kind), constant_(constant) {}
    PayoffExpression(Kind kind, PayoffExpression left, PayoffExpression right);

    Kind kind_;
    double constant_ = 0.0;
    std::unique_ptr<PayoffExpression> left_;
    std::unique_ptr<PayoffExpression> right_;
};

}  // namespace corvane
