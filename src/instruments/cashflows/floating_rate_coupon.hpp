// FloatingRateCoupon: the cashflow of one accrual period whose rate is an index
// fixing plus a spread.
//
// The coupon is built without its rate; pricers hand the rate along and never
// write the coupon. Its fixing cell holds a rate known when the coupon is made (a
// plain coupon's fixing carried into an active one): it is written only by whoever
// holds the coupon alone, before the coupon is shared, so a coupon in a leg never
// changes and copies, moves and reads take no lock. A copy of a coupon gets its own
// cell holding the source's value.
//
// A coupon that carries OvernightConventions is an overnight coupon: its rate is
// compounded (or averaged) from the daily rates of an overnight index over the
// business days of its accrual period, with optional lookback, observation shift,
// lockout and spread compounding.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "ad/forward.hpp"
#include "fixings/fixing_store.hpp"
#include "foundation/errors/result.hpp"
#include "indices/market_index.hpp"
#include "quotes/ois_details.hpp"  // OvernightAveraging
#include "rates/yieldtermstructure/yield_term_structure.hpp"
#include "time/date.hpp"
#include "time/daycounters/day_counter.hpp"

namespace corvane {

// How an overnight coupon observes its index. All zero (the default) is the
// standard set: no lockout, no lookback, compounding, no shift, spread outside.
struct OvernightConventions {
    // Final daily sub-periods that reuse the rate of the last sub-period before them.
    std::uint64_t lockout_days = 0;
    // Business days of the index calendar by which observation dates move back.
    std::int32_t lookback_days = 0;
    OvernightAveraging averaging = OvernightAveraging::Compound;
    // Weights and total accrual from the moved observation periods.
    bool observation_shift = false;
    // The spread is added to each daily rate inside the compounding.
    bool compound_spread = false;

    bool is_standard() const { return *this == OvernightConventions{}; }
    friend bool operator==(const OvernightConventions&, const OvernightConventions&) = default;
};

// One daily sub-period of an overnight coupon.
struct OvernightSubPeriod {
    Date observation_start;  // the date whose overnight rate the sub-period uses
    Date observation_end;    // the next business day, moved back by the lookback
    double weight;           // year fraction of the sub-period

    friend bool operator==(const OvernightSubPeriod&, const OvernightSubPeriod&) = default;
};

// The days of an overnight coupon and the stored fixings of those that have fixed
// by an evaluation date: a leading run of days, since a day's rate is fixed on a
// date on or before the next day's.
struct OvernightFixedDays {
    std::vector<OvernightSubPeriod> periods;  // every day of the accrual period
    std::vector<double> rates;                // the fixed days' rates, in order

    // The fixed days compounded, prod (1 + weight x rate), in day order.
    double growth() const;
    // Where the fixed days' accrual ends, for a coupon without lookback: the end of
    // the last fixed day (the next business day), at most `accrual_end`.
    Date fixed_until(Date accrual_end) const;
};

// Where a floating coupon's rate on an evaluation date comes from.
enum class CouponRateSource {
    Forecast,      // the index forward of the accrual period
    DailyFixings,  // the index's daily rates compounded: stored fixings, then forwards
    StoredFixing,  // the stored fixing of the fixing date
};

// The discount factor of a forward curve at a date, on the coupon's number type.
template <class T>
using DiscountFactorAt = std::function<Result<T>(Date)>;

template <class T>
class FloatingRateCoupon {
public:
    // Never fails and checks nothing. The accrual day counter comes from the
    // index's rate definition, Actual360 when the index is not a rate index.
    FloatingRateCoupon(double notional, T spread, MarketIndex market_index, Date accrual_start,
                       Date accrual_end, Date payment_date);

    // Copies take the source's conventions and fixing as they are.
    FloatingRateCoupon(const FloatingRateCoupon& other) = default;
    FloatingRateCoupon& operator=(const FloatingRateCoupon& other) = default;
    FloatingRateCoupon(FloatingRateCoupon&& other) noexcept = default;
    FloatingRateCoupon& operator=(FloatingRateCoupon&& other) noexcept = default;
    ~FloatingRateCoupon() = default;

    FloatingRateCoupon clone() const { return *this; }

    // Makes this an overnight coupon. InvalidValue "Invalid overnight coupon
    // conventions or index" for a negative lookback or a term index; the index
    // conversion's error for a non-rate index. On failure nothing changes.
    Result<void> with_overnight_conventions(const OvernightConventions& conventions);

    // The fixing cell; written before the coupon is shared.
    void set_fixing(const T& value) { fixing_ = value; }
    const std::optional<T>& fixing() const { return fixing_; }

    // (fixing + spread) x year fraction x notional; InvalidValue "Fixing not set"
    // on an empty cell. On active numbers one node (a + b) x c whose constant
    // c = year fraction x notional stays off the tape.
    Result<T> amount() const;
    // The same over [from, to] instead of the accrual period.
    Result<T> amount_between(Date from, Date to) const;
    // The amount of the accrual period at the given fixing, without reading the cell.
    T amount_at(const T& fixing) const;
    // The same over [from, to].
    T amount_at(const T& fixing, Date from, Date to) const;

    // Whether a valuation on `evaluation_date` reads no stored fixing of the coupon:
    // an overnight coupon whose first day (the accrual start, or the business day
    // before it) is after that date without lookback, any other coupon fixing on or
    // after it. Inline: every fixing look-up of a request asks it of every coupon
    // first, and most coupons fix later.
    bool needs_no_past_fixing(Date evaluation_date) const {
        if (overnight_) return evaluation_date < fixing_date_ && overnight_->lookback_days == 0;
        return !(fixing_date_ < evaluation_date);
    }

    // The coupon's fixing rule: where its rate on `evaluation_date` comes from. An
    // overnight coupon compounds its days (the stored fixings up to that date, the
    // day's own when stored, then forwards). A term coupon fixing after that date is
    // forecast. Once fixing, one on an overnight index without conventions of its own
    // compounds as its standard_overnight_copy; any other term coupon fixing on that
    // date is forecast even when the day's fixing is stored, and one fixing before it
    // takes its stored fixing. A `settled` coupon (paid by that date) is never
    // forecast: it compounds its days or takes its stored fixing.
    // Inline: the leg pricer asks it of every coupon, and most are forecast.
    CouponRateSource rate_source(Date evaluation_date, bool settled) const {
        if (overnight_) return CouponRateSource::DailyFixings;
        if (!settled && evaluation_date < fixing_date_) return CouponRateSource::Forecast;
        if (on_overnight_index()) return CouponRateSource::DailyFixings;
        if (!settled && fixing_date_ == evaluation_date) return CouponRateSource::Forecast;
        return CouponRateSource::StoredFixing;
    }
    // The stored fixings the rate on `evaluation_date` reads, by rate_source, each
    // handed to `need(date, may_be_missing) -> Result<void>` in date order: the days
    // of a compounding coupon observed by that date (the day's own may be missing),
    // the fixing date of one taking its stored fixing. A settled coupon's may all be
    // missing: only a cashflow table reads them. Stops at need's first error.
    template <class Need>
    Result<void> stored_fixings_needed(Date evaluation_date, bool settled, const Need& need) const {
        switch (rate_source(evaluation_date, settled)) {
            case CouponRateSource::Forecast:
                return {};
            case CouponRateSource::StoredFixing:
                return need(fixing_date_, settled);
            case CouponRateSource::DailyFixings:
                break;
        }
        const std::vector<Date> dates = CORVANE_TRY(
            overnight_ ? overnight_fixing_dates(evaluation_date)
                       : standard_overnight_copy()->overnight_fixing_dates(evaluation_date));
        for (const Date date : dates) CORVANE_TRY(need(date, settled || date == evaluation_date));
        return {};
    }
    // The rate on `evaluation_date` on number type N, by rate_source: `forward()`;
    // `stored(fixing date) -> Result<double>`, a plain constant (a stored fixing is
    // no market input); or the days compounded from `store`'s fixings of
    // `lookup_index` and, after them, the discount factors `discount_at(date) ->
    // Result<N>` of the index curve (a settled coupon's days have all fixed). Defined
    // in overnight_rate.hpp.
    template <class N, class DiscountAt, class Stored, class Forward>
    Result<N> rate_on(Date evaluation_date, bool settled, const FixingStore& store, const MarketIndex& lookup_index,
                      const DiscountAt& discount_at, const Stored& stored, const Forward& forward) const;

    // The daily sub-periods of the accrual period on the index calendar.
    Result<std::vector<OvernightSubPeriod>> overnight_sub_periods() const;
    // The distinct observation dates on or before the evaluation date, ascending.
    Result<std::vector<Date>> overnight_fixing_dates(Date evaluation_date) const;
    // The days and the rates of those fixed by the evaluation date: a day whose rate
    // is observed before that date takes its fixing of `lookup_index` from
    // `fixings` (NotFound "Missing <index> overnight fixing for <date>" without one),
    // a day observed on it the day's fixing when there is one. Every reader of an
    // overnight coupon's past fixings (pricing, cashflow tables, bonds and the XVA
    // claims) reads them here.
    Result<OvernightFixedDays> overnight_fixed_days(Date evaluation_date, const FixingStore* fixings,
                                                    const MarketIndex& lookup_index) const;
    // The compounded or averaged overnight rate. Observation dates on or before the
    // evaluation date take the fixing of `lookup_index` from `fixings` (absent store,
    // index or date: no fixing); later ones, and the evaluation date without a
    // fixing, take the forward from the curve's discount factors. Nothing is written
    // into the cell.
    Result<T> overnight_rate(Date evaluation_date, const DiscountFactorAt<T>& discount_factor,
                             const FixingStore* fixings, const MarketIndex& lookup_index) const;
    Result<T> overnight_rate(Date evaluation_date, const YieldTermStructure<T>& curve,
                             const FixingStore* fixings, const MarketIndex& lookup_index) const;
    // Whether the overnight rate is the simple rate of the discount factors at the
    // accrual start and end: daily compounding of forwards from one curve
    // telescopes when no day of the period has fixed yet (its first day's fixing
    // date is later than the evaluation date, or is that date without a stored
    // fixing) and the conventions are the standard ones (compounded, no lockout,
    // lookback or compounded spread; under an observation shift, start and end on
    // business days).
    // False for a coupon that is not overnight (see overnight_rate.hpp).
    bool overnight_rate_telescopes(Date evaluation_date, const FixingStore* fixings,
                                   const MarketIndex& lookup_index) const;
    // The same on number type N, the discount factors read through a callable
    // `discount_factor(date) -> Result<N>` (see overnight_rate.hpp).
    template <class N, class DiscountAt>
    Result<N> overnight_rate_with(Date evaluation_date, const DiscountAt& discount_factor,
                                  const FixingStore* fixings, const MarketIndex& lookup_index) const;

    // The date a term rate is fixed for the coupon: its accrual start on the index
    // calendar, moved to the business day before when the start is not one (as the
    // first day of an overnight coupon). The accrual start for a non-rate index.
    // Fixed when the coupon is made: the dates never change.
    Date fixing_date() const { return fixing_date_; }
    // A coupon on an overnight rate index without conventions of its own pays the
    // index's daily rates compounded over its period, which its forward already is
    // before the period starts; once started, it accrues as this copy under the
    // standard conventions. Empty for any other coupon.
    std::optional<FloatingRateCoupon> standard_overnight_copy() const;

    const MarketIndex& market_index() const { return market_index_; }
    double notional() const { return notional_; }
    const T& spread() const { return spread_; }
    Date accrual_start() const { return accrual_start_; }
    Date accrual_end() const { return accrual_end_; }
    Date payment_date() const { return payment_date_; }
    DayCounter day_counter() const { return day_counter_; }
    const std::optional<OvernightConventions>& overnight() const { return overnight_; }
    bool is_overnight() const { return overnight_.has_value(); }

private:
    Result<T> amount_over(double year_fraction) const;
    // Whether the coupon is a term coupon on an overnight rate index, one with a
    // standard_overnight_copy.
    bool on_overnight_index() const;

    std::optional<OvernightConventions> overnight_;
    // Whether accrual start and end are business days of the index calendar, fixed
    // when the overnight conventions are attached (the dates never change).
    bool accrual_on_business_days_ = false;
    MarketIndex market_index_;
    double notional_;
    T spread_;
    std::optional<T> fixing_;
    Date accrual_start_;
    Date accrual_end_;
    Date payment_date_;
    Date fixing_date_;
    DayCounter day_counter_;
};

extern template class FloatingRateCoupon<double>;
extern template class FloatingRateCoupon<DualFwd>;

}  // namespace corvane
