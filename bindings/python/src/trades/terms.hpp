// The terms records of the trade classes: what each constructor stored, and nothing
// else. Each record holds exactly the fields its class's description
// (trade_descriptions.hpp) names, in keyword order: a required or defaulted field
// as a plain value, always set once the object is made; an optional one as
// std::optional, absent when the keyword was omitted or None. A conversion
// (conversions.hpp) makes the native builder (by its table, builder_fields.hpp) or
// instrument from the record and the Trade's settings, so a builder's members that
// no keyword fills (its side, its calendar, ...) stay the builder's alone. Records are plain values: a copy shares
// nothing with the object it came from.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "indices/currency.hpp"
#include "indices/market_index.hpp"
#include "instruments/cashflows/cashflow.hpp"
#include "instruments/fixedincome/call_schedule.hpp"
#include "instruments/option_kinds.hpp"
#include "instruments/payment_structure.hpp"
#include "quotes/strike.hpp"
#include "time/business_day_convention.hpp"
#include "time/calendar.hpp"
#include "time/compounding.hpp"
#include "time/date.hpp"
#include "time/date_generation_rule.hpp"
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

struct SwapTerms : RateDefinitionTerms {
    std::string identifier;
    Date start_date;
    Date maturity_date;
    double notional = 0.0;
    double fixed_rate = 0.0;
    Currency currency{};
    MarketIndex market_index = MarketIndex::Tag::SOFR;
    std::optional<double> spread;
    Frequency fixed_leg_frequency{};
    Frequency floating_leg_frequency{};
};

struct BasisSwapTerms {
    std::string identifier;
    Date start_date;
    Date maturity_date;
    double notional = 0.0;
    Currency currency{};
    MarketIndex pay_market_index = MarketIndex::Tag::SOFR;
    MarketIndex receive_market_index = MarketIndex::Tag::SOFR;
    std::optional<double> pay_spread;
    std::optional<double> receive_spread;
    Frequency pay_leg_frequency{};
    Frequency receive_leg_frequency{};
};

struct FixFloatCrossCurrencySwapTerms : RateDefinitionTerms {
    std::string identifier;
    Date start_date;
    Date maturity_date;
    double domestic_notional = 0.0;
    double foreign_notional = 0.0;
    double fixed_rate = 0.0;
    Currency domestic_currency{};
    Currency foreign_currency{};
    MarketIndex floating_index = MarketIndex::Tag::SOFR;
    std::optional<double> spread;
    Frequency domestic_leg_frequency{};
    Frequency foreign_leg_frequency{};
};

struct CrossCurrencySwapTerms {
    std::string identifier;
    Date start_date;
    Date maturity_date;
    double domestic_notional = 0.0;
    double foreign_notional = 0.0;
    Currency domestic_currency{};
    Currency foreign_currency{};
    MarketIndex domestic_market_index = MarketIndex::Tag::SOFR;
    MarketIndex foreign_market_index = MarketIndex::Tag::SOFR;
    double domestic_spread = 0.0;
    double foreign_spread = 0.0;
    Frequency domestic_leg_frequency{};
    Frequency foreign_leg_frequency{};
};

struct FixedRateBondTerms : RateDefinitionTerms {
    std::string identifier;
    Date start_date;
    Date maturity_date;
    double notional = 0.0;
    double rate = 0.0;
    Currency currency{};
    std::optional<MarketIndex> discount_index;
    Frequency payment_frequency{};
    PaymentStructure payment_structure{};
    std::optional<Calendar> calendar;
    std::optional<BusinessDayConvention> business_day_convention;
    std::optional<DateGenerationRule> date_generation_rule;
    std::optional<bool> end_of_month;
    std::optional<Date> first_coupon_date;
};

// The coupons as the class keeps them, plain definitions; the builder's are their
// active form, made by the conversion.
struct SteppedCouponBondTerms {
    std::string identifier;
    Date start_date;
    Date maturity_date;
    double notional = 0.0;
    Currency currency{};
    std::vector<Cashflow<double>> coupons;
    std::vector<double> notional_percentages;
    std::vector<CallScheduleEntry> call_schedule;
    double units = 0.0;
    Frequency payment_frequency{};
    DayCounter coupon_day_counter{};
    std::optional<Calendar> calendar;
    std::optional<BusinessDayConvention> business_day_convention;
    std::optional<DateGenerationRule> date_generation_rule;
    std::optional<bool> end_of_month;
    std::optional<Date> first_coupon_date;
    std::optional<Date> next_to_last_coupon_date;
    std::optional<BusinessDayConvention> termination_date_convention;
};

struct FloatingRateNoteTerms {
    std::string identifier;
    Date start_date;
    Date maturity_date;
    double notional = 0.0;
    double spread = 0.0;
    Currency currency{};
    MarketIndex forward_index = MarketIndex::Tag::SOFR;
    Frequency payment_frequency{};
    PaymentStructure payment_structure{};
};

// The strike as the class takes it, a number (quote per base currency); the
// builder's strike and FX pair are made from it and the currencies.
struct FxOptionTerms {
    std::string identifier;
    Date expiry_date;
    double strike = 0.0;
    OptionType option_type{};
    Currency base_currency{};
    Currency quote_currency{};
};

struct CapFloorTerms {
    std::string identifier;
    Date start_date;
    Date maturity_date;
    double strike = 0.0;
    double notional = 0.0;
    Currency currency{};
    MarketIndex market_index = MarketIndex::Tag::SOFR;
    CapFloorType cap_floor_type{};
    Frequency payment_frequency{};
};

struct RateFuturesTerms {
    std::string identifier;
    Date start_date;
    Date end_date;
    double futures_price = 0.0;
    MarketIndex market_index = MarketIndex::Tag::SOFR;
    std::optional<double> contract_size;
};

// The notional is the position's amount; the instrument is built on 1.0.
struct EuropeanSwaptionTerms : RateDefinitionTerms {
    std::string identifier;
    Date expiry_date;
    Date maturity_date;
    double strike = 0.0;
    double notional = 0.0;
    Currency currency{};
    MarketIndex market_index = MarketIndex::Tag::SOFR;
    SwaptionType swaption_type{};
    Frequency fixed_leg_frequency{};
    Frequency floating_leg_frequency{};
    std::optional<Calendar> calendar;
};

struct FixedRateDepositTerms : RateDefinitionTerms {
    std::string identifier;
    Date start_date;
    Date maturity_date;
    double notional = 0.0;
    double rate = 0.0;
    Currency currency{};
    std::optional<MarketIndex> discount_index;
};

// The builder holds one settlement; the class takes its two parts, and the forward
// is non-deliverable only when both are given.
struct FxForwardTerms {
    std::string identifier;
    Date delivery_date;
    Currency base_currency{};
    Currency quote_currency{};
    std::optional<double> forward_price;
    std::optional<double> forward_points;
    std::optional<DayCounter> day_counter;
    std::optional<Date> fixing_date;
    std::optional<Currency> settlement_currency;
};

struct EquityForwardTerms {
    std::string identifier;
    MarketIndex market_index = MarketIndex::Tag::SOFR;
    Date delivery_date;
    double strike = 0.0;
    Currency currency{};
    DayCounter day_counter{};
};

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

}  // namespace corvane::py::trades
