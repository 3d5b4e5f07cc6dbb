// The terms records of the trade classes: one field per constructor parameter, in
// the constructor's order, holding what the constructor stored (defaults resolved;
// only the fields a class calls optional can be absent). Records are plain values:
// a copy shares nothing with the object it came from. The keywords, defaults and
// readers of the fields are the class's description (trade_descriptions.hpp); the
// initial values here only make the records default constructible.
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

namespace corvane::py::trades {

// An amount of an instrument (a notional, a face amount): finite and not below
// zero, the direction being the Trade's side. A field of this type is read by an
// amount codec (trade_description.hpp), so the rule goes with the field and no
// class can leave it out. It reads as the double it holds.
struct Amount {
    double value = 0.0;

    operator double() const { return value; }
};

struct SwapTerms {
    std::string identifier;
    Date start_date;
    Date maturity_date;
    Amount notional;
    double fixed_rate = 0.0;
    Currency currency;
    MarketIndex market_index = MarketIndex::Tag::SOFR;
    std::optional<double> spread;
    DayCounter day_counter{};
    Compounding compounding{};
    Frequency rate_frequency{};
    Frequency fixed_leg_frequency{};
    Frequency floating_leg_frequency{};
};

struct BasisSwapTerms {
    std::string identifier;
    Date start_date;
    Date maturity_date;
    Amount notional;
    Currency currency;
    MarketIndex pay_market_index = MarketIndex::Tag::SOFR;
    MarketIndex receive_market_index = MarketIndex::Tag::SOFR;
    std::optional<double> pay_spread;
    std::optional<double> receive_spread;
    Frequency pay_leg_frequency{};
    Frequency receive_leg_frequency{};
};

struct FixFloatCrossCurrencySwapTerms {
    std::string identifier;
    Date start_date;
    Date maturity_date;
    Amount domestic_notional;
    Amount foreign_notional;
    double fixed_rate = 0.0;
    Currency domestic_currency;
    Currency foreign_currency;
    MarketIndex floating_index = MarketIndex::Tag::SOFR;
    std::optional<double> spread;
    DayCounter day_counter{};
    Compounding compounding{};
    Frequency rate_frequency{};
    Frequency domestic_leg_frequency{};
    Frequency foreign_leg_frequency{};
};

struct CrossCurrencySwapTerms {
    std::string identifier;
    Date start_date;
    Date maturity_date;
    Amount domestic_notional;
    Amount foreign_notional;
    Currency domestic_currency;
    Currency foreign_currency;
    MarketIndex domestic_market_index = MarketIndex::Tag::SOFR;
    MarketIndex foreign_market_index = MarketIndex::Tag::SOFR;
    double domestic_spread = 0.0;
    double foreign_spread = 0.0;
    Frequency domestic_leg_frequency{};
    Frequency foreign_leg_frequency{};
};

struct FixedRateBondTerms {
    std::string identifier;
    Date start_date;
    Date maturity_date;
    Amount notional;
    double rate = 0.0;
    Currency currency;
    std::optional<MarketIndex> discount_index;
    DayCounter day_counter{};
    Compounding compounding{};
    Frequency rate_frequency{};
    Frequency payment_frequency{};
    PaymentStructure payment_structure{};
    std::optional<Calendar> calendar;
    std::optional<BusinessDayConvention> business_day_convention;
    std::optional<DateGenerationRule> date_generation_rule;
    std::optional<bool> end_of_month;
    std::optional<Date> first_coupon_date;
};

struct SteppedCouponBondTerms {
    std::string identifier;
    Date start_date;
    Date maturity_date;
    Amount notional;
    Currency currency;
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
    Amount notional;
    double spread = 0.0;
    Currency currency;
    MarketIndex forward_index = MarketIndex::Tag::SOFR;
    Frequency payment_frequency{};
    PaymentStructure payment_structure{};
};

struct FxOptionTerms {
    std::string identifier;
    Date expiry_date;
    double strike = 0.0;
    OptionType option_type{};
    Currency base_currency;
    Currency quote_currency;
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

struct CapFloorTerms {
    std::string identifier;
    Date start_date;
    Date maturity_date;
    double strike = 0.0;
    Amount notional;
    Currency currency;
    MarketIndex market_index = MarketIndex::Tag::SOFR;
    CapFloorType cap_floor_type{};
    Frequency frequency{};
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

struct RateFuturesTerms {
    std::string identifier;
    Date start_date;
    Date end_date;
    double futures_price = 0.0;
    MarketIndex market_index = MarketIndex::Tag::SOFR;
    std::optional<double> contract_size;
};

struct EuropeanSwaptionTerms {
    std::string identifier;
    Date expiry_date;
    Date maturity_date;
    double strike = 0.0;
    double notional = 0.0;
    Currency currency;
    MarketIndex market_index = MarketIndex::Tag::SOFR;
    SwaptionType swaption_type{};
    DayCounter day_counter{};
    Compounding compounding{};
    Frequency rate_frequency{};
    Frequency fixed_leg_frequency{};
    Frequency floating_leg_frequency{};
    std::optional<Calendar> calendar;
};

struct FixedRateDepositTerms {
    std::string identifier;
    Date start_date;
    Date maturity_date;
    Amount notional;
    double rate = 0.0;
    Currency currency;
    std::optional<MarketIndex> discount_index;
    DayCounter day_counter{};
    Compounding compounding{};
    Frequency rate_frequency{};
};

struct FxForwardTerms {
    std::string identifier;
    Date delivery_date;
    Currency base_currency;
    Currency quote_currency;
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
    double strike = 0.0;  // finite
    Currency currency;
    DayCounter day_counter{};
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
