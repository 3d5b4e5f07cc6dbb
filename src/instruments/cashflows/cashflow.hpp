// Cashflow: one dated flow of a leg. A closed set of seven kinds, held as a
// std::variant whose alternative index is the kind's tag; consumers dispatch in
// this order:
//   0 FixedRateCoupon       1 FloatingRateCoupon    2 OptionEmbeddedCoupon
//   3 Redemption            4 Disbursement          5 ConstantAmount
//   6 PayoffCoupon (carried for the XVA claim conversion only; no builder makes it)
//
// Rates and spreads are of the leg's number type T (double or DualFwd); notionals
// and principal amounts are plain doubles. Redemption and Disbursement amounts are
// stored positive: the pricers count a disbursement against a redemption and the
// leg's side signs both.
//
// Also here: the checks every coupon passes when a leg is built, the re-dating of
// a coupon template, and the floating coupon template that describes a floating
// coupon with or without a cap and a floor.
#pragma once

#include <cstddef>
#include <optional>
#include <type_traits>
#include <variant>

#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"
#include "indices/market_index.hpp"
#include "instruments/cashflows/coupon_rate.hpp"
#include "instruments/cashflows/floating_rate_coupon.hpp"
#include "payoffs/payoff_expression.hpp"
#include "time/date.hpp"
#include "time/rate_definition.hpp"

namespace corvane {

template <class T>
struct FixedRateCoupon {
    CouponRate<T> rate;
    double notional = 0.0;
    Date accrual_start;
    Date accrual_end;
    Date payment_date;
};

// The amount a fixed coupon earns over [from, to]: notional x (compound factor - 1)
// of the coupon's own rate definition over the year fraction under its day counter.
template <class T>
T fixed_coupon_amount(const FixedRateCoupon<T>& coupon, Date from, Date to) {
    const CouponRate<T>& rate = coupon.rate;
    return compound_interest(rate.rate, rate.frequency, rate.compounding, rate.year_fraction(from, to),
                             coupon.notional);
}

// The amount of the whole accrual period.
template <class T>
T fixed_coupon_amount(const FixedRateCoupon<T>& coupon) {
    return fixed_coupon_amount(coupon, coupon.accrual_start, coupon.accrual_end);
}

// A floating coupon whose rate is bounded by a payoff over the index fixing: the
// all-in rate is payoff(fixing) + spread.
template <class T>
struct OptionEmbeddedCoupon {
    std::optional<T> fixing;  // absent until a pricer sets it
    PayoffExpression payoff;
    MarketIndex market_index;
    double notional = 0.0;
    T spread{};
    Date accrual_start;
    Date accrual_end;
    Date payment_date;
};

// The floating coupon whose rate an option-embedded coupon's payoff reads: its past
// fixings are asked and read by the floating coupons' rule (a running overnight
// period compounds its daily fixings, then the index curve).
template <class T>
FloatingRateCoupon<T> embedded_rate_coupon(const OptionEmbeddedCoupon<T>& coupon) {
    return FloatingRateCoupon<T>(coupon.notional, T(0.0), coupon.market_index, coupon.accrual_start,
                                 coupon.accrual_end, coupon.payment_date);
}

struct Redemption {
    double amount = 0.0;
    Date payment_date;
};

struct Disbursement {
    double amount = 0.0;
    Date payment_date;
};

struct ConstantAmount {
    double amount = 0.0;
    Date payment_date;
};

struct PayoffCoupon {
    PayoffExpression payoff;
    MarketIndex market_index;
    double notional = 0.0;
    Date accrual_start;
    Date accrual_end;
    Date payment_date;
};

template <class T>
using Cashflow = std::variant<FixedRateCoupon<T>, FloatingRateCoupon<T>, OptionEmbeddedCoupon<T>, Redemption,
                              Disbursement, ConstantAmount, PayoffCoupon>;

// The kind's tag (0 to 6).
template <class T>
std::size_t cashflow_tag(const Cashflow<T>& cashflow) {
    return cashflow.index();
}

// The payment date of any kind.
template <class T>
Date payment_date(const Cashflow<T>& cashflow) {
    return std::visit(
        [](const auto& flow) -> Date {
            if constexpr (std::is_same_v<std::decay_t<decltype(flow)>, FloatingRateCoupon<T>>) {
                return flow.payment_date();
            } else {
                return flow.payment_date;
            }
        },
        cashflow);
}

// Whether a flow paid on `payment` is settled by `reference_date`, and so no longer
// part of a value, a fair rate or a sensitivity. A flow paid on the reference date
// itself counts as settled: every pricer values a trade ex the day's payments.
inline bool is_paid_by(Date payment, Date reference_date) { return payment <= reference_date; }

// Walks the tree depth first, left before right: a Max(Min(., Constant cap),
// Constant floor) whose floor exceeds its cap gives InvalidValue "Coupon floor
// cannot exceed cap"; a non-finite Constant "Coupon payoff bounds must be finite".
Result<void> validate_payoff_bounds(const PayoffExpression& expression);

// A coupon's rate or spread must be finite ("Coupon rates and spreads must be
// finite"); an option-embedded coupon's bounds are checked first; a non-coupon
// gives "Coupon schedules require coupon cashflows". All InvalidValue.
template <class T>
Result<void> validate_coupon(const Cashflow<T>& cashflow);

// A new coupon of the template's kind with a new notional and period. The notional
// must be finite and positive, accrual_start < accrual_end <= payment_date
// ("Invalid coupon notional or accrual period"). `convention` replaces the
// frequency, compounding and day counter of a fixed template's rate; a floating
// template's overnight conventions carry over.
template <class T>
Result<Cashflow<T>> redate_coupon(const Cashflow<T>& coupon_template, double notional, Date accrual_start,
                                  Date accrual_end, Date payment_date,
                                  const std::optional<RateDefinition>& convention);

// The template of a floating coupon on `index` with spread s and optional bounds on
// the all-in rate: a FloatingRateCoupon without bounds, else an
// OptionEmbeddedCoupon whose payoff is Min(Underlying, cap - s), Max(Underlying,
// floor - s) or Max(Min(Underlying, cap - s), floor - s). Notional 1 and all dates
// 1970-01-01; redate_coupon gives it its real ones.
template <class T>
Cashflow<T> floating_coupon_template(MarketIndex index, T spread, std::optional<double> cap,
                                     std::optional<double> floor);

}  // namespace corvane
