// Single-currency swaps: `Swap` exchanges a fixed-rate leg against a floating-rate
// leg, `BasisSwap` two floating-rate legs on different indices. Each comes with a
// builder record whose fields are all optional (`MakeSwap`, `MakeBasisSwap`) and a
// build step that checks the terms in a fixed order (the first missing one is
// reported as ValueNotSet with its display name), applies the defaults and builds
// both legs through MakeLeg.
//
// The build steps are templates on the number type: DualFwd for native valuation
// with sensitivities, double for netting sets and calibration instruments. The
// fixed rate and the spread are constants on both: the build records no tape node.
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
struct Swap {
    std::string identifier;
    std::vector<Leg<T>> legs;  // always two: the fixed leg, then the floating leg
    MarketIndex market_index;  // the floating leg's index
    Currency currency;

    // Assembles the record; checks nothing.
    Swap(std::string identifier, Leg<T> fixed_leg, Leg<T> floating_leg, MarketIndex market_index,
         Currency currency);

    // The later of the two legs' end dates.
    Date last_date() const;
};

template <class T>
struct BasisSwap {
    std::string identifier;
    std::vector<Leg<T>> legs;  // always two: the pay leg, then the receive leg
    MarketIndex pay_market_index;
    MarketIndex receive_market_index;
    Currency currency;

    BasisSwap(std::string identifier, Leg<T> pay_leg, Leg<T> receive_leg, MarketIndex pay_market_index,
              MarketIndex receive_market_index, Currency currency);

    Date last_date() const;
};

// The later end date of the first two legs of a two-leg instrument.
template <class T>
Date two_leg_last_date(const std::vector<Leg<T>>& legs);

struct MakeSwap {
    std::optional<std::string> identifier;
    std::optional<double> notional;
    std::optional<double> fixed_rate;
    std::optional<RateDefinition> rate_definition;  // of the fixed rate
    std::optional<Date> start_date;
    std::optional<Date> maturity_date;
    std::optional<MarketIndex> market_index;  // the floating leg's index
    std::optional<Currency> currency;
    std::optional<double> spread;                      // default 0.0
    std::optional<Frequency> fixed_leg_frequency;      // default Semiannual
    std::optional<Frequency> floating_leg_frequency;   // default Quarterly
    std::optional<Side> side;                          // of the fixed leg; default LongReceive
    std::optional<Calendar> calendar;                  // unset: the leg builder's default
    std::optional<bool> end_of_month;
    std::optional<BusinessDayConvention> business_day_convention;
    std::optional<DateGenerationRule> date_generation_rule;

    MakeSwap with_calendar(std::optional<Calendar> value) && {
        calendar = std::move(value);
        return std::move(*this);
    }
};

struct MakeBasisSwap {
    std::optional<std::string> identifier;
    std::optional<double> notional;
    std::optional<Date> start_date;
    std::optional<Date> maturity_date;
    std::optional<Currency> currency;
    std::optional<MarketIndex> pay_market_index;
    std::optional<MarketIndex> receive_market_index;
    std::optional<double> pay_spread;                  // default 0.0
    std::optional<double> receive_spread;              // default 0.0
    std::optional<Frequency> pay_leg_frequency;        // default Quarterly
    std::optional<Frequency> receive_leg_frequency;    // default Quarterly
    std::optional<Side> side;                          // of the receive leg; default LongReceive
    std::optional<Calendar> calendar;
    std::optional<bool> end_of_month;
    std::optional<BusinessDayConvention> business_day_convention;
    std::optional<DateGenerationRule> date_generation_rule;
};

// Checks "Notional", "Start date", "Maturity date", "Fixed rate", "Rate
// definition", "Currency", "Market index", "Identifier"; then builds the fixed leg
// (leg index 0, side `side`) and the floating leg (leg index 1, the other side).
template <class T>
Result<Swap<T>> make_swap(MakeSwap builder);

// Checks "Notional", "Start date", "Maturity date", "Currency", "Pay market index",
// "Receive market index", "Identifier"; then builds the pay leg (leg index 0) and
// the receive leg (leg index 1). The receive leg takes `side` and the pay leg the
// other side, so a PayShort position is the LongReceive one reversed.
template <class T>
Result<BasisSwap<T>> make_basis_swap(MakeBasisSwap builder);

extern template struct Swap<double>;
extern template struct Swap<DualFwd>;
extern template struct BasisSwap<double>;
extern template struct BasisSwap<DualFwd>;

}  // namespace corvane
