// The option and volatility kinds of calibration_instrument_from_quote: FX and
// equity options, caplets, swaptions and caps. Their quoted value is a
// volatility or a premium, so it enters an instrument only as the strike of a cap
// or swaption whose identifier names none.
#include <string>

#include "indices/fxpair.hpp"
#include "indices/rate_index.hpp"
#include "instruments/calibration/calibration_quote_builders.hpp"
#include "quotes/calibration_instrument.hpp"

namespace corvane {

namespace {

// The number a cap or swaption needs: an absolute strike as it is, ATM as 0.0, a
// relative strike as its offset, and the quoted value when the quote has none.
double resolved_strike(const std::optional<Strike>& strike, double value) {
    if (!strike) return value;
    switch (strike->kind()) {
        case Strike::Kind::Absolute: return strike->value();
        // No forward is looked up here, so at-the-money becomes the plain number 0.0 and the
        // quoted value is not used.
        case Strike::Kind::Atm: return 0.0;
        // Adding to 0.0 leaves an offset as it is, except that -0.0 becomes 0.0.
        case Strike::Kind::Relative: return 0.0 + strike->value();
    }
    // Reached only by a kind outside the three cases, each of which returns.
    return value;
}

// Builds the option from the quote's terms. They are read in a fixed order and the first one
// missing ends the function, so a quote without strike and tenor reports the strike. The quoted
// value is not a parameter; option_from_quote adds it afterwards.
Result<CalibrationInstrumentData> fx_option_data(const QuoteFields& fields, Date reference_date,
                                                 OptionType option_type) {
    const Strike strike = CORVANE_TRY(required_term(fields.strike, "Strike on FX option quote"));
    const Period tenor = CORVANE_TRY(required_term(fields.tenor, "Tenor on FX option quote"));
    const Currency base = CORVANE_TRY(required_term(fields.base_currency, "Base currency on FX option quote"));
    const Currency quote =
        CORVANE_TRY(required_term(fields.quote_currency, "Quote currency on FX option quote"));
    // Refuses a base equal to the quote currency before any of the builder is filled.
    const FxPair pair = CORVANE_TRY(FxPair::validate(base, quote));

    MakeFxEuropeanOption builder;
    builder.identifier = fields.identifier;
    // Counted straight from the reference date, with no calendar adjustment in this step.
    builder.expiry_date = reference_date.add_period(tenor);
    builder.strike = strike;
    builder.option_type = option_type;
    builder.base_currency = base;
    builder.quote_currency = quote;
    builder.fx_pair = pair;
    FxEuropeanOption option = CORVANE_TRY(make_fx_option(std::move(builder)));
    // The 0.0 fills the quoted value until option_from_quote overwrites it;
    // calibration_instrument_from_fx_option_quote passes it on unchanged.
    return CalibrationInstrumentData{std::move(option), 0.0};
}

// Works as fx_option_data does, but takes a single currency and a market index in place of the
// currency pair, and likewise leaves the quoted value at 0.0.
Result<CalibrationInstrumentData> equity_option_data(const QuoteFields& fields, Date reference_date,
                                                     OptionType option_type) {
    const Strike strike = CORVANE_TRY(required_term(fields.strike, "Strike on equity option quote"));
    const Period tenor = CORVANE_TRY(required_term(fields.tenor, "Tenor on equity option quote"));
    const Currency currency = CORVANE_TRY(required_term(fields.currency, "Currency on equity option quote"));
    const MarketIndex index =
        CORVANE_TRY(required_term(fields.market_index, "Market index on equity option quote"));

    MakeEquityEuropeanOption builder;
    builder.identifier = fields.identifier;
    builder.market_index = index;
    builder.expiry_date = reference_date.add_period(tenor);
    builder.strike = strike;
    builder.option_type = option_type;
    builder.currency = currency;
    EquityEuropeanOption option = CORVANE_TRY(make_equity_option(std::move(builder)));
    return CalibrationInstrumentData{std::move(option), 0.0};
}

}  // namespace

// For callers that have an option quote but no value to calibrate to: the instrument is built with
// the 0.0 that fx_option_data sets. The equity function below does the same.
Result<CalibrationInstrument> calibration_instrument_from_fx_option_quote(const QuoteFields& fields,
                                                                          Date reference_date, OptionType option_type) {
    CalibrationInstrumentData data = CORVANE_TRY(fx_option_data(fields, reference_date, option_type));
    return calibration_instrument(std::move(data));
}

Result<CalibrationInstrument> calibration_instrument_from_equity_option_quote(const QuoteFields& fields,
                                                                              Date reference_date,
                                                                              OptionType option_type) {
    CalibrationInstrumentData data = CORVANE_TRY(equity_option_data(fields, reference_date, option_type));
    return calibration_instrument(std::move(data));
}

// The accrual period is counted from the expiry, not from the reference date: expiry 1Y with
// accrual 3M starts after 12 months and pays after 15. The value is kept only as the quoted value;
// a quote without a strike becomes at-the-money, not struck at the value as a cap or swaption is.
Result<CalibrationInstrumentData> caplet_from_quote(const QuoteFields& fields, Date reference_date, double value) {
    const Period expiry = CORVANE_TRY(required_term(fields.expiry, "Option expiry on CapletFloorlet"));
    const Period accrual = CORVANE_TRY(required_term(fields.accrual_period, "Index tenor on CapletFloorlet"));
    const MarketIndex index =
        CORVANE_TRY(required_term(fields.market_index, "Market index on CapletFloorlet quote"));
    const Date start = reference_date.add_period(expiry);
    const Date end = start.add_period(accrual);
    const Currency currency = CORVANE_TRY(required_term(fields.currency, "Currency on CapletFloorlet"));
    // Fixes and starts accruing on the same day, pays when accrual ends; no lags.
    return CalibrationInstrumentData{CapletFloorlet{fields.strike.value_or(Strike::atm()), fields.identifier, index,
                                                    start, start, end, end, CapletFloorletType::Caplet, currency},
                                     value};
}

// The swap's tenor runs from the option's expiry: a 1Y expiry into a 5Y tenor matures six years
// after the reference date.
Result<CalibrationInstrumentData> swaption_from_quote(const QuoteFields& fields, Date reference_date, double value) {
    const Period expiry = CORVANE_TRY(required_term(fields.expiry, "Option expiry on Swaption quote"));
    const Period tenor = CORVANE_TRY(required_term(fields.tenor, "Swap tenor on Swaption quote"));
    const Date expiry_date = reference_date.add_period(expiry);
    const Date maturity = expiry_date.add_period(tenor);
    const MarketIndex index =
        CORVANE_TRY(required_term(fields.market_index, "Market index on Swaption quote"));
    // Refuses an index that is not a rate index, and supplies the rate definition used below. The
    // pointer needs no ownership, as the object is a static constant.
    const RateIndex* rate_index = CORVANE_TRY(index.to_rate_index());
    const Currency currency = CORVANE_TRY(required_term(fields.currency, "Currency on Swaption quote"));

    MakeEuropeanSwaption builder;
    builder.identifier = fields.identifier;
    // The value can serve twice: it is always the quoted value, and also the strike when the quote
    // has none.
    builder.strike = resolved_strike(fields.strike, value);
    // A unit position, so the instrument's size does not scale what is compared with the quote.
    builder.notional = 1.0;
    builder.expiry_date = expiry_date;
    builder.maturity_date = maturity;
    builder.market_index = index;
    builder.currency = currency;
    builder.rate_definition = rate_index->rate_definition();
    // A fixed leg paid annually unless the identifier names its frequency, as a
    // EuropeanSwaption trade defaults to.
    builder.fixed_leg_frequency = fields.frequency.value_or(Frequency::Annual);
    // Passed on even when unset, unlike the fixed leg's frequency, so no default for the floating
    // leg is chosen here.
    builder.floating_leg_frequency = fields.second_frequency;
    EuropeanSwaption<double> swaption = CORVANE_TRY(make_european_swaption<double>(std::move(builder)));
    return CalibrationInstrumentData{std::move(swaption), value};
}

// The cap starts on the reference date itself and its tenor is counted from there, so a 5Y quote
// covers the five years from that date.
Result<CalibrationInstrumentData> cap_floor_from_quote(const QuoteFields& fields, Date reference_date, double value) {
    const Period tenor = CORVANE_TRY(required_term(fields.tenor, "Tenor on CapFloor quote"));
    const Date maturity = reference_date.add_period(tenor);
    const MarketIndex index = CORVANE_TRY(required_term(fields.market_index, "Market index on CapFloor quote"));
    // Called only for its error: a cap on an index that is not a rate index stops here, and the
    // conventions themselves are not needed.
    CORVANE_TRY(index.to_rate_index());
    const double strike = resolved_strike(fields.strike, value);
    const Currency currency = CORVANE_TRY(required_term(fields.currency, "Currency on CapFloor quote"));

    MakeCapFloor builder;
    // Assigns the whole builder, so it stands before the single fields are set and cannot
    // overwrite them.
    builder = std::move(builder).with_identifier(fields.identifier).with_market_index(index);
    builder.start_date = reference_date;
    builder.maturity_date = maturity;
    builder.strike = strike;
    builder.notional = 1.0;
    builder.currency = currency;
    builder.cap_floor_type = CapFloorType::Cap;
    // An unset frequency is handed on as it is; this function picks no default.
    builder.payment_frequency = fields.frequency;
    CapFloor cap = CORVANE_TRY(make_cap_floor(std::move(builder)));
    return CalibrationInstrumentData{std::move(cap), value};
}

// The option kinds of from_quote, with the quoted value kept as the target.
Result<CalibrationInstrumentData> option_from_quote(const QuoteFields& fields, Date reference_date, double value,
                                                    bool fx, OptionType option_type) {
    // Only the chosen branch runs, so an FX quote is never asked for the market index that an
    // equity quote must have.
    CalibrationInstrumentData data = fx ? CORVANE_TRY(fx_option_data(fields, reference_date, option_type))
                                        : CORVANE_TRY(equity_option_data(fields, reference_date, option_type));
    // Replaces the 0.0 left by either helper, so the volatility or premium becomes the target
    // without touching the option's strike.
    data.quoted_value = value;
    return data;
}

}  // namespace corvane
