/*
 * Turns a bond's leg and market data into the numbers its valuation needs. Coupon rates are
 * resolved first, into a copied leg and a list of floating rates; the cashflow and dirty price
 * routines then walk a leg and that list in step, so both must come from the same leg in the same
 * order. A separate group prices dated amounts at a yield and inverts that by root search. The
 * last routine sweeps the tape back from a recorded price and gathers the adjoints. Failures
 * travel as Result errors.
 */
#include "pricers/fixedincome/bond_support.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

#include "fixings/fixing_store.hpp"
#include "foundation/errors/internal_fault.hpp"
#include "indices/rate_index.hpp"
#include "indices/shown_index.hpp"
#include "instruments/cashflows/overnight_rate.hpp"
#include "pricers/fixedincome/bond_root_search.hpp"
#include "pricers/pillar_adjoints.hpp"
#include "pricers/rates/option_embedded_coupon_amount.hpp"
#include "time/compounding.hpp"

namespace corvane {

namespace {

CoreError unsupported_cashflow_error() {
    return CoreError::invalid_value(
        "Bond pricing engines support fixed, floating, capped/floored coupons and redemptions only");
}

}  // namespace

namespace {

// The date must match exactly: there is no fallback to an earlier fixing, and an index without a
// series gives the same error as a missing date.
Result<double> stored_fixing(const MarketDataResponse& response, const MarketIndex& index, Date date) {
    const auto series = response.fixings.find(index);
    if (series != response.fixings.end()) {
        const auto fixing = series->second.find(date);
        if (fixing != series->second.end()) return fixing->second;
    }
    return CoreError::not_found("Fixing for index " + shown_index(index) + " on date " + date.to_string() +
                                " not found.");
}

// The caller owns the guard in `kept`, and the returned pointer may be used only while that guard
// lives. Once `kept` is filled the index is no longer looked at, so one guard must serve one index
// only.
Result<const YieldTermStructure<DualFwd>*> forward_curve(const MarketDataResponse& response, const MarketIndex& index,
                                                         std::optional<CurveReadGuard>& kept) {
    if (!kept) {
        const auto curve = response.elements.discount_curves.find(index);
        if (curve == response.elements.discount_curves.end()) {
            return CoreError::not_found("Forward curve not found for " + shown_index(index));
        }
        kept = curve->second.borrow();
    }
    return &kept->get();
}

// The guard is local, so the rate is computed before the curve is released and no pointer to the
// curve leaves the function.
Result<DualFwd> forward_rate_of(const MarketDataResponse& response, const MarketIndex& index, Date accrual_start,
                                Date accrual_end) {
    std::optional<CurveReadGuard> kept;
    const YieldTermStructure<DualFwd>* curve = CORVANE_TRY(forward_curve(response, index, kept));
    const RateIndex* rate_index = CORVANE_TRY(index.to_rate_index());
    return curve->forward_rate(accrual_start, accrual_end, rate_index->rate_definition());
}

// The rate of a floating coupon on the cut-off, by the rule of the swap legs.
Result<DualFwd> floating_coupon_rate(const MarketDataResponse& response, const FloatingRateCoupon<DualFwd>& coupon,
                                     Date cutoff) {
    const MarketIndex& index = coupon.market_index();
    std::optional<CurveReadGuard> kept;
    const auto discount_at = [&](Date date) -> Result<DualFwd> {
        // The curve is borrowed at the first discount factor asked for, then reused for later
        // dates. A coupon whose rate needs no discount factor therefore doesn't fail here for want
        // of a curve.
        const YieldTermStructure<DualFwd>* curve = CORVANE_TRY(forward_curve(response, index, kept));
        return curve->discount_factor(date);
    };
    // Only the coupon's own index is copied into the store. Without a series the store stays
    // empty, and it is left to the rate rule whether that matters.
    FixingStore store;
    if (const auto series = response.fixings.find(index); series != response.fixings.end()) {
        for (const auto& [date, value] : series->second) store.add(index, date, value);
    }
    return coupon.rate_on<DualFwd>(
        cutoff, is_paid_by(coupon.payment_date(), cutoff), store, index, discount_at,
        [&](Date date) { return stored_fixing(response, index, date); },
        [&] { return forward_rate_of(response, index, coupon.accrual_start(), coupon.accrual_end()); });
}

// The rate of the floating coupon counted `k` among the leg's, or null.
const DualFwd* rate_of(std::span<const std::optional<DualFwd>> rates, std::size_t k) {
    // Null covers both a list that is too short, such as the default empty span, and an entry left
    // without a rate. The pointer refers into the caller's span, so that storage must outlive its
    // use.
    return k < rates.size() && rates[k] ? &*rates[k] : nullptr;
}

CoreError fixing_not_set() { return CoreError::invalid_value("Fixing not set"); }

// The period of a coupon that starts and fixes on or after settlement, observing
// no earlier day (no lookback): its rate is set from then on, so a model may set it.
std::optional<FloatingCouponPeriod> unset_period(const FloatingRateCoupon<DualFwd>& coupon, Date settlement) {
    // A lookback makes an overnight coupon observe days before its accrual start, which can fall
    // before settlement even when the coupon starts after it.
    const bool looks_back = coupon.is_overnight() && coupon.overnight()->lookback_days != 0;
    if (coupon.accrual_start() < settlement || coupon.fixing_date() < settlement || looks_back) return std::nullopt;
    return FloatingCouponPeriod{coupon.notional(), coupon.accrual_start(), coupon.accrual_end()};
}

}  // namespace

Result<ResolvedLeg> resolve_leg_fixings(const Leg<DualFwd>& leg, const MarketDataResponse& response, Date cutoff) {
    // The leg is copied because the loop writes fixings into its option-embedded coupons; the
    // caller's leg stays unchanged.
    ResolvedLeg resolved{leg, {}};
    // A coupon paid by the cut-off is settled and never valued: it has its rate for
    // the cashflow table when the response holds the fixings, else none.
    for (Cashflow<DualFwd>& cashflow : resolved.leg.cashflows) {
        if (const auto* floating = std::get_if<FloatingRateCoupon<DualFwd>>(&cashflow)) {
            Result<DualFwd> rate = floating_coupon_rate(response, *floating, cutoff);
            // The slot is added before the outcome is known, so a settled coupon without a rate
            // still takes its place. Skipping it would shift each later coupon onto its
            // neighbour's rate.
            resolved.floating_rates.emplace_back();
            if (rate.ok()) {
                // A failed rate is tolerated only for a coupon already paid by the cut-off; for
                // one still to be paid, the error ends the whole resolution.
                resolved.floating_rates.back() = *rate;
            } else if (!is_paid_by(floating->payment_date(), cutoff)) {
                return std::move(rate).error();
            }
        } else if (auto* embedded = std::get_if<OptionEmbeddedCoupon<DualFwd>>(&cashflow)) {
            Result<DualFwd> rate = floating_coupon_rate(response, embedded_rate_coupon(*embedded), cutoff);
            if (rate.ok()) {
                // This rate goes into the coupon itself and not into `floating_rates`, which
                // counts plain floating coupons only. On a tolerated failure the coupon keeps
                // whatever fixing it had.
                embedded->fixing = *rate;
            } else if (!is_paid_by(embedded->payment_date, cutoff)) {
                return std::move(rate).error();
            }
        }
    }
    return resolved;
}

Result<std::vector<BondCashflow>> bond_cashflows_after_settlement(
    const Leg<DualFwd>& leg, Date settlement, std::span<const std::optional<DualFwd>> floating_rates) {
    std::vector<BondCashflow> flows;
    std::size_t floating_count = 0;
    for (const Cashflow<DualFwd>& cashflow : leg.cashflows) {
        if (const auto* fixed = std::get_if<FixedRateCoupon<DualFwd>>(&cashflow)) {
            if (!is_paid_by(fixed->payment_date, settlement)) flows.push_back({fixed_coupon_amount(*fixed), fixed->payment_date});
        } else if (const auto* floating = std::get_if<FloatingRateCoupon<DualFwd>>(&cashflow)) {
            // The counter advances before the payment test, so paid coupons are counted too. With
            // three floating coupons and the first one paid, the second must still read entry 1.
            const DualFwd* rate = rate_of(floating_rates, floating_count++);
            if (!is_paid_by(floating->payment_date(), settlement)) {
                if (rate == nullptr) return fixing_not_set();
                flows.push_back(
                    {floating->amount_at(*rate), floating->payment_date(), unset_period(*floating, settlement)});
            }
        } else if (const auto* embedded = std::get_if<OptionEmbeddedCoupon<DualFwd>>(&cashflow)) {
            if (!is_paid_by(embedded->payment_date, settlement)) {
                // The amount covers the full accrual period, while dirty_price_from_anchor calls
                // the same routine with settlement as the end to get the accrued part.
                flows.push_back({CORVANE_TRY(option_embedded_coupon_amount(*embedded, embedded->accrual_start,
                                                                    embedded->accrual_end)),
                                 embedded->payment_date});
            }
        } else if (const auto* redemption = std::get_if<Redemption>(&cashflow)) {
            if (!is_paid_by(redemption->payment_date, settlement)) {
                flows.push_back({DualFwd(redemption->amount), redemption->payment_date});
            }
        } else if (!std::holds_alternative<Disbursement>(cashflow)) {
            // The kind is tested without looking at a payment date, so an unsupported cashflow is
            // refused even if it was paid before settlement.
            return unsupported_cashflow_error();
        }
    }
    if (flows.empty()) return CoreError::invalid_value("Bond has no cashflows after settlement");
    // Stability keeps flows of the same date in leg order, for example a final coupon listed ahead
    // of the redemption paid with it.
    std::stable_sort(flows.begin(), flows.end(),
                     [](const BondCashflow& a, const BondCashflow& b) { return a.payment_date < b.payment_date; });
    return flows;
}

// A redemption paid on `date` itself is left out. With 40 paid on the date and 60 a year later,
// the sum is 60.
double outstanding_principal_after(const Leg<DualFwd>& leg, Date date) {
    double sum = 0.0;
    for (const Cashflow<DualFwd>& cashflow : leg.cashflows) {
        if (const auto* redemption = std::get_if<Redemption>(&cashflow)) {
            if (redemption->payment_date > date) sum += redemption->amount;
        }
    }
    return sum;
}

Result<double> outstanding_principal_after_settlement(const Leg<DualFwd>& leg, Date settlement) {
    const double principal = outstanding_principal_after(leg, settlement);
    // The negated comparison also refuses a NaN sum. A positive result matters because
    // dirty_price_from_anchor divides by the principal it is given.
    if (!(principal > 0.0)) return CoreError::invalid_value("Bond has no outstanding principal after settlement");
    return principal;
}

Result<std::optional<double>> dirty_price_from_anchor(BondPricingAnchor anchor, const Leg<DualFwd>& leg, double units,
                                                      Date settlement, double outstanding_principal,
                                                      std::span<const std::optional<DualFwd>> floating_rates) {
    switch (anchor.kind) {
        case BondPricingAnchor::Kind::ZSpread:
        case BondPricingAnchor::Kind::OAS:
            // An empty optional is a success: a spread anchor implies no price by itself, and
            // callers must tell this from an error.
            return std::optional<double>();
        case BondPricingAnchor::Kind::DirtyPrice:
            return std::optional<double>(anchor.value);
        case BondPricingAnchor::Kind::CleanPrice:
            break;
    }
    double accrued = 0.0;
    // Both ends are excluded, so settlement on an accrual start or end date finds nothing accrued
    // in that coupon, and the dirty price equals the clean one unless another period contains the
    // date.
    const auto contains = [&](Date start, Date end) { return start < settlement && settlement < end; };
    std::size_t floating_count = 0;
    for (const Cashflow<DualFwd>& cashflow : leg.cashflows) {
        if (const auto* fixed = std::get_if<FixedRateCoupon<DualFwd>>(&cashflow)) {
            if (!contains(fixed->accrual_start, fixed->accrual_end)) continue;
            accrued = fixed_coupon_amount(*fixed, fixed->accrual_start, settlement).v();
            break;
        }
        if (const auto* floating = std::get_if<FloatingRateCoupon<DualFwd>>(&cashflow)) {
            // As in the cashflow walk, the count advances ahead of the `continue`, or later
            // coupons would read the wrong rate.
            const DualFwd* rate = rate_of(floating_rates, floating_count++);
            if (!contains(floating->accrual_start(), floating->accrual_end())) continue;
            if (rate == nullptr) return fixing_not_set();
            accrued = floating->amount_at(*rate, floating->accrual_start(), settlement).v();
            break;
        }
        if (const auto* embedded = std::get_if<OptionEmbeddedCoupon<DualFwd>>(&cashflow)) {
            if (!contains(embedded->accrual_start, embedded->accrual_end)) continue;
            accrued = CORVANE_TRY(option_embedded_coupon_amount(*embedded, embedded->accrual_start, settlement)).v();
            break;
        }
    }
    // Accrued interest is an amount on the whole principal, so it is rescaled to the price's base.
    // A clean price of 98 with 12,000 accrued on a principal of 1,000,000 and units of 100 gives
    // 98 + 1.2 = 99.2.
    return std::optional<double>(anchor.value + accrued * units / outstanding_principal);
}

namespace {

// A discount factor and its derivative with respect to the yield, not to time.
struct YieldFactor {
    double discount;
    double derivative;
};

Result<YieldFactor> simple_factor(double y, double t) {
    const double base = 1.0 + y * t;
    if (!(base > 0.0)) return CoreError::invalid_value("Yield produces a non-positive compound factor");
    // For y = 0.04 and t = 0.5 the base is 1.02, the discount about 0.9804 and the derivative -0.5
    // / 1.0404, about -0.4806.
    return YieldFactor{1.0 / base, -t / (base * base)};
}

Result<YieldFactor> compounded_factor(double y, double f, double t) {
    const double base = 1.0 + y / f;
    if (!(base > 0.0)) return CoreError::invalid_value("Yield is outside the compounded-rate domain");
    const double discount = std::pow(base, -f * t);
    // Differentiating base^(-f t) brings down -f t and an inner 1/f, which cancel to -t, with one
    // more division by the base. For y = 0.04, f = 2 and t = 1 this gives a discount of about
    // 0.9612 and a derivative of about -0.9423.
    return YieldFactor{discount, -t * discount / base};
}

// Which factor discounts a flow at t: the mixed rules switch at t = 1/f.
enum class FactorKind { Simple, Compounded, Continuous };

FactorKind factor_kind(Compounding compounding, double f, double t) {
    switch (compounding) {
        case Compounding::Simple: return FactorKind::Simple;
        case Compounding::Compounded: return FactorKind::Compounded;
        case Compounding::Continuous: return FactorKind::Continuous;
        // The boundary belongs to the first rule: with f = 2, a flow at t = 0.5 is still simple.
        // Both formulas equal 1 / (1 + y / f) at that point, so the discount does not jump at the
        // switch.
        case Compounding::SimpleThenCompounded: return t <= 1.0 / f ? FactorKind::Simple : FactorKind::Compounded;
        case Compounding::CompoundedThenSimple: return t <= 1.0 / f ? FactorKind::Compounded : FactorKind::Simple;
    }
    raise_internal_fault("unknown compounding");
}

Result<YieldFactor> yield_factor(const RateDefinition& definition, double y, double t) {
    const double f = CORVANE_TRY(compounding_periods_per_year(definition.compounding, definition.frequency));
    switch (factor_kind(definition.compounding, f, t)) {
        case FactorKind::Simple: return simple_factor(y, t);
        case FactorKind::Compounded: return compounded_factor(y, f, t);
        // The exponential is positive at every finite yield, so this branch needs no domain test,
        // which is why factor_lower_limit reports no limit for it.
        case FactorKind::Continuous: {
            const double discount = std::exp(-y * t);
            return YieldFactor{discount, -t * discount};
        }
    }
    return CoreError::unexpected("Unknown compounding");
}

// The yield at and below which the factor of a flow at t is not positive (-inf
// when there is none): 1 + y t > 0 for a simple factor, 1 + y / f > 0 for a
// compounded one.
double factor_lower_limit(Compounding compounding, double f, double t) {
    constexpr double none = -std::numeric_limits<double>::infinity();
    switch (factor_kind(compounding, f, t)) {
        // A flow at t = 4 needs a yield above -0.25. At t = 0 the base is 1 whatever the yield, so
        // there is no limit, and the test also avoids dividing by zero.
        case FactorKind::Simple: return t > 0.0 ? -1.0 / t : none;
        case FactorKind::Compounded: return -f;
        case FactorKind::Continuous: return none;
    }
    return none;
}

// The yield at and below which some flow's factor is not positive.
double yield_lower_limit(const std::vector<DatedAmount>& cashflows, Date settlement,
                         const RateDefinition& definition, double f) {
    double limit = -std::numeric_limits<double>::infinity();
    for (const DatedAmount& flow : cashflows) {
        const double t = year_fraction(definition.day_counter, settlement, flow.date);
        // The highest limit binds, since every factor must be positive at once. Simple flows at t
        // = 0.5 and t = 4 have limits of -2 and -0.25, so the result is -0.25. It stays at minus
        // infinity when no flow has a limit.
        limit = std::fmax(limit, factor_lower_limit(definition.compounding, f, t));
    }
    return limit;
}

}  // namespace

// One yield outside a flow's domain fails the whole sum, with no partial value. An empty list
// gives zero for both numbers.
Result<std::pair<double, double>> yield_compound_factor(const std::vector<DatedAmount>& cashflows, Date settlement,
                                                        const RateDefinition& definition, double y) {
    double value = 0.0;
    double derivative = 0.0;
    for (const DatedAmount& flow : cashflows) {
        const double t = year_fraction(definition.day_counter, settlement, flow.date);
        const YieldFactor factor = CORVANE_TRY(yield_factor(definition, y, t));
        value = std::fma(flow.amount, factor.discount, value);
        derivative = std::fma(flow.amount, factor.derivative, derivative);
    }
    return std::pair{value, derivative};
}

Result<double> solve_bond_yield(const std::vector<DatedAmount>& cashflows, Date settlement,
                                const RateDefinition& definition, double target) {
    const double f = CORVANE_TRY(compounding_periods_per_year(definition.compounding, definition.frequency));
    // The limit must come from the same definition and settlement date as the residual, because
    // the search relies on it as the edge of the region where the residual is defined.
    const double limit = yield_lower_limit(cashflows, settlement, definition, f);
    // As the yield nears the limit the flows' value grows past any price; where
    // rounding leaves a factor not positive just above it, the value is taken as
    // infinite.
    const auto residual = [&](double y) -> Result<double> {
        const Result<std::pair<double, double>> priced = yield_compound_factor(cashflows, settlement, definition, y);
        // Infinity is positive, so the search takes it as a yield that is too low and moves the
        // lower end up, where returning the error would stop the solve.
        if (!priced) return std::numeric_limits<double>::infinity();
        return priced->first - target;
    };
    // The search hands over residuals, so the target is added back to report values: a residual of
    // -3 against a target of 100 reads as 97.
    const auto no_yield = [&](double lo, double r_lo, double hi, double r_hi) {
        return CoreError::solver("No yield reprices the bond's settlement value of " + message_float(target) +
                                 ": its cashflows are worth " + message_float(r_lo + target) + " at a yield of " +
                                 message_float(lo) + " and " + message_float(r_hi + target) + " at " +
                                 message_float(hi));
    };
    // The start must lie strictly above the limit. With a limit of -0.025, from a simple flow at t
    // = 40, -0.05 would be outside, so the search starts at -0.0125. The limits here are negative,
    // so halving moves toward zero.
    const double lo = -0.05 > limit ? -0.05 : 0.5 * limit;
    // The last two flags choose plain arithmetic for widening and mark the limit as open, so the
    // lower end nears it without landing on it. With a limit of -0.1, widening from -0.05 would
    // step to -0.11, so the end moves halfway instead, to -0.075.
    return bond_root_search(residual, BondRootBracket{limit, lo, 0.1, false, true}, no_yield);
}

CoreError bond_spread_risk_factor_missing() { return CoreError::value_not_set("Bond spread risk factor"); }

Result<Sensitivities> bond_sensitivities(const BondValuationState& state) {
    if (!state.price) return CoreError::value_not_set("Bond PV");
    if (!state.price->has_node()) return CoreError::node_not_indexed_in_tape();
    // The sweep has to come before the reads below, since it is what fills the adjoints they
    // collect. It needs a price recorded on the tape, hence the node test above.
    CORVANE_TRY(backward_from_node(state.price->node()));
    if (!state.response) return CoreError::value_not_set("Bond market data");
    PillarAdjoints adjoints;
    for (const auto& [index, element] : state.response->elements.discount_curves) {
        // The curves tolerate pillars without a tape node, while the surfaces and cubes below turn
        // one into an error. The order of these three loops fixes the order of the labels in the
        // result.
        CORVANE_TRY(append_pillar_adjoints(*element.borrow(), adjoints, MissingPillarNode::Zero));
    }
    for (const auto& [index, element] : state.response->elements.volatility_surfaces) {
        const auto surface = element.borrow();
        CORVANE_TRY(append_pillar_adjoints(*surface, adjoints, MissingPillarNode::Fail));
    }
    for (const auto& [index, element] : state.response->elements.volatility_cubes) {
        const auto cube = element.borrow();
        CORVANE_TRY(append_pillar_adjoints(*cube, adjoints, MissingPillarNode::Fail));
    }
    if (!state.spread) return bond_spread_risk_factor_missing();
    // Label and value are appended together so that the two lists stay aligned by position, and
    // they come after the loops so that the spread is the final entry.
    adjoints.labels.push_back(state.spread_label);
    adjoints.values.push_back(CORVANE_TRY(adjoint_value(*state.spread)));
    return Sensitivities().set_labels(std::move(adjoints.labels)).set_values(std::move(adjoints.values)).build();
}

}  // namespace corvane
