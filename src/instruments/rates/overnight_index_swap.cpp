/*
 * Builds an overnight index swap from quote conventions in plain numbers. MakeOis::build resolves
 * calendars and dates, turns them into accrual periods, turns the periods into a fixed and an
 * overnight leg, and passes both to OIS::create, which checks them again as a pair. The two legs
 * share one OisTerms, which refers to the builder and to calendars owned elsewhere, so the
 * builder's terms must stay in place until both legs exist. A failure at any step is returned at
 * once and no partial swap escapes.
 */
#include "instruments/rates/overnight_index_swap.hpp"

#include <algorithm>
#include <cmath>

#include "indices/rate_index.hpp"
#include "instruments/cashflows/cashflow.hpp"
#include "instruments/cashflows/floating_rate_coupon.hpp"
#include "time/schedule.hpp"

namespace corvane {

namespace {

CoreError not_simple_overnight() {
    return CoreError::invalid_value("OIS requires a simple overnight rate index");
}

// Fails with the index's own error when it is not a rate index, and with the OIS error when it is
// a term rate or its definition does not compound simply. Both build() and create() go through
// here, so legs assembled by hand meet the same rule.
Result<const RateIndex*> simple_overnight_index(const MarketIndex& index) {
    const RateIndex* rate_index = CORVANE_TRY(index.to_rate_index());
    if (!rate_index->is_overnight() || rate_index->rate_definition().compounding != Compounding::Simple)
        return not_simple_overnight();
    return rate_index;
}

// What the two legs of one OIS share.
struct OisTerms {
    // References, not copies: an OisTerms is valid only while the builder and the chosen payment
    // calendar live, which build() ensures by keeping it local.
    const MakeOis& builder;
    Date start;
    Date maturity;
    bool end_of_month;
    const Calendar& payment_calendar;
};

// One coupon period of a leg.
struct OisPeriod {
    Date start;
    Date end;
    Date payment;
};

// The coupon periods of a leg on its schedule calendar and frequency, each checked.
Result<std::vector<OisPeriod>> ois_periods(const OisTerms& terms, const Calendar& schedule_calendar,
                                           Frequency frequency) {
    const MakeOis& builder = terms.builder;
    const OisQuoteDetails& details = builder.details;

    MakeSchedule schedule(terms.start, terms.maturity);
    schedule.with_frequency(frequency).with_calendar(schedule_calendar);
    schedule.convention = details.accrual_convention;
    schedule.termination_date_convention = details.termination_convention.value_or(details.accrual_convention);
    schedule.rule = details.rule;
    schedule.end_of_month = terms.end_of_month;
    // Stub dates are set only when the quote gives them; otherwise the schedule is generated from
    // start, maturity and frequency alone.
    if (details.first_date) schedule.first_date = *details.first_date;
    if (details.next_to_last_date) schedule.next_to_last_date = *details.next_to_last_date;
    const Schedule dates = CORVANE_TRY(schedule.build());

    std::vector<OisPeriod> periods;
    // Neighbouring dates form the periods, so 5 dates give 4 periods, each starting where the last
    // one ended. Writing the test as i + 1 < size avoids unsigned wraparound on an empty list;
    // having no periods is refused later in ois_leg.
    for (std::size_t i = 0; i + 1 < dates.dates.size(); ++i) {
        const Date start = dates.dates[i];
        const Date end = dates.dates[i + 1];
        Date payment = terms.payment_calendar.advance(end, details.payment_lag_days, TimeUnit::Days,
                                                      details.payment_convention, false);
        // Needed mainly for a lag of 0, where advancing leaves the date as it is: an accrual end
        // that is a holiday on the payment calendar is moved only by this step.
        payment = terms.payment_calendar.adjust(payment, details.payment_convention);
        // A backward-rolling payment convention can put the payment before the accrual end, for
        // example a Saturday end with lag 0 rolled to Friday; such a period is an error, not a
        // silent early payment. The notional test is written as !(x > 0) so that NaN fails it too.
        if (payment < end || !std::isfinite(builder.notional) || !(builder.notional > 0.0) || !(start < end))
            return CoreError::invalid_value("Invalid coupon notional or accrual period");
        periods.push_back(OisPeriod{start, end, payment});
    }
    return periods;
}

// One leg over its periods: a fixed leg when `fixed_rate` is given, else the
// overnight leg.
Result<Leg<double>> ois_leg(const OisTerms& terms, const std::vector<OisPeriod>& periods, Side side,
                            std::uint64_t leg_index, const std::optional<CouponRate<double>>& fixed_rate,
                            const OvernightConventions& conventions) {
    const MakeOis& builder = terms.builder;
    Leg<double> leg;
    for (const OisPeriod& period : periods) {
        if (fixed_rate) {
            leg.cashflows.emplace_back(
                FixedRateCoupon<double>{*fixed_rate, builder.notional, period.start, period.end, period.payment});
        } else {
            FloatingRateCoupon<double> coupon(builder.notional, builder.spread, builder.market_index, period.start,
                                              period.end, period.payment);
            // The coupon takes the conventions before it is moved into the leg; if it refuses
            // them, the whole leg fails.
            CORVANE_TRY(coupon.with_overnight_conventions(conventions));
            leg.cashflows.emplace_back(std::move(coupon));
        }
    }
    // Must come before front() and back() below, which are undefined on an empty vector; no
    // cashflows means no periods.
    if (leg.cashflows.empty()) return CoreError::invalid_value("Empty OIS schedule");
    const Date first_payment = periods.front().payment;
    const Date last_payment = periods.back().payment;

    // Empty on the overnight leg, which carries a spread and a market index instead. The discount
    // index is set on both legs. The currency is not set here: build() fills it in before create()
    // compares it.
    leg.rate = fixed_rate;
    if (!fixed_rate) {
        leg.spread = builder.spread;
        leg.market_index = builder.market_index;
    }
    leg.discount_index = builder.market_index;
    leg.leg_index = leg_index;
    leg.start_date = first_payment;
    leg.end_date = last_payment;
    leg.side = side;
    leg.is_linear = true;
    leg.asset_class = AssetClass::InterestRate;
    return leg;
}

}  // namespace

Result<OIS> OIS::create(std::string identifier, Leg<double> fixed_leg, Leg<double> overnight_leg, MarketIndex index,
                        Currency currency) {
    const RateIndex* rate_index = CORVANE_TRY(simple_overnight_index(index));
    // all_of is true on an empty range, so the test below checks for empty legs separately.
    const auto all_fixed = std::all_of(fixed_leg.cashflows.begin(), fixed_leg.cashflows.end(), [](const auto& flow) {
        return std::holds_alternative<FixedRateCoupon<double>>(flow);
    });
    const auto all_overnight =
        std::all_of(overnight_leg.cashflows.begin(), overnight_leg.cashflows.end(), [&](const auto& flow) {
            const auto* coupon = std::get_if<FloatingRateCoupon<double>>(&flow);
            return coupon != nullptr && coupon->is_overnight() && coupon->market_index() == index;
        });
    // The check that the leg has a market index must precede its dereference, and all comparisons
    // use `index` before it is moved into the swap.
    if (fixed_leg.cashflows.empty() || overnight_leg.cashflows.empty() || currency != fixed_leg.currency ||
        currency != overnight_leg.currency || currency != rate_index->currency() || !overnight_leg.market_index ||
        *overnight_leg.market_index != index || !all_fixed || !all_overnight)
        return CoreError::invalid_value("OIS requires fixed and overnight coupon legs in its index currency");

    // The legs are pushed one by one because a braced vector list would copy them; the order,
    // fixed then overnight, is what readers of `legs` rely on.
    OIS swap{std::move(identifier), {}, std::move(index), currency};
    swap.legs.reserve(2);
    swap.legs.push_back(std::move(fixed_leg));
    swap.legs.push_back(std::move(overnight_leg));
    return swap;
}

Date OIS::last_date() const {
    CORVANE_ASSERT(legs.size() >= 2, "an OIS without two legs");
    return std::max(legs[0].end_date, legs[1].end_date);
}

OisQuoteDetails default_ois_details(const MarketIndex& index) {
    OisQuoteDetails details;
    const MarketIndex::Tag tag = index.tag();
    details.settlement_days = tag == MarketIndex::Tag::SONIA ? 0 : tag == MarketIndex::Tag::CORRA ? 1 : 2;
    details.payment_lag_days = tag == MarketIndex::Tag::SOFR || tag == MarketIndex::Tag::SOFRCompounded ? 2 : 0;
    return details;
}

// Members are initialised in the order the struct declares them, and `details` comes before
// `market_index` there. That order matters: the default conventions must be read from `index`
// before it is moved from.
MakeOis::MakeOis(MarketIndex index, Date trade_date_, Period tenor_, double fixed_rate_)
    : details(default_ois_details(index)),
      tenor(tenor_),
      market_index(std::move(index)),
      fixed_rate(fixed_rate_),
      trade_date(trade_date_) {}

Result<OIS> MakeOis::build() && {
    const RateIndex* rate_index = CORVANE_TRY(simple_overnight_index(market_index));
    // The lags must not be negative, while the fixed rate and the spread may be; they need only be
    // finite.
    if (!std::isfinite(notional) || !(notional > 0.0) || !std::isfinite(fixed_rate) || !std::isfinite(spread) ||
        details.settlement_days < 0 || details.payment_lag_days < 0 || details.lookback_days < 0)
        return CoreError::invalid_value("Invalid OIS notional, rate, or lag");

    // Each calendar the quote leaves out falls back to the index's calendar, so a quote without
    // calendars uses one calendar throughout.
    const Calendar& index_calendar = rate_index->calendar();
    const Calendar& settlement_calendar = details.settlement_calendar ? *details.settlement_calendar : index_calendar;
    const Calendar& fixed_calendar = details.fixed_leg_calendar ? *details.fixed_leg_calendar : index_calendar;
    const Calendar& overnight_calendar =
        details.overnight_leg_calendar ? *details.overnight_leg_calendar : index_calendar;
    const Calendar& payment_calendar = details.payment_calendar ? *details.payment_calendar : index_calendar;

    const Date spot = settlement_calendar.advance(trade_date, details.settlement_days, TimeUnit::Days,
                                                  BusinessDayConvention::Following, false);
    Date start = overnight_calendar.adjust(spot, BusinessDayConvention::Following);
    if (details.forward_start) {
        const Period& forward = *details.forward_start;
        // The forward period is added to the unadjusted spot, not to the start adjusted above, so
        // a date is not rolled twice.
        start = overnight_calendar.adjust(spot.add_period(forward), forward.length < 0
                                                                        ? BusinessDayConvention::Preceding
                                                                        : BusinessDayConvention::Following);
    }
    const bool end_of_month = details.end_of_month.value_or(overnight_calendar.is_end_of_month(start));

    Date maturity = start.add_period(tenor);
    const bool month_based = tenor.units == TimeUnit::Months || tenor.units == TimeUnit::Years;
    // With the flag set, a start on Friday 28 February and a 3-month tenor first give 28 May, then
    // 31 May, and that Saturday rolls back to 30 May. Tenors in days or weeks skip this.
    if (month_based && end_of_month)
        maturity = overnight_calendar.adjust(Date::end_of_month(maturity), BusinessDayConvention::Preceding);
    // An explicit maturity overrides the tenor and the month-end move, but it must still fall
    // after the start.
    if (maturity_date) maturity = *maturity_date;
    if (!(start < maturity)) return CoreError::invalid_value("OIS maturity must follow its effective date");

    const RateDefinition index_definition = rate_index->rate_definition();
    // The fixed coupon accrues simply, on the quote's day counter or else the index's.
    const CouponRate<double> fixed_coupon_rate{fixed_rate, details.fixed_leg_frequency, Compounding::Simple,
                                               details.day_counter.value_or(index_definition.day_counter)};
    OvernightConventions conventions;
    conventions.lockout_days = details.lockout_days;
    conventions.lookback_days = details.lookback_days;
    conventions.averaging = details.averaging;
    conventions.observation_shift = details.observation_shift;
    conventions.compound_spread = details.compound_spread;

    const Side overnight_side = other_side(fixed_leg_side);
    const OisTerms terms{*this, start, maturity, end_of_month, payment_calendar};
    const std::vector<OisPeriod> fixed_periods =
        CORVANE_TRY(ois_periods(terms, fixed_calendar, details.fixed_leg_frequency));
    Leg<double> fixed_leg =
        CORVANE_TRY(ois_leg(terms, fixed_periods, fixed_leg_side, 0, fixed_coupon_rate, conventions));
    // Legs on one calendar and frequency share their periods.
    const bool same_periods =
        details.overnight_leg_frequency == details.fixed_leg_frequency && overnight_calendar == fixed_calendar;
    // When calendar or frequency differ, a second schedule runs between the same start and
    // maturity; a two-year swap with annual fixed and quarterly overnight coupons would have 2 and
    // 8 regular periods.
    const std::vector<OisPeriod> overnight_periods =
        same_periods ? fixed_periods
                     : CORVANE_TRY(ois_periods(terms, overnight_calendar, details.overnight_leg_frequency));
    Leg<double> overnight_leg =
        CORVANE_TRY(ois_leg(terms, overnight_periods, overnight_side, 1, std::nullopt, conventions));
    // Both legs need the currency before create(), which refuses a mismatch. The builder's index
    // and identifier are moved out only in this last call, after the legs have read them.
    const Currency currency = rate_index->currency();
    fixed_leg.currency = currency;
    overnight_leg.currency = currency;
    return OIS::create(std::move(identifier), std::move(fixed_leg), std::move(overnight_leg), std::move(market_index),
                       currency);
}

}  // namespace corvane
