#include "xva/claim_discounting.hpp"

#include <cmath>
#include <utility>

#include "pricers/fixedincome/bond_records.hpp"
#include "time/daycounters/day_counter.hpp"

namespace corvane {

namespace {

std::string where(const std::string& netting_set, const std::string& trade) {
    return "Netting set '" + netting_set + "', trade '" + trade + "'";
}

// The curve's discount factor at `date`, refused with the names of the set, the
// trade and the curve when the curve has none.
Result<double> discount_factor(const PricingEnvironment& environment, const MarketIndex& index, Date date,
                               const std::string& named, const char* role) {
    const CurveElement* element = environment.discount_curve(index);
    if (element == nullptr) {
        return CoreError::not_found(named + ": discount curve " + index.to_string() + ", on which " + role +
                                    ", is not built in the pricing context");
    }
    const RecordingPause plain;
    Result<DualFwd> factor = element->borrow()->discount_factor(date);
    if (!factor.ok()) {
        return CoreError::with_context(std::move(factor).error(),
                                       named + ": discount factor of " + index.to_string() + " to " + date.to_string());
    }
    return factor->v();
}

}  // namespace

Result<ValuedDiscount> valued_discount(const DiscountPolicy& fixed_income, const Leg<DualFwd>& leg) {
    return ValuedDiscount{CORVANE_TRY(fixed_income.discount_index(leg_descriptor(leg))), std::nullopt};
}

Result<ValuedDiscount> valued_discount(const std::shared_ptr<const DiscountPolicy>& fixed_income,
                                       const BondPosition<FixedRateBond<DualFwd>>& position,
                                       const PricingEnvironment& environment) {
    BondSpread bond = CORVANE_TRY(fixed_rate_bond_spread(fixed_income, position, environment));
    SpreadDiscount spread{bond.spread, bond.day_counter, std::nullopt, nullptr};
    if (bond.solved) {
        spread.solved = std::make_shared<const SolvedSpread>(
            SolvedSpread{bond.spread, bond.discount_index, bond.settlement, bond.day_counter,
                         std::move(bond.solved_flows)});
    }
    return ValuedDiscount{std::move(bond.discount_index), std::move(spread)};
}

Result<void> discount_claims_as_valued(const PricingEnvironment& environment, const ValuedDiscount& valued,
                                       const DiscountPolicy& netting_policy, const std::string& netting_set,
                                       std::vector<CashflowClaim>& claims) {
    const Date reference = environment.quotes_in_use().reference_date();
    for (CashflowClaim& claim : claims) {
        std::optional<SpreadDiscount> discount = valued.spread;
        const Result<MarketIndex> netted = netting_policy.discount_index(CashflowClaimDescriptor(claim));
        if (reference < claim.payment_date && netted.ok() && !(*netted == valued.index)) {
            SpreadDiscount basis = discount.value_or(SpreadDiscount{});
            const double tau = year_fraction(basis.day_counter, reference, claim.payment_date);
            if (tau > 0.0) {
                const std::string named = where(netting_set, claim.trade_id);
                const double own = CORVANE_TRY(discount_factor(environment, valued.index, claim.payment_date, named,
                                                               "its valuation discounts it"));
                const double other = CORVANE_TRY(discount_factor(environment, *netted, claim.payment_date, named,
                                                                 "the netting set discounts it"));
                basis.spread += -std::log(own / other) / tau;
                basis.basis = SpreadDiscount::Basis{valued.index, *netted};
            }
            discount = std::move(basis);
        }
        if (discount) claim.spread_discount = std::move(discount);
    }
    return {};
}

Result<DualFwd> record_claim_spread(const CashflowClaim& claim, Date reference, const ActiveCurveOf& curve_of) {
    if (!claim.spread_discount || !claim.spread_discount->recorded()) {
        return DualFwd(claim.spread_discount ? claim.spread_discount->spread : 0.0);
    }
    const SpreadDiscount& spread = *claim.spread_discount;
    NodeBuilder node(this_thread_tape());
    const auto add = [&node](const DualFwd& value, double partial) {
        if (value.has_node()) node.add_parent(value.node(), partial);
    };
    if (spread.basis) {
        // d basis = -(dP_valued / P_valued - dP_netted / P_netted) / tau.
        const double tau = year_fraction(spread.day_counter, reference, claim.payment_date);
        const YieldTermStructure<DualFwd>* valued = CORVANE_TRY(curve_of(spread.basis->valued));
        const YieldTermStructure<DualFwd>* netted = CORVANE_TRY(curve_of(spread.basis->netted));
        const DualFwd own = CORVANE_TRY(valued->discount_factor(claim.payment_date));
        const DualFwd other = CORVANE_TRY(netted->discount_factor(claim.payment_date));
        add(own, -1.0 / (own.v() * tau));
        add(other, 1.0 / (other.v() * tau));
    }
    if (spread.solved) {
        // The bond's value V at its spread z on the active curve, and dz = -dV / (dV/dz):
        // the price it was solved from stays where it is.
        const SolvedSpread& solved = *spread.solved;
        const YieldTermStructure<DualFwd>* curve = CORVANE_TRY(curve_of(solved.curve));
        CallableBondInputs<DualFwd> inputs;
        inputs.discount_curve = curve;
        inputs.valuation_date = solved.settlement;
        inputs.day_counter = solved.day_counter;
        for (const auto& [amount, date] : solved.flows) inputs.cashflows.emplace_back(DualFwd(amount), date);
        const DualFwd value = CORVANE_TRY(discounted_value_at_spread<DualFwd>(inputs, DualFwd(solved.spread)));
        const double at_settlement = CORVANE_TRY(curve->discount_factor(solved.settlement)).v();
        double slope = 0.0;
        for (const auto& [amount, date] : solved.flows) {
            const double t = year_fraction(solved.day_counter, solved.settlement, date);
            const double at_payment = CORVANE_TRY(curve->discount_factor(date)).v();
            slope -= t * std::exp(-solved.spread * t) * amount * (at_payment / at_settlement);
        }
        if (slope != 0.0) add(value, -1.0 / slope);
    }
    if (node.parent_count() == 0) return DualFwd(spread.spread);
    return DualFwd(spread.spread, record_tape_node(node));
}

}  // namespace corvane
