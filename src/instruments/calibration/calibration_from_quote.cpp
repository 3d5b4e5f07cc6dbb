// calibration_instrument_from_quote: which instrument each quote kind stands for
// and which quote field goes where. Every builder runs on plain doubles, with
// notional 1.0, start on the reference date and maturity at reference date plus
// the quote's tenor (no business-day adjustment) unless the kind says otherwise.
// The option and volatility kinds are in calibration_from_option_quote.cpp.
#include <string>

#include "foundation/errors/internal_fault.hpp"
#include "foundation/text/readable_text.hpp"
#include "indices/rate_index.hpp"
#include "instruments/calibration/calibration_instrument_data.hpp"
#include "instruments/calibration/calibration_quote_builders.hpp"
#include "instruments/option_kinds.hpp"
#include "time/imm.hpp"

namespace corvane {

namespace {

// The builders below read their mandatory fields through this, inside CORVANE_TRY, so the first
// absent field ends the build with its own message. When several are absent, the order of the
// reads decides which one the caller hears about.
template <class V>
Result<V> required(const std::optional<V>& field, const char* message) {
    return required_term(field, message);
}

// Hands back a borrowed pointer that the builders dereference without a null test, so a successful
// result has to carry a real index. Kinds that need the index's currency or rate definition call
// this; bonds, basis swaps and float-float swaps pass the MarketIndex on unconverted.
Result<const RateIndex*> rate_index_of_quote(const MarketIndex& index) { return index.to_rate_index(); }

// InvalidValue "<Kind> currency <currency> does not match its index <index>, a <its
// currency> index: write the quote <identifier with that currency>, renamed in the
// QuoteStore and in the quotes of the curve that lists it": a quote of an index is
// in that index's currency, the identifier's second piece.
Result<void> check_index_currency(const char* kind, const QuoteFields& fields, Currency currency,
                                  const MarketIndex& index, const RateIndex& rate_index) {
    // An empty Result is success, so a matching currency costs no string work; everything after
    // this line only composes the error text.
    if (rate_index.currency() == currency) return {};
    const std::string& identifier = fields.identifier;
    const std::size_t first = identifier.find('_');
    // In "OIS_USD_X_5Y" the first underscore is at 3 and the second at 7. An identifier without an
    // underscore carries npos over, because npos + 1 would wrap to 0.
    const std::size_t second = first == std::string::npos ? first : identifier.find('_', first + 1);
    std::string message = std::string(kind) + " currency " + to_string(currency) + " does not match its index " +
                          index.to_string() + ", a " + to_string(rate_index.currency()) + " index";
    // Swaps the second piece for the index's currency: with a EUR index, "OIS_USD_X_5Y" gives
    // "OIS_", then "EUR", then "_X_5Y" from position 7 on. With fewer than two underscores there
    // is no such piece, so the message ends after the mismatch and suggests no new name.
    if (second != std::string::npos)
        message += ": write the quote " + readable_text(identifier.substr(0, first + 1) +
                                                        to_string(rate_index.currency()) + identifier.substr(second)) +
                   ", renamed in the QuoteStore and in the quotes of the curve that lists it";
    return CoreError::invalid_value(std::move(message));
}

// The quoted value goes in twice: as the deposit's own rate, and as the target kept beside the
// instrument, which deposit_residual compares with the curve's forward rate.
Result<CalibrationInstrumentData> deposit_from_quote(const QuoteFields& fields, Date reference_date, double value) {
    const Currency currency = CORVANE_TRY(required(fields.currency, "Currency on deposit quote"));
    const Period tenor = CORVANE_TRY(required(fields.tenor, "Tenor on deposit quote"));
    const MarketIndex index = CORVANE_TRY(required(fields.market_index, "Market index on deposit quote"));
    const RateIndex* rate_index = CORVANE_TRY(rate_index_of_quote(index));

    MakeFixedRateDeposit builder;
    builder.identifier = fields.identifier;
    builder.notional = 1.0;
    builder.rate = value;
    // Day count, compounding and frequency come from the index, not from the quote, so the quoted
    // number is read in the index's conventions. Changing them changes the curve that reprices the
    // same quote.
    builder.rate_definition = rate_index->rate_definition();
    builder.start_date = reference_date;
    builder.maturity_date = reference_date.add_period(tenor);
    builder.currency = currency;
    // The deposit is measured on the curve of its own index. deposit_residual looks the curve up
    // by this field and fails with NotFound when it is empty.
    builder.discount_index = index;
    FixedRateDeposit<double> deposit = CORVANE_TRY(make_fixed_rate_deposit<double>(std::move(builder)));
    return CalibrationInstrumentData{std::move(deposit), value};
}

// Unlike the other fixed-rate kinds here, a bond takes its coupon from a field of its own, since
// the quoted value is a price or a yield. A quote that names no strategy is treated as a yield
// quote.
Result<CalibrationInstrumentData> bond_from_quote(const QuoteFields& fields, Date reference_date, double value) {
    const Currency currency = CORVANE_TRY(required(fields.currency, "Currency on fixed rate bond quote"));
    const Period tenor = CORVANE_TRY(required(fields.tenor, "Tenor on fixed rate bond quote"));
    const MarketIndex index = CORVANE_TRY(required(fields.market_index, "Market index on fixed rate bond quote"));
    const double coupon_rate = CORVANE_TRY(required(fields.coupon_rate, "Coupon rate on fixed-rate bond quote"));
    // One frequency serves both the compounding of the coupon rate and the payment schedule below,
    // so the two cannot drift apart. A quote without one gets semiannual coupons: a coupon rate of
    // 0.04 is then paid as roughly 0.02 each half year per unit of notional.
    const Frequency frequency = fields.frequency.value_or(Frequency::Semiannual);

    MakeFixedRateBond builder;
    builder.identifier = fields.identifier;
    builder.notional = 1.0;
    builder.rate = coupon_rate;
    builder.rate_definition = RateDefinition{DayCounter::ActualActual, Compounding::Compounded, frequency};
    builder.payment_frequency = frequency;
    builder.start_date = reference_date;
    builder.maturity_date = reference_date.add_period(tenor);
    builder.currency = currency;
    // The setter works on a moved-from builder and hands back a whole one, so its result has to be
    // assigned again; dropping the assignment would lose the fields set above.
    builder = std::move(builder).with_discount_index(index);
    FixedRateBond<double> bond = CORVANE_TRY(make_fixed_rate_bond<double>(std::move(builder)));
    // The quoted value is the calibration target only: a price or a yield.
    return CalibrationInstrumentData{
        BondCalibration{fields.bond_strategy.value_or(BondCalibrationStrategy::AnchorYield), std::move(bond)}, value};
}

// The quote's first index becomes the pay leg and its second the receive leg. Exchanging them
// would put the spread on the wrong leg and turn the sign of the quote around.
Result<CalibrationInstrumentData> basis_swap_from_quote(const QuoteFields& fields, Date reference_date,
                                                        double value) {
    const Currency currency = CORVANE_TRY(required(fields.currency, "Currency on basis swap quote"));
    const Period tenor = CORVANE_TRY(required(fields.tenor, "Tenor on basis swap quote"));
    // This read comes ahead of the first index, so a quote that lacks both is reported as missing
    // its secondary index.
    const MarketIndex receive_index =
        CORVANE_TRY(required(fields.second_market_index, "Secondary market index on basis swap quote"));
    const MarketIndex pay_index = CORVANE_TRY(required(fields.market_index, "Market index on basis swap quote"));

    MakeBasisSwap builder;
    builder.identifier = fields.identifier;
    builder.notional = 1.0;
    builder.start_date = reference_date;
    builder.maturity_date = reference_date.add_period(tenor);
    builder.currency = currency;
    builder.pay_market_index = pay_index;
    builder.receive_market_index = receive_index;
    builder.pay_spread = value;  // the quoted spread is paid on the first index only
    // Both frequencies are handed on as they stand in the quote; an absent one is not replaced by
    // a default here, as it is for bonds.
    builder.pay_leg_frequency = fields.frequency;
    builder.receive_leg_frequency = fields.second_frequency;
    BasisSwap<double> swap = CORVANE_TRY(make_basis_swap<double>(std::move(builder)));
    return CalibrationInstrumentData{std::move(swap), value};
}

Result<CalibrationInstrumentData> ois_from_quote(const QuoteFields& fields, Date reference_date, double value) {
    const Currency currency = CORVANE_TRY(required(fields.currency, "Currency on OIS quote"));
    const Period tenor = CORVANE_TRY(required(fields.tenor, "Tenor on OIS quote"));
    const MarketIndex index = CORVANE_TRY(required(fields.market_index, "Market index on OIS quote"));
    const RateIndex* rate_index = CORVANE_TRY(rate_index_of_quote(index));
    // The currency is compared with the index's but not given to the builder below, so without
    // this check a quote in the wrong currency would go unnoticed in this function and be built on
    // the index alone.
    CORVANE_TRY(check_index_currency("OIS", fields, currency, index, *rate_index));
    // calibration_pillar_date reads the same details from the quote again to choose the pillar, so
    // both have to see the same quote fields.
    OisQuoteDetails details = CORVANE_TRY(Quote::ois_details(fields));

    MakeOis builder(index, reference_date, tenor, value);
    builder.identifier = fields.identifier;
    builder = std::move(builder).with_details(std::move(details));
    // Set after with_details, which returns a whole builder, so that the quote's explicit maturity
    // is the last word on this field. It stays optional, next to the tenor given to the
    // constructor.
    builder.maturity_date = fields.maturity_date;
    OIS swap = CORVANE_TRY(std::move(builder).build());
    return CalibrationInstrumentData{std::move(swap), value};
}

Result<CalibrationInstrumentData> swap_from_quote(const QuoteFields& fields, Date reference_date, double value) {
    const Currency currency = CORVANE_TRY(required(fields.currency, "Currency on swap quote"));
    const Period tenor = CORVANE_TRY(required(fields.tenor, "Tenor on swap quote"));
    const MarketIndex index = CORVANE_TRY(required(fields.market_index, "Market index on swap quote"));
    const RateIndex* rate_index = CORVANE_TRY(rate_index_of_quote(index));
    // Here the currency is also stored on the swap below, so a mismatch would leave a swap
    // labelled in one currency with a floating index in another.
    CORVANE_TRY(check_index_currency("Swap", fields, currency, index, *rate_index));

    MakeSwap builder;
    builder.identifier = fields.identifier;
    builder.notional = 1.0;
    builder.fixed_rate = value;
    builder.rate_definition = rate_index->rate_definition();
    builder.start_date = reference_date;
    // An explicit maturity date wins over the tenor, yet the tenor is still required: a quote with
    // only a date fails above. The tenor date is computed in either case, as value_or evaluates
    // its argument.
    builder.maturity_date = fields.maturity_date.value_or(reference_date.add_period(tenor));
    builder.market_index = index;
    builder.currency = currency;
    // The first frequency belongs to the fixed leg and the second to the floating leg, the same
    // order in which the legs' other terms are read.
    builder.fixed_leg_frequency = fields.frequency;
    builder.floating_leg_frequency = fields.second_frequency;
    Swap<double> swap = CORVANE_TRY(make_swap<double>(std::move(builder)));
    return CalibrationInstrumentData{std::move(swap), value};
}


// The domestic leg of a cross-currency quote carries the FX spot between the
// curve's two currencies as its notional (1.0 without one); the foreign leg 1.0.
Result<CalibrationInstrumentData> fix_float_xccy_from_quote(const QuoteFields& fields, Date reference_date,
                                                            double value, std::optional<double> fx_spot) {
    // The base currency is the domestic side and the quote currency the foreign side. The residual
    // relies on this when it converts the foreign leg's value into domestic currency.
    const Currency domestic = CORVANE_TRY(required(fields.base_currency, "Domestic currency on xccy swap quote"));
    const Currency foreign = CORVANE_TRY(required(fields.quote_currency, "Foreign currency on xccy swap quote"));
    const MarketIndex index = CORVANE_TRY(required(fields.market_index, "Foreign market index on xccy swap quote"));
    const Period tenor = CORVANE_TRY(required(fields.tenor, "Tenor on xccy swap quote"));
    const RateIndex* rate_index = CORVANE_TRY(rate_index_of_quote(index));

    MakeFixFloatCrossCurrencySwap builder;
    builder.identifier = fields.identifier;
    builder.start_date = reference_date;
    builder.maturity_date = reference_date.add_period(tenor);
    // If one foreign unit costs 1.1 domestic units, the legs carry 1.1 domestic and 1.0 foreign,
    // which are worth the same at spot.
    builder.domestic_notional = fx_spot.value_or(1.0);
    builder.foreign_notional = 1.0;
    builder.fixed_rate = value;
    builder.rate_definition = rate_index->rate_definition();
    builder.domestic_currency = domestic;
    builder.foreign_currency = foreign;
    builder.floating_index = index;
    builder.domestic_leg_frequency = fields.frequency;
    builder.foreign_leg_frequency = fields.second_frequency;
    FixFloatCrossCurrencySwap<double> swap =
        CORVANE_TRY(make_fix_float_cross_currency_swap<double>(std::move(builder)));
    // The spot is stored as well as used for the notional: the traced residual needs it to give
    // the notional its derivative, and residual_scale to size the residual. Left empty, it marks
    // the domestic notional of 1.0 as a constant.
    return CalibrationInstrumentData{std::move(swap), value, fx_spot};
}

Result<CalibrationInstrumentData> float_float_xccy_from_quote(const QuoteFields& fields, Date reference_date,
                                                              double value, std::optional<double> fx_spot) {
    const Currency domestic = CORVANE_TRY(required(fields.base_currency, "Domestic currency on ff-xccy swap quote"));
    const Currency foreign = CORVANE_TRY(required(fields.quote_currency, "Foreign currency on ff-xccy swap quote"));
    const MarketIndex foreign_index =
        CORVANE_TRY(required(fields.second_market_index, "Foreign market index on ff-xccy swap quote"));
    const Period tenor = CORVANE_TRY(required(fields.tenor, "Tenor on ff-xccy swap quote"));
    const MarketIndex domestic_index = CORVANE_TRY(required(fields.market_index, "Market index on ff-xccy swap quote"));

    MakeCrossCurrencySwap builder;
    builder.identifier = fields.identifier;
    builder.start_date = reference_date;
    builder.maturity_date = reference_date.add_period(tenor);
    builder.domestic_notional = fx_spot.value_or(1.0);
    builder.foreign_notional = 1.0;
    builder.domestic_currency = domestic;
    builder.foreign_currency = foreign;
    // Both index setters consume the builder and return it, so the chain ends in an assignment.
    // The first index of the quote is the domestic one, the second the foreign one.
    builder = std::move(builder).with_domestic_market_index(domestic_index).with_foreign_market_index(foreign_index);
    builder.domestic_spread = value;  // the quoted spread is paid on the domestic leg only
    builder.domestic_leg_frequency = fields.frequency;
    builder.foreign_leg_frequency = fields.second_frequency;
    FloatFloatCrossCurrencySwap<double> swap = CORVANE_TRY(make_cross_currency_swap<double>(std::move(builder)));
    return CalibrationInstrumentData{std::move(swap), value, fx_spot};
}

// No market index is read: the residual finds the two discount curves from the currencies through
// the discount policy.
Result<CalibrationInstrumentData> fx_forward_from_quote(const QuoteFields& fields, Date reference_date,
                                                        double value) {
    const Currency base = CORVANE_TRY(required(fields.base_currency, "Base currency on FX forward quote"));
    const Currency quote = CORVANE_TRY(required(fields.quote_currency, "Quote currency on FX forward quote"));
    const Period tenor = CORVANE_TRY(required(fields.tenor, "Tenor on FX forward quote"));
    const FxForwardCalibrationStrategy strategy =
        CORVANE_TRY(required(fields.fx_forward_strategy, "Calibration strategy on FX forward quote"));

    MakeFxForward builder;
    builder = std::move(builder).with_identifier(fields.identifier);
    builder.delivery_date = reference_date.add_period(tenor);
    builder.base_currency = base;
    builder.quote_currency = quote;
    // One of the two fields is filled, according to what the quote means. Points are in plain
    // price units, since the residual compares them unscaled with outright minus spot: for a spot
    // of 1.10 and an outright of 1.12 the points are 0.02, not 200.
    if (strategy == FxForwardCalibrationStrategy::AnchorOutrightPrice)
        builder.forward_price = value;
    else
        builder.forward_points = value;
    FxForward forward = CORVANE_TRY(make_fx_forward(std::move(builder)));
    return CalibrationInstrumentData{FxForwardCalibration{strategy, std::move(forward)}, value};
}

// A futures contract runs from the IMM date its code names to the next quarterly
// IMM date.
Result<CalibrationInstrumentData> futures_from_quote(const QuoteFields& fields, Date reference_date, double value) {
    const std::string code = CORVANE_TRY(required(fields.contract_code, "Contract code on futures quote"));
    // The reference date goes in with the code because the code alone does not settle the date. No
    // tenor is read for this kind; the code fixes both ends of the period.
    const Date start = CORVANE_TRY(imm_date_from_code(code, reference_date));
    // A contract starting on the March 2025 IMM date, the 19th, ends on the June one, the 18th, so
    // it covers 91 days.
    const Date end = next_imm_date(start, true);
    const MarketIndex index = CORVANE_TRY(required(fields.market_index, "Market index on futures quote"));
    const RateIndex* rate_index = CORVANE_TRY(rate_index_of_quote(index));

    MakeRateFutures builder;
    builder = std::move(builder).with_identifier(fields.identifier).with_market_index(index);
    builder.start_date = start;
    builder.end_date = end;
    // The price is stored as quoted, for example 97.5, and becomes a rate only in
    // futures_residual. Converting it here as well would apply the conversion twice.
    builder.futures_price = value;
    builder.rate_definition = rate_index->rate_definition();
    RateFutures futures = CORVANE_TRY(make_rate_futures(std::move(builder)));
    return CalibrationInstrumentData{std::move(futures), value};
}

}  // namespace

Result<CalibrationInstrument> calibration_instrument_from_quote(const Quote& quote, Date reference_date, Level level,
                                                                std::optional<double> fx_spot) {
    // The value is read before the kind is looked at, so a quote with no value at this level fails
    // with that error even when its kind could not be built anyway.
    const double value = CORVANE_TRY(quote.value(level));
    const QuoteFields& fields = quote.fields;
    // The switch sits in a lambda so that each kind's result, success or error, comes out in one
    // place and is wrapped once below. It has no default label, which lets compilers warn about a
    // kind that is not listed.
    Result<CalibrationInstrumentData> data = [&]() -> Result<CalibrationInstrumentData> {
        switch (fields.kind) {
            case QuoteKind::FixedRateDeposit: return deposit_from_quote(fields, reference_date, value);
            case QuoteKind::FixedRateBond: return bond_from_quote(fields, reference_date, value);
            case QuoteKind::BasisSwap: return basis_swap_from_quote(fields, reference_date, value);
            case QuoteKind::OIS: return ois_from_quote(fields, reference_date, value);
            case QuoteKind::Swap: return swap_from_quote(fields, reference_date, value);
            case QuoteKind::EquityCall:
                return option_from_quote(fields, reference_date, value, false, OptionType::Call);
            case QuoteKind::EquityPut:
                return option_from_quote(fields, reference_date, value, false, OptionType::Put);
            // The flag is true for the two FX kinds and false for the two equity kinds; all four
            // share one builder.
            case QuoteKind::FxCall: return option_from_quote(fields, reference_date, value, true, OptionType::Call);
            case QuoteKind::FxPut: return option_from_quote(fields, reference_date, value, true, OptionType::Put);
            case QuoteKind::FixFloatCrossCurrencySwap:
                return fix_float_xccy_from_quote(fields, reference_date, value, fx_spot);
            case QuoteKind::FloatFloatCrossCurrencySwap:
                return float_float_xccy_from_quote(fields, reference_date, value, fx_spot);
            case QuoteKind::FxForward: return fx_forward_from_quote(fields, reference_date, value);
            case QuoteKind::Future: return futures_from_quote(fields, reference_date, value);
            // Kinds that are known but give no calibration instrument return an error the caller
            // can handle, in contrast to the throw after the switch.
            case QuoteKind::ConvexityAdjustment:
                return CoreError::not_implemented("Cannot build instrument for " + std::string(to_string(fields.kind)) +
                                                  " \u2014 it is a vol / auxiliary quote type");
            case QuoteKind::CapletFloorlet: return caplet_from_quote(fields, reference_date, value);
            case QuoteKind::Swaption: return swaption_from_quote(fields, reference_date, value);
            case QuoteKind::CapFloor: return cap_floor_from_quote(fields, reference_date, value);
            case QuoteKind::Cds:
                return CoreError::not_implemented(
                    "CDS quotes are consumed by the credit curve bootstrapper, not the calibration-instrument builder");
        }
        // Reached when the kind matches no case, which is a programming error rather than bad
        // market data, hence an exception and not a Result.
        throw InternalFault("unknown quote kind");
    }();
    // The builders return a different Result type from this function, so the error is moved out
    // and wrapped anew.
    if (!data) return std::move(data).error();
    return calibration_instrument(std::move(data).take());
}

}  // namespace corvane
