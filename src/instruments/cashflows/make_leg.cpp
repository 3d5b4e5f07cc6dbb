/*
 * Turns the optional terms of a leg builder into a finished leg, or into the first error met.
 * build() reads the terms common to every structure, checks the amounts, then branches: coupon
 * legs get a schedule, a notional per period and their coupons, Zero legs keep only the two ends
 * of a schedule, and Other legs copy the flows they were given. On the coupon path the period
 * notionals are settled first, because the coupons are computed on them. Several steps move terms
 * out of the builder, so a term must not be read again after the step that takes it.
 */
#include "instruments/cashflows/make_leg.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "foundation/errors/core_error.hpp"
#include "indices/rate_index.hpp"
#include "instruments/amounts.hpp"
#include "instruments/cashflows/coupons_from_dates.hpp"
#include "instruments/required_term.hpp"
#include "time/schedule.hpp"

namespace corvane {

namespace {

// Embedded is a floating leg with at least one strike; strikes on a fixed leg are refused.
enum class CouponKind { Fixed, Floating, Embedded };

// The terms every leg needs, read in this order.
struct LegBasics {
    PaymentStructure structure;
    Frequency frequency;
    Side side;
    Currency currency;
};

// The checked periods of a coupon leg.
struct CouponPeriods {
    // Period i runs from dates[i] to dates[i + 1]. coupon_periods refuses an empty list, which the
    // later size() - 1 and front() rely on.
    std::vector<Date> dates;
    double notional;
};

// The notional of each period and the repayments an amortising leg makes after its
// coupons; a bullet leg's one redemption is laid out with its disbursement.
struct Principal {
    // The balance outstanding during each period, one entry per period, on which that period's
    // coupon is computed.
    std::vector<double> notionals;
    std::vector<Redemption> redemptions;
};

CoreError not_set(const char* what) { return CoreError::value_not_set(what); }

CoreError not_finite_amount() { return CoreError::invalid_value("Notionals and amounts must be finite"); }

template <class T>
Result<LegBasics> leg_basics(const MakeLeg<T>& builder) {
    const PaymentStructure structure = CORVANE_TRY(required_term(builder.payment_structure, "Structure"));
    const Frequency frequency = CORVANE_TRY(required_term(builder.payment_frequency, "Payment frequency"));
    const Side side = CORVANE_TRY(required_term(builder.side, "Side"));
    const Currency currency = CORVANE_TRY(required_term(builder.currency, "Currency"));
    return LegBasics{structure, frequency, side, currency};
}

// An absent map passes, since only Other legs need the maps and build_other_leg reports a missing
// one itself.
bool all_finite(const std::optional<std::map<Date, double>>& flows) {
    if (!flows) return true;
    return std::all_of(flows->begin(), flows->end(), [](const auto& flow) { return std::isfinite(flow.second); });
}

// Amounts are refused where rates are: a non-finite amount would value to NaN or
// infinity without a word, and a negative notional would turn the leg's side.
template <class T>
Result<void> check_amounts(const MakeLeg<T>& builder) {
    // An absent notional passes here: Other legs do without one, and the other paths ask for it
    // themselves.
    if (builder.notional) CORVANE_TRY(required_amount(builder.notional, "Leg", "Notional"));
    // Runs for every structure, so a non-finite entry in either map also fails a leg that would
    // not use the maps.
    if (!all_finite(builder.disbursements) || !all_finite(builder.redemptions)) return not_finite_amount();
    return {};
}

// The given end date, else the start plus the tenor.
template <class T>
Result<Date> end_date_of(const MakeLeg<T>& builder, Date start) {
    // A tenor counts only without an end date; when neither is given, the error below names the
    // tenor.
    if (builder.tenor && !builder.end_date) return start.add_period(builder.tenor.value());
    return required_term(builder.end_date, "Tenor");
}

template <class T>
Result<CouponKind> coupon_kind(const MakeLeg<T>& builder, PaymentStructure structure) {
    const RateType rate_type = CORVANE_TRY(required_term(builder.rate_type, "Rate type"));
    const bool embeds_options = builder.caplet_strike || builder.floorlet_strike;
    if (rate_type == RateType::Floating) {
        // The constant payment is worked out from the compound factor of each period, which a
        // floating leg does not know when it is built.
        if (structure == PaymentStructure::EqualPayments) {
            return CoreError::invalid_value("Equal payments structure is not compatible with floating rate leg");
        }
        return embeds_options ? CouponKind::Embedded : CouponKind::Floating;
    }
    if (embeds_options) {
        return CoreError::invalid_value("Caplet and floorlet strikes should not be set for fixed rate leg");
    }
    return CouponKind::Fixed;
}

// A rate that compounds needs a frequency that can.
template <class T>
Result<void> check_compounding(const std::optional<CouponRate<T>>& rate) {
    // Only success or failure matters here; the number of periods is dropped. An absent rate
    // passes, and a fixed leg without one is refused in lay_out_fixed_leg.
    if (rate) CORVANE_TRY(compounding_periods_per_year(rate->compounding, rate->frequency));
    return {};
}

// The end of an irregular first period, after the start; Date::null() when not given.
Result<Date> first_coupon_date(const std::optional<Date>& given, Date start) {
    const Date first = given.value_or(Date::null());
    // Tests `given` first, so the null date used for an absent one is never compared with the
    // start. A first coupon date equal to the start is refused too.
    if (given && !(first > start)) return CoreError::invalid_value("First coupon date must be after start date");
    return first;
}

template <class T>
Result<Schedule> coupon_schedule(MakeLeg<T>& builder, const LegBasics& basics, Date start, Date end) {
    MakeSchedule schedule_builder(start, end);
    schedule_builder.with_frequency(basics.frequency);
    schedule_builder.end_of_month = builder.end_of_month.value_or(false);
    schedule_builder.with_calendar(std::move(builder.calendar).value_or(Calendar()));
    schedule_builder.convention = builder.business_day_convention.value_or(BusinessDayConvention::Unadjusted);
    // A rule given by the caller wins over both defaults. Changing a default can move the coupon
    // dates, and with them the amounts, of legs that give no rule.
    schedule_builder.rule = builder.date_generation_rule.value_or(
        basics.structure == PaymentStructure::Bullet ? DateGenerationRule::Forward : DateGenerationRule::Backward);
    schedule_builder.first_date = CORVANE_TRY(first_coupon_date(builder.first_coupon_date, start));
    return schedule_builder.build();
}

// The coupon dates and the notional, in the leg's check order.
template <class T>
Result<CouponPeriods> coupon_periods(MakeLeg<T>& builder, const LegBasics& basics) {
    const Date start = CORVANE_TRY(required_term(builder.start_date, "Start date"));
    const Date end = CORVANE_TRY(end_date_of(builder, start));
    Schedule schedule = CORVANE_TRY(coupon_schedule(builder, basics, start, end));
    // Asked for after the schedule is built, so a leg with bad dates and no notional reports the
    // dates.
    const double notional = CORVANE_TRY(required_term(builder.notional, "Notional"));
    // An empty list must stop here: size() - 1 is unsigned and would wrap round to a huge period
    // count.
    if (schedule.dates.empty()) return not_set("Schedule dates");
    return CouponPeriods{std::move(schedule.dates), notional};
}

// Period notionals of an annuity whose constant payment (interest plus principal)
// repays the notional: with F(i) the compound factor of period i, the payment is
// N / sum_i prod_{k<=i} 1/F(k), and each repayment is the payment less the period's
// interest. The last repayment takes the remaining balance, so the repayments sum
// to the notional exactly.
std::vector<double> annuity_repayments(double notional, const std::vector<double>& factors) {
    // After period i, `discount` is the product of 1/F up to i, and `annuity` is the value today
    // of one unit paid at the end of every period so far.
    double annuity = 0.0;
    double discount = 1.0;
    for (double factor : factors) {
        discount /= factor;
        annuity += discount;
    }
    // For a notional of 100 and two factors of 1.1, the annuity is 0.909091 + 0.826446 = 1.735537
    // and the payment 57.619. The first repayment is 57.619 - 10 = 47.619, and the last takes the
    // remaining 52.381. With all factors at 1 there is no interest and the payment is the notional
    // divided by the number of periods.
    const double payment = notional / annuity;
    std::vector<double> repayments(factors.size());
    double outstanding = notional;
    for (std::size_t i = 0; i < factors.size(); ++i) {
        // factors[i] - 1 is the interest on one unit of balance. Giving the last period the whole
        // balance absorbs the rounding left by the earlier subtractions.
        repayments[i] = i + 1 == factors.size() ? outstanding : payment - (factors[i] - 1.0) * outstanding;
        outstanding -= repayments[i];
    }
    return repayments;
}

// The redemption list stays empty because lay_out_flows adds the bullet redemption itself; an
// entry here would repay the notional twice.
Principal bullet_principal(const CouponPeriods& periods) {
    return Principal{std::vector<double>(periods.dates.size() - 1, periods.notional), {}};
}

// Repays the same part at the end of each period: 1,200 over four periods gives parts of 300 and
// period notionals of 1,200, 900, 600 and 300. Each notional is computed from the start as
// notional - i x part, so rounding does not build up from period to period.
Principal equal_redemptions(const CouponPeriods& periods) {
    const std::vector<Date>& dates = periods.dates;
    const std::size_t count = dates.size() - 1;
    const double part = periods.notional / static_cast<double>(count);
    Principal principal;
    for (std::size_t i = 0; i < count; ++i) {
        principal.notionals.push_back(periods.notional - static_cast<double>(i) * part);
        principal.redemptions.push_back(Redemption{part, dates[i + 1]});
    }
    return principal;
}

// Splits the notional so that interest plus repayment is the same in every period. The factors are
// held as plain doubles, so on active numbers the notionals and repayments carry no sensitivity to
// the rate.
template <class T>
Principal equal_payments(const CouponPeriods& periods, const CouponRate<T>& rate) {
    const std::vector<Date>& dates = periods.dates;
    const std::size_t count = dates.size() - 1;
    std::vector<double> factors(count);
    for (std::size_t i = 0; i < count; ++i) {
        factors[i] = rate.compound_factor(rate.year_fraction(dates[i], dates[i + 1]));
    }
    const std::vector<double> repayments = annuity_repayments(periods.notional, factors);
    Principal principal;
    double outstanding = periods.notional;
    for (std::size_t i = 0; i < count; ++i) {
        // Recorded before the repayment is subtracted, because the coupon accrues on the balance
        // at the start of the period. With the figures used in annuity_repayments the notionals
        // are 100 and 52.381.
        principal.notionals.push_back(outstanding);
        outstanding -= repayments[i];
        principal.redemptions.push_back(Redemption{repayments[i], dates[i + 1]});
    }
    return principal;
}

// Lays out the disbursement, a bullet leg's redemption, the coupons `add_coupons`
// appends for the period notionals, then an amortising leg's repayments.
template <class T, class AddCoupons>
Result<void> lay_out_flows(Leg<T>& leg, const CouponPeriods& periods, PaymentStructure structure,
                           const Principal& principal, AddCoupons add_coupons) {
    const std::vector<Date>& dates = periods.dates;
    const bool bullet = structure == PaymentStructure::Bullet;
    std::vector<Cashflow<T>>& flows = leg.cashflows;
    // Room for the disbursement, a bullet redemption, one coupon per period and, when amortising,
    // one repayment per period: four periods reserve 6 slots for a bullet leg and 10 for an
    // amortising one.
    flows.reserve(2 + principal.notionals.size() + (bullet ? 0 : principal.notionals.size()));
    flows.push_back(Disbursement{periods.notional, dates.front()});
    if (bullet) flows.push_back(Redemption{periods.notional, dates.back()});
    // An error here leaves the leg half filled. That does no harm, because the error travels up
    // through build_coupon_leg, which drops its local leg. A schedule of a single date also ends
    // here, as the coupon steps require two.
    CORVANE_TRY(add_coupons(flows, principal.notionals));
    for (const Redemption& redemption : principal.redemptions) flows.push_back(redemption);
    leg.start_date = dates.size() > 1 ? dates[1] : dates[0];
    leg.end_date = dates.back();
    return {};
}

template <class T>
Result<void> lay_out_fixed_leg(Leg<T>& leg, MakeLeg<T>& builder, PaymentStructure structure,
                               const CouponPeriods& periods) {
    // Taken out of the builder before the principal is laid out, since equal payments need the
    // rate as well as the coupons do.
    CouponRate<T> rate = CORVANE_TRY(required_term(std::move(builder.rate), "Rate"));
    const Principal principal = structure == PaymentStructure::Bullet             ? bullet_principal(periods)
                                : structure == PaymentStructure::EqualRedemptions ? equal_redemptions(periods)
                                                                                  : equal_payments(periods, rate);
    CORVANE_TRY(lay_out_flows(leg, periods, structure, principal, [&](auto& flows, const auto& notionals) {
        return fixed_coupons_from_dates(flows, periods.dates, notionals, rate);
    }));
    // Moved only now: the coupon step above captures `rate` by reference and would otherwise read
    // a moved-from value.
    leg.rate = std::move(rate);
    return {};
}

// Floating legs are never EqualPayments: coupon_kind refuses that pairing.
template <class T>
Result<void> lay_out_floating_leg(Leg<T>& leg, MakeLeg<T>& builder, CouponKind kind, const LegBasics& basics,
                                  const CouponPeriods& periods) {
    const T spread(CORVANE_TRY(required_term(builder.spread, "Spread")));
    MarketIndex index = CORVANE_TRY(required_term(std::move(builder.market_index), "Forward Market Index"));
    CORVANE_TRY(check_leg_index_currency(index, basics.currency));
    // Everything but Bullet is treated as equal redemptions. A new structure that reaches this
    // point through the default branch of build() would be laid out that way too.
    const Principal principal = basics.structure == PaymentStructure::Bullet ? bullet_principal(periods)
                                                                             : equal_redemptions(periods);
    CORVANE_TRY(lay_out_flows(leg, periods, basics.structure, principal, [&](auto& flows, const auto& notionals) {
        const std::vector<Date>& dates = periods.dates;
        // The two coupon steps take index and spread in opposite order.
        if (kind == CouponKind::Floating) return floating_coupons_from_dates(flows, dates, notionals, index, spread);
        return embedded_coupons_from_dates(flows, dates, notionals, spread, index, builder.floorlet_strike,
                                           builder.caplet_strike);
    }));
    leg.spread = spread;
    // Moved last, for the same reason as the fixed rate: the coupon step reads `index` by
    // reference.
    leg.market_index = std::move(index);
    return {};
}

// Fills what does not depend on the structure; the caller adds flows, dates and rate terms. It
// moves the discount index out of the builder, so it can be called only once per build.
template <class T>
Leg<T> empty_leg(MakeLeg<T>& builder, const LegBasics& basics) {
    Leg<T> leg;
    leg.currency = basics.currency;
    leg.side = basics.side;
    leg.discount_index = std::move(builder.discount_index);
    leg.leg_index = builder.leg_index.value_or(0);
    leg.asset_class = builder.asset_class;
    leg.is_linear = true;
    return leg;
}

// The compounding check has to come before the fixed leg is laid out, which moves the rate out of
// the builder. The leg is created only once kind, compounding and periods have all passed.
template <class T>
Result<Leg<T>> build_coupon_leg(MakeLeg<T>& builder, const LegBasics& basics) {
    const CouponKind kind = CORVANE_TRY(coupon_kind(builder, basics.structure));
    CORVANE_TRY(check_compounding(builder.rate));
    const CouponPeriods periods = CORVANE_TRY(coupon_periods(builder, basics));
    Leg<T> leg = empty_leg(builder, basics);
    if (kind == CouponKind::Fixed) CORVANE_TRY(lay_out_fixed_leg(leg, builder, basics.structure, periods));
    else CORVANE_TRY(lay_out_floating_leg(leg, builder, kind, basics, periods));
    return leg;
}

// Builds a whole schedule but keeps only its first and last dates, so both ends come from the same
// calendar, convention and rule handling as a coupon leg's. The notional goes out at one end and
// the same amount comes back at the other; a rate or spread on the builder is not read.
template <class T>
Result<Leg<T>> build_zero_leg(MakeLeg<T>& builder, const LegBasics& basics) {
    const Date start = CORVANE_TRY(required_term(builder.start_date, "Start date"));
    const Date end = CORVANE_TRY(end_date_of(builder, start));

    MakeSchedule schedule_builder(start, end);
    schedule_builder.with_frequency(basics.frequency);
    schedule_builder.with_calendar(std::move(builder.calendar).value_or(Calendar()));
    schedule_builder.convention = builder.business_day_convention.value_or(BusinessDayConvention::Unadjusted);
    schedule_builder.rule = builder.date_generation_rule.value_or(DateGenerationRule::Backward);
    const Schedule schedule = CORVANE_TRY(schedule_builder.build());

    const double notional = CORVANE_TRY(required_term(builder.notional, "Notional"));
    if (schedule.dates.empty()) return not_set("Schedule dates");
    Leg<T> leg = empty_leg(builder, basics);
    leg.cashflows.push_back(Disbursement{notional, schedule.dates.front()});
    leg.cashflows.push_back(Redemption{notional, schedule.dates.back()});
    leg.start_date = schedule.dates.front();
    leg.end_date = schedule.dates.back();
    return leg;
}

// Returns 0 for an empty map.
double total(const std::map<Date, double>& flows) {
    double sum = 0.0;
    for (const auto& [date, amount] : flows) sum += amount;
    return sum;
}

template <class T>
Result<Leg<T>> build_other_leg(MakeLeg<T>& builder, const LegBasics& basics) {
    const std::map<Date, double> disbursements =
        CORVANE_TRY(required_term(std::move(builder.disbursements), "Disbursements"));
    const std::map<Date, double> redemptions =
        CORVANE_TRY(required_term(std::move(builder.redemptions), "Redemptions"));
    // Compares absolute totals, so the two maps may use opposite signs: -100 disbursed matches 100
    // redeemed. The tolerance is a fixed amount, not a share of the notional.
    if (std::abs(std::abs(total(disbursements)) - std::abs(total(redemptions))) > 1e-6) {
        return CoreError::invalid_value("Notional and redemption must be equal");
    }

    // Disbursements, then redemptions, each group in date order.
    Leg<T> leg = empty_leg(builder, basics);
    // Each map is sorted by date, but the two may overlap, so the earliest and latest dates are
    // tracked across both.
    std::optional<Date> first, last;
    auto span = [&](Date date) {
        if (!first || date < *first) first = date;
        if (!last || date > *last) last = date;
    };
    for (const auto& [date, amount] : disbursements) {
        leg.cashflows.push_back(Disbursement{amount, date});
        span(date);
    }
    for (const auto& [date, amount] : redemptions) {
        leg.cashflows.push_back(Redemption{amount, date});
        span(date);
    }
    // Two empty maps both total 0 and pass the check above, giving a leg without flows; the epoch
    // then fills its dates.
    const Date epoch = Date::from_ymd(1970, 1, 1);
    leg.start_date = first.value_or(epoch);
    leg.end_date = last.value_or(epoch);
    return leg;
}

}  // namespace

// Callable only on an expiring builder, because the steps below move terms out of it. The amounts
// are checked before the branch so that the check covers every structure.
template <class T>
Result<Leg<T>> MakeLeg<T>::build() && {
    MakeLeg<T> builder = std::move(*this);
    const LegBasics basics = CORVANE_TRY(leg_basics(builder));
    CORVANE_TRY(check_amounts(builder));
    switch (basics.structure) {
        case PaymentStructure::Zero: return build_zero_leg(builder, basics);
        case PaymentStructure::Other: return build_other_leg(builder, basics);
        default: return build_coupon_leg(builder, basics);
    }
}

// These must stay below the definition of build(): an explicit instantiation covers only the
// members already defined at that point.
template struct MakeLeg<double>;
template struct MakeLeg<DualFwd>;

// Builds a leg and, on failure, adds the instrument's kind and identifier to the error when its
// given dates are equal or reversed. A leg given by tenor has no end date to compare and keeps its
// error as it is.
template <class T>
Result<Leg<T>> build_instrument_leg(MakeLeg<T> leg, std::string_view kind, std::string_view identifier) {
    // Copied first, because build() consumes the builder and the message below still needs both
    // dates.
    const std::optional<Date> start = leg.start_date;
    const std::optional<Date> end = leg.end_date;
    Result<Leg<T>> built = std::move(leg).build();
    // A successful build is returned whatever the two dates say; Other legs, for instance, never
    // read them.
    if (built || !start || !end || *start < *end) return built;
    return CoreError::with_detail(std::move(built).error(),
                                  TradeQuote{std::string(kind) + " ", std::string(identifier),
                                             " matures on " + end->to_string() + ", not after its start on " +
                                                 start->to_string() + ": give a maturity_date after its start_date"});
}

template Result<Leg<double>> build_instrument_leg(MakeLeg<double>, std::string_view, std::string_view);
template Result<Leg<DualFwd>> build_instrument_leg(MakeLeg<DualFwd>, std::string_view, std::string_view);

}  // namespace corvane
