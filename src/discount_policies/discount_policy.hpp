// Discount policies: which market index's curve discounts an instrument.
//
// SingleCurveCSADiscountPolicy discounts everything on the collateral curve of one
// CSA: directly when the instrument pays in the collateral currency, otherwise on
// the collateral index of its currency against the collateral currency.
// FixedIncomeDiscountPolicy discounts fixed-income instruments on their own index
// when they name one and the policy prefers it, else on the risk-free index
// configured for their currency.
#pragma once

#include <map>
#include <string_view>
#include <vector>

#include "discount_policies/instrument_descriptor.hpp"
#include "foundation/errors/result.hpp"
#include "indices/currency.hpp"
#include "indices/market_index.hpp"

namespace corvane {

class DiscountPolicy {
public:
    virtual ~DiscountPolicy() = default;

    virtual Result<MarketIndex> discount_index(const InstrumentDescriptor& instrument) const = 0;
    // The indices whose curves the policy may ask for; a new list.
    virtual std::vector<MarketIndex> required_indices() const = 0;
};

class SingleCurveCSADiscountPolicy final : public DiscountPolicy {
public:
    SingleCurveCSADiscountPolicy(MarketIndex collateral_index, Currency collateral_currency)
        : collateral_index(std::move(collateral_index)), collateral_currency(collateral_currency) {}

    // Never fails; the asset class and the instrument's own index play no part.
    Result<MarketIndex> discount_index(const InstrumentDescriptor& instrument) const override;
    // One copy of the collateral index.
    std::vector<MarketIndex> required_indices() const override;

    MarketIndex collateral_index;
    Currency collateral_currency;
    // Per-currency discount indices consulted first by discount_index_for_currency;
    // empty unless the environment sets them.
    std::map<Currency, MarketIndex> index_overrides;
};

// A CSA remunerates its collateral at a rate of the collateral's currency: InvalidValue
// "<owner>: collateral_index <index> is a <code> index, but collateral_currency is
// <code>; ..." naming the currency's overnight index to give. An index of no currency
// passes.
Result<void> check_collateral_index(Currency collateral_currency, const MarketIndex& collateral_index,
                                    std::string_view owner = "SingleCurveCSADiscountPolicy");

// The index that discounts flows in `currency`: the override for the currency,
// else the collateral index for the collateral currency, else
// Collateral(currency, collateral currency). Never fails.
MarketIndex discount_index_for_currency(const SingleCurveCSADiscountPolicy& policy, Currency currency);

// InvalidValue "No risk-free index configured for currency <code>" for the first of
// `lacking` (at least one), with the way out for all of them at once: add them to
// the context's fixed_income_policy, each with an index of its own, or (when the
// policy prefers the instrument's index) give the trades a discount_index. The
// policy written out keeps the indices of `served`, the policy in effect, so that
// given as written it leaves no currency without its index.
CoreError no_risk_free_index(const std::map<Currency, MarketIndex>& served, const std::vector<Currency>& lacking,
                             bool prefer_instrument_index);

class FixedIncomeDiscountPolicy final : public DiscountPolicy {
public:
    FixedIncomeDiscountPolicy() = default;
    FixedIncomeDiscountPolicy(std::map<Currency, MarketIndex> risk_free_indices, bool prefer_instrument_index)
        : risk_free_indices(std::move(risk_free_indices)), prefer_instrument_index(prefer_instrument_index) {}

    // InvalidValue "Unsupported asset class for FixedIncomeDiscountPolicy: <class>"
    // for anything but FixedIncome; "No risk-free index configured for currency
    // <code>" when the currency has no index.
    Result<MarketIndex> discount_index(const InstrumentDescriptor& instrument) const override;
    // A copy of every configured index, in currency order.
    std::vector<MarketIndex> required_indices() const override;

    // One index per currency; inserting replaces.
    std::map<Currency, MarketIndex> risk_free_indices;
    bool prefer_instrument_index = true;
};

}  // namespace corvane
