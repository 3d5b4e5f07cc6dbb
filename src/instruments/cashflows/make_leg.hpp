// MakeLeg: the builder of one leg. Instrument builders fill its optional fields
// and call build(), which checks the terms in a fixed order (the first missing
// one is reported), generates the schedule, lays out the principal flows of the
// payment structure and the coupons, and returns the Leg.
//
// On DualFwd the spread of a floating or option-embedded leg is a constant: nothing
// reads a derivative with respect to it, so the build puts nothing on the tape.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "ad/forward.hpp"
#include "discount_policies/asset_class.hpp"
#include "foundation/errors/result.hpp"
#include "indices/currency.hpp"
#include "indices/market_index.hpp"
#include "instruments/cashflows/coupon_rate.hpp"
#include "instruments/cashflows/leg.hpp"
#include "instruments/payment_structure.hpp"
#include "instruments/side.hpp"
#include "time/business_day_convention.hpp"
#include "time/calendar.hpp"
#include "time/date.hpp"
#include "time/date_generation_rule.hpp"
#include "time/frequency.hpp"
#include "time/period.hpp"
#include "time/rate_definition.hpp"

namespace corvane {

// Which coupons a coupon leg carries.
enum class RateType : std::uint8_t {
    Fixed = 0,
    Floating = 1,
};

template <class T>
struct MakeLeg {
    std::optional<std::uint64_t> leg_index;
    std::optional<double> notional;  // required by every structure but Other
    std::optional<double> spread;    // floating and option-embedded coupons
    std::optional<double> floorlet_strike;
    std::optional<double> caplet_strike;
    std::optional<Calendar> calendar;  // absent: NullCalendar
    std::optional<CouponRate<T>> rate;  // fixed coupons
    std::optional<Period> tenor;        // end date = start date + tenor when end_date is absent
    std::optional<MarketIndex> discount_index;
    std::optional<MarketIndex> market_index;  // the forward index of floating coupons
    std::optional<std::map<Date, double>> redemptions;    // Other legs
    std::optional<std::map<Date, double>> disbursements;  // Other legs
    std::optional<Date> start_date;
    std::optional<Date> end_date;
    std::optional<Date> first_coupon_date;
    std::optional<Frequency> payment_frequency;
    std::optional<Side> side;
    std::optional<bool> end_of_month;  // absent: false
    std::optional<RateType> rate_type;
    std::optional<PaymentStructure> payment_structure;
    AssetClass asset_class = AssetClass::FixedIncome;
    std::optional<BusinessDayConvention> business_day_convention;  // absent: Unadjusted
    // Absent: Forward for Bullet legs, Backward for the others.
    std::optional<DateGenerationRule> date_generation_rule;
    std::optional<Currency> currency;

    MakeLeg with_calendar(Calendar value) && {
        calendar = std::move(value);
        return std::move(*this);
    }
    MakeLeg with_market_index(MarketIndex value) && {
        market_index = std::move(value);
        return std::move(*this);
    }
    MakeLeg with_discount_index(std::optional<MarketIndex> value) && {
        discount_index = std::move(value);
        return std::move(*this);
    }

    // Consumes the builder. Errors of the schedule and of the coupon steps pass
    // through unchanged.
    Result<Leg<T>> build() &&;
};

extern template struct MakeLeg<double>;
extern template struct MakeLeg<DualFwd>;

// The terms an instrument builder has checked for one of its legs.
struct LegTerms {
    double notional;
    Date start_date;
    Date end_date;
    Currency currency;
};

// The builder of a leg holding `terms`.
template <class T>
MakeLeg<T> leg_with_terms(const LegTerms& terms) {
    MakeLeg<T> leg;
    leg.notional = terms.notional;
    leg.start_date = terms.start_date;
    leg.end_date = terms.end_date;
    leg.currency = terms.currency;
    return leg;
}

// The leg takes the schedule conventions an instrument's builder `given` carries,
// each as given (unset: the leg's default).
template <class T, class Given>
MakeLeg<T> with_schedule_conventions(MakeLeg<T> leg, const Given& given) {
    leg.end_of_month = given.end_of_month;
    leg.business_day_convention = given.business_day_convention;
    leg.date_generation_rule = given.date_generation_rule;
    return leg;
}

// The leg pays coupons at the fixed `rate`, accruing under `definition`.
template <class T>
MakeLeg<T> with_fixed_coupons(MakeLeg<T> leg, double rate, const RateDefinition& definition) {
    leg.rate_type = RateType::Fixed;
    leg.rate = CouponRate<T>{T(rate), definition.frequency, definition.compounding, definition.day_counter};
    return leg;
}

// The leg pays the rate of the forward index `index` plus `spread`.
template <class T>
MakeLeg<T> with_floating_coupons(MakeLeg<T> leg, double spread, MarketIndex index) {
    leg.rate_type = RateType::Floating;
    leg.spread = spread;
    leg.market_index = std::move(index);
    return leg;
}

// One of the two bullet legs of a swap: its checked terms and the conventions of
// the swap's builder `given`; the caller adds the coupons and the calendar.
template <class T, class Given>
MakeLeg<T> swap_leg(const LegTerms& terms, const Given& given, std::uint64_t leg_index, Frequency frequency,
                    Side side, AssetClass asset_class) {
    MakeLeg<T> leg = with_schedule_conventions(leg_with_terms<T>(terms), given);
    leg.leg_index = leg_index;
    leg.payment_frequency = frequency;
    leg.side = side;
    leg.payment_structure = PaymentStructure::Bullet;
    leg.asset_class = asset_class;
    return leg;
}

// The leg of the instrument `kind` named `identifier`, built. When its schedule
// cannot be made because its end does not follow its start, the error names the
// instrument, both dates and what to mend after its own text.
template <class T>
Result<Leg<T>> build_instrument_leg(MakeLeg<T> leg, std::string_view kind, std::string_view identifier);

}  // namespace corvane
