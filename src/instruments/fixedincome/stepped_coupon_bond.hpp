// SteppedCouponBond: a bond whose coupons follow a list of positional coupon
// definitions (period i uses definition i, the last one repeating; fixed, floating
// and capped or floored floating coupons may be mixed), whose outstanding notional
// steps down by positional percentages of the original notional (the last one
// repeating), and which the issuer may call inside dated windows.
//
// The build lays out one leg: the disbursement on the start date, then per period
// its coupon on the outstanding notional and, when the outstanding notional falls
// after it, a redemption of the difference; the last period repays what is left.
// Active numbers only: the bond is built for native pricing; the coupon
// definitions bring their rates and spreads as they are, and no tape variable is
// created.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"
#include "indices/currency.hpp"
#include "indices/market_index.hpp"
#include "instruments/cashflows/cashflow.hpp"
#include "instruments/cashflows/leg.hpp"
#include "instruments/fixedincome/call_schedule.hpp"
#include "math/number_range.hpp"
#include "time/business_day_convention.hpp"
#include "time/calendar.hpp"
#include "time/date.hpp"
#include "time/date_generation_rule.hpp"
#include "time/daycounters/day_counter.hpp"
#include "time/frequency.hpp"

namespace corvane {

// A bond's face amount (its notional) and the face amount its prices are quoted
// per (its units): a bond without principal has no price, yield or spread.
inline constexpr NumberRange bond_face_range = positive_range;
inline constexpr NumberRange bond_units_range = positive_range;

struct SteppedCouponBond {
    Leg<DualFwd> leg;  // LongReceive
    std::string identifier;
    std::vector<Cashflow<DualFwd>> coupons;    // the definitions as given
    std::vector<double> notional_percentages;  // as given
    std::vector<CallScheduleEntry> call_schedule;  // sorted by start date
    double units = 100.0;  // price base of prices and call strikes
    Currency currency;

    // Checks, in this order: units finite and positive, the coupon definitions
    // (non-empty, each a valid coupon), the percentages, the leg's initial
    // disbursement, each call window (its own checks, its strike near the units,
    // then strictly inside the bond's life: after the disbursement date and before
    // the leg's end date), and
    // that the sorted windows do not overlap.
    static Result<SteppedCouponBond> create(std::string identifier, Leg<DualFwd> leg, double units,
                                            Currency currency, std::vector<Cashflow<DualFwd>> coupons,
                                            std::vector<double> notional_percentages,
                                            std::vector<CallScheduleEntry> call_schedule);
};

struct MakeSteppedCouponBond {
    std::optional<std::string> identifier;
    std::optional<double> notional;
    std::optional<Date> start_date;
    std::optional<Date> maturity_date;
    std::optional<Currency> currency;
    std::optional<double> units;  // default 100.0
    std::vector<Cashflow<DualFwd>> coupons;
    std::vector<double> notional_percentages;
    std::vector<CallScheduleEntry> call_schedule;
    std::optional<Frequency> payment_frequency;  // default Semiannual
    // Applied to fixed coupons only, with Simple compounding and Annual frequency;
    // unset: each fixed definition keeps its own. Fixed coupons accrue linearly
    // either way.
    std::optional<DayCounter> coupon_day_counter;
    std::optional<Calendar> calendar;  // default NullCalendar
    std::optional<BusinessDayConvention> business_day_convention;      // default Unadjusted
    std::optional<BusinessDayConvention> termination_date_convention;  // default the convention
    std::optional<DateGenerationRule> date_generation_rule;            // default Backward
    std::optional<bool> end_of_month;                                  // default false
    std::optional<Date> first_coupon_date;
    std::optional<Date> next_to_last_coupon_date;

    MakeSteppedCouponBond with_coupons(std::vector<Cashflow<DualFwd>> value) && {
        coupons = std::move(value);
        return std::move(*this);
    }
};

// Checks "Start date", "Maturity date", "Notional", "Identifier", "Currency"
// (ValueNotSet), the notional, the schedule, the list lengths against the number of
// periods and the percentages; builds the leg and hands it to
// SteppedCouponBond::create.
Result<SteppedCouponBond> make_stepped_coupon_bond(MakeSteppedCouponBond builder);

// InvalidValue "Stepped-coupon bond requires at least one notional percentage",
// "Outstanding-notional percentages must be in (0, 1], got <value>", "The first
// outstanding-notional percentage must be 1.0", "Outstanding-notional percentages
// must be non-increasing", in this order.
Result<void> validate_outstanding_notional_percentages(const std::vector<double>& percentages);

// The distinct indices of the floating and option-embedded definitions, in
// first-seen order; fixed definitions add none.
std::vector<MarketIndex> distinct_coupon_indices(const std::vector<Cashflow<DualFwd>>& coupons);

// What the bond front ends answer to a yield-to-maturity or modified-duration
// request on this bond.
CoreError stepped_bond_yield_not_defined_error();

}  // namespace corvane
