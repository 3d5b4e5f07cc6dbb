// Cross-currency swaps. `FloatFloatCrossCurrencySwap` exchanges a floating leg in
// a domestic currency against a floating leg in a foreign currency;
// `FixFloatCrossCurrencySwap` a domestic fixed leg against a foreign floating leg.
// Each leg pays in its own currency on its own notional; both legs have asset
// class Fx, so they are discounted on the collateral curve of their currency.
//
// The builder records hold every term as an optional value. The build steps check
// the dates first, then the notionals, the domestic before the foreign terms and
// the identifier last, and build the domestic leg (leg index 0, side `side`) and
// the foreign leg (leg index 1, the other side) through MakeLeg. Templates on the
// number type; the fixed rate of the fixed/float swap is a constant on both (no
// tape node on DualFwd).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"
#include "indices/currency.hpp"
#include "indices/market_index.hpp"
#include "instruments/cashflows/leg.hpp"
#include "instruments/side.hpp"
#include "time/business_day_convention.hpp"
#include "time/calendar.hpp"
#include "time/date.hpp"
#include "time/date_generation_rule.hpp"
#include "time/frequency.hpp"
#include "time/rate_definition.hpp"

namespace corvane {

template <class T>
struct FloatFloatCrossCurrencySwap {
    std::string identifier;
    std::vector<Leg<T>> legs;  // always two: the domestic leg, then the foreign leg
    MarketIndex domestic_market_index;
    MarketIndex foreign_market_index;
    Currency domestic_currency;
    Currency foreign_currency;

    // Assembles the record; checks nothing.
    FloatFloatCrossCurrencySwap(std::string identifier, Leg<T> domestic_leg, Leg<T> foreign_leg,
                                Currency domestic_currency, Currency foreign_currency,
                                MarketIndex domestic_market_index, MarketIndex foreign_market_index);

    // The later of the two legs' end dates.
    Date last_date() const;
};

template <class T>
struct FixFloatCrossCurrencySwap {
    std::string identifier;
    std::vector<Leg<T>> legs;  // always two: the domestic fixed leg, then the foreign floating leg
    MarketIndex floating_index;
    Currency domestic_currency;
    Currency foreign_currency;

    FixFloatCrossCurrencySwap(std::string identifier, Leg<T> domestic_leg, Leg<T> foreign_leg,
                              Currency domestic_currency, Currency foreign_currency, MarketIndex floating_index);

    Date last_date() const;
};

struct MakeCrossCurrencySwap {
    std::optional<std::string> identifier;
    std::optional<Date> start_date;
    std::optional<Date> maturity_date;
    std::optional<double> domestic_notional;
    std::optional<double> foreign_notional;
    std::optional<Currency> domestic_currency;
    std::optional<Currency> foreign_currency;
    std::optional<MarketIndex> domestic_market_index;
    std::optional<MarketIndex> foreign_market_index;
    std::optional<double> domestic_spread;               // default 0.0
    std::optional<double> foreign_spread;                // default 0.0
    std::optional<Frequency> domestic_leg_frequency;     // default Quarterly
    std::optional<Frequency> foreign_leg_frequency;      // default Quarterly
    std::optional<Side> side;                            // of the domestic leg; default LongReceive
    std::optional<Calendar> calendar;                    // unset: the leg builder's default
    std::optional<bool> end_of_month;
    std::optional<BusinessDayConvention> business_day_convention;
    std::optional<DateGenerationRule> date_generation_rule;

    MakeCrossCurrencySwap with_domestic_market_index(MarketIndex value) && {
        domestic_market_index = std::move(value);
        return std::move(*this);
    }
    MakeCrossCurrencySwap with_foreign_market_index(MarketIndex value) && {
        foreign_market_index = std::move(value);
        return std::move(*this);
    }
};

struct MakeFixFloatCrossCurrencySwap {
    std::optional<std::string> identifier;
    std::optional<Date> start_date;
    std::optional<Date> maturity_date;
    std::optional<double> domestic_notional;
    std::optional<double> foreign_notional;
    std::optional<double> fixed_rate;
    std::optional<RateDefinition> rate_definition;       // of the fixed rate
    std::optional<Currency> domestic_currency;
    std::optional<Currency> foreign_currency;
    std::optional<MarketIndex> floating_index;
    std::optional<double> spread;                        // of the floating leg; default 0.0
    std::optional<Frequency> domestic_leg_frequency;     // fixed leg; default Semiannual
    std::optional<Frequency> foreign_leg_frequency;      // floating leg; default Quarterly
    std::optional<Side> side;                            // of the fixed leg; default LongReceive
    std::optional<Calendar> calendar;
    std::optional<bool> end_of_month;
    std::optional<BusinessDayConvention> business_day_convention;
    std::optional<DateGenerationRule> date_generation_rule;
};

// Checks "Start date", "Maturity date", "Domestic notional", "Foreign notional",
// "Domestic currency", "Foreign currency", "Domestic market index", "Foreign
// market index", "Identifier"; then builds the domestic and the foreign leg.
template <class T>
Result<FloatFloatCrossCurrencySwap<T>> make_cross_currency_swap(MakeCrossCurrencySwap builder);

// Checks "Start date", "Maturity date", "Domestic notional", "Foreign notional",
// "Fixed rate", "Rate definition", "Domestic currency", "Foreign currency",
// "Foreign market index" (the floating index), "Identifier"; then builds the
// domestic fixed leg and the foreign floating leg.
template <class T>
Result<FixFloatCrossCurrencySwap<T>> make_fix_float_cross_currency_swap(MakeFixFloatCrossCurrencySwap builder);

extern template struct FloatFloatCrossCurrencySwap<double>;
extern template struct FloatFloatCrossCurrencySwap<DualFwd>;
extern template struct FixFloatCrossCurrencySwap<double>;
extern template struct FixFloatCrossCurrencySwap<DualFwd>;

}  // namespace corvane
