// FloatingRateNote: a note paying floating-rate coupons on one leg, with its
// principal flows laid out by the payment structure (Bullet unless given). The leg
// has asset class FixedIncome; `discount_index` is kept both on the leg and on
// the note. `units` is the price base (100 unless given). Template on the number
// type: on DualFwd the leg's spread is active.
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

namespace corvane {

template <class T>
struct FloatingRateNote {
    Leg<T> leg;
    std::string identifier;
    std::optional<MarketIndex> discount_index;
    MarketIndex forward_index;
    double units = 100.0;
    Currency currency;
};

struct MakeFloatingRateNote {
    std::optional<std::string> identifier;
    std::optional<double> notional;
    std::optional<Date> start_date;
    std::optional<Date> maturity_date;
    std::optional<Currency> currency;
    std::optional<MarketIndex> forward_index;
    std::optional<double> spread;                          // default 0.0
    std::optional<double> units;                           // default 100.0
    std::optional<Frequency> payment_frequency;            // default Quarterly
    std::optional<PaymentStructure> payment_structure;     // default Bullet
    std::optional<Side> side;                              // default LongReceive
    std::optional<Date> first_coupon_date;
    std::optional<MarketIndex> discount_index;
    std::optional<Calendar> calendar;
    std::optional<bool> end_of_month;
    std::optional<BusinessDayConvention> business_day_convention;
    std::optional<DateGenerationRule> date_generation_rule;
};

// Checks "Notional", "Start date", "Maturity date", "Currency", "Forward index",
// "Identifier" (ValueNotSet); the leg builder's errors pass through unchanged.
template <class T>
Result<FloatingRateNote<T>> make_floating_rate_note(MakeFloatingRateNote builder);

extern template struct FloatingRateNote<double>;
extern template struct FloatingRateNote<DualFwd>;

}  // namespace corvane
