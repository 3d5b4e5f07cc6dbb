/*
 * Builds swaps, basis swaps, bonds and deposits from optional-field builders and checks the
 * errors, defaults, sides and coupon schedules that result. The full_ functions return builders
 * with the required terms set; a test edits a copy, passes it to a make_ function, and then either
 * reads the failure through error_of or takes the instrument. coupon_terms turns legs of plain
 * double and of DualFwd into the same tuples, so the two can be compared. The tape is shared
 * state: a build is placed between start_recording and stop_recording, and the node count is read
 * afterwards.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <tuple>

#include "instruments/fixedincome/fixed_rate_bond.hpp"
#include "instruments/rates/swap.hpp"

namespace corvane {
namespace {

using Tag = MarketIndex::Tag;

Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d); }

// A complete two-year USD swap against SOFR.
MakeSwap full_swap() {
    // Spread, side, calendar and business-day convention stay unset, so a test that uses this
    // builder unedited sees their defaults.
    MakeSwap b;
    b.identifier = "SWAP";
    b.notional = 1e6;
    b.fixed_rate = 0.04;
    b.rate_definition = RateDefinition{DayCounter::Actual360, Compounding::Simple, Frequency::Annual};
    b.start_date = ymd(2025, 1, 15);
    b.maturity_date = ymd(2027, 1, 15);
    b.market_index = MarketIndex(Tag::SOFR);
    b.currency = Currency::USD;
    return b;
}

// The two legs take different indices, so a test can tell which leg is which. Both spreads and the
// side are left unset, and SidesDefaultsAndLastDate relies on that for the receive spread.
MakeBasisSwap full_basis_swap() {
    MakeBasisSwap b;
    b.identifier = "BASIS";
    b.notional = 1e6;
    b.start_date = ymd(2025, 1, 15);
    b.maturity_date = ymd(2027, 1, 15);
    b.currency = Currency::USD;
    b.pay_market_index = MarketIndex(Tag::SOFR);
    b.receive_market_index = MarketIndex(Tag::TermSOFR3m);
    return b;
}

// The rate definition is Compounded on purpose: DefaultsUnitsAndRateDefinition tells the yield
// convention from the coupon convention by that difference. Units and payment structure are left
// to their defaults.
MakeFixedRateBond full_bond() {
    MakeFixedRateBond b;
    b.identifier = "BOND";
    b.notional = 100.0;
    b.rate = 0.05;
    b.rate_definition = RateDefinition{DayCounter::ActualActual, Compounding::Compounded, Frequency::Semiannual};
    b.start_date = ymd(2025, 1, 15);
    b.maturity_date = ymd(2028, 1, 15);
    b.currency = Currency::USD;
    return b;
}

// The term is a single three-month period. The notional of 1.0 differs from the expected default
// of 100.0 units, so the two cannot be mistaken for each other in an assertion.
MakeFixedRateDeposit full_deposit() {
    MakeFixedRateDeposit b;
    b.identifier = "DEPO";
    b.notional = 1.0;
    b.rate = 0.03;
    b.rate_definition = RateDefinition{DayCounter::Actual360, Compounding::Simple, Frequency::Annual};
    b.start_date = ymd(2025, 1, 15);
    b.maturity_date = ymd(2025, 4, 15);
    b.currency = Currency::USD;
    return b;
}

// Reads error() only when ok() is false. A build that succeeds where a failure was expected
// therefore shows up as a text mismatch in the caller's EXPECT_EQ.
template <class R>
std::string error_of(const R& result) {
    return result.ok() ? "" : result.error().to_string();
}

// Takes the source of the complete builder as a function, so each case starts from a fresh one and
// edits do not pile up. Order is tested by clearing two terms at once: the message must name the
// one checked first. With maturity date and identifier both cleared, for example, the result must
// be "Maturity date".
template <class Builder, class Build>
void expect_check_order(const char* what, Builder (*full)(), Build build,
                        std::vector<std::pair<std::function<void(Builder&)>, const char*>> cases) {
    for (const auto& [edit, message] : cases) {
        Builder builder = full();
        edit(builder);
        EXPECT_EQ(error_of(build(std::move(builder))), std::string("Value not set error: ") + message) << what;
    }
}

TEST(InstrumentBuilders, ReportTheFirstMissingTermInTheirCheckOrder) {
    using S = MakeSwap;
    // The first case replaces the whole builder, so Notional has to win over the other missing
    // terms. The later pairs link neighbours: fixed rate before rate definition, rate definition
    // before currency, currency before market index, market index before identifier. A new
    // required term needs a case that also clears a term checked after it.
    expect_check_order<S>("swap", full_swap, [](S b) { return make_swap<double>(std::move(b)); },
                          {{[](S& b) { b = S{}; }, "Notional"},
                           {[](S& b) { b.start_date.reset(); b.maturity_date.reset(); }, "Start date"},
                           {[](S& b) { b.maturity_date.reset(); b.identifier.reset(); }, "Maturity date"},
                           {[](S& b) { b.fixed_rate.reset(); b.rate_definition.reset(); }, "Fixed rate"},
                           {[](S& b) { b.rate_definition.reset(); b.currency.reset(); }, "Rate definition"},
                           {[](S& b) { b.currency.reset(); b.market_index.reset(); }, "Currency"},
                           {[](S& b) { b.market_index.reset(); b.identifier.reset(); }, "Market index"},
                           {[](S& b) { b.identifier.reset(); }, "Identifier"}});

    using B = MakeBasisSwap;
    // Both index cases also clear the identifier, so each index has to be checked ahead of it. The
    // maturity date is paired with the currency, and the currency with the pay index.
    expect_check_order<B>("basis swap", full_basis_swap, [](B b) { return make_basis_swap<double>(std::move(b)); },
                          {{[](B& b) { b = B{}; }, "Notional"},
                           {[](B& b) { b.start_date.reset(); }, "Start date"},
                           {[](B& b) { b.maturity_date.reset(); b.currency.reset(); }, "Maturity date"},
                           {[](B& b) { b.currency.reset(); b.pay_market_index.reset(); }, "Currency"},
                           {[](B& b) { b.pay_market_index.reset(); b.identifier.reset(); }, "Pay market index"},
                           {[](B& b) { b.receive_market_index.reset(); b.identifier.reset(); },
                            "Receive market index"},
                           {[](B& b) { b.identifier.reset(); }, "Identifier"}});

    // The bond and the deposit share one order.
    using FB = MakeFixedRateBond;
    using FD = MakeFixedRateDeposit;
    // Each edit clears the same terms in a bond and a deposit, so one table serves both builders.
    // The notional case also clears the currency, and the rate case also clears the identifier,
    // which makes those two cases test order as well as presence.
    const std::vector<std::pair<const char*, std::function<void(FB&, FD&)>>> fixed_cases = {
        {"Notional", [](FB& b, FD& d) { b.notional.reset(), b.currency.reset(), d.notional.reset(), d.currency.reset(); }},
        {"Start date", [](FB& b, FD& d) { b.start_date.reset(), d.start_date.reset(); }},
        {"Maturity date", [](FB& b, FD& d) { b.maturity_date.reset(), d.maturity_date.reset(); }},
        {"Rate", [](FB& b, FD& d) { b.rate.reset(), b.identifier.reset(), d.rate.reset(), d.identifier.reset(); }},
        {"Rate definition", [](FB& b, FD& d) { b.rate_definition.reset(), d.rate_definition.reset(); }},
        {"Currency", [](FB& b, FD& d) { b.currency.reset(), d.currency.reset(); }},
        {"Identifier", [](FB& b, FD& d) { b.identifier.reset(), d.identifier.reset(); }},
    };
    // Both builders are made anew in each pass because the make_ calls below move from them. The
    // bond is built with double and the deposit with DualFwd, so the checks run under both number
    // types.
    for (const auto& [message, edit] : fixed_cases) {
        FB bond = full_bond();
        FD deposit = full_deposit();
        edit(bond, deposit);
        const std::string expected = std::string("Value not set error: ") + message;
        EXPECT_EQ(error_of(make_fixed_rate_bond<double>(std::move(bond))), expected);
        EXPECT_EQ(error_of(make_fixed_rate_deposit<DualFwd>(std::move(deposit))), expected);
    }
}

// A notional is a size; the side gives its direction. Negative zero is zero.
TEST(InstrumentBuilders, RefuseANotionalThatIsNegativeOrNotFinite) {
    // The second member is the text that must end the message, so -1.0 has to print as "-1". NaN
    // needs its own row: every ordered comparison with NaN is false, so a plain test for a value
    // below zero would let it through.
    const std::vector<std::pair<double, const char*>> rows = {
        {-1.0, "-1"}, {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"}};
    for (const auto& [notional, shown] : rows) {
        // Builds the full message for one instrument, for example one ending in "Swap notional is
        // -1". The lambda captures the structured binding shown, which needs C++20 or later.
        const auto expected = [&](const char* instrument) {
            return std::string("Invalid value error: position amounts must be finite and non-negative; use side for "
                               "direction: ") +
                   instrument + " notional is " + shown;
        };
        MakeSwap swap = full_swap();
        MakeBasisSwap basis = full_basis_swap();
        MakeFixedRateBond bond = full_bond();
        MakeFixedRateDeposit deposit = full_deposit();
        swap.notional = basis.notional = bond.notional = deposit.notional = notional;
        EXPECT_EQ(error_of(make_swap<double>(swap)), expected("Swap"));
        EXPECT_EQ(error_of(make_basis_swap<DualFwd>(basis)), expected("Basis swap"));
        EXPECT_EQ(error_of(make_fixed_rate_bond<double>(bond)), expected("Fixed-rate bond"));
        EXPECT_EQ(error_of(make_fixed_rate_deposit<double>(deposit)), expected("Deposit"));
    }
    MakeSwap zero = full_swap();
    // Negative zero compares equal to zero, so a test for a value below zero accepts it, while a
    // test of the sign bit would refuse it.
    zero.notional = -0.0;
    EXPECT_TRUE(make_swap<double>(zero).ok());
}

// Accrual periods and notionals of the coupons of a leg, and their rates or
// spreads as plain numbers.
template <class T>
std::vector<std::tuple<Date, Date, Date, double, double>> coupon_terms(const Leg<T>& leg) {
    // Cashflows that are neither fixed nor floating coupons are skipped, so the size of the result
    // is a coupon count and not a cashflow count. Callers rely on the tuple order: accrual start,
    // accrual end, payment date, notional, then rate or spread.
    std::vector<std::tuple<Date, Date, Date, double, double>> terms;
    for (const Cashflow<T>& flow : leg.cashflows) {
        // A flow holds one alternative at a time, so at most one of the two branches adds a tuple.
        // The fixed coupon exposes its terms as fields and the floating one through accessor
        // functions.
        if (const auto* c = std::get_if<FixedRateCoupon<T>>(&flow))
            terms.emplace_back(c->accrual_start, c->accrual_end, c->payment_date, c->notional, value_of(c->rate.rate));
        if (const auto* c = std::get_if<FloatingRateCoupon<T>>(&flow))
            terms.emplace_back(c->accrual_start(), c->accrual_end(), c->payment_date(), c->notional(),
                               value_of(c->spread()));
    }
    return terms;
}

TEST(Swap, PlainAndActiveBuildsAgreeOnDatesNotionalsAndRates) {
    MakeSwap terms = full_swap();
    // The optional terms are set away from their defaults, so the comparison below also covers the
    // spread, the reversed sides and date adjustment.
    terms.spread = 0.0025;
    terms.side = Side::PayShort;
    terms.calendar = Calendar::united_states(UnitedStatesMarket::Sofr);
    terms.business_day_convention = BusinessDayConvention::ModifiedFollowing;

    // The plain build stays outside the recording, so the node count below can only reflect the
    // active one. The builder is passed as an lvalue because the same terms are needed again.
    const Swap<double> plain = make_swap<double>(terms).take();
    start_recording();
    const Swap<DualFwd> active = make_swap<DualFwd>(terms).take();
    stop_recording();
    // The fixed rate and the spread are constants: the build records nothing.
    EXPECT_EQ(tape_node_count(), 0u);

    // These are ASSERTs because the loop indexes both leg vectors and must not run on a shorter
    // one.
    ASSERT_EQ(plain.legs.size(), 2u);
    ASSERT_EQ(active.legs.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        // The doubles are compared exactly, without a tolerance, so both number types must arrive
        // at identical notionals, rates and spreads.
        EXPECT_EQ(coupon_terms(plain.legs[i]), coupon_terms(active.legs[i])) << "leg " << i;
        EXPECT_EQ(plain.legs[i].start_date, active.legs[i].start_date);
        EXPECT_EQ(plain.legs[i].end_date, active.legs[i].end_date);
        EXPECT_EQ(plain.legs[i].side, active.legs[i].side);
        EXPECT_EQ(plain.legs[i].leg_index, i);
        EXPECT_EQ(plain.legs[i].asset_class, AssetClass::InterestRate);
    }
    // Semiannual fixed and quarterly floating by default.
    EXPECT_EQ(coupon_terms(plain.legs[0]).size(), 4u);
    // Two years give 2 x 2 = 4 semiannual coupons on the fixed leg and 2 x 4 = 8 quarterly coupons
    // on the floating leg.
    EXPECT_EQ(coupon_terms(plain.legs[1]).size(), 8u);
    EXPECT_FALSE(active.legs[0].rate->rate.has_node());
    EXPECT_EQ(plain.legs[0].side, Side::PayShort);
    EXPECT_EQ(plain.legs[1].side, Side::LongReceive);
    EXPECT_EQ(*plain.legs[1].spread, 0.0025);

    // This build runs with recording switched off, so the count is compared before and after
    // instead of with a fixed number.
    const std::size_t nodes = tape_node_count();
    const Swap<DualFwd> constant = make_swap<DualFwd>(full_swap()).take();
    EXPECT_FALSE(constant.legs[0].rate->rate.has_node());
    EXPECT_EQ(tape_node_count(), nodes);
}

TEST(Swap, SidesDefaultsAndLastDate) {
    const Swap<double> swap = make_swap<double>(full_swap()).take();
    EXPECT_EQ(swap.legs[0].side, Side::LongReceive);
    EXPECT_EQ(swap.legs[1].side, Side::PayShort);
    // An unset spread must arrive on the leg as a present value of zero; the dereference depends
    // on the optional being filled.
    EXPECT_EQ(*swap.legs[1].spread, 0.0);
    EXPECT_EQ(swap.last_date(), ymd(2027, 1, 15));

    // A basis swap pays its first leg and receives its second unless `side` is
    // PayShort, which reverses both; the legs keep their indices and spreads.
    MakeBasisSwap terms = full_basis_swap();
    // The non-zero spread marks the pay leg. If reversing the side exchanged the legs instead of
    // only their sides, legs[0] would show 0.0 here.
    terms.pay_spread = 0.001;
    // Unset and LongReceive must give the same sides. Wrapping each side in std::optional gives
    // the three tuples one type, which the braced list needs for its element type to be deduced.
    for (const auto& [side, pay_side, receive_side] :
         {std::tuple{std::optional<Side>{}, Side::PayShort, Side::LongReceive},
          std::tuple{std::optional<Side>{Side::LongReceive}, Side::PayShort, Side::LongReceive},
          std::tuple{std::optional<Side>{Side::PayShort}, Side::LongReceive, Side::PayShort}}) {
        terms.side = side;
        const BasisSwap<double> basis = make_basis_swap<double>(terms).take();
        EXPECT_EQ(basis.legs[0].side, pay_side);
        EXPECT_EQ(basis.legs[1].side, receive_side);
        EXPECT_EQ(*basis.legs[0].spread, 0.001);
        EXPECT_EQ(*basis.legs[1].spread, 0.0);
        EXPECT_EQ(*basis.legs[0].market_index, *terms.pay_market_index);
    }

    // The later end date wins, whichever leg holds it.
    Swap<double> uneven = swap;
    uneven.legs[1].end_date = ymd(2027, 1, 19);
    EXPECT_EQ(uneven.last_date(), ymd(2027, 1, 19));
    // Leg 1 still ends on 19 January, so the answer has to move to leg 0. Changing end_date by
    // hand is enough to change last_date().
    uneven.legs[0].end_date = ymd(2027, 2, 1);
    EXPECT_EQ(uneven.last_date(), ymd(2027, 2, 1));
}

// The builder's calendar and business-day convention reach both legs: from a
// Saturday start, quarterly and semiannual periods that would end on a weekend end
// on the next TARGET business day in each leg.
TEST(Swap, BothLegsTakeTheCalendarAndConvention) {
    const Calendar target = Calendar::target();
    // Generic over the builder type, since both swap builders share these field names. It takes
    // its argument by value and returns the edited copy.
    auto on_target = [&](auto builder) {
        builder.start_date = ymd(2025, 2, 15);
        builder.maturity_date = ymd(2027, 2, 15);
        builder.calendar = target;
        builder.business_day_convention = BusinessDayConvention::Following;
        return builder;
    };
    // 15 February 2026, for example, is a Sunday one year after the start, so it falls on both the
    // quarterly and the semiannual grid and has to roll to Monday the 16th. Each pair owns its
    // legs, so they outlive the temporary swaps.
    const std::pair<const char*, std::vector<Leg<double>>> cases[] = {
        {"swap", make_swap<double>(on_target(full_swap())).take().legs},
        {"basis swap", make_basis_swap<double>(on_target(full_basis_swap())).take().legs},
    };
    for (const auto& [what, legs] : cases) {
        for (const Leg<double>& leg : legs) {
            // Without this check a leg with no coupons would pass, because the loop below would
            // have nothing to test.
            ASSERT_FALSE(coupon_terms(leg).empty()) << what;
            for (const auto& [start, end, payment, notional, rate] : coupon_terms(leg))
                EXPECT_TRUE(target.is_business_day(end)) << what << " leg " << leg.leg_index << " " << end.to_string();
        }
    }
}

TEST(FixedRateInstruments, DefaultsUnitsAndRateDefinition) {
    const FixedRateBond<double> bond = make_fixed_rate_bond<double>(full_bond()).take();
    EXPECT_EQ(bond.units, 100.0);
    EXPECT_EQ(bond.leg.side, Side::LongReceive);
    EXPECT_EQ(coupon_terms(bond.leg).size(), 6u);  // semiannual over three years
    // The given compounding is the yield's; the coupons accrue simply.
    EXPECT_EQ(bond.rate_definition()->compounding, Compounding::Compounded);
    EXPECT_EQ(bond.leg.rate->compounding, Compounding::Simple);
    EXPECT_EQ(clone_bond_identifier(bond), "BOND");

    MakeFixedRateBond zero = full_bond();
    zero.payment_structure = PaymentStructure::Zero;
    // A value other than the default 100.0 shows that the builder's units are used.
    zero.units = 95.0;
    const FixedRateBond<double> zero_bond = make_fixed_rate_bond<double>(zero).take();
    EXPECT_EQ(zero_bond.units, 95.0);
    // No coupons, yet the yield convention it was given.
    EXPECT_FALSE(zero_bond.leg.rate.has_value());
    // The leg carries no rate here, so the definition cannot be read from it and has to be kept
    // separately on the bond.
    EXPECT_EQ(zero_bond.rate_definition().value(), *full_bond().rate_definition);

    // One coupon over the whole term, paid at maturity, on a LongReceive leg.
    const FixedRateDeposit<double> deposit = make_fixed_rate_deposit<double>(full_deposit()).take();
    const auto coupons = coupon_terms(deposit.leg);
    ASSERT_EQ(coupons.size(), 1u);
    // Element 0 is the accrual start and element 2 the payment date, in the order set by
    // coupon_terms.
    EXPECT_EQ(std::get<0>(coupons[0]), ymd(2025, 1, 15));
    EXPECT_EQ(std::get<2>(coupons[0]), ymd(2025, 4, 15));
    EXPECT_EQ(deposit.leg.side, Side::LongReceive);
    EXPECT_EQ(deposit.units, 100.0);

    start_recording();
    const FixedRateDeposit<DualFwd> active = make_fixed_rate_deposit<DualFwd>(full_deposit()).take();
    stop_recording();
    // The count is expected to be zero outright, so the tape must also hold nothing from earlier
    // work.
    EXPECT_EQ(tape_node_count(), 0u);
    EXPECT_FALSE(active.leg.rate->rate.has_node());
}

}  // namespace
}  // namespace corvane
