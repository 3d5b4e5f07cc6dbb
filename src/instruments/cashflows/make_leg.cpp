#include "instruments/cashflows/make_leg.hpp"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/text/readable_text.hpp"
#include "indices/rate_index.hpp"
#include "instruments/amounts.hpp"
#include "instruments/cashflows/coupons_from_dates.hpp"
#include "instruments/required_term.hpp"
#include "time/schedule.hpp"

namespace corvane {

namespace {

enum class CouponKind { Fixed, Floating, Embedded };

CoreError not_set(const char* what) { return CoreError::value_not_set(what); }

CoreError not_finite_amount() { return CoreError::invalid_value("Notionals and amounts must be finite"); }

template <class T>
Result<Date> end_date_of(const MakeLeg<T>& builder) {
    if (builder.end_date) return *builder.end_date;
    if (builder.tenor) return builder.start_date->add_period(*builder.tenor);
    return not_set("Tenor");
}

// Period notionals of an annuity whose constant payment (interest plus principal)
// repays the notional: with F(i) the compound factor of period i, the payment is
// N / sum_i prod_{k<=i} 1/F(k), and each repayment is the payment less the period's
// interest. The last repayment takes the remaining balance, so the repayments sum
// to the notional exactly.
std::vector<double> annuity_repayments(double notional, const std::vector<double>& factors) {
    double annuity = 0.0;
    double discount = 1.0;
    for (double factor : factors) {
        discount /= factor;
        annuity += discount;
    }
    const double payment = notional / annuity;
    std::vector<double> repayments(factors.size());
    double outstanding = notional;
    for (std::size_t i = 0; i < factors.size(); ++i) {
        repayments[i] = i + 1 == factors.size() ? outstanding : payment - (factors[i] - 1.0) * outstanding;
        outstanding -= repayments[i];
    }
    return repayments;
}

template <class T>
Leg<T> empty_leg(MakeLeg<T>& builder) {
    Leg<T> leg;
    leg.currency = *builder.currency;
    leg.side = *builder.side;
    leg.discount_index = std::move(builder.discount_index);
    leg.leg_index = builder.leg_index.value_or(0);
    leg.asset_class = builder.asset_class;
    leg.is_linear = true;
    return leg;
}

template <class T>
Result<Leg<T>> build_coupon_leg(MakeLeg<T>& builder) {
    const PaymentStructure structure = *builder.payment_structure;
    CORVANE_TRY(required_term(builder.rate_type, "Rate type"));
    CouponKind kind = CouponKind::Fixed;
    if (*builder.rate_type == RateType::Floating) {
        if (structure == PaymentStructure::EqualPayments) {
            return CoreError::invalid_value("Equal payments structure is not compatible with floating rate leg");
        }
        kind = builder.caplet_strike || builder.floorlet_strike ? CouponKind::Embedded : CouponKind::Floating;
    } else if (builder.caplet_strike || builder.floorlet_strike) {
        return CoreError::invalid_value("Caplet and floorlet strikes should not be set for fixed rate leg");
    }
    // A rate that compounds needs a frequency that can.
    if (builder.rate) CORVANE_TRY(compounding_periods_per_year(builder.rate->compounding, builder.rate->frequency));
    CORVANE_TRY(required_term(builder.start_date, "Start date"));
    const Date start = *builder.start_date;
    const Date end = CORVANE_TRY(end_date_of(builder));

    MakeSchedule schedule_builder(start, end);
    schedule_builder.with_frequency(*builder.payment_frequency);
    schedule_builder.end_of_month = builder.end_of_month.value_or(false);
    schedule_builder.with_calendar(builder.calendar ? std::move(*builder.calendar) : Calendar());
    schedule_builder.convention = builder.business_day_convention.value_or(BusinessDayConvention::Unadjusted);
    schedule_builder.rule = builder.date_generation_rule.value_or(
        structure == PaymentStructure::Bullet ? DateGenerationRule::Forward : DateGenerationRule::Backward);
    if (builder.first_coupon_date) {
        if (!(*builder.first_coupon_date > start)) {
            return CoreError::invalid_value("First coupon date must be after start date");
        }
        schedule_builder.first_date = *builder.first_coupon_date;
    }
    const Schedule schedule = CORVANE_TRY(schedule_builder.build());
    const std::vector<Date>& dates = schedule.dates;

    CORVANE_TRY(required_term(builder.notional, "Notional"));
    if (dates.empty()) return not_set("Schedule dates");
    const double notional = *builder.notional;
    const std::size_t periods = dates.size() - 1;

    Leg<T> leg = empty_leg(builder);
    std::vector<Cashflow<T>>& flows = leg.cashflows;
    std::vector<double> notionals;
    std::vector<Redemption> redemptions;  // appended after the coupons
    // The disbursement, a coupon per period, and one redemption or one per period.
    flows.reserve(2 + periods + (structure == PaymentStructure::Bullet ? 0 : periods));
    flows.push_back(Disbursement{notional, dates.front()});
    switch (structure) {
        case PaymentStructure::Bullet:
            notionals.assign(periods, notional);
            flows.push_back(Redemption{notional, dates.back()});
            break;
        case PaymentStructure::EqualRedemptions: {
            const double part = notional / static_cast<double>(periods);
            for (std::size_t i = 0; i < periods; ++i) {
                notionals.push_back(notional - static_cast<double>(i) * part);
                redemptions.push_back(Redemption{part, dates[i + 1]});
            }
            break;
        }
        default: {  // EqualPayments
            CORVANE_TRY(required_term(builder.rate, "Rate"));
            std::vector<double> factors(periods);
            for (std::size_t i = 0; i < periods; ++i) {
                factors[i] = builder.rate->compound_factor(builder.rate->year_fraction(dates[i], dates[i + 1]));
            }
            const std::vector<double> repayments = annuity_repayments(notional, factors);
            double outstanding = notional;
            for (std::size_t i = 0; i < periods; ++i) {
                notionals.push_back(outstanding);
                outstanding -= repayments[i];
                redemptions.push_back(Redemption{repayments[i], dates[i + 1]});
            }
            break;
        }
    }

    if (kind == CouponKind::Fixed) {
        CORVANE_TRY(required_term(builder.rate, "Rate"));
        CORVANE_TRY(fixed_coupons_from_dates(flows, dates, notionals, *builder.rate));
        leg.rate = std::move(builder.rate);
    } else {
        CORVANE_TRY(required_term(builder.spread, "Spread"));
        CORVANE_TRY(required_term(builder.market_index, "Forward Market Index"));
        CORVANE_TRY(check_leg_index_currency(*builder.market_index, *builder.currency));
        const T spread(*builder.spread);
        if (kind == CouponKind::Floating) {
            CORVANE_TRY(floating_coupons_from_dates(flows, dates, notionals, *builder.market_index, spread));
        } else {
            CORVANE_TRY(embedded_coupons_from_dates(flows, dates, notionals, spread, *builder.market_index,
                                                    builder.floorlet_strike, builder.caplet_strike));
        }
        leg.spread = spread;
        leg.market_index = std::move(builder.market_index);
    }
    for (Redemption& redemption : redemptions) flows.push_back(redemption);
    leg.start_date = dates.size() > 1 ? dates[1] : dates[0];
    leg.end_date = dates.back();
    return leg;
}

template <class T>
Result<Leg<T>> build_zero_leg(MakeLeg<T>& builder) {
    CORVANE_TRY(required_term(builder.start_date, "Start date"));
    const Date start = *builder.start_date;
    const Date end = CORVANE_TRY(end_date_of(builder));

    MakeSchedule schedule_builder(start, end);
    schedule_builder.with_frequency(*builder.payment_frequency);
    schedule_builder.with_calendar(builder.calendar ? std::move(*builder.calendar) : Calendar());
    schedule_builder.convention = builder.business_day_convention.value_or(BusinessDayConvention::Unadjusted);
    schedule_builder.rule = builder.date_generation_rule.value_or(DateGenerationRule::Backward);
    const Schedule schedule = CORVANE_TRY(schedule_builder.build());

    CORVANE_TRY(required_term(builder.notional, "Notional"));
    if (schedule.dates.empty()) return not_set("Schedule dates");
    Leg<T> leg = empty_leg(builder);
    leg.cashflows.push_back(Disbursement{*builder.notional, schedule.dates.front()});
    leg.cashflows.push_back(Redemption{*builder.notional, schedule.dates.back()});
    leg.start_date = schedule.dates.front();
    leg.end_date = schedule.dates.back();
    return leg;
}

template <class T>
Result<Leg<T>> build_other_leg(MakeLeg<T>& builder) {
    CORVANE_TRY(required_term(builder.disbursements, "Disbursements"));
    CORVANE_TRY(required_term(builder.redemptions, "Redemptions"));
    double disbursed = 0.0;
    double redeemed = 0.0;
    for (const auto& [date, amount] : *builder.disbursements) disbursed += amount;
    for (const auto& [date, amount] : *builder.redemptions) redeemed += amount;
    if (std::abs(std::abs(disbursed) - std::abs(redeemed)) > 1e-6) {
        return CoreError::invalid_value("Notional and redemption must be equal");
    }

    // Disbursements, then redemptions, each group in date order.
    Leg<T> leg = empty_leg(builder);
    std::optional<Date> first, last;
    auto span = [&](Date date) {
        if (!first || date < *first) first = date;
        if (!last || date > *last) last = date;
    };
    for (const auto& [date, amount] : *builder.disbursements) {
        leg.cashflows.push_back(Disbursement{amount, date});
        span(date);
    }
    for (const auto& [date, amount] : *builder.redemptions) {
        leg.cashflows.push_back(Redemption{amount, date});
        span(date);
    }
    const Date epoch = Date::from_ymd(1970, 1, 1);
    leg.start_date = first.value_or(epoch);
    leg.end_date = last.value_or(epoch);
    return leg;
}

}  // namespace

template <class T>
Result<Leg<T>> MakeLeg<T>::build() && {
    MakeLeg<T> builder = std::move(*this);
    CORVANE_TRY(required_term(builder.payment_structure, "Structure"));
    CORVANE_TRY(required_term(builder.payment_frequency, "Payment frequency"));
    CORVANE_TRY(required_term(builder.side, "Side"));
    CORVANE_TRY(required_term(builder.currency, "Currency"));
    // Amounts are refused where rates are: a non-finite amount would value to NaN or
    // infinity without a word, and a negative notional would turn the leg's side.
    if (builder.notional) CORVANE_TRY(required_amount(builder.notional, "Leg", "Notional"));
    for (const auto* flows : {&builder.disbursements, &builder.redemptions}) {
        if (!*flows) continue;
        for (const auto& [date, amount] : **flows)
            if (!std::isfinite(amount)) return not_finite_amount();
    }
    switch (*builder.payment_structure) {
        case PaymentStructure::Zero: return build_zero_leg(builder);
        case PaymentStructure::Other: return build_other_leg(builder);
        default: return build_coupon_leg(builder);
    }
}

template struct MakeLeg<double>;
template struct MakeLeg<DualFwd>;

template <class T>
Result<Leg<T>> build_instrument_leg(MakeLeg<T> leg, std::string_view kind, std::string_view identifier) {
    const std::optional<Date> start = leg.start_date;
    const std::optional<Date> end = leg.end_date;
    Result<Leg<T>> built = std::move(leg).build();
    if (built || !start || !end || *start < *end) return built;
    return CoreError::with_detail(std::move(built).error(),
                                  std::string(kind) + " '" + readable_text(identifier) + "' matures on " +
                                      end->to_string() + ", not after its start on " + start->to_string() +
                                      ": give a maturity_date after its start_date");
}

template Result<Leg<double>> build_instrument_leg(MakeLeg<double>, std::string_view, std::string_view);
template Result<Leg<DualFwd>> build_instrument_leg(MakeLeg<DualFwd>, std::string_view, std::string_view);

}  // namespace corvane
