// The native builder of each trade class that has one, filled from the class's
// terms and the Trade's settings by one table per class (records/field_table.hpp):
// a row per member of the builder, in the builder's order. A member is copied from
// the terms field that holds its value, made by a named function where it is not
// a plain copy (the Trade's amounts and side, the rate definition from its three
// keywords, the stepped bond's coupons on active numbers, ...), or left unset so
// that the builder's own default applies (its calendar, its units, ...).
//
// make_builder checks each table when it is used: a member of the builder that
// no row names, or a keyword of the class (trade_descriptions.hpp) that no row
// reads, fails the build. A new keyword is its terms member, its line in the
// description and its row here.
#pragma once

#include <vector>

#include "indices/fxpair.hpp"
#include "kit/errors.hpp"
#include "records/field_table.hpp"
#include "trades/conversions.hpp"
#include "trades/trade_descriptions.hpp"
#include "xva/claim_conversion.hpp"

namespace corvane::py::trades {

using records::copy;
using records::made;
using records::read_elsewhere;
using records::unset;

// ---- members that are not a plain copy ----

// The direction goes to the builders that take one as the Trade gives it.
template <class Terms>
Side trade_side(const Terms&, const TradeSettings& trade) {
    return trade.side;
}

template <class Terms>
RateDefinition rate_definition_of(const Terms& terms, const TradeSettings&) {
    return terms.to_rate_definition();
}

// The coupons, kept as plain definitions, as active ones.
inline std::vector<Cashflow<DualFwd>> active_coupons(const SteppedCouponBondTerms& terms, const TradeSettings&) {
    std::vector<Cashflow<DualFwd>> coupons;
    for (const Cashflow<double>& coupon : terms.coupons) coupons.push_back(cashflow_to_active(coupon));
    return coupons;
}

// Non-deliverable only when both the fixing date and the settlement currency are
// given; otherwise deliverable and the other of the two is ignored.
inline FxSettlement settlement_of(const FxForwardTerms& terms, const TradeSettings&) {
    if (terms.fixing_date && terms.settlement_currency)
        return NonDeliverableSettlement{*terms.settlement_currency, *terms.fixing_date};
    return DeliverableSettlement{};
}

// The FX option's strike, a number of quote per base currency.
inline Strike absolute_strike(const FxOptionTerms& terms, const TradeSettings&) {
    return Strike::absolute(terms.strike);
}

inline FxPair fx_pair_of(const FxOptionTerms& terms, const TradeSettings&) {
    return value_or_raise(FxPair::validate(terms.base_currency, terms.quote_currency));
}

// The swaption is built on a unit notional; its notional is the position's amount.
inline double unit_notional(const EuropeanSwaptionTerms&, const TradeSettings&) { return 1.0; }

// ---- rows shared by several tables ----

template <class T, class B>
constexpr auto notional_row() {
    return made(&B::notional, &notional_of<T>, &T::notional);
}

template <class T, class B>
constexpr auto currency_notional_rows() {
    return std::tuple{made(&B::domestic_notional, &domestic_notional_of<T>, &T::domestic_notional),
                      made(&B::foreign_notional, &foreign_notional_of<T>, &T::foreign_notional)};
}

template <class T, class B>
constexpr auto rate_definition_row() {
    return made(&B::rate_definition, &rate_definition_of<T>, &T::day_counter, &T::compounding, &T::rate_frequency);
}

template <class T, class B>
constexpr auto side_row() {
    return made(&B::side, &trade_side<T>);
}

// The schedule members a swap's builder has and no keyword of the class fills.
template <class B>
constexpr auto unset_schedule_rows() {
    return std::tuple{unset(&B::calendar), unset(&B::end_of_month), unset(&B::business_day_convention),
                      unset(&B::date_generation_rule)};
}

// A table from rows and tuples of rows.
template <class T, class B, class... Rows>
constexpr auto builder_table(Rows... rows) {
    auto as_tuple = [](auto row) {
        if constexpr (requires { std::tuple_size<decltype(row)>::value; })
            return row;
        else
            return std::tuple{row};
    };
    return std::apply([](auto... all) { return records::field_table<T, B, TradeSettings>(all...); },
                      std::tuple_cat(as_tuple(rows)...));
}

// ---- the tables ----

template <class Terms>
struct BuilderFields;

template <>
struct BuilderFields<SwapTerms> {
    using T = SwapTerms;
    using B = MakeSwap;
    static constexpr auto table = builder_table<T, B>(
        copy(&T::identifier, &B::identifier), notional_row<T, B>(), copy(&T::fixed_rate, &B::fixed_rate),
        rate_definition_row<T, B>(), copy(&T::start_date, &B::start_date),
        copy(&T::maturity_date, &B::maturity_date), copy(&T::market_index, &B::market_index),
        copy(&T::currency, &B::currency), copy(&T::spread, &B::spread),
        copy(&T::fixed_leg_frequency, &B::fixed_leg_frequency),
        copy(&T::floating_leg_frequency, &B::floating_leg_frequency), side_row<T, B>(), unset_schedule_rows<B>());
};

template <>
struct BuilderFields<BasisSwapTerms> {
    using T = BasisSwapTerms;
    using B = MakeBasisSwap;
    static constexpr auto table = builder_table<T, B>(
        copy(&T::identifier, &B::identifier), notional_row<T, B>(), copy(&T::start_date, &B::start_date),
        copy(&T::maturity_date, &B::maturity_date), copy(&T::currency, &B::currency),
        copy(&T::pay_market_index, &B::pay_market_index), copy(&T::receive_market_index, &B::receive_market_index),
        copy(&T::pay_spread, &B::pay_spread), copy(&T::receive_spread, &B::receive_spread),
        copy(&T::pay_leg_frequency, &B::pay_leg_frequency),
        copy(&T::receive_leg_frequency, &B::receive_leg_frequency), side_row<T, B>(), unset_schedule_rows<B>());
};

template <>
struct BuilderFields<FixFloatCrossCurrencySwapTerms> {
    using T = FixFloatCrossCurrencySwapTerms;
    using B = MakeFixFloatCrossCurrencySwap;
    static constexpr auto table = builder_table<T, B>(
        copy(&T::identifier, &B::identifier), copy(&T::start_date, &B::start_date),
        copy(&T::maturity_date, &B::maturity_date), currency_notional_rows<T, B>(),
        copy(&T::fixed_rate, &B::fixed_rate), rate_definition_row<T, B>(),
        copy(&T::domestic_currency, &B::domestic_currency), copy(&T::foreign_currency, &B::foreign_currency),
        copy(&T::floating_index, &B::floating_index), copy(&T::spread, &B::spread),
        copy(&T::domestic_leg_frequency, &B::domestic_leg_frequency),
        copy(&T::foreign_leg_frequency, &B::foreign_leg_frequency), side_row<T, B>(), unset_schedule_rows<B>());
};

template <>
struct BuilderFields<CrossCurrencySwapTerms> {
    using T = CrossCurrencySwapTerms;
    using B = MakeCrossCurrencySwap;
    static constexpr auto table = builder_table<T, B>(
        copy(&T::identifier, &B::identifier), copy(&T::start_date, &B::start_date),
        copy(&T::maturity_date, &B::maturity_date), currency_notional_rows<T, B>(),
        copy(&T::domestic_currency, &B::domestic_currency), copy(&T::foreign_currency, &B::foreign_currency),
        copy(&T::domestic_market_index, &B::domestic_market_index),
        copy(&T::foreign_market_index, &B::foreign_market_index), copy(&T::domestic_spread, &B::domestic_spread),
        copy(&T::foreign_spread, &B::foreign_spread), copy(&T::domestic_leg_frequency, &B::domestic_leg_frequency),
        copy(&T::foreign_leg_frequency, &B::foreign_leg_frequency), side_row<T, B>(), unset_schedule_rows<B>());
};

// The bond's side travels in its position, not in the builder.
template <>
struct BuilderFields<FixedRateBondTerms> {
    using T = FixedRateBondTerms;
    using B = MakeFixedRateBond;
    static constexpr auto table = builder_table<T, B>(
        copy(&T::identifier, &B::identifier), notional_row<T, B>(), copy(&T::rate, &B::rate),
        rate_definition_row<T, B>(), copy(&T::start_date, &B::start_date),
        copy(&T::maturity_date, &B::maturity_date), copy(&T::currency, &B::currency), unset(&B::units),
        copy(&T::payment_frequency, &B::payment_frequency), copy(&T::payment_structure, &B::payment_structure),
        copy(&T::first_coupon_date, &B::first_coupon_date), copy(&T::calendar, &B::calendar),
        copy(&T::business_day_convention, &B::business_day_convention),
        copy(&T::date_generation_rule, &B::date_generation_rule), copy(&T::end_of_month, &B::end_of_month),
        copy(&T::discount_index, &B::discount_index));
};

template <>
struct BuilderFields<FloatingRateNoteTerms> {
    using T = FloatingRateNoteTerms;
    using B = MakeFloatingRateNote;
    static constexpr auto table = builder_table<T, B>(
        copy(&T::identifier, &B::identifier), notional_row<T, B>(), copy(&T::start_date, &B::start_date),
        copy(&T::maturity_date, &B::maturity_date), copy(&T::currency, &B::currency),
        copy(&T::forward_index, &B::forward_index), copy(&T::spread, &B::spread), unset(&B::units),
        copy(&T::payment_frequency, &B::payment_frequency), copy(&T::payment_structure, &B::payment_structure),
        side_row<T, B>(), unset(&B::first_coupon_date), unset(&B::discount_index), unset_schedule_rows<B>());
};

template <>
struct BuilderFields<FixedRateDepositTerms> {
    using T = FixedRateDepositTerms;
    using B = MakeFixedRateDeposit;
    static constexpr auto table = builder_table<T, B>(
        copy(&T::identifier, &B::identifier), notional_row<T, B>(), copy(&T::rate, &B::rate),
        rate_definition_row<T, B>(), copy(&T::start_date, &B::start_date),
        copy(&T::maturity_date, &B::maturity_date), copy(&T::currency, &B::currency), unset(&B::units),
        side_row<T, B>(), copy(&T::discount_index, &B::discount_index));
};

// The bond's side travels in its position, not in the builder.
template <>
struct BuilderFields<SteppedCouponBondTerms> {
    using T = SteppedCouponBondTerms;
    using B = MakeSteppedCouponBond;
    static constexpr auto table = builder_table<T, B>(
        copy(&T::identifier, &B::identifier), notional_row<T, B>(), copy(&T::start_date, &B::start_date),
        copy(&T::maturity_date, &B::maturity_date), copy(&T::currency, &B::currency), copy(&T::units, &B::units),
        made(&B::coupons, &active_coupons, &T::coupons), copy(&T::notional_percentages, &B::notional_percentages),
        copy(&T::call_schedule, &B::call_schedule), copy(&T::payment_frequency, &B::payment_frequency),
        copy(&T::coupon_day_counter, &B::coupon_day_counter), copy(&T::calendar, &B::calendar),
        copy(&T::business_day_convention, &B::business_day_convention),
        copy(&T::termination_date_convention, &B::termination_date_convention),
        copy(&T::date_generation_rule, &B::date_generation_rule), copy(&T::end_of_month, &B::end_of_month),
        copy(&T::first_coupon_date, &B::first_coupon_date),
        copy(&T::next_to_last_coupon_date, &B::next_to_last_coupon_date));
};

template <>
struct BuilderFields<FxForwardTerms> {
    using T = FxForwardTerms;
    using B = MakeFxForward;
    static constexpr auto table = builder_table<T, B>(
        copy(&T::forward_price, &B::forward_price), copy(&T::forward_points, &B::forward_points),
        copy(&T::identifier, &B::identifier),
        made(&B::settlement, &settlement_of, &T::fixing_date, &T::settlement_currency),
        copy(&T::delivery_date, &B::delivery_date), copy(&T::day_counter, &B::day_counter),
        copy(&T::base_currency, &B::base_currency), copy(&T::quote_currency, &B::quote_currency));
};

template <>
struct BuilderFields<EquityForwardTerms> {
    using T = EquityForwardTerms;
    using B = MakeEquityForward;
    static constexpr auto table = builder_table<T, B>(
        copy(&T::identifier, &B::identifier), copy(&T::market_index, &B::market_index),
        copy(&T::delivery_date, &B::delivery_date), copy(&T::strike, &B::strike), copy(&T::currency, &B::currency),
        copy(&T::day_counter, &B::day_counter));
};

template <>
struct BuilderFields<FxOptionTerms> {
    using T = FxOptionTerms;
    using B = MakeFxEuropeanOption;
    static constexpr auto table = builder_table<T, B>(
        made(&B::strike, &absolute_strike, &T::strike), copy(&T::identifier, &B::identifier),
        made(&B::fx_pair, &fx_pair_of, &T::base_currency, &T::quote_currency),
        copy(&T::expiry_date, &B::expiry_date), copy(&T::option_type, &B::option_type), unset(&B::day_counter),
        copy(&T::base_currency, &B::base_currency), copy(&T::quote_currency, &B::quote_currency));
};

// The cap's builder takes no side: the direction travels in the position.
template <>
struct BuilderFields<CapFloorTerms> {
    using T = CapFloorTerms;
    using B = MakeCapFloor;
    static constexpr auto table = builder_table<T, B>(
        copy(&T::strike, &B::strike), notional_row<T, B>(), copy(&T::identifier, &B::identifier),
        unset(&B::calendar), copy(&T::market_index, &B::market_index), copy(&T::start_date, &B::start_date),
        copy(&T::maturity_date, &B::maturity_date), copy(&T::payment_frequency, &B::payment_frequency),
        copy(&T::cap_floor_type, &B::cap_floor_type), unset(&B::end_of_month), unset(&B::business_day_convention),
        unset(&B::date_generation_rule), copy(&T::currency, &B::currency));
};

template <>
struct BuilderFields<RateFuturesTerms> {
    using T = RateFuturesTerms;
    using B = MakeRateFutures;
    static constexpr auto table = builder_table<T, B>(
        copy(&T::identifier, &B::identifier), copy(&T::market_index, &B::market_index),
        copy(&T::futures_price, &B::futures_price), copy(&T::contract_size, &B::contract_size),
        unset(&B::rate_definition), copy(&T::start_date, &B::start_date), copy(&T::end_date, &B::end_date));
};

template <>
struct BuilderFields<EuropeanSwaptionTerms> {
    using T = EuropeanSwaptionTerms;
    using B = MakeEuropeanSwaption;
    static constexpr auto table = builder_table<T, B>(
        copy(&T::identifier, &B::identifier), copy(&T::strike, &B::strike),
        made(&B::notional, &unit_notional), read_elsewhere(&T::notional), copy(&T::expiry_date, &B::expiry_date),
        copy(&T::maturity_date, &B::maturity_date), unset(&B::start_date), copy(&T::market_index, &B::market_index),
        copy(&T::currency, &B::currency), copy(&T::swaption_type, &B::swaption_type), rate_definition_row<T, B>(),
        copy(&T::fixed_leg_frequency, &B::fixed_leg_frequency),
        copy(&T::floating_leg_frequency, &B::floating_leg_frequency), copy(&T::calendar, &B::calendar),
        unset(&B::end_of_month), unset(&B::business_day_convention), unset(&B::date_generation_rule));
};

// The builder of a trade class from its terms and the Trade's settings.
template <class Terms>
auto make_builder(const Terms& terms, const TradeSettings& trade) {
    constexpr const auto& table = BuilderFields<Terms>::table;
    static_assert(records::fills_every_member(table), "every member of the builder is named by one row of its table");
    static_assert(records::reads_every_field(table, TradeDescribed<Terms>::description.record),
                  "every keyword of the class is read by a row of its builder's table");
    return table.fill(terms, trade);
}

}  // namespace corvane::py::trades
