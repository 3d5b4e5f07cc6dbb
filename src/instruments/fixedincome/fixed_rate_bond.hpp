// Straight fixed-rate instruments: `FixedRateBond` (one leg of fixed coupons and
// principal flows built from a schedule) and `FixedRateDeposit` (one fixed coupon
// over the whole term, paid at maturity). Each has a builder record of optional
// terms and a build step that checks them in a fixed order ("Notional", "Start
// date", "Maturity date", "Rate", "Rate definition", "Currency", "Identifier"),
// applies the defaults and builds the leg through MakeLeg.
//
// Templates on the number type; the coupon rate is a constant on both (on DualFwd
// it has no tape node).
// `units` is the price base: prices are quoted per `units` of notional.
//
// A bond's coupons and accrued interest accrue linearly (notional x rate x year
// fraction under the day counter); the compounding and frequency it is given are
// its yield convention only. A deposit's coupon compounds as its rate definition
// says.
#pragma once

#include <optional>
#include <string>

#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"
#include "indices/currency.hpp"
#include "indices/market_index.hpp"
#include "instruments/cashflows/leg.hpp"
#include "instruments/payment_structure.hpp"
#include "instruments/side.hpp"
#include "time/business_day_convention.hpp"
#include "time/calendar.hpp"
#include "time/date.hpp"
#include "time/date_generation_rule.hpp"
#include "time/frequency.hpp"
#include "time/rate_definition.hpp"

namespace corvane {

template <class T>
struct FixedRateBond {
    Leg<T> leg;  // LongReceive; its coupons accrue simply under the bond's day counter
    std::string identifier;
    std::optional<MarketIndex> discount_index;
    double units = 100.0;
    Currency currency;
    // The rate definition the bond was given: the convention of its yield.
    std::optional<RateDefinition> yield_convention;

    // The yield convention; ValueNotSet "Fixed bond rate definition" when the bond
    // has none. A Zero bond keeps the one it was given, though it has no coupons.
    Result<RateDefinition> rate_definition() const;
};

template <class T>
struct FixedRateDeposit {
    Leg<T> leg;  // one fixed coupon from start to maturity
    std::string identifier;
    std::optional<MarketIndex> discount_index;
    double units = 100.0;
    Date start_date;
    Date maturity_date;
    Currency currency;
};

// A copy of the bond's identifier.
template <class Bond>
std::string clone_bond_identifier(const Bond& bond) {
    return bond.identifier;
}

struct MakeFixedRateBond {
    std::optional<std::string> identifier;
    std::optional<double> notional;
    std::optional<double> rate;
    std::optional<RateDefinition> rate_definition;
    std::optional<Date> start_date;
    std::optional<Date> maturity_date;
    std::optional<Currency> currency;
    std::optional<double> units;                          // default 100.0
    std::optional<Frequency> payment_frequency;           // default Semiannual
    std::optional<PaymentStructure> payment_structure;    // default Bullet
    std::optional<Date> first_coupon_date;
    std::optional<Calendar> calendar;
    std::optional<BusinessDayConvention> business_day_convention;
    std::optional<DateGenerationRule> date_generation_rule;
    std::optional<bool> end_of_month;
    std::optional<MarketIndex> discount_index;

    MakeFixedRateBond with_discount_index(std::optional<MarketIndex> value) && {
        discount_index = std::move(value);
        return std::move(*this);
    }
};

struct MakeFixedRateDeposit {
    std::optional<std::string> identifier;
    std::optional<double> notional;
    std::optional<double> rate;
    std::optional<RateDefinition> rate_definition;
    std::optional<Date> start_date;
    std::optional<Date> maturity_date;
    std::optional<Currency> currency;
    std::optional<double> units;  // default 100.0
    std::optional<Side> side;     // default LongReceive
    std::optional<MarketIndex> discount_index;
};

template <class T>
Result<FixedRateBond<T>> make_fixed_rate_bond(MakeFixedRateBond builder);

template <class T>
Result<FixedRateDeposit<T>> make_fixed_rate_deposit(MakeFixedRateDeposit builder);

extern template struct FixedRateBond<double>;
extern template struct FixedRateBond<DualFwd>;

}  // namespace corvane
