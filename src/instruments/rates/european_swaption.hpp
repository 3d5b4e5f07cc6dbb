// EuropeanSwaption: the right to enter at expiry into a fixed-versus-floating swap
// whose fixed rate is the strike. The underlying swap is built by make_swap from
// the swaption's terms (start on the expiry date unless given, identifier
// "<identifier>_underlying", fixed leg received, floating leg paid); payer and
// receiver differ only in `swaption_type`. The swaption keeps no notional of its
// own: it lives in the underlying's legs.
//
// The strike becomes the underlying's fixed rate, a constant on both number types.
// The double form serves the calibration instruments of swaption quotes.
#pragma once

#include <optional>
#include <string>

#include "ad/forward.hpp"
#include "discount_policies/instrument_descriptor.hpp"
#include "foundation/errors/result.hpp"
#include "indices/currency.hpp"
#include "indices/market_index.hpp"
#include "instruments/option_kinds.hpp"
#include "instruments/rates/swap.hpp"
#include "time/business_day_convention.hpp"
#include "time/calendar.hpp"
#include "time/date.hpp"
#include "time/date_generation_rule.hpp"
#include "time/frequency.hpp"
#include "time/rate_definition.hpp"

namespace corvane {

template <class T>
struct EuropeanSwaption {
    std::string identifier;
    Swap<T> underlying;
    MarketIndex market_index;  // the underlying's floating index
    double strike = 0.0;
    Date expiry_date;
    SwaptionType swaption_type = SwaptionType::Payer;
    Currency currency;
};

struct MakeEuropeanSwaption {
    std::optional<std::string> identifier;
    std::optional<double> strike;
    std::optional<double> notional;
    std::optional<Date> expiry_date;
    std::optional<Date> maturity_date;  // end of the underlying swap
    std::optional<Date> start_date;     // default the expiry date
    std::optional<MarketIndex> market_index;
    std::optional<Currency> currency;
    std::optional<SwaptionType> swaption_type;  // default Payer
    // Passed to the underlying's MakeSwap as they are.
    std::optional<RateDefinition> rate_definition;
    std::optional<Frequency> fixed_leg_frequency;
    std::optional<Frequency> floating_leg_frequency;
    std::optional<Calendar> calendar;
    std::optional<bool> end_of_month;
    std::optional<BusinessDayConvention> business_day_convention;
    std::optional<DateGenerationRule> date_generation_rule;
};

// Checks "Strike", "Expiry", "Identifier", "Market index", "Currency", "Swap tenor
// date", "Notional" (ValueNotSet); then make_swap, whose error ("Rate definition"
// among them) is returned unchanged.
template <class T>
Result<EuropeanSwaption<T>> make_european_swaption(MakeEuropeanSwaption builder);

// The swaption as a discount policy sees it: InterestRate, its market index, its
// currency. Refers to the swaption, which must outlive the view.
template <class T>
class EuropeanSwaptionDescriptor final : public InstrumentDescriptor {
public:
    explicit EuropeanSwaptionDescriptor(const EuropeanSwaption<T>& swaption) : swaption_(swaption) {}

    AssetClass asset_class() const override { return AssetClass::InterestRate; }
    std::optional<MarketIndex> market_index() const override { return swaption_.market_index; }
    Currency currency() const override { return swaption_.currency; }

private:
    const EuropeanSwaption<T>& swaption_;
};

extern template struct EuropeanSwaption<double>;
extern template struct EuropeanSwaption<DualFwd>;

}  // namespace corvane
