/*
 * Builds fixed-rate bonds and deposits from builder records of optional terms. Both makers first
 * run fixed_terms, which checks the required terms, then fixed_leg, which starts the leg; each
 * then sets its own frequency, side and payment structure before build_instrument_leg produces the
 * finished leg. They differ in compounding: simple for a bond's coupons, the given one for a
 * deposit's.
 */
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

// The terms the bond and the deposit require, checked.
struct FixedTerms {
    LegTerms leg;
    double rate;
    // Kept whole as given, compounding included: the leg may replace the compounding, but the bond
    // still stores this one.
    RateDefinition definition;
    std::string identifier;
};

// The checks the bond and the deposit share, in their order.
template <class Builder>
Result<FixedTerms> fixed_terms(Builder& builder, std::string_view instrument) {
    // The instrument name goes into the notional check only; the other terms are identified by
    // their field name alone.
    const double notional = CORVANE_TRY(required_amount(builder.notional, instrument, "Notional"));
    const Date start_date = CORVANE_TRY(required_term(builder.start_date, "Start date"));
    const Date maturity_date = CORVANE_TRY(required_term(builder.maturity_date, "Maturity date"));
    const double rate = CORVANE_TRY(required_term(builder.rate, "Rate"));
    const RateDefinition definition = CORVANE_TRY(required_term(builder.rate_definition, "Rate definition"));
    const Currency currency = CORVANE_TRY(required_term(builder.currency, "Currency"));
    // Moves the identifier out of the caller's builder, which is why the builder is taken by
    // non-const reference. From here on the makers must use the one in the returned terms.
    std::string identifier = CORVANE_TRY(required_term(std::move(builder.identifier), "Identifier"));
    return FixedTerms{LegTerms{notional, start_date, maturity_date, currency}, rate, definition,
                      std::move(identifier)};
}

// The fixed leg's common terms; the coupon rate, a constant, earns interest under
// `compounding`.
template <class T>
MakeLeg<T> fixed_leg(const FixedTerms& terms, std::optional<MarketIndex> discount_index, Compounding compounding) {
    const RateDefinition& definition = terms.definition;
    // Only the compounding is replaced; day counter and frequency stay as the definition gave
    // them.
    MakeLeg<T> leg = with_fixed_coupons(leg_with_terms<T>(terms.leg), terms.rate,
                                        RateDefinition{definition.day_counter, compounding, definition.frequency});
    leg.asset_class = AssetClass::FixedIncome;
    return std::move(leg).with_discount_index(std::move(discount_index));
}

}  // namespace

template <class T>
Result<FixedRateBond<T>> make_fixed_rate_bond(MakeFixedRateBond builder) {
    FixedTerms terms = CORVANE_TRY(fixed_terms(builder, "Fixed-rate bond"));
    // Coupons (and the equal payments of an amortising bond) accrue linearly; the
    // given compounding is the yield's.
    MakeLeg<T> leg =
        with_schedule_conventions(fixed_leg<T>(terms, builder.discount_index, Compounding::Simple), builder);
    leg.payment_frequency = builder.payment_frequency.value_or(Frequency::Semiannual);
    leg.side = Side::LongReceive;
    leg.payment_structure = builder.payment_structure.value_or(PaymentStructure::Bullet);
    leg.first_coupon_date = builder.first_coupon_date;
    leg.calendar = std::move(builder.calendar);

    // The identifier is passed here before the return statement moves it into the bond; the same
    // order holds in the deposit maker.
    Leg<T> built = CORVANE_TRY(build_instrument_leg(std::move(leg), "FixedRateBond", terms.identifier));
    built.side = Side::LongReceive;
    // The full definition is stored as the yield convention although the coupons ignore its
    // compounding: at a rate of 5% on 1,000,000 with a year fraction of 0.5, the coupon is 25,000
    // whatever compounding was given.
    return FixedRateBond<T>{std::move(built),           std::move(terms.identifier),
                            std::move(builder.discount_index), builder.units.value_or(100.0),
                            terms.leg.currency,         terms.definition};
}

template <class T>
Result<FixedRateDeposit<T>> make_fixed_rate_deposit(MakeFixedRateDeposit builder) {
    FixedTerms terms = CORVANE_TRY(fixed_terms(builder, "Deposit"));
    MakeLeg<T> leg = fixed_leg<T>(terms, builder.discount_index, terms.definition.compounding);
    leg.payment_frequency = Frequency::Once;  // one coupon, paid at maturity
    // Unlike the bond, a deposit keeps the side it is given.
    leg.side = builder.side.value_or(Side::LongReceive);
    leg.payment_structure = PaymentStructure::Bullet;

    Leg<T> built = CORVANE_TRY(build_instrument_leg(std::move(leg), "FixedRateDeposit", terms.identifier));
    return FixedRateDeposit<T>{std::move(built),          std::move(terms.identifier),
                               std::move(builder.discount_index), builder.units.value_or(100.0),
                               terms.leg.start_date,      terms.leg.end_date,
                               terms.leg.currency};
}

// The template bodies live in this source file, so another number type needs its own
// instantiations here before other sources can link against it.
template struct FixedRateBond<double>;
template struct FixedRateBond<DualFwd>;
template Result<FixedRateBond<double>> make_fixed_rate_bond<double>(MakeFixedRateBond);
template Result<FixedRateBond<DualFwd>> make_fixed_rate_bond<DualFwd>(MakeFixedRateBond);
template Result<FixedRateDeposit<double>> make_fixed_rate_deposit<double>(MakeFixedRateDeposit);
template Result<FixedRateDeposit<DualFwd>> make_fixed_rate_deposit<DualFwd>(MakeFixedRateDeposit);

}  // namespace corvane
