// Conversions of the leg-based trades: the swaps, the bonds, the note and the
// deposit. Each fills the native builder from the terms and the Trade
// (builder_fields.hpp), builds on active numbers for pricing or on plain numbers
// for a netting set, whose claims the library makes of the instrument
// (position_claims).

#include <utility>

#include "kit/errors.hpp"
#include "trades/builder_fields.hpp"
#include "trades/conversions.hpp"
#include "xva/netting_set_positions.hpp"

namespace corvane::py::trades {

namespace {

// The claims of a position in `instrument`, labelled with the trade's identifier.
Claims position_claims(const std::string& identifier, NettingSetInstrument instrument) {
    // The instrument is taken by value and moved into the position, so callers pass a freshly
    // built temporary. No TradeSettings come in here: whatever of the Trade matters to the claims
    // must already sit in the instrument. A failure returned by the library is raised by
    // value_or_raise.
    return value_or_raise(corvane::position_claims(NettingSetPosition{identifier, std::move(instrument)}));
}

// Refuses a bond Trade without an anchor. bond_trade needs this because it dereferences the
// optional; the netting conversion of the fixed rate bond calls it too, although it passes no
// anchor on, so a Trade without one is refused on both paths.
void require_anchor(const TradeSettings& trade) {
    if (!trade.pricing_anchor) raise_error(PyExc_ValueError, "bond Trade requires pricing_anchor");
}

// A bond position priced from the Trade's anchor, settlement and spread day counter.
template <class Bond>
BondTrade<Bond> bond_trade(Bond bond, double notional, const TradeSettings& trade) {
    // Has to stay ahead of the return, which dereferences pricing_anchor; doing that on an empty
    // optional is undefined behaviour. The bond arrives already built, so a builder error is
    // reported before an absent anchor.
    require_anchor(trade);
    // The inner braces hold what belongs to pricing the bond, the side included; the outer ones
    // add the amount and the trade date. settlement_date is handed on as the Trade has it, with no
    // default filled in here.
    return {{std::move(bond), *trade.pricing_anchor, trade.settlement_date, trade.side, trade.spread_day_counter},
            notional,
            trade.trade_date};
}

}  // namespace

// ---- pricing ----

Position<corvane::Swap<DualFwd>> to_pricing_instrument(const SwapTerms& terms, const TradeSettings& trade) {
    // A braced list is evaluated left to right, so a builder error is raised before notional_of
    // runs. The other conversions that return a braced position keep the same order.
    return {value_or_raise(make_swap<DualFwd>(make_builder(terms, trade))), notional_of(terms, trade),
            trade.trade_date, trade.side};
}

Position<corvane::BasisSwap<DualFwd>> to_pricing_instrument(const BasisSwapTerms& terms, const TradeSettings& trade) {
    return {value_or_raise(make_basis_swap<DualFwd>(make_builder(terms, trade))), notional_of(terms, trade),
            trade.trade_date, trade.side};
}

CrossCurrencyPosition<corvane::FixFloatCrossCurrencySwap<DualFwd>> to_pricing_instrument(
    const FixFloatCrossCurrencySwapTerms& terms, const TradeSettings& trade) {
    // Two amounts instead of one, told apart by position alone: domestic first, then foreign.
    return {value_or_raise(make_fix_float_cross_currency_swap<DualFwd>(make_builder(terms, trade))),
            domestic_notional_of(terms, trade), foreign_notional_of(terms, trade), trade.trade_date, trade.side};
}

CrossCurrencyPosition<FloatFloatCrossCurrencySwap<DualFwd>> to_pricing_instrument(const CrossCurrencySwapTerms& terms,
                                                                                  const TradeSettings& trade) {
    return {value_or_raise(make_cross_currency_swap<DualFwd>(make_builder(terms, trade))),
            domestic_notional_of(terms, trade), foreign_notional_of(terms, trade), trade.trade_date, trade.side};
}

BondTrade<corvane::FixedRateBond<DualFwd>> to_pricing_instrument(const FixedRateBondTerms& terms,
                                                                 const TradeSettings& trade) {
    // Function arguments, unlike a braced list, have no fixed order of evaluation, so code here
    // must not count on the bond being built before notional_of runs. Both are done before
    // bond_trade checks the anchor.
    return bond_trade(value_or_raise(make_fixed_rate_bond<DualFwd>(make_builder(terms, trade))),
                      notional_of(terms, trade), trade);
}

BondTrade<corvane::SteppedCouponBond> to_pricing_instrument(const SteppedCouponBondTerms& terms,
                                                            const TradeSettings& trade) {
    // SteppedCouponBond is not a template on the number type, so its maker takes no DualFwd
    // argument; from bond_trade on, the path is that of the fixed rate bond.
    return bond_trade(value_or_raise(make_stepped_coupon_bond(make_builder(terms, trade))), notional_of(terms, trade),
                      trade);
}

Position<corvane::FloatingRateNote<DualFwd>> to_pricing_instrument(const FloatingRateNoteTerms& terms,
                                                                   const TradeSettings& trade) {
    // The note is an ordinary Position, not a BondTrade: no anchor is demanded, and the settlement
    // date and spread day counter are not passed on here.
    return {value_or_raise(make_floating_rate_note<DualFwd>(make_builder(terms, trade))), notional_of(terms, trade),
            trade.trade_date, trade.side};
}

Position<corvane::FixedRateDeposit<DualFwd>> to_pricing_instrument(const FixedRateDepositTerms& terms,
                                                                   const TradeSettings& trade) {
    return {value_or_raise(make_fixed_rate_deposit<DualFwd>(make_builder(terms, trade))), notional_of(terms, trade),
            trade.trade_date, trade.side};
}

// ---- netting sets ----
// The instruments are built here from the terms; what claims they make is the
// library's (position_claims).

Claims to_netting_set_instrument(const SwapTerms& terms, const TradeSettings& trade) {
    // Built on double where pricing uses DualFwd; TradeObject::netting_form runs this without the
    // RecordingPause that pricing_form holds. The amount and side that pricing sets beside the
    // instrument are not passed separately, so the Trade has its effect through make_builder
    // alone.
    return position_claims(terms.identifier, value_or_raise(make_swap<double>(make_builder(terms, trade))));
}

Claims to_netting_set_instrument(const BasisSwapTerms& terms, const TradeSettings& trade) {
    return position_claims(terms.identifier, value_or_raise(make_basis_swap<double>(make_builder(terms, trade))));
}

Claims to_netting_set_instrument(const FixFloatCrossCurrencySwapTerms& terms, const TradeSettings& trade) {
    return position_claims(terms.identifier,
                           value_or_raise(make_fix_float_cross_currency_swap<double>(make_builder(terms, trade))));
}

Claims to_netting_set_instrument(const CrossCurrencySwapTerms& terms, const TradeSettings& trade) {
    return position_claims(terms.identifier,
                           value_or_raise(make_cross_currency_swap<double>(make_builder(terms, trade))));
}

Claims to_netting_set_instrument(const FixedRateBondTerms& terms, const TradeSettings& trade) {
    // Built before the anchor check, as in pricing, so a Trade that fails both ways gives the
    // builder's error on either path.
    corvane::FixedRateBond<double> bond = value_or_raise(make_fixed_rate_bond<double>(make_builder(terms, trade)));
    require_anchor(trade);
    // The bond goes in wrapped with its side and settlement date; the other conversions hand over
    // the bare instrument.
    return position_claims(terms.identifier, NettingSetBond{std::move(bond), trade.side, trade.settlement_date});
}

Claims to_netting_set_instrument(const FloatingRateNoteTerms& terms, const TradeSettings& trade) {
    return position_claims(terms.identifier,
                           value_or_raise(make_floating_rate_note<double>(make_builder(terms, trade))));
}

Claims to_netting_set_instrument(const FixedRateDepositTerms& terms, const TradeSettings& trade) {
    return position_claims(terms.identifier,
                           value_or_raise(make_fixed_rate_deposit<double>(make_builder(terms, trade))));
}

}  // namespace corvane::py::trades
