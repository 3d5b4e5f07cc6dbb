// A SOFR market built through the pricing environment, and SOFR swaps made from
// the same conventions as the curve's OIS quotes, for the valuation tests.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "discount_policies/discount_policy.hpp"
#include "environment/environment_test_support.hpp"
#include "instruments/cashflows/floating_rate_coupon_lift.hpp"
#include "instruments/rates/overnight_index_swap.hpp"
#include "instruments/rates/swap.hpp"
#include "time/period.hpp"

namespace corvane::testing {

// The SOFR OIS quotes of the market, each optionally moved by a bump.
inline QuoteStore ois_quotes(const std::map<std::string, double>& bumps = {}) {
    QuoteStore store(reference);
    // One quote for each tenor of the curve. A bump is matched on the full identifier, so a key
    // that is none of these three names changes nothing.
    const std::pair<std::string, double> quotes[] = {
        {"OIS_USD_SOFR_1Y", 0.040}, {"OIS_USD_SOFR_2Y", 0.038}, {"OIS_USD_SOFR_5Y", 0.036}};
    for (const auto& [identifier, mid] : quotes) {
        const auto bump = bumps.find(identifier);
        // The bump is added to the mid as an absolute amount: 0.0001 on OIS_USD_SOFR_1Y turns
        // 0.040 into 0.0401, while the other two quotes stay put.
        const double quote = mid + (bump == bumps.end() ? 0.0 : bump->second);
        store.insert(Quote{parse_quote_identifier(identifier, '_').take(), quote, std::nullopt, std::nullopt});
    }
    return store;
}

// The built SOFR market under the CSA SOFR/USD.
inline PricingEnvironment sofr_market(const std::map<std::string, double>& bumps = {},
                                      FixingStore fixings = FixingStore()) {
    // Each step moves the environment in and assigns back the one it returns, so the chain has a
    // single owner. Quotes, curve configuration and fixings all have to be in place before
    // build().
    PricingEnvironment environment = PricingEnvironmentBuilder::create();
    environment = PricingEnvironmentBuilder::with_quotes(std::move(environment), ois_quotes(bumps));
    environment = PricingEnvironmentBuilder::with_curve_configurations(std::move(environment), {sofr_curve()});
    environment = PricingEnvironmentBuilder::with_fixings(std::move(environment), std::move(fixings));
    const Result<void> built = environment.build();
    // ADD_FAILURE marks the test failed without leaving the function, which an ASSERT could not do
    // here because a value is returned. The caller still receives the environment, so later checks
    // may fail as well.
    if (!built.ok()) ADD_FAILURE() << built.error().to_string();
    return environment;
}

// Rebuilds a leg of doubles on DualFwd, cashflow by cashflow in the same order, then copies the
// leg's own terms. Numbers are wrapped by the plain DualFwd constructor, not by DualFwd::variable.
// A cashflow kind without a branch below adds nothing to the result.
inline Leg<DualFwd> active_leg(const Leg<double>& leg) {
    Leg<DualFwd> active;
    for (const Cashflow<double>& flow : leg.cashflows) {
        if (const auto* fixed = std::get_if<FixedRateCoupon<double>>(&flow)) {
            const CouponRate<DualFwd> rate{DualFwd(fixed->rate.rate), fixed->rate.frequency, fixed->rate.compounding,
                                           fixed->rate.day_counter};
            active.cashflows.emplace_back(FixedRateCoupon<DualFwd>{rate, fixed->notional, fixed->accrual_start,
                                                                   fixed->accrual_end, fixed->payment_date});
        } else if (const auto* floating = std::get_if<FloatingRateCoupon<double>>(&flow)) {
            active.cashflows.emplace_back(to_active(*floating));
        } else if (const auto* redemption = std::get_if<Redemption>(&flow)) {
            // Redemption has no number type parameter, so the same object fits both kinds of leg.
            active.cashflows.emplace_back(*redemption);
        }
    }
    active.currency = leg.currency;
    active.side = leg.side;
    // Rate and spread are converted only when present, so an absent one stays absent on the active
    // leg.
    if (leg.rate) active.rate = CouponRate<DualFwd>{DualFwd(leg.rate->rate), leg.rate->frequency,
                                                    leg.rate->compounding, leg.rate->day_counter};
    if (leg.spread) active.spread = DualFwd(*leg.spread);
    active.market_index = leg.market_index;
    active.discount_index = leg.discount_index;
    active.leg_index = leg.leg_index;
    active.start_date = leg.start_date;
    active.end_date = leg.end_date;
    active.is_linear = leg.is_linear;
    active.asset_class = leg.asset_class;
    return active;
}

// A SOFR OIS traded on `trade_date` as a Swap on active numbers: fixed leg first.
inline Swap<DualFwd> sofr_swap(const char* tenor, double fixed_rate, double notional = 1.0,
                               Date trade_date = reference) {
    MakeOis builder(sofr, trade_date, Period::from_str(tenor).value(), fixed_rate);
    builder.notional = notional;
    builder.identifier = std::string("SWAP_") + tenor;
    // Notional and identifier must be set before this line, since build() is called on the moved
    // builder.
    const OIS ois = std::move(builder).build().take();
    return Swap<DualFwd>(ois.identifier, active_leg(ois.legs[0]), active_leg(ois.legs[1]), sofr, Currency::USD);
}

inline SingleCurveCSADiscountPolicy sofr_csa() { return SingleCurveCSADiscountPolicy(sofr, Currency::USD); }

}  // namespace corvane::testing
