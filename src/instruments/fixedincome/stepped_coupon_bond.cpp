/*
 * Builds a callable bond whose coupon and outstanding notional can change from period to period.
 * make_stepped_coupon_bond checks the required terms, generates the schedule, stretches the coupon
 * and percentage lists over its periods and lays out the flows; SteppedCouponBond::create then
 * checks the economic terms and sorts the call windows. create depends on the leg it receives,
 * taking the issue date from its first disbursement and the final payment from its end date. The
 * bond stores both lists as given, not stretched.
 */
#include "instruments/fixedincome/stepped_coupon_bond.hpp"

#include <algorithm>
#include <cmath>

#include "foundation/text/float_text.hpp"
#include "instruments/cashflows/make_leg.hpp"
#include "instruments/required_term.hpp"
#include "time/schedule.hpp"

namespace corvane {

namespace {

// Absolute, so it absorbs rounding only: a first percentage of 0.999 is refused.
constexpr double first_percentage_tolerance = 1e-12;

Result<void> check_first_percentage(double first) {
    if (std::abs(first - 1.0) > first_percentage_tolerance)
        return CoreError::invalid_value("The first outstanding-notional percentage must be 1.0");
    return {};
}

// Equal neighbours pass, since the notional may stay level: {1.0, 0.8, 0.8} is accepted and {1.0,
// 0.5, 0.6} is not.
Result<void> check_non_increasing(const std::vector<double>& percentages) {
    for (std::size_t i = 1; i < percentages.size(); ++i)
        if (percentages[i] > percentages[i - 1])
            return CoreError::invalid_value("Outstanding-notional percentages must be non-increasing");
    return {};
}

// The list stretched to `count` entries by repeating its last one.
template <class V>
std::vector<V> extended(const std::vector<V>& list, std::size_t count) {
    // The list must not be empty when it has to grow, because its last entry is read;
    // check_stepped_lists makes sure of that. {1.0, 0.8} over four periods becomes {1.0, 0.8, 0.8,
    // 0.8}. A list already longer than the count is returned uncut.
    std::vector<V> out = list;
    while (out.size() < count) out.push_back(list.back());
    return out;
}

}  // namespace

Result<void> validate_outstanding_notional_percentages(const std::vector<double>& percentages) {
    if (percentages.empty())
        return CoreError::invalid_value("Stepped-coupon bond requires at least one notional percentage");
    // The range test comes before the two checks below because a NaN compares false in both and
    // would pass them.
    for (double value : percentages)
        if (!std::isfinite(value) || !(value > 0.0) || value > 1.0)
            return CoreError::invalid_value("Outstanding-notional percentages must be in (0, 1], got " +
                                            message_float(value));
    CORVANE_TRY(check_first_percentage(percentages.front()));
    return check_non_increasing(percentages);
}

// Indices come out in order of first appearance. Coupons that are neither floating nor
// option-embedded add nothing, so a purely fixed list gives an empty result.
std::vector<MarketIndex> distinct_coupon_indices(const std::vector<Cashflow<DualFwd>>& coupons) {
    std::vector<MarketIndex> indices;
    auto add = [&](const MarketIndex& index) {
        if (std::find(indices.begin(), indices.end(), index) == indices.end()) indices.push_back(index);
    };
    for (const Cashflow<DualFwd>& coupon : coupons) {
        if (const auto* floating = std::get_if<FloatingRateCoupon<DualFwd>>(&coupon)) add(floating->market_index());
        if (const auto* embedded = std::get_if<OptionEmbeddedCoupon<DualFwd>>(&coupon)) add(embedded->market_index);
    }
    return indices;
}

CoreError stepped_bond_yield_not_defined_error() {
    return CoreError::invalid_value(
        "Yield-to-maturity and modified duration are not defined for SteppedCouponBond; use price, OAS, and "
        "sensitivities");
}

// Checks the terms in a fixed order and returns the first failure. The coupon and percentage lists
// are not compared with the leg's flows, so the caller must pass lists that describe the leg.
Result<SteppedCouponBond> SteppedCouponBond::create(std::string identifier, Leg<DualFwd> leg, double units,
                                                    Currency currency, std::vector<Cashflow<DualFwd>> coupons,
                                                    std::vector<double> notional_percentages,
                                                    std::vector<CallScheduleEntry> call_schedule) {
    if (!bond_units_range.contains(units))
        return CoreError::invalid_value("Stepped-coupon bond units must be finite and positive");
    if (coupons.empty())
        return CoreError::invalid_value("Stepped-coupon bond requires at least one coupon definition");
    for (const Cashflow<DualFwd>& coupon : coupons) CORVANE_TRY(validate_coupon(coupon));
    CORVANE_TRY(validate_outstanding_notional_percentages(notional_percentages));

    std::optional<Date> issue;
    // The first disbursement in the order of the flows gives the issue date; any later one is
    // ignored.
    for (const Cashflow<DualFwd>& flow : leg.cashflows) {
        if (const auto* disbursement = std::get_if<Disbursement>(&flow)) {
            issue = disbursement->payment_date;
            break;
        }
    }
    if (!issue) return CoreError::invalid_value("Stepped-coupon bond leg requires an initial disbursement");
    const Date final_payment = leg.end_date;

    for (const CallScheduleEntry& window : call_schedule) {
        CORVANE_TRY(validate_bond_call_window(window));
        // Units were checked at the top, so the scale comparison has a positive, finite base. With
        // units of 100, a strike of 102 passes and one of 1.02 is refused as being on another
        // scale.
        CORVANE_TRY(check_call_strike_scale(window, units));
        // Both comparisons are strict: a window that opens on the issue date or is still open on
        // the final payment date is refused. The earliest start is one day after issue, the latest
        // end one day before the final payment.
        if (!(*issue < window.start_date) || !(window.effective_end() < final_payment))
            return CoreError::invalid_value("Bond call window " + window.start_date.to_string() + " through " +
                                            window.effective_end().to_string() + " must follow start " +
                                            issue->to_string() + " and precede final payment " +
                                            final_payment.to_string());
    }
    // The overlap test compares neighbours only, so the windows must be sorted by start first. Two
    // windows with the same start always fail it, because each has been checked to end no earlier
    // than it starts.
    std::stable_sort(call_schedule.begin(), call_schedule.end(),
                     [](const CallScheduleEntry& a, const CallScheduleEntry& b) { return a.start_date < b.start_date; });
    if (call_windows_overlap(call_schedule))
        return CoreError::invalid_value("Bond call schedule contains overlapping inclusive windows");

    // Overrides whatever side the given leg carried.
    leg.side = Side::LongReceive;
    return SteppedCouponBond{std::move(leg),     std::move(identifier),           std::move(coupons),
                             std::move(notional_percentages), std::move(call_schedule), units,
                             currency};
}

namespace {

// Fills in the schedule defaults. The calendar is moved out of the builder, so later steps must
// not read it from there.
Result<Schedule> stepped_schedule(MakeSteppedCouponBond& builder, Date start_date, Date maturity_date) {
    MakeSchedule schedule_builder(start_date, maturity_date);
    schedule_builder.with_frequency(builder.payment_frequency.value_or(Frequency::Semiannual));
    schedule_builder.with_calendar(std::move(builder.calendar).value_or(Calendar()));
    schedule_builder.end_of_month = builder.end_of_month.value_or(false);
    schedule_builder.convention = builder.business_day_convention.value_or(BusinessDayConvention::Unadjusted);
    // The maturity date's convention falls back to the general business-day convention, and to
    // Unadjusted only when neither is given.
    schedule_builder.termination_date_convention = builder.termination_date_convention.value_or(
        builder.business_day_convention.value_or(BusinessDayConvention::Unadjusted));
    schedule_builder.rule = builder.date_generation_rule.value_or(DateGenerationRule::Backward);
    // A null date stands for a first or next-to-last coupon date that was not given.
    schedule_builder.first_date = builder.first_coupon_date.value_or(Date::null());
    schedule_builder.next_to_last_date = builder.next_to_last_coupon_date.value_or(Date::null());
    return schedule_builder.build();
}

// The coupon and notional-percentage lists against the bond's `periods`.
Result<void> check_stepped_lists(const MakeSteppedCouponBond& builder, std::size_t periods) {
    // Empty lists are refused before anything reads their first or last entry, here or in
    // stepped_leg.
    if (builder.coupons.empty())
        return CoreError::invalid_value("Stepped-coupon bond requires at least one coupon definition");
    if (builder.notional_percentages.empty())
        return CoreError::invalid_value("Stepped-coupon bond requires at least one notional percentage");
    // A shorter list is fine, as its last entry is repeated later; a longer one is an error
    // because its extra entries would have no period to apply to.
    if (builder.coupons.size() > periods)
        return CoreError::invalid_value("Coupon list has " + std::to_string(builder.coupons.size()) +
                                        " entries but the bond has only " + std::to_string(periods) +
                                        " payment periods");
    if (builder.notional_percentages.size() > periods)
        return CoreError::invalid_value("Notional-percentage list has " +
                                        std::to_string(builder.notional_percentages.size()) +
                                        " entries but the bond has only " + std::to_string(periods) +
                                        " payment periods");
    // Only the first percentage is checked at this point; stepped_leg checks the order and create
    // the range.
    return check_first_percentage(builder.notional_percentages.front());
}

// The convention of the fixed coupons when a coupon day counter is given.
std::optional<RateDefinition> fixed_coupon_convention(const std::optional<DayCounter>& day_counter) {
    if (!day_counter) return std::nullopt;
    return RateDefinition{day_counter.value(), Compounding::Simple, Frequency::Annual};
}

// The bond's leg: the disbursement, then each period's coupon on its outstanding
// notional and what the next period no longer carries, repaid.
Result<Leg<DualFwd>> stepped_leg(const MakeSteppedCouponBond& builder, const std::vector<Date>& dates,
                                 const LegTerms& terms) {
    const double notional = terms.notional;
    // A schedule of n dates bounds n - 1 periods. The caller must pass at least two dates: with
    // none this subtraction would wrap round, and with one there would be no first period end to
    // read below.
    const std::size_t periods = dates.size() - 1;
    const std::vector<Cashflow<DualFwd>> coupons = extended(builder.coupons, periods);
    const std::vector<double> percentages = extended(builder.notional_percentages, periods);
    CORVANE_TRY(check_non_increasing(percentages));
    // The unstretched list is enough, since repeating its last coupon brings in no new index.
    const std::vector<MarketIndex> indices = distinct_coupon_indices(builder.coupons);
    const std::optional<RateDefinition> fixed_convention = fixed_coupon_convention(builder.coupon_day_counter);

    Leg<DualFwd> leg;
    // Room for the disbursement plus at most a coupon and a redemption per period: 21 flows for 10
    // periods.
    leg.cashflows.reserve(2 * periods + 1);
    leg.cashflows.push_back(Disbursement{notional, terms.start_date});
    bool linear = true;
    // On a notional of 1,000,000 with percentages {1.0, 0.8, 0.5}, the coupons run on 1,000,000,
    // 800,000 and 500,000, and the redemptions are 200,000, 300,000 and 500,000, which together
    // repay the full notional.
    for (std::size_t i = 0; i < periods; ++i) {
        Cashflow<DualFwd> coupon = CORVANE_TRY(redate_coupon(coupons[i], percentages[i] * notional, dates[i],
                                                             dates[i + 1], dates[i + 1], fixed_convention));
        // A bond's fixed coupon accrues linearly, whatever compounding its definition names.
        if (auto* fixed = std::get_if<FixedRateCoupon<DualFwd>>(&coupon)) fixed->rate.compounding = Compounding::Simple;
        // One option-embedded coupon is enough to mark the whole leg as not linear.
        if (std::holds_alternative<OptionEmbeddedCoupon<DualFwd>>(coupon)) linear = false;
        leg.cashflows.push_back(std::move(coupon));
        // Nothing is left after the last period.
        const double next = i + 1 < periods ? percentages[i + 1] : 0.0;
        const double repaid = (percentages[i] - next) * notional;
        // A period whose percentage equals the next one repays nothing and gets no redemption
        // flow.
        if (repaid > 0.0) leg.cashflows.push_back(Redemption{repaid, dates[i + 1]});
    }
    // The leg names a market index only when its coupons share a single one; with none or several
    // the field keeps its default.
    if (indices.size() == 1) leg.market_index = indices.front();
    leg.side = Side::LongReceive;
    leg.is_linear = linear;
    leg.asset_class = AssetClass::FixedIncome;
    leg.leg_index = 0;
    leg.currency = terms.currency;
    // This is the end of the first period, not the issue date. The issue date is carried by the
    // disbursement, which is where create looks for it.
    leg.start_date = dates[1];
    leg.end_date = dates.back();
    return leg;
}

}  // namespace

Result<SteppedCouponBond> make_stepped_coupon_bond(MakeSteppedCouponBond builder) {
    const Date start_date = CORVANE_TRY(required_term(builder.start_date, "Start date"));
    const Date maturity_date = CORVANE_TRY(required_term(builder.maturity_date, "Maturity date"));
    const double notional = CORVANE_TRY(required_term(builder.notional, "Notional"));
    std::string identifier = CORVANE_TRY(required_term(std::move(builder.identifier), "Identifier"));
    const Currency currency = CORVANE_TRY(required_term(builder.currency, "Currency"));
    if (!bond_face_range.contains(notional))
        return CoreError::invalid_value("Stepped-coupon bond notional must be finite and positive");

    const Schedule schedule = CORVANE_TRY(stepped_schedule(builder, start_date, maturity_date));
    // Must come before the period count below, which subtracts one from the number of dates.
    if (schedule.dates.size() < 2)
        return CoreError::invalid_value("Stepped-coupon bond requires at least one coupon period");
    CORVANE_TRY(check_stepped_lists(builder, schedule.dates.size() - 1));
    const LegTerms terms{notional, start_date, maturity_date, currency};
    Leg<DualFwd> leg = CORVANE_TRY(stepped_leg(builder, schedule.dates, terms));

    // The lists are moved only now, because stepped_leg read them from the builder. create does
    // the remaining checks, so a bad call window or percentage range is reported only after the
    // leg has been built.
    return SteppedCouponBond::create(std::move(identifier), std::move(leg), builder.units.value_or(100.0), currency,
                                     std::move(builder.coupons), std::move(builder.notional_percentages),
                                     std::move(builder.call_schedule));
}

}  // namespace corvane
