/*
 * Checks how two policies choose the index that discounts an instrument. One goes by the currency
 * of the collateral, the other by the instrument's own index and a table of risk-free indices per
 * currency. Chosen indices and failures are compared by value or by their text, so the wording of
 * the errors is part of what is checked.
 */
#include <gtest/gtest.h>

#include "discount_policies/discount_policy.hpp"

namespace corvane {
namespace {

using Tag = MarketIndex::Tag;

// The USD instrument carries ESTR as its own index, yet SOFR is expected: this policy looks at the
// currency alone. EUR differs from the collateral currency and gets the cross-collateral index,
// which required_indices does not list.
TEST(SingleCurveCSADiscountPolicy, CollateralCurrencyOrCrossCollateralIndex) {
    const SingleCurveCSADiscountPolicy policy(Tag::SOFR, Currency::USD);
    const InstrumentDescriptorValues usd(AssetClass::Equity, MarketIndex(Tag::ESTR), Currency::USD);
    const InstrumentDescriptorValues eur(AssetClass::FixedIncome, std::nullopt, Currency::EUR);
    EXPECT_EQ(*policy.discount_index(usd), MarketIndex(Tag::SOFR));
    EXPECT_EQ(*policy.discount_index(eur), MarketIndex::collateral(Currency::EUR, Currency::USD));
    EXPECT_EQ(policy.required_indices(), std::vector<MarketIndex>{MarketIndex(Tag::SOFR)});
}

TEST(SingleCurveCSADiscountPolicy, DiscountIndexForCurrencyConsultsOverridesFirst) {
    SingleCurveCSADiscountPolicy policy(Tag::SOFR, Currency::USD);
    policy.index_overrides.emplace(Currency::GBP, Tag::SONIA);
    // USD is also the collateral currency, so this entry shows that an override wins over the
    // policy's own SOFR.
    policy.index_overrides.emplace(Currency::USD, Tag::TermSOFR3m);
    EXPECT_EQ(discount_index_for_currency(policy, Currency::GBP), MarketIndex(Tag::SONIA));
    EXPECT_EQ(discount_index_for_currency(policy, Currency::USD), MarketIndex(Tag::TermSOFR3m));
    EXPECT_EQ(discount_index_for_currency(policy, Currency::EUR).to_string(), "COLL:EUR/USD");
}

TEST(FixedIncomeDiscountPolicy, ChoosesOwnIndexThenRiskFreeIndex) {
    FixedIncomeDiscountPolicy policy;
    policy.risk_free_indices.emplace(Currency::USD, Tag::SOFR);
    struct Case {
        AssetClass asset_class;
        std::optional<MarketIndex> own;
        Currency currency;
        bool prefer;
        const char* expected;  // index text or error text
    };
    // The first two rows differ only in prefer, which decides between the instrument's index and
    // the risk-free one. For EUR, which has no entry, the error suggests a discount_index on the
    // trade only when prefer is true, since otherwise it would not be used. Equity is refused even
    // with a preferred index of its own.
    const Case cases[] = {
        {AssetClass::FixedIncome, MarketIndex(Tag::TermSOFR3m), Currency::USD, true, "TermSOFR3m"},
        {AssetClass::FixedIncome, MarketIndex(Tag::TermSOFR3m), Currency::USD, false, "SOFR"},
        {AssetClass::FixedIncome, std::nullopt, Currency::USD, true, "SOFR"},
        {AssetClass::FixedIncome, std::nullopt, Currency::EUR, true,
         "Invalid value error: No risk-free index configured for currency EUR; add EUR to the context's "
         "fixed_income_policy (FixedIncomeDiscountPolicy({\"USD\": \"SOFR\", \"EUR\": \"ESTR\"}), with a curve of that "
         "index) or give "
         "the trade a discount_index"},
        {AssetClass::FixedIncome, std::nullopt, Currency::EUR, false,
         "Invalid value error: No risk-free index configured for currency EUR; add EUR to the context's "
         "fixed_income_policy (FixedIncomeDiscountPolicy({\"USD\": \"SOFR\", \"EUR\": \"ESTR\"}), with a curve of "
         "that index)"},
        {AssetClass::Equity, MarketIndex(Tag::SOFR), Currency::USD, true,
         "Invalid value error: Unsupported asset class for FixedIncomeDiscountPolicy: Equity"},
    };
    for (const auto& c : cases) {
        policy.prefer_instrument_index = c.prefer;
        auto index = policy.discount_index(InstrumentDescriptorValues(c.asset_class, c.own, c.currency));
        EXPECT_EQ(index.ok() ? index->to_string() : index.error().to_string(), c.expected);
    }
}

TEST(FixedIncomeDiscountPolicy, RequiredIndicesListsEveryConfiguredIndex) {
    EXPECT_TRUE(FixedIncomeDiscountPolicy().required_indices().empty());
    FixedIncomeDiscountPolicy policy({{Currency::EUR, Tag::ESTR}, {Currency::USD, Tag::SOFR}}, true);
    // The comparison depends on order: EUR is given first, yet SOFR has to come before ESTR.
    EXPECT_EQ(policy.required_indices(), (std::vector<MarketIndex>{Tag::SOFR, Tag::ESTR}));
}

}  // namespace
}  // namespace corvane
