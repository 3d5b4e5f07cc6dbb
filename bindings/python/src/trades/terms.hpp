// The terms records of the trade classes: what each constructor stored (defaults
// resolved; only the fields a class calls optional can be absent). A class whose
// conversion fills a native builder keeps its terms in that builder: its record
// derives from the builder, the class's description (trade_descriptions.hpp) points
// at the builder's members, and the conversion copies the builder part whole. The
// builder's members are optional; those a required or defaulted keyword fills are
// always set once the object is made, and those no keyword names stay unset. Only a
// field whose Python form differs from the builder's is a member of the record
// itself. CreditDefaultSwap, CapletFloorlet and EquityOption build their
// instruments directly, so their records stand alone. Records are plain values: a
// copy shares nothing with the object it came from.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "indices/currency.hpp"
#include "indices/market_index.hpp"
#include "core/errors/internal_fault.hpp"
#include "instruments/cashflows/cashflow.hpp"
#include "instruments/equity/equity_forward.hpp"
#include "instruments/fixedincome/fixed_rate_bond.hpp"
#include "instruments/fixedincome/floating_rate_note.hpp"
#include "instruments/fixedincome/stepped_coupon_bond.hpp"
#include "instruments/fx/fx_forward.hpp"
#include "instruments/option_kinds.hpp"
#include "instruments/options/cap_floor.hpp"
#include "instruments/options/european_option.hpp"
#include "instruments/rates/cross_currency_swap.hpp"
#include "instruments/rates/european_swaption.hpp"
#include "instruments/rates/rate_futures.hpp"
#include "instruments/rates/swap.hpp"
#include "quotes/strike.hpp"
#include "time/compounding.hpp"
#include "time/date.hpp"
#include "time/daycounters/day_counter.hpp"
#include "time/frequency.hpp"
#include "time/rate_definition.hpp"

namespace corvane::py::trades {

// The rate definition of a fixed rate, which the builders hold as one value
// (`rate_definition`, hence the accessor's other name) and the classes take as
// three keywords.
struct RateDefinitionTerms {
    DayCounter day_counter{};
    Compounding compounding{};
    Frequency rate_frequency{};

    RateDefinition to_rate_definition() const { return {day_counter, compounding, rate_frequency}; }
};

struct SwapTerms : MakeSwap, RateDefinitionTerms {};

struct BasisSwapTerms : MakeBasisSwap {};

struct FixFloatCrossCurrencySwapTerms : MakeFixFloatCrossCurrencySwap, RateDefinitionTerms {};

struct CrossCurrencySwapTerms : MakeCrossCurrencySwap {};

struct FixedRateBondTerms : MakeFixedRateBond, RateDefinitionTerms {};

// The coupons as the class keeps them, plain definitions; the builder's `coupons`
// are their active form, made by the conversion.
struct SteppedCouponBondTerms : MakeSteppedCouponBond {
    std::vector<Cashflow<double>> coupon_definitions;
};

struct FloatingRateNoteTerms : MakeFloatingRateNote {};

// The strike as the class takes it, a number (quote per base currency); the
// builder's `strike` and `fx_pair` are made from it and the currencies.
struct FxOptionTerms : MakeFxEuropeanOption {
    double absolute_strike = 0.0;
};

struct CapFloorTerms : MakeCapFloor {};

struct RateFuturesTerms : MakeRateFutures {};

struct EuropeanSwaptionTerms : MakeEuropeanSwaption, RateDefinitionTerms {};

struct FixedRateDepositTerms : MakeFixedRateDeposit, RateDefinitionTerms {};

// The builder holds one settlement; the class takes its two parts, and the forward
// is non-deliverable only when both are given.
struct FxForwardTerms : MakeFxForward {
    std::optional<Date> fixing_date;
    std::optional<Currency> settlement_currency;
};

struct EquityForwardTerms : MakeEquityForward {};

// The records of the classes built without a builder.

struct EquityOptionTerms {
    std::string identifier;
    MarketIndex market_index = MarketIndex::Tag::SOFR;
    Date expiry_date;
    Strike strike = Strike::atm();
    OptionType option_type{};
    // The equity's currency: of the strike, the premium and the discount curve.
    Currency currency = Currency::USD;
};

struct CapletFloorletTerms {
    std::string identifier;
    Date fixing_date;
    Date start_accrual_date;
    Date end_accrual_date;
    Date payment_date;
    Strike strike = Strike::atm();
    Currency currency;
    MarketIndex market_index = MarketIndex::Tag::SOFR;
    CapletFloorletType payoff_type{};
};

struct CreditDefaultSwapTerms {
    std::string identifier;
    Date start_date;
    Date maturity_date;
    double spread = 0.0;
    Currency currency;
    MarketIndex credit_index = MarketIndex::Tag::SOFR;  // always Credit(name)
    MarketIndex discount_index = MarketIndex::Tag::SOFR;
    // Absent: the credit curve's, so that the CDS reprices the curve's quotes.
    std::optional<double> recovery;
    std::optional<Frequency> premium_frequency;
    std::optional<DayCounter> day_counter;
};

// The identifier of a terms record, for every reader. A builder's is optional: the
// constructor reads it first, so it is set from then on (and reads as empty while
// it is being read).
inline const std::string& identifier_text(const std::string& identifier) { return identifier; }
inline const std::string& identifier_text(const std::optional<std::string>& identifier) {
    static const std::string unread;
    return identifier ? *identifier : unread;
}
template <class Terms>
const std::string& identifier_of(const Terms& terms) {
    return identifier_text(terms.identifier);
}

// The same, to rename the object: an object's terms always hold an identifier.
inline std::string& identifier_text(std::string& identifier) { return identifier; }
inline std::string& identifier_text(std::optional<std::string>& identifier) {
    CORVANE_ASSERT(identifier.has_value(), "a trade object's terms hold no identifier");
    return *identifier;
}
template <class Terms>
std::string& identifier_of(Terms& terms) {
    return identifier_text(terms.identifier);
}

}  // namespace corvane::py::trades
