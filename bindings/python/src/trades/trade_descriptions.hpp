// The seventeen trade classes, each described once (trade_description.hpp): its
// constructor's keywords in order with their members, presence and defaults, the
// order in which the flexible ones are converted, its own check, the pairs of its
// representation, its read-only properties and the Trade fields it reads. A new
// field is one member of the class's terms record (terms.hpp), one line here
// pointing at it, and one row in its builder's table (builder_fields.hpp), which
// hands it to the native builder; the build fails while the row is missing.
#pragma once

#include <cmath>

#include "trades/trade_description.hpp"

namespace corvane::py::trades {

// Checks of the classes that have one, each raising ValueError: the swaption's and
// the equity forward's where the object is made, the bonds' where it is converted.
void check_swaption(const EuropeanSwaptionTerms& terms);
// Runs ahead of every conversion of its class, so it may read only what the first pass has filled:
// the strike and the identifier.
void check_equity_forward(const EquityForwardTerms& terms);
// Takes the whole record because its rules span fields: the call strikes are measured against
// `units`. It is installed as value_check, so an object that breaks these rules can still be
// constructed and is refused when its terms are converted.
void check_stepped_coupon_bond(const SteppedCouponBondTerms& terms);
// Installed as value_check like the stepped bond's, so the size of the coupon rate is judged at
// conversion and not in the constructor.
void check_fixed_rate_bond(const FixedRateBondTerms& terms);

// The primary template is only declared, so a terms record without a specialisation like this one
// fails to compile where its description is used. The order of the field entries is the order of
// the constructor's keywords: moving one changes what a positional call means.
template <>
struct TradeDescribed<SwapTerms> {
    using T = SwapTerms;
    // With `conversions` empty, the fields whose codec does conversion work are converted in
    // parameter order, so a bad start_date is reported before a bad currency. The dict form
    // ignores this order and sorts by key: compounding, currency, day_counter and so on. Only
    // `spread` may stay absent in the terms; the other keywords set their member, from a default
    // where none is given.
    static constexpr auto description = describe_trade(
        TradeClassInfo<T>{
            .name = "Swap",
            .native_name = "corvane.Swap",
            .summary = "A vanilla fixed-vs-floating interest rate swap.",
            .sides = "LongReceive receives the fixed leg (leg 0) and pays the floating leg; PayShort pays the fixed "
                     "leg.",
            .parameters =
                "market_index: MarketIndex or its name (\"SOFR\"). The index of the floating leg.\n"
                "spread: float, a decimal rate (0.001 for 10 bp) added to each floating coupon's rate (None: 0).",
            .shown = "identifier start_date maturity_date notional fixed_rate",
            .properties = "start_date maturity_date notional fixed_rate currency market_index",
        },
        required("identifier", &T::identifier), required("start_date", &T::start_date),
        required("maturity_date", &T::maturity_date), required<AmountArgument>("notional", &T::notional),
        required("fixed_rate", &T::fixed_rate), required("currency", &T::currency),
        required("market_index", &T::market_index), optional("spread", &T::spread),
        defaulted<DayCounter::Actual360>("day_counter", &T::day_counter),
        defaulted<Compounding::Simple>("compounding", &T::compounding),
        defaulted<Frequency::Semiannual>("rate_frequency", &T::rate_frequency),
        defaulted<Frequency::Semiannual>("fixed_leg_frequency", &T::fixed_leg_frequency),
        defaulted<Frequency::Semiannual>("floating_leg_frequency", &T::floating_leg_frequency));
};

// Both legs share one notional and one currency, so these appear once while index, spread and
// frequency come in pairs. Each half of a pair must point at its own member: the two members of a
// pair suit the same helper, so a swapped pointer would still compile and would exchange the legs.
template <>
struct TradeDescribed<BasisSwapTerms> {
    using T = BasisSwapTerms;
    // The pay leg is leg 0 and the receive leg leg 1, both named from the side of LongReceive.
    // `properties` is empty, so `identifier` is the only read-only property; the other values are
    // reached through the dict form. Omitted spreads stay absent, whereas omitted frequencies
    // become Quarterly, unlike the Semiannual default of the fixed-for-floating swap.
    static constexpr auto description = describe_trade(
        TradeClassInfo<T>{
            .name = "BasisSwap",
            .native_name = "corvane.BasisSwap",
            .summary = "A float-vs-float single-currency basis swap.",
            .sides = "LongReceive receives the receive_market_index leg (leg 1) and pays the pay_market_index leg; "
                     "PayShort turns both over.",
            .parameters =
                "pay_market_index: MarketIndex or its name. The index of the leg LongReceive pays (leg 0).\n"
                "receive_market_index: MarketIndex or its name. The index of the leg LongReceive receives (leg 1).\n"
                "pay_spread: float, a decimal rate added to each coupon of the pay leg (None: 0).\n"
                "receive_spread: float, a decimal rate added to each coupon of the receive leg (None: 0).\n"
                "pay_leg_frequency: Frequency or its name. How often the pay leg pays; a term index's coupon is "
                "forecast over its own accrual period, so a EURIBOR6m leg paid quarterly moves when its 6M fixing "
                "arrives.\n"
                "receive_leg_frequency: Frequency or its name. How often the receive leg pays; a term index's "
                "coupon is forecast over its own accrual period.",
            .shown = "identifier start_date maturity_date notional",
        },
        required("identifier", &T::identifier), required("start_date", &T::start_date),
        required("maturity_date", &T::maturity_date), required<AmountArgument>("notional", &T::notional),
        required("currency", &T::currency), required("pay_market_index", &T::pay_market_index),
        required("receive_market_index", &T::receive_market_index), optional("pay_spread", &T::pay_spread),
        optional("receive_spread", &T::receive_spread),
        defaulted<Frequency::Quarterly>("pay_leg_frequency", &T::pay_leg_frequency),
        defaulted<Frequency::Quarterly>("receive_leg_frequency", &T::receive_leg_frequency));
};

// Carries an amount for each currency, so there is no `notional` field. Both amounts use the same
// codec as a single-currency swap's notional and are given as sizes without a sign; the direction
// comes from the Trade's side.
template <>
struct TradeDescribed<FixFloatCrossCurrencySwapTerms> {
    using T = FixFloatCrossCurrencySwapTerms;
    // `uses` turns the Trade's single notional off and its domestic and foreign notionals on; the
    // two settings go together, because `notional` is true unless it is switched off here. `shown`
    // leaves the amounts out, so the representation holds the identifier and the two dates only.
    // An omitted foreign spread stays absent, and both leg frequencies default to Semiannual.
    static constexpr auto description = describe_trade(
        TradeClassInfo<T>{
            .name = "FixFloatCrossCurrencySwap",
            .native_name = "corvane.FixFloatCrossCurrencySwap",
            .summary = "A fixed-vs-float cross-currency swap.",
            .sides = "LongReceive receives the domestic fixed leg (leg 0) and pays the foreign floating leg; "
                     "PayShort turns both over.",
            .parameters =
                "fixed_rate: float, a decimal rate (0.03 for 3 %). The rate of the domestic fixed leg.\n"
                "floating_index: MarketIndex or its name. The index of the foreign floating leg.\n"
                "spread: float, a decimal rate added to each foreign floating coupon (None: 0).",
            .shown = "identifier start_date maturity_date",
            .uses = {.notional = false, .currency_notionals = true},
        },
        required("identifier", &T::identifier), required("start_date", &T::start_date),
        required("maturity_date", &T::maturity_date),
        required<AmountArgument>("domestic_notional", &T::domestic_notional),
        required<AmountArgument>("foreign_notional", &T::foreign_notional), required("fixed_rate", &T::fixed_rate),
        required("domestic_currency", &T::domestic_currency), required("foreign_currency", &T::foreign_currency),
        required("floating_index", &T::floating_index), optional("spread", &T::spread),
        defaulted<DayCounter::Actual360>("day_counter", &T::day_counter),
        defaulted<Compounding::Simple>("compounding", &T::compounding),
        defaulted<Frequency::Semiannual>("rate_frequency", &T::rate_frequency),
        defaulted<Frequency::Semiannual>("domestic_leg_frequency", &T::domestic_leg_frequency),
        defaulted<Frequency::Semiannual>("foreign_leg_frequency", &T::foreign_leg_frequency));
};

// Differs from the fixed-for-floating form in that each leg has its own index and its own spread,
// and no fixed rate, day counter or compounding is taken.
template <>
struct TradeDescribed<CrossCurrencySwapTerms> {
    using T = CrossCurrencySwapTerms;
    // The 0.0 defaults are template arguments, turned into the member's type by default_value, so
    // the spread members are plain numbers and never absent. Each name in `properties` must be the
    // key of a field below: an unknown key yields field_count as its index, which all_fields
    // rejects. The properties keep the order written here, not the order of the keywords.
    static constexpr auto description = describe_trade(
        TradeClassInfo<T>{
            .name = "CrossCurrencySwap",
            .native_name = "corvane.CrossCurrencySwap",
            .summary = "A float-vs-float cross-currency swap.",
            .sides = "LongReceive receives the domestic leg (leg 0) and pays the foreign leg; PayShort turns both "
                     "over.",
            .parameters =
                "domestic_market_index: MarketIndex or its name. The index of the domestic leg.\n"
                "foreign_market_index: MarketIndex or its name. The index of the foreign leg.\n"
                "domestic_spread: float, a decimal rate added to each domestic coupon.\n"
                "foreign_spread: float, a decimal rate added to each foreign coupon.",
            .shown = "identifier start_date maturity_date",
            .properties = "start_date maturity_date domestic_currency foreign_currency domestic_market_index "
                          "foreign_market_index",
            .uses = {.notional = false, .currency_notionals = true},
        },
        required("identifier", &T::identifier), required("start_date", &T::start_date),
        required("maturity_date", &T::maturity_date),
        required<AmountArgument>("domestic_notional", &T::domestic_notional),
        required<AmountArgument>("foreign_notional", &T::foreign_notional),
        required("domestic_currency", &T::domestic_currency),
        required("foreign_currency", &T::foreign_currency),
        required("domestic_market_index", &T::domestic_market_index),
        required("foreign_market_index", &T::foreign_market_index),
        // The spreads default to 0.0, not None: a None passed is refused like any non-number.
        defaulted<0.0>("domestic_spread", &T::domestic_spread), defaulted<0.0>("foreign_spread", &T::foreign_spread),
        defaulted<Frequency::Semiannual>("domestic_leg_frequency", &T::domestic_leg_frequency),
        defaulted<Frequency::Semiannual>("foreign_leg_frequency", &T::foreign_leg_frequency));
};

// The bonds' terms are kept as given. A conversion holds each field to its rule (a
// face amount above zero, units above zero), a fixed coupon rate below 50 %, and the
// stepped bond's percentages and call strikes to the native bond's rules; the
// schedule and the coupons are checked when it builds the native bond.
template <>
struct TradeDescribed<FixedRateBondTerms> {
    using T = FixedRateBondTerms;
    // There is no `check` and no "!" step, only `value_check`: the constructor keeps a coupon rate
    // of 0.60, and a later conversion refuses it. FaceAmountArgument also marks the class for
    // notional_is_face_amount, which looks for this codec on the key "notional"; another codec
    // here would change that answer. The schedule settings from `calendar` on are optional, so
    // leaving one out is recorded as absent and not as a chosen convention. `bond_settings` lets
    // the Trade's pricing_anchor, settlement_date and spread_day_counter be read.
    static constexpr auto description = describe_trade(
        TradeClassInfo<T>{
            .name = "FixedRateBond",
            .native_name = "corvane.FixedRateBond",
            .summary = "A fixed-rate bullet (or amortizing) bond.",
            .sides = "LongReceive holds the bond: it receives the coupons and the redemption; PayShort is short the "
                     "bond.",
            .parameters =
                "notional: float > 0, in units of `currency`. The face amount; the Trade's `notional`, when given, "
                "replaces it.\n"
                "day_counter: DayCounter or its name. The year fraction of the coupons and the accrued interest.\n"
                "compounding: Compounding or its name. The convention of the bond's yield (coupons accrue "
                "linearly).\n"
                "rate_frequency: Frequency or its name. The compounding frequency of the bond's yield.\n"
                "discount_index: MarketIndex or its name. The curve that discounts the bond in place of the "
                "fixed_income_policy's index of its currency (while prefer_instrument_index is True).",
            .value_check = &check_fixed_rate_bond,
            .shown = "identifier start_date maturity_date notional rate",
            .uses = {.bond_settings = true},
            .to_dict_doc = "to_dict($self)\n--\n\nSerializes bond contract terms for constructor round trips.",
        },
        required("identifier", &T::identifier), required("start_date", &T::start_date),
        required("maturity_date", &T::maturity_date), required<FaceAmountArgument>("notional", &T::notional),
        required("rate", &T::rate), required("currency", &T::currency),
        optional("discount_index", &T::discount_index),
        defaulted<DayCounter::Actual360>("day_counter", &T::day_counter),
        defaulted<Compounding::Simple>("compounding", &T::compounding),
        defaulted<Frequency::Semiannual>("rate_frequency", &T::rate_frequency),
        defaulted<Frequency::Semiannual>("payment_frequency", &T::payment_frequency),
        defaulted<PaymentStructure::Bullet>("payment_structure", &T::payment_structure),
        optional("calendar", &T::calendar), optional("business_day_convention", &T::business_day_convention),
        optional("date_generation_rule", &T::date_generation_rule), optional("end_of_month", &T::end_of_month),
        optional("first_coupon_date", &T::first_coupon_date));
};

// The coupons and the outstanding percentages are positional lists, tied to periods by their index
// and not by dates. Both are wrapped in NonEmpty, since a bond needs at least one of each, while
// call_schedule starts empty and then stands for a bond without call windows.
template <>
struct TradeDescribed<SteppedCouponBondTerms> {
    using T = SteppedCouponBondTerms;
    // `conversions` puts the two nested lists ahead of the dates, so a malformed coupon is
    // reported before a bad start_date. It has to name each converting field exactly once, or
    // valid_steps turns false; identifier, notional, notional_percentages, units and end_of_month
    // are missing from it because they are read in the first pass. In `shown`,
    // "notionals=notional_percentages" gives a label that differs from the key, and a list shows
    // its length, so four coupons appear as 4. `units` defaults to 100.0, the face to which the
    // call strikes refer.
    static constexpr auto description = describe_trade(
        TradeClassInfo<T>{
            .name = "SteppedCouponBond",
            .native_name = "corvane.SteppedCouponBond",
            .summary = "A callable bond with positional coupon and outstanding-notional schedules.",
            .sides = "LongReceive holds the bond: it receives the coupons and the redemptions; PayShort is short "
                     "the bond.",
            .parameters =
                "notional: float > 0, in units of `currency`. The face amount; the Trade's `notional`, when given, "
                "replaces it.\n"
                "coupons: list of Coupon, one per coupon period in order (Coupon.fixed(0.03), "
                "Coupon.floating(...)).\n"
                "notional_percentages: list of float, each the fraction of notional outstanding in a period, in "
                "(0, 1] (1.0 for all of it, 0.25 for a quarter): the first must be 1.0, none above the one before "
                "it; the last covers the periods after the list.\n"
                "call_schedule: list of CallScheduleEntry: the issuer's call windows, each with its strike per "
                "`units` of face.",
            .conversions = "coupons call_schedule start_date maturity_date currency payment_frequency "
                           "coupon_day_counter calendar business_day_convention date_generation_rule "
                           "first_coupon_date next_to_last_coupon_date termination_date_convention",
            .value_check = &check_stepped_coupon_bond,
            .shown = "identifier start_date maturity_date notional coupons notionals=notional_percentages "
                     "calls=call_schedule",
            .uses = {.bond_settings = true},
            .to_dict_doc =
                "to_dict($self)\n--\n\nReturns constructor fields with native nested coupon and call schemas.",
        },
        required("identifier", &T::identifier), required("start_date", &T::start_date),
        required("maturity_date", &T::maturity_date), required<FaceAmountArgument>("notional", &T::notional),
        required("currency", &T::currency),
        required<NonEmpty<CouponListArgument>>("coupons", &T::coupons),
        required<NonEmpty<FiniteNumberListArgument>>("notional_percentages", &T::notional_percentages),
        defaulted_empty("call_schedule", &T::call_schedule),
        defaulted<100.0, RangedNumberArgument<bond_units_range>>("units", &T::units),
        defaulted<Frequency::Semiannual>("payment_frequency", &T::payment_frequency),
        defaulted<DayCounter::Actual365>("coupon_day_counter", &T::coupon_day_counter),
        optional("calendar", &T::calendar), optional("business_day_convention", &T::business_day_convention),
        optional("date_generation_rule", &T::date_generation_rule), optional("end_of_month", &T::end_of_month),
        optional("first_coupon_date", &T::first_coupon_date),
        optional("next_to_last_coupon_date", &T::next_to_last_coupon_date),
        optional("termination_date_convention", &T::termination_date_convention));
};

// The spread is required here, unlike the optional one of the swaps: a note at the flat index rate
// has to be given 0.0. The notional takes the general amount codec and not the bonds' face amount
// codec, so notional_is_face_amount is false for this class.
template <>
struct TradeDescribed<FloatingRateNoteTerms> {
    using T = FloatingRateNoteTerms;
    // forward_index is converted before currency although it comes after it among the keywords;
    // when both are wrong, the message is about the index. A new field with a converting codec
    // must be added to this list as well, because the list replaces parameter order as a whole.
    // `bond_settings` stays false, so the Trade's bond settings are not read for a note.
    static constexpr auto description = describe_trade(
        TradeClassInfo<T>{
            .name = "FloatingRateNote",
            .native_name = "corvane.FloatingRateNote",
            .summary = "A floating-rate note.",
            .sides = "LongReceive holds the note: it receives the coupons and the redemption; PayShort is short the "
                     "note.",
            .parameters =
                "forward_index: MarketIndex or its name. The index the coupons fix on (the note is discounted on "
                "the fixed_income_policy's index of its currency, not on this one).\n"
                "spread: float, a decimal rate (0.001 for 10 bp) added to each coupon's rate.",
            .conversions = "start_date maturity_date forward_index currency payment_frequency payment_structure",
            .shown = "identifier start_date maturity_date notional",
        },
        required("identifier", &T::identifier), required("start_date", &T::start_date),
        required("maturity_date", &T::maturity_date), required<AmountArgument>("notional", &T::notional),
        required("spread", &T::spread), required("currency", &T::currency),
        required("forward_index", &T::forward_index),
        defaulted<Frequency::Quarterly>("payment_frequency", &T::payment_frequency),
        defaulted<PaymentStructure::Bullet>("payment_structure", &T::payment_structure));
};

// The strike is a plain number within positive_range, not a Strike, so "ATM" and tagged forms are
// not taken. With base EUR and quote USD, 1.10 means 1.10 dollars for one euro; exchanging the two
// currencies without inverting the strike changes the contract.
template <>
struct TradeDescribed<FxOptionTerms> {
    using T = FxOptionTerms;
    // Only `currency_notionals` is set in `uses`, and `notional` keeps its default of true, so
    // both the single amount and the pair of currency amounts are read from the Trade. The
    // instrument has no amount of its own. All its keywords are required, and the converting ones
    // run in parameter order: expiry, option type, base currency, quote currency.
    static constexpr auto description = describe_trade(
        TradeClassInfo<T>{
            .name = "FxOption",
            .native_name = "corvane.FxOption",
            .summary = "A European FX option.",
            .sides = "LongReceive holds the option; PayShort has sold it. The Trade's notional is the base-currency "
                     "amount; the value is found in quote_currency and converted at spot into the context's "
                     "collateral currency.",
            .parameters = "strike: float > 0, in units of quote_currency per unit of base_currency (1.10 for "
                          "EUR/USD).",
            .shown = "identifier expiry_date strike",
            .uses = {.currency_notionals = true},
        },
        required("identifier", &T::identifier), required("expiry_date", &T::expiry_date),
        required<RangedNumberArgument<positive_range>>("strike", &T::strike), required("option_type", &T::option_type),
        required("base_currency", &T::base_currency), required("quote_currency", &T::quote_currency));
};

// The strike is a Strike and may be absolute, at the money or relative, so its sign can be judged
// only together with its kind. That is why it has a codec of its own and not a numeric range.
template <>
struct TradeDescribed<EquityOptionTerms> {
    using T = EquityOptionTerms;
    // The currency defaults to USD, so an option on a share quoted in another currency must name
    // it; the equity forward has no such default and requires it. `num_contracts` is read beside
    // the notional: 100 shares per contract and 5 contracts make a position on 500 shares. The
    // strike is left out of `shown`, which prints the identifier and the expiry only.
    static constexpr auto description = describe_trade(
        TradeClassInfo<T>{
            .name = "EquityOption",
            .native_name = "corvane.EquityOption",
            .summary = "A European equity option.",
            .sides = "LongReceive holds the option; PayShort has sold it. The Trade's notional is shares per "
                     "contract, num_contracts the contracts.",
            .parameters =
                "market_index: MarketIndex.equity(name), or {\"Equity\": name}: the underlying share.\n"
                "strike: float > 0 in units of `currency` per share, \"ATM\", or a tagged strike ({\"Relative\": "
                "5.0}: the at-the-money level + 5.0).\n"
                "currency: Currency or its code. The equity's currency, in which the option pays.",
            .shown = "identifier expiry_date",
            .uses = {.num_contracts = true},
        },
        required("identifier", &T::identifier), required("market_index", &T::market_index),
        required("expiry_date", &T::expiry_date), required<PositiveStrikeArgument>("strike", &T::strike),
        required("option_type", &T::option_type), defaulted<Currency::USD>("currency", &T::currency));
};

// The keyword `frequency` sets the member payment_frequency, the one place here where key and
// member differ. Python callers, messages and the dict form see the key, so renaming the member is
// harmless to them and renaming the key is not.
template <>
struct TradeDescribed<CapFloorTerms> {
    using T = CapFloorTerms;
    // The lists in this block name keys, never members: writing payment_frequency in `conversions`
    // would find no field and make valid_steps false. The index is converted before the currency,
    // against the order of the keywords. identifier, strike and notional are not listed, as they
    // are read in the first pass; the strike here is a plain rate, so zero and negative strikes
    // are not excluded by a range.
    static constexpr auto description = describe_trade(
        TradeClassInfo<T>{
            .name = "CapFloor",
            .native_name = "corvane.CapFloor",
            .summary = "An interest-rate cap or floor.",
            .sides = "LongReceive holds the caplets or floorlets; PayShort has sold them.",
            .parameters =
                "strike: float, a decimal rate (0.03 for 3 %). The strike rate of every period.\n"
                "market_index: MarketIndex or its name. The rate index each period fixes on.",
            .conversions = "start_date maturity_date market_index currency cap_floor_type frequency",
            .shown = "identifier start_date maturity_date strike notional",
        },
        required("identifier", &T::identifier), required("start_date", &T::start_date),
        required("maturity_date", &T::maturity_date), required("strike", &T::strike),
        required<AmountArgument>("notional", &T::notional), required("currency", &T::currency),
        required("market_index", &T::market_index), required("cap_floor_type", &T::cap_floor_type),
        defaulted<Frequency::Quarterly>("frequency", &T::payment_frequency));
};

// Covers one period with its four dates spelled out: fixing, start and end of accrual, and
// payment. No frequency or schedule is taken, and the amount is left to the Trade.
template <>
struct TradeDescribed<CapletFloorletTerms> {
    using T = CapletFloorletTerms;
    // The strike is listed in `conversions`, unlike the cap's, because it may be "ATM" or tagged
    // and so needs a converter; it comes last, after the index, currency, dates and payoff type.
    // Every keyword but the identifier is converted, so a bad index is reported before any bad
    // date. There are no defaults: each keyword has to be given.
    static constexpr auto description = describe_trade(
        TradeClassInfo<T>{
            .name = "CapletFloorlet",
            .native_name = "corvane.CapletFloorlet",
            .summary = "A single caplet or floorlet.",
            .sides = "LongReceive holds the option; PayShort has sold it. The Trade's notional is the amount (1.0 "
                     "without one).",
            .parameters =
                "strike: float, a decimal rate (0.03 for 3 %), \"ATM\", or a tagged strike.\n"
                "market_index: MarketIndex or its name. The rate index that fixes the payoff.",
            .conversions = "market_index currency fixing_date start_accrual_date end_accrual_date payment_date "
                           "payoff_type strike",
            .shown = "identifier fixing_date",
        },
        required("identifier", &T::identifier), required("fixing_date", &T::fixing_date),
        required("start_accrual_date", &T::start_accrual_date), required("end_accrual_date", &T::end_accrual_date),
        required("payment_date", &T::payment_date), required("strike", &T::strike),
        required("currency", &T::currency), required("market_index", &T::market_index),
        required("payoff_type", &T::payoff_type));
};

// Position size is counted in contracts, so no notional is taken. An omitted contract_size stays
// absent in the terms and is not replaced by a number here; one that is given must be positive.
template <>
struct TradeDescribed<RateFuturesTerms> {
    using T = RateFuturesTerms;
    // `uses` turns `notional` off explicitly, because it defaults to true, and turns
    // `num_contracts` on. The index is converted before the two dates, although it follows them
    // among the keywords. futures_price is held to futures_price_range, so a price outside it is
    // refused with that range's text; it is a quoted price and not a rate, which is why
    // LongReceive gains when rates fall.
    static constexpr auto description = describe_trade(
        TradeClassInfo<T>{
            .name = "RateFutures",
            .native_name = "corvane.RateFutures",
            .summary = "An exchange-traded interest-rate futures position.",
            .sides = "LongReceive has bought the contracts: it gains when the futures price rises (rates fall); "
                     "PayShort has sold them.",
            .parameters =
                "market_index: MarketIndex or its name. The rate index whose period rate settles the contract (its "
                "currency is the value's).\n"
                "start_date: Date or \"YYYY-MM-DD\". The start of the contract's rate period.",
            .conversions = "market_index start_date end_date",
            .shown = "identifier start_date end_date futures_price",
            .uses = {.notional = false, .num_contracts = true},
        },
        required("identifier", &T::identifier), required("start_date", &T::start_date),
        required("end_date", &T::end_date),
        required<RangedNumberArgument<futures_price_range>>("futures_price", &T::futures_price),
        required("market_index", &T::market_index), optional<PositiveNumberArgument>("contract_size", &T::contract_size));
};

// The swaption prints as Instrument does.
template <>
struct TradeDescribed<EuropeanSwaptionTerms> {
    using T = EuropeanSwaptionTerms;
    // The "!" stands right after the two dates because check_swaption compares them: placed
    // earlier, it would read dates not yet converted. Strike and notional are already there from
    // the first pass. So a NaN strike given with an unknown currency is reported as a strike
    // fault, while a malformed expiry_date is reported before either. The list makes twelve steps,
    // eleven converting fields and the check; since the check is marked, none is added at the end.
    // `shown` is empty on purpose, and `properties` lists the notional first, not in keyword
    // order.
    static constexpr auto description = describe_trade(
        TradeClassInfo<T>{
            .name = "EuropeanSwaption",
            .native_name = "corvane.EuropeanSwaption",
            .summary = "European option to enter a payer or receiver fixed/floating swap at expiry.",
            .sides = "LongReceive holds the swaption; PayShort has sold it.",
            .parameters =
                "expiry_date: Date or \"YYYY-MM-DD\". The exercise date, also the underlying swap's start.\n"
                "maturity_date: Date or \"YYYY-MM-DD\". The underlying swap's maturity; after expiry_date.\n"
                "strike: float, a decimal rate (0.03 for 3 %). The fixed rate of the underlying swap.\n"
                "market_index: MarketIndex or its name. The floating index of the underlying swap.\n"
                "rate_frequency: Frequency or its name. The compounding frequency of the strike rate.",
            .conversions = "expiry_date maturity_date ! currency market_index swaption_type day_counter compounding "
                           "rate_frequency fixed_leg_frequency floating_leg_frequency calendar",
            .check = &check_swaption,
            .properties = "notional strike swaption_type expiry_date maturity_date",
        },
        // The swaption's check refuses a non-finite strike or notional with its own message.
        // The notional is the position's amount, not the instrument's (which is built on
        // 1.0), so it is no amount codec's: the check refuses a negative one too.
        required("identifier", &T::identifier), required("expiry_date", &T::expiry_date),
        required("maturity_date", &T::maturity_date), required<NumberArgument>("strike", &T::strike),
        required<NumberArgument>("notional", &T::notional), required("currency", &T::currency),
        required("market_index", &T::market_index),
        defaulted<SwaptionType::Payer>("swaption_type", &T::swaption_type),
        defaulted<DayCounter::Actual360>("day_counter", &T::day_counter),
        defaulted<Compounding::Simple>("compounding", &T::compounding),
        defaulted<Frequency::Annual>("rate_frequency", &T::rate_frequency),
        defaulted<Frequency::Annual>("fixed_leg_frequency", &T::fixed_leg_frequency),
        defaulted<Frequency::Quarterly>("floating_leg_frequency", &T::floating_leg_frequency),
        optional("calendar", &T::calendar));
};

// Interest follows from the rate read with day_counter, compounding and rate_frequency together,
// so a change to one of these defaults changes the value of each deposit that omits it.
template <>
struct TradeDescribed<FixedRateDepositTerms> {
    using T = FixedRateDepositTerms;
    // The defaults are Actual360, Simple and Annual, where the swap and the fixed-rate bond take
    // Semiannual for the same rate_frequency keyword. An omitted discount_index stays absent, so a
    // reader of the terms must allow for that. The notional uses the general amount codec, and of
    // the optional Trade fields only the notional is read. With no list of conversions, the dates
    // are converted first, then the currency and the conventions.
    static constexpr auto description = describe_trade(
        TradeClassInfo<T>{
            .name = "FixedRateDeposit",
            .native_name = "corvane.FixedRateDeposit",
            .summary = "A fixed-rate deposit.",
            .sides = "LongReceive lends: it receives the interest and the principal at maturity; PayShort borrows.",
            .parameters =
                "rate: float, a decimal rate (0.03 for 3 %). The deposit's rate, compounded by compounding and "
                "rate_frequency.",
            .shown = "identifier start_date maturity_date notional rate",
        },
        required("identifier", &T::identifier), required("start_date", &T::start_date),
        required("maturity_date", &T::maturity_date), required<AmountArgument>("notional", &T::notional),
        required("rate", &T::rate), required("currency", &T::currency),
        optional("discount_index", &T::discount_index),
        defaulted<DayCounter::Actual360>("day_counter", &T::day_counter),
        defaulted<Compounding::Simple>("compounding", &T::compounding),
        defaulted<Frequency::Annual>("rate_frequency", &T::rate_frequency));
};

// Only the identifier, delivery date and two currencies are required. The contract rate can come
// in two forms, and the non-deliverable terms are a pair of optional fields, fixing_date and
// settlement_currency, that mean something only together.
template <>
struct TradeDescribed<FxForwardTerms> {
    using T = FxForwardTerms;
    // forward_price must be positive when given, but forward_points may be negative: with spot at
    // 1.1000 and points of -0.0020 the contract rate is 1.0980. That sum needs the market's spot,
    // so its sign cannot be judged when the object is made. day_counter is optional and not
    // defaulted, so None is kept as None in the terms. Both the Trade's notional and its currency
    // notionals are read.
    static constexpr auto description = describe_trade(
        TradeClassInfo<T>{
            .name = "FxForward",
            .native_name = "corvane.FxForward",
            .summary = "A deliverable or non-deliverable FX forward.",
            .sides = "LongReceive receives the base currency (leg 0) and pays the quote currency at the contract "
                     "rate; PayShort turns both over. The Trade's notional is the base-currency amount.",
            .parameters =
                "forward_price: float > 0, in units of quote_currency per unit of base_currency. The contract rate; "
                "given with forward_points, it wins.\n"
                "forward_points: float, in units of quote_currency per unit of base_currency. The contract rate "
                "minus today's spot, used when forward_price is None; a valuation refuses the trade when spot plus the "
                "points is not positive.\n"
                "day_counter: DayCounter or its name (None: Actual360). Kept with the terms; the value does not "
                "depend on it.\n"
                "fixing_date: Date or \"YYYY-MM-DD\". With settlement_currency: the date a non-deliverable "
                "forward's FX fixing is taken.\n"
                "settlement_currency: Currency or its code. With fixing_date: the currency a non-deliverable "
                "forward settles in; None: deliverable.",
            .shown = "identifier delivery_date",
            .uses = {.currency_notionals = true},
        },
        required("identifier", &T::identifier), required("delivery_date", &T::delivery_date),
        required("base_currency", &T::base_currency), required("quote_currency", &T::quote_currency),
        optional<PositiveNumberArgument>("forward_price", &T::forward_price),
        optional("forward_points", &T::forward_points),
        optional("day_counter", &T::day_counter), optional("fixing_date", &T::fixing_date),
        optional("settlement_currency", &T::settlement_currency));
};

// The forward prints as Instrument does.
template <>
struct TradeDescribed<EquityForwardTerms> {
    using T = EquityForwardTerms;
    // "!" comes first, so check_equity_forward runs before any conversion and a non-finite strike
    // is reported ahead of a bad index or date. A rule that reads delivery_date could not join the
    // check without moving the mark behind that key. The settlement scales with both Trade
    // amounts: notional 100, num_contracts 2, spot 55 and strike 50 give 100 x 2 x 5 = 1000 to
    // LongReceive, and a spot of 45 gives -1000.
    static constexpr auto description = describe_trade(
        TradeClassInfo<T>{
            .name = "EquityForward",
            .native_name = "corvane.EquityForward",
            .summary = "Equity forward contract; its position size belongs to `Trade`.",
            .sides = "LongReceive buys the shares at the strike: the settlement it receives is notional x "
                     "num_contracts x (spot - strike), negative when it pays.",
            .parameters =
                "market_index: MarketIndex.equity(name), or {\"Equity\": name}: the underlying share.\n"
                "strike: float, in units of `currency` per share. The forward price agreed.\n"
                "currency: Currency or its code. The equity's currency, in which the forward settles.",
            .conversions = "! market_index delivery_date currency day_counter",
            .check = &check_equity_forward,
            .properties = "strike delivery_date",
            .uses = {.num_contracts = true},
        },
        required("identifier", &T::identifier), required("market_index", &T::market_index),
        // The forward's check refuses a non-finite strike with its own message.
        required("delivery_date", &T::delivery_date), required<NumberArgument>("strike", &T::strike),
        required("currency", &T::currency), defaulted<DayCounter::Actual360>("day_counter", &T::day_counter));
};

// credit_index has its own codec, because a name that reads as another kind of index is wrapped as
// a credit index; discount_index keeps the ordinary one. Exchanging the two codecs would turn a
// discount curve's name into a credit name.
template <>
struct TradeDescribed<CreditDefaultSwapTerms> {
    using T = CreditDefaultSwapTerms;
    // The two indices are converted first, the credit index leading, then the currency and the
    // dates. recovery, premium_frequency and day_counter are optional and stay absent when
    // omitted: a default written here would override what the credit curve supplies and could move
    // the swap off the curve's quotes. recovery is a plain number held to cds_recovery_range, so
    // it is read in the first pass and does not belong in `conversions`. The notional is no field
    // of the class and comes from the Trade.
    static constexpr auto description = describe_trade(
        TradeClassInfo<T>{
            .name = "CreditDefaultSwap",
            .native_name = "corvane.CreditDefaultSwap",
            .summary = "A single-name credit default swap.",
            .sides = "LongReceive buys protection: it receives the protection payment on default and pays the "
                     "premiums; PayShort sells protection.",
            .parameters =
                "spread: float, a decimal rate (0.01 for 100 bp). The premium paid per year on the notional.\n"
                "discount_index: MarketIndex or its name. The discount index of the CDS's terms; the context's "
                "csa_policy discounts its flows on the policy's curve for `currency`.\n"
                "day_counter: DayCounter or its name. The year fraction of the premiums (None: the credit curve's).",
            .conversions = "credit_index discount_index currency start_date maturity_date premium_frequency "
                           "day_counter",
            .shown = "identifier start_date maturity_date spread",
        },
        required("identifier", &T::identifier), required("start_date", &T::start_date),
        required("maturity_date", &T::maturity_date), required("spread", &T::spread),
        required("currency", &T::currency), required<CreditIndexArgument>("credit_index", &T::credit_index),
        required("discount_index", &T::discount_index),
        // Absent: the credit curve's, so that the CDS reprices the curve's quotes.
        optional<RangedNumberArgument<cds_recovery_range>>("recovery", &T::recovery),
        optional("premium_frequency", &T::premium_frequency),
        optional("day_counter", &T::day_counter));
};

}  // namespace corvane::py::trades
