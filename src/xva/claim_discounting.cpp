/*
 * Works out what a trade's own valuation discounts on, stamps that onto its claims, and later
 * turns the stamp into recorded factors per exposure date. The valued_discount overloads give a
 * curve index and perhaps a spread; discount_claims_as_valued copies them to each claim, adding a
 * pair of curves where the netting set uses another one. During a run,
 * ClaimDiscountRecorder::record reads that stamp back. Its caches hold tape nodes, so a recorder
 * belongs with the one recording it was filled on, and claims must be stamped before they are
 * recorded.
 */
#include "xva/claim_discounting.hpp"

#include <utility>

#include "ad/composites.hpp"
#include "environment/missing_curve.hpp"
#include "indices/shown_index.hpp"
#include "pricers/fixedincome/bond_records.hpp"
#include "time/daycounters/day_counter.hpp"
#include "xva/netting_set.hpp"

namespace corvane {

namespace {

// Refuses a curve that is not built, or that has no discount factor at `date`, with
// the names of the set, the trade and the curve.
Result<void> check_discount_factor(const PricingEnvironment& environment, const MarketIndex& index, Date date,
                                   const CashflowClaim& claim, const std::string& named, const char* role,
                                   const char* what_for) {
    const CurveElement* element = environment.discount_curve(index);
    if (element == nullptr) {
        // With the configuration that builds it.
        CoreError missing = CoreError::not_found("Discount curve " + shown_index(index) + ", on which " + role +
                                                 ", is not built in the pricing context");
        return CoreError::with_context(explain_missing_curve(std::move(missing), index, claim.trade_id, what_for),
                                       named);
    }
    // Only whether the factor exists matters; its value is dropped, so the lookup has no place on
    // the tape.
    const RecordingPause plain;
    Result<DualFwd> factor = element->borrow()->discount_factor(date);
    if (!factor.ok()) {
        return CoreError::with_context(std::move(factor).error(),
                                       named + ": discount factor of " + shown_index(index) + " to " +
                                               date.to_string());
    }
    return {};
}

}  // namespace

Result<ValuedDiscount> valued_discount(const DiscountPolicy& fixed_income, const Leg<DualFwd>& leg) {
    return ValuedDiscount{CORVANE_TRY(fixed_income.discount_index(leg_descriptor(leg))), std::nullopt};
}

Result<ValuedDiscount> valued_discount(const std::shared_ptr<const DiscountPolicy>& fixed_income,
                                       const BondPosition<FixedRateBond<DualFwd>>& position,
                                       const PricingEnvironment& environment) {
    BondSpread bond = CORVANE_TRY(fixed_rate_bond_spread(fixed_income, position, environment));
    SpreadDiscount spread{bond.spread, bond.day_counter, std::nullopt, nullptr, std::nullopt};
    if (bond.solved) {
        // Held by shared pointer so that every claim stamped with this spread points at one
        // object: the recorder recognises a bond's claims by that address and solves for dz once.
        // The index is copied here because the return below moves it out.
        spread.solved = std::make_shared<const SolvedSpread>(
            SolvedSpread{bond.spread, bond.discount_index, bond.settlement, bond.day_counter,
                         std::move(bond.solved_flows)});
    } else {
        spread.label = std::move(bond.label);
    }
    return ValuedDiscount{std::move(bond.discount_index), std::move(spread)};
}

Result<void> discount_claims_as_valued(const PricingEnvironment& environment, const ValuedDiscount& valued,
                                       const DiscountPolicy& netting_policy, const std::string& netting_set,
                                       std::vector<CashflowClaim>& claims) {
    const Date reference = environment.quotes_in_use().reference_date();
    for (CashflowClaim& claim : claims) {
        // A fresh copy per claim, since the basis added below depends on the claim's currency and
        // payment date.
        std::optional<SpreadDiscount> discount = valued.spread;
        const Result<MarketIndex> netted = netting_policy.discount_index(CashflowClaimDescriptor(claim));
        // A claim paid on or before the reference date skips the basis and its curve checks, as
        // does one the netting policy gives no index for; either still receives the trade's
        // spread, if there is one.
        if (reference < claim.payment_date && netted.ok() && !(*netted == valued.index)) {
            const std::string named = set_and_trade(netting_set, claim.trade_id);
            CORVANE_TRY(check_discount_factor(environment, valued.index, claim.payment_date, claim, named,
                                              "its valuation discounts it", "to discount its flows as valued"));
            CORVANE_TRY(check_discount_factor(environment, *netted, claim.payment_date, claim, named,
                                              "the netting set discounts it",
                                              "to discount its flows under the netting set's CSA"));
            // A note or deposit has no spread of its own, so a default one is made to carry the
            // basis.
            SpreadDiscount basis = discount.value_or(SpreadDiscount{});
            basis.basis = SpreadDiscount::Basis{valued.index, *netted};
            discount = std::move(basis);
        }
        // With neither spread nor basis the claim is left as it came. An error above returns at
        // once, with the earlier claims already stamped.
        if (discount) claim.spread_discount = std::move(discount);
    }
    return {};
}

// The dates must ascend, because record() stops at the first one not before the payment.
ClaimDiscountRecorder::ClaimDiscountRecorder(std::vector<Date> dates, ActiveCurveOf curve_of)
    : dates_(std::move(dates)), curve_of_(std::move(curve_of)) {}

Result<DualFwd> ClaimDiscountRecorder::spread(const SpreadDiscount& discount) {
    if (discount.solved) {
        const SolvedSpread& solved = *discount.solved;
        if (const auto found = solved_.find(&solved); found != solved_.end()) return found->second;
        // The bond's value V at its spread z on the active curve, and dz = -dV / (dV/dz)
        // towards the curve: the price it was solved from stays where it is.
        const YieldTermStructure<DualFwd>* curve = CORVANE_TRY(curve_of_(solved.curve));
        CallableBondInputs<DualFwd> inputs;
        inputs.discount_curve = curve;
        inputs.valuation_date = solved.settlement;
        inputs.day_counter = solved.day_counter;
        for (const auto& [amount, date] : solved.flows) inputs.cashflows.emplace_back(DualFwd(amount), date);
        // The spread is a variable of its own here so that dV/dz can be read off the tape; it is
        // not added to the anchors.
        const DualFwd z = DualFwd::variable(solved.spread);
        const DualFwd value = CORVANE_TRY(discounted_value_at_spread<DualFwd>(inputs, z));
        DualFwd moved(solved.spread);
        if (z.has_node()) {
            const double slope = CORVANE_TRY(derivative_since(value, z));
            NodeBuilder node(this_thread_tape());
            // Hanging the node on V passes curve moves through to the spread. With dV/dz = -400, a
            // curve move that lifts V by 2 gives dz = 2 / 400 = 0.005, which brings V back. A zero
            // slope adds no parent, and the spread stays a constant.
            if (slope != 0.0) node.add_parent(value.node(), -1.0 / slope);
            if (node.parent_count() > 0) moved = DualFwd(solved.spread, record_tape_node(node));
        }
        return solved_.emplace(&solved, moved).first->second;
    }
    if (discount.label) {
        for (const LabelledInput& anchor : anchors_) {
            // Both label and value must match: one label at two spreads gives two inputs.
            if (anchor.label == *discount.label && anchor.value.v() == discount.spread) return anchor.value;
        }
        const DualFwd z = DualFwd::variable(discount.spread);
        if (z.has_node()) anchors_.push_back({*discount.label, z});
        return z;
    }
    return DualFwd(discount.spread);
}

Result<const std::vector<DualFwd>*> ClaimDiscountRecorder::ratios(const SpreadDiscount::Basis& basis) {
    for (const auto& [pair, at_dates] : ratios_) {
        if (pair.valued == basis.valued && pair.netted == basis.netted) return &at_dates;
    }
    const YieldTermStructure<DualFwd>* valued = CORVANE_TRY(curve_of_(basis.valued));
    const YieldTermStructure<DualFwd>* netted = CORVANE_TRY(curve_of_(basis.netted));
    // R(t) = P_valued(0, t) / P_netted(0, t) at every exposure date.
    std::vector<DualFwd> at_dates;
    // Covers all exposure dates, even those past a given claim's payment, so that later claims can
    // share the list; both curves must therefore reach the last date.
    at_dates.reserve(dates_.size());
    for (const Date date : dates_) {
        at_dates.push_back(CORVANE_TRY(valued->discount_factor(date)) / CORVANE_TRY(netted->discount_factor(date)));
    }
    ratios_.emplace_back(basis, std::move(at_dates));
    // Points into ratios_, which may reallocate when another pair is added, so use it before the
    // next call with a new pair.
    return &ratios_.back().second;
}

Result<std::vector<DualFwd>> ClaimDiscountRecorder::record(const CashflowClaim& claim) {
    std::vector<DualFwd> factors;
    // An empty result means no extra discount to apply; a claim paid by the first exposure date
    // gives one too.
    if (!claim.spread_discount) return factors;
    const SpreadDiscount& discount = *claim.spread_discount;
    const DualFwd z = CORVANE_TRY(spread(discount));
    const std::vector<DualFwd>* at_dates = nullptr;
    DualFwd at_payment(1.0);
    if (discount.basis) {
        at_dates = CORVANE_TRY(ratios(*discount.basis));
        const YieldTermStructure<DualFwd>* valued = CORVANE_TRY(curve_of_(discount.basis->valued));
        const YieldTermStructure<DualFwd>* netted = CORVANE_TRY(curve_of_(discount.basis->netted));
        at_payment = CORVANE_TRY(valued->discount_factor(claim.payment_date)) /
                     CORVANE_TRY(netted->discount_factor(claim.payment_date));
    }
    // The payment date itself is excluded: with dates at 1, 2 and 3 years, a claim paid at 3 gets
    // two factors.
    for (std::size_t j = 0; j < dates_.size() && dates_[j] < claim.payment_date; ++j) {
        // exp(-z tau) as the plain spread discount forms it, then R(T) / R(t).
        const double tau = year_fraction(discount.day_counter, dates_[j], claim.payment_date);
        const DualFwd to_payment = exp(z * -tau);
        // With z = 0.01, tau = 2, R(T) = 0.98 and R(t) = 0.99 this is 0.98 * 0.9802 / 0.99, about
        // 0.9703. Without a basis the exponential goes in untouched, not multiplied by a ratio of
        // one.
        factors.push_back(at_dates != nullptr ? record_mul_div_expr(at_payment, to_payment, (*at_dates)[j])
                                              : to_payment);
    }
    return factors;
}

}  // namespace corvane
