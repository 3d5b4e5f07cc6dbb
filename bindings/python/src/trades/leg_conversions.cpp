// Conversions of the leg-based trades: the swaps, the bonds, the note and the
// deposit. Each fills the native builder from the terms and the Trade, builds on
// active numbers for pricing or on plain numbers for a netting set, whose claims
// the library makes of the instrument (position_claims).

#include <utility>

#include "kit/errors.hpp"
#include "trades/conversions.hpp"
#include "xva/claim_conversion.hpp"
#include "xva/netting_set_positions.hpp"

namespace corvane::py::trades {

namespace {

// The claims of a position in `instrument`, labelled with the trade's identifier.
Claims position_claims(const std::string& identifier, NettingSetInstrument instrument) {
    return value_or_raise(corvane::position_claims(NettingSetPosition{identifier, std::move(instrument)}));
}

void require_anchor(const TradeSettings& trade) {
    if (!trade.pricing_anchor) raise_error(PyExc_ValueError, "bond Trade requires pricing_anchor");
}

// A bond position priced from the Trade's anchor, settlement and spread day counter.
template <class Bond>
BondTrade<Bond> bond_trade(Bond bond, double notional, const TradeSettings& trade) {
    require_anchor(trade);
    return {{std::move(bond), *trade.pricing_anchor, trade.settlement_date, trade.side, trade.spread_day_counter},
            notional,
            trade.trade_date};
}

// Each builder is made from the terms, with what comes from the Trade: its side
// and, when set, its amounts in place of the terms'. The members no keyword fills
// (calendar, end_of_month, ...) stay unset, so that the builders' defaults apply.
MakeSwap swap_builder(const SwapTerms& terms, const TradeSettings& trade) {
    MakeSwap builder;
    builder.identifier = terms.identifier;
    builder.notional = notional_of(terms, trade);
    builder.fixed_rate = terms.fixed_rate;
    builder.rate_definition = terms.to_rate_definition();
    builder.start_date = terms.start_date;
    builder.maturity_date = terms.maturity_date;
    builder.market_index = terms.market_index;
    builder.currency = terms.currency;
    builder.spread = terms.spread;
    builder.fixed_leg_frequency = terms.fixed_leg_frequency;
    builder.floating_leg_frequency = terms.floating_leg_frequency;
    builder.side = trade.side;
    return builder;
}

MakeBasisSwap basis_swap_builder(const BasisSwapTerms& terms, const TradeSettings& trade) {
    MakeBasisSwap builder;
    builder.identifier = terms.identifier;
    builder.notional = notional_of(terms, trade);
    builder.start_date = terms.start_date;
    builder.maturity_date = terms.maturity_date;
    builder.currency = terms.currency;
    builder.pay_market_index = terms.pay_market_index;
    builder.receive_market_index = terms.receive_market_index;
    builder.pay_spread = terms.pay_spread;
    builder.receive_spread = terms.receive_spread;
    builder.pay_leg_frequency = terms.pay_leg_frequency;
    builder.receive_leg_frequency = terms.receive_leg_frequency;
    builder.side = trade.side;
    return builder;
}

MakeFixFloatCrossCurrencySwap fix_float_builder(const FixFloatCrossCurrencySwapTerms& terms,
                                                const TradeSettings& trade) {
    MakeFixFloatCrossCurrencySwap builder;
    builder.identifier = terms.identifier;
    builder.start_date = terms.start_date;
    builder.maturity_date = terms.maturity_date;
    builder.domestic_notional = domestic_notional_of(terms, trade);
    builder.foreign_notional = foreign_notional_of(terms, trade);
    builder.fixed_rate = terms.fixed_rate;
    builder.rate_definition = terms.to_rate_definition();
    builder.domestic_currency = terms.domestic_currency;
    builder.foreign_currency = terms.foreign_currency;
    builder.floating_index = terms.floating_index;
    builder.spread = terms.spread;
    builder.domestic_leg_frequency = terms.domestic_leg_frequency;
    builder.foreign_leg_frequency = terms.foreign_leg_frequency;
    builder.side = trade.side;
    return builder;
}

MakeCrossCurrencySwap cross_currency_builder(const CrossCurrencySwapTerms& terms, const TradeSettings& trade) {
    MakeCrossCurrencySwap builder;
    builder.identifier = terms.identifier;
    builder.start_date = terms.start_date;
    builder.maturity_date = terms.maturity_date;
    builder.domestic_notional = domestic_notional_of(terms, trade);
    builder.foreign_notional = foreign_notional_of(terms, trade);
    builder.domestic_currency = terms.domestic_currency;
    builder.foreign_currency = terms.foreign_currency;
    builder.domestic_market_index = terms.domestic_market_index;
    builder.foreign_market_index = terms.foreign_market_index;
    builder.domestic_spread = terms.domestic_spread;
    builder.foreign_spread = terms.foreign_spread;
    builder.domestic_leg_frequency = terms.domestic_leg_frequency;
    builder.foreign_leg_frequency = terms.foreign_leg_frequency;
    builder.side = trade.side;
    return builder;
}

// The bond's side travels in its position; `units` is never set, so the builder's
// default applies.
MakeFixedRateBond fixed_rate_bond_builder(const FixedRateBondTerms& terms, const TradeSettings& trade) {
    MakeFixedRateBond builder;
    builder.identifier = terms.identifier;
    builder.notional = notional_of(terms, trade);
    builder.rate = terms.rate;
    builder.rate_definition = terms.to_rate_definition();
    builder.start_date = terms.start_date;
    builder.maturity_date = terms.maturity_date;
    builder.currency = terms.currency;
    builder.payment_frequency = terms.payment_frequency;
    builder.payment_structure = terms.payment_structure;
    builder.first_coupon_date = terms.first_coupon_date;
    builder.calendar = terms.calendar;
    builder.business_day_convention = terms.business_day_convention;
    builder.date_generation_rule = terms.date_generation_rule;
    builder.end_of_month = terms.end_of_month;
    builder.discount_index = terms.discount_index;
    return builder;
}

MakeFloatingRateNote floating_rate_note_builder(const FloatingRateNoteTerms& terms, const TradeSettings& trade) {
    MakeFloatingRateNote builder;
    builder.identifier = terms.identifier;
    builder.notional = notional_of(terms, trade);
    builder.start_date = terms.start_date;
    builder.maturity_date = terms.maturity_date;
    builder.currency = terms.currency;
    builder.forward_index = terms.forward_index;
    builder.spread = terms.spread;
    builder.payment_frequency = terms.payment_frequency;
    builder.payment_structure = terms.payment_structure;
    builder.side = trade.side;
    return builder;
}

MakeFixedRateDeposit deposit_builder(const FixedRateDepositTerms& terms, const TradeSettings& trade) {
    MakeFixedRateDeposit builder;
    builder.identifier = terms.identifier;
    builder.notional = notional_of(terms, trade);
    builder.rate = terms.rate;
    builder.rate_definition = terms.to_rate_definition();
    builder.start_date = terms.start_date;
    builder.maturity_date = terms.maturity_date;
    builder.currency = terms.currency;
    builder.side = trade.side;
    builder.discount_index = terms.discount_index;
    return builder;
}

// The stepped bond's coupons, kept as plain definitions, become active ones.
MakeSteppedCouponBond stepped_coupon_bond_builder(const SteppedCouponBondTerms& terms, const TradeSettings& trade) {
    MakeSteppedCouponBond builder;
    builder.identifier = terms.identifier;
    builder.notional = notional_of(terms, trade);
    builder.start_date = terms.start_date;
    builder.maturity_date = terms.maturity_date;
    builder.currency = terms.currency;
    builder.units = terms.units;
    for (const Cashflow<double>& coupon : terms.coupons) builder.coupons.push_back(cashflow_to_active(coupon));
    builder.notional_percentages = terms.notional_percentages;
    builder.call_schedule = terms.call_schedule;
    builder.payment_frequency = terms.payment_frequency;
    builder.coupon_day_counter = terms.coupon_day_counter;
    builder.calendar = terms.calendar;
    builder.business_day_convention = terms.business_day_convention;
    builder.termination_date_convention = terms.termination_date_convention;
    builder.date_generation_rule = terms.date_generation_rule;
    builder.end_of_month = terms.end_of_month;
    builder.first_coupon_date = terms.first_coupon_date;
    builder.next_to_last_coupon_date = terms.next_to_last_coupon_date;
    return builder;
}

}  // namespace

// ---- pricing ----

Position<corvane::Swap<DualFwd>> to_pricing_instrument(const SwapTerms& terms, const TradeSettings& trade) {
    MakeSwap builder = swap_builder(terms, trade);
    const double notional = notional_of(terms, trade);
    return {value_or_raise(make_swap<DualFwd>(std::move(builder))), notional, trade.trade_date, trade.side};
}

Position<corvane::BasisSwap<DualFwd>> to_pricing_instrument(const BasisSwapTerms& terms, const TradeSettings& trade) {
    MakeBasisSwap builder = basis_swap_builder(terms, trade);
    const double notional = notional_of(terms, trade);
    return {value_or_raise(make_basis_swap<DualFwd>(std::move(builder))), notional, trade.trade_date, trade.side};
}

CrossCurrencyPosition<corvane::FixFloatCrossCurrencySwap<DualFwd>> to_pricing_instrument(
    const FixFloatCrossCurrencySwapTerms& terms, const TradeSettings& trade) {
    MakeFixFloatCrossCurrencySwap builder = fix_float_builder(terms, trade);
    const double domestic = domestic_notional_of(terms, trade);
    const double foreign = foreign_notional_of(terms, trade);
    return {value_or_raise(make_fix_float_cross_currency_swap<DualFwd>(std::move(builder))), domestic, foreign,
            trade.trade_date, trade.side};
}

CrossCurrencyPosition<FloatFloatCrossCurrencySwap<DualFwd>> to_pricing_instrument(const CrossCurrencySwapTerms& terms,
                                                                                  const TradeSettings& trade) {
    MakeCrossCurrencySwap builder = cross_currency_builder(terms, trade);
    const double domestic = domestic_notional_of(terms, trade);
    const double foreign = foreign_notional_of(terms, trade);
    return {value_or_raise(make_cross_currency_swap<DualFwd>(std::move(builder))), domestic, foreign, trade.trade_date,
            trade.side};
}

BondTrade<corvane::FixedRateBond<DualFwd>> to_pricing_instrument(const FixedRateBondTerms& terms,
                                                                 const TradeSettings& trade) {
    MakeFixedRateBond builder = fixed_rate_bond_builder(terms, trade);
    const double notional = notional_of(terms, trade);
    return bond_trade(value_or_raise(make_fixed_rate_bond<DualFwd>(std::move(builder))), notional, trade);
}

BondTrade<corvane::SteppedCouponBond> to_pricing_instrument(const SteppedCouponBondTerms& terms,
                                                            const TradeSettings& trade) {
    MakeSteppedCouponBond builder = stepped_coupon_bond_builder(terms, trade);
    const double notional = notional_of(terms, trade);
    return bond_trade(value_or_raise(make_stepped_coupon_bond(std::move(builder))), notional, trade);
}

Position<corvane::FloatingRateNote<DualFwd>> to_pricing_instrument(const FloatingRateNoteTerms& terms,
                                                                   const TradeSettings& trade) {
    MakeFloatingRateNote builder = floating_rate_note_builder(terms, trade);
    const double notional = notional_of(terms, trade);
    return {value_or_raise(make_floating_rate_note<DualFwd>(std::move(builder))), notional, trade.trade_date, trade.side};
}

Position<corvane::FixedRateDeposit<DualFwd>> to_pricing_instrument(const FixedRateDepositTerms& terms,
                                                                   const TradeSettings& trade) {
    MakeFixedRateDeposit builder = deposit_builder(terms, trade);
    const double notional = notional_of(terms, trade);
    return {value_or_raise(make_fixed_rate_deposit<DualFwd>(std::move(builder))), notional, trade.trade_date, trade.side};
}

// ---- netting sets ----
// The instruments are built here from the terms; what claims they make is the
// library's (position_claims).

Claims to_netting_set_instrument(const SwapTerms& terms, const TradeSettings& trade) {
    return position_claims(terms.identifier, value_or_raise(make_swap<double>(swap_builder(terms, trade))));
}

Claims to_netting_set_instrument(const BasisSwapTerms& terms, const TradeSettings& trade) {
    return position_claims(terms.identifier, value_or_raise(make_basis_swap<double>(basis_swap_builder(terms, trade))));
}

Claims to_netting_set_instrument(const FixFloatCrossCurrencySwapTerms& terms, const TradeSettings& trade) {
    return position_claims(terms.identifier,
                           value_or_raise(make_fix_float_cross_currency_swap<double>(fix_float_builder(terms, trade))));
}

Claims to_netting_set_instrument(const CrossCurrencySwapTerms& terms, const TradeSettings& trade) {
    return position_claims(terms.identifier,
                           value_or_raise(make_cross_currency_swap<double>(cross_currency_builder(terms, trade))));
}

Claims to_netting_set_instrument(const FixedRateBondTerms& terms, const TradeSettings& trade) {
    corvane::FixedRateBond<double> bond = value_or_raise(make_fixed_rate_bond<double>(fixed_rate_bond_builder(terms, trade)));
    require_anchor(trade);
    return position_claims(terms.identifier, NettingSetBond{std::move(bond), trade.side, trade.settlement_date});
}

Claims to_netting_set_instrument(const FloatingRateNoteTerms& terms, const TradeSettings& trade) {
    return position_claims(terms.identifier,
                           value_or_raise(make_floating_rate_note<double>(floating_rate_note_builder(terms, trade))));
}

Claims to_netting_set_instrument(const FixedRateDepositTerms& terms, const TradeSettings& trade) {
    return position_claims(terms.identifier, value_or_raise(make_fixed_rate_deposit<double>(deposit_builder(terms, trade))));
}

}  // namespace corvane::py::trades
