#include "instruments/fixedincome/fixed_rate_bond.hpp"

#include "instruments/amounts.hpp"
#include "instruments/cashflows/make_leg.hpp"
#include "instruments/required_term.hpp"

namespace corvane {

template <class T>
Result<RateDefinition> FixedRateBond<T>::rate_definition() const {
    return required_term(yield_convention, "Fixed bond rate definition");
}

namespace {

// The checks the bond and the deposit share, in their order.
template <class Builder>
Result<void> check_fixed_terms(const Builder& builder, std::string_view instrument) {
    CORVANE_TRY(required_amount(builder.notional, instrument, "Notional"));
    CORVANE_TRY(required_term(builder.start_date, "Start date"));
    CORVANE_TRY(required_term(builder.maturity_date, "Maturity date"));
    CORVANE_TRY(required_term(builder.rate, "Rate"));
    CORVANE_TRY(required_term(builder.rate_definition, "Rate definition"));
    CORVANE_TRY(required_term(builder.currency, "Currency"));
    CORVANE_TRY(required_term(builder.identifier, "Identifier"));
    return {};
}

// The fixed leg's common terms; the coupon rate, a constant, earns interest under
// `compounding`.
template <class T, class Builder>
MakeLeg<T> fixed_leg(const Builder& builder, Compounding compounding) {
    const RateDefinition& definition = *builder.rate_definition;
    MakeLeg<T> leg;
    leg.notional = builder.notional;
    leg.rate = CouponRate<T>{T(*builder.rate), definition.frequency, compounding,
                             definition.day_counter};
    leg.rate_type = RateType::Fixed;
    leg.start_date = builder.start_date;
    leg.end_date = builder.maturity_date;
    leg.currency = builder.currency;
    leg.asset_class = AssetClass::FixedIncome;
    return std::move(leg).with_discount_index(builder.discount_index);
}

}  // namespace

template <class T>
Result<FixedRateBond<T>> make_fixed_rate_bond(MakeFixedRateBond builder) {
    CORVANE_TRY(check_fixed_terms(builder, "Fixed-rate bond"));
    // Coupons (and the equal payments of an amortising bond) accrue linearly; the
    // given compounding is the yield's.
    MakeLeg<T> leg = fixed_leg<T>(builder, Compounding::Simple);
    leg.payment_frequency = builder.payment_frequency.value_or(Frequency::Semiannual);
    leg.side = Side::LongReceive;
    leg.payment_structure = builder.payment_structure.value_or(PaymentStructure::Bullet);
    leg.end_of_month = builder.end_of_month;
    leg.business_day_convention = builder.business_day_convention;
    leg.date_generation_rule = builder.date_generation_rule;
    leg.first_coupon_date = builder.first_coupon_date;
    if (builder.calendar) leg = std::move(leg).with_calendar(std::move(*builder.calendar));

    Leg<T> built = CORVANE_TRY(build_instrument_leg(std::move(leg), "FixedRateBond", *builder.identifier));
    built.side = Side::LongReceive;
    return FixedRateBond<T>{std::move(built),           std::move(*builder.identifier),
                            std::move(builder.discount_index), builder.units.value_or(100.0),
                            *builder.currency,          *builder.rate_definition};
}

template <class T>
Result<FixedRateDeposit<T>> make_fixed_rate_deposit(MakeFixedRateDeposit builder) {
    CORVANE_TRY(check_fixed_terms(builder, "Deposit"));
    MakeLeg<T> leg = fixed_leg<T>(builder, builder.rate_definition->compounding);
    leg.payment_frequency = Frequency::Once;  // one coupon, paid at maturity
    leg.side = builder.side.value_or(Side::LongReceive);
    leg.payment_structure = PaymentStructure::Bullet;

    Leg<T> built = CORVANE_TRY(build_instrument_leg(std::move(leg), "FixedRateDeposit", *builder.identifier));
    return FixedRateDeposit<T>{std::move(built),          std::move(*builder.identifier),
                               std::move(builder.discount_index), builder.units.value_or(100.0),
                               *builder.start_date,       *builder.maturity_date,
                               *builder.currency};
}

template struct FixedRateBond<double>;
template struct FixedRateBond<DualFwd>;
template Result<FixedRateBond<double>> make_fixed_rate_bond<double>(MakeFixedRateBond);
template Result<FixedRateBond<DualFwd>> make_fixed_rate_bond<DualFwd>(MakeFixedRateBond);
template Result<FixedRateDeposit<double>> make_fixed_rate_deposit<double>(MakeFixedRateDeposit);
template Result<FixedRateDeposit<DualFwd>> make_fixed_rate_deposit<DualFwd>(MakeFixedRateDeposit);

}  // namespace corvane
