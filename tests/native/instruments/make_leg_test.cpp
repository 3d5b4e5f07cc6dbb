/*
 * Builds legs through MakeLeg and checks the errors, cashflows, dates and descriptive fields that
 * come out. Helper functions return complete builders, a test changes a few terms, and build()
 * then consumes the builder as an rvalue. Finished legs are reduced to a string of kind letters or
 * to vectors of amounts and dates, which are compared with expected tables. The last test also
 * uses the recording tape, which is shared state, so it stops recording before it looks at the
 * tape and clears it before building again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numeric>

#include "instruments/cashflows/make_leg.hpp"

namespace corvane {
namespace {

using Tag = MarketIndex::Tag;

Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d); }

// A complete fixed, bullet, annual leg over four years.
MakeLeg<double> fixed_leg(PaymentStructure structure = PaymentStructure::Bullet) {
    MakeLeg<double> b;
    b.payment_structure = structure;
    b.payment_frequency = Frequency::Annual;
    b.side = Side::LongReceive;
    b.currency = Currency::USD;
    b.rate_type = RateType::Fixed;
    b.start_date = ymd(2025, 1, 1);
    b.end_date = ymd(2029, 1, 1);
    b.notional = 100.0;
    b.rate = CouponRate<double>{0.05, Frequency::Annual, Compounding::Simple, DayCounter::Actual365};
    return b;
}

// Starts from the fixed leg to share its dates and notional, then clears the rate and supplies
// what a floating leg needs instead: a spread and a market index.
MakeLeg<double> floating_leg() {
    MakeLeg<double> b = fixed_leg();
    b.rate_type = RateType::Floating;
    b.rate.reset();
    b.spread = 0.001;
    b.market_index = MarketIndex(Tag::SOFR);
    return b;
}

// An Other leg takes its flows straight from two date-keyed maps, so no start date, end date,
// notional or rate type is set here.
MakeLeg<double> other_leg(std::map<Date, double> disbursements, std::map<Date, double> redemptions) {
    MakeLeg<double> b;
    b.payment_structure = PaymentStructure::Other;
    b.payment_frequency = Frequency::Annual;
    b.side = Side::PayShort;
    b.currency = Currency::EUR;
    b.disbursements = std::move(disbursements);
    b.redemptions = std::move(redemptions);
    return b;
}

// An empty string means the leg was built. The builder is taken by value because build() is called
// on an rvalue, which leaves the caller's copy alone.
std::string build_error(MakeLeg<double> builder) {
    auto leg = std::move(builder).build();
    return leg.ok() ? "" : leg.error().to_string();
}

// Many rows break two terms at once, so the message also shows which check runs first. Clearing
// both side and currency, for instance, must report Side.
TEST(MakeLeg, ReportsTheFirstFailingCheck) {
    using Edit = std::function<void(MakeLeg<double>&)>;
    struct Case {
        MakeLeg<double> base;
        Edit edit;
        const char* error;
    };
    // Rows follow the order of the checks, first for scheduled legs and then for Other legs, so
    // moving a check in build() can change which message a row gets. A floorlet strike of 0.0 is
    // still refused on a fixed leg, because being set is what counts, not the value. In the last
    // row 60 + 40.01 = 100.01 misses the 100 disbursed by 0.01, which is too much to be taken as
    // rounding.
    const Case cases[] = {
        {fixed_leg(), [](auto& b) { b = MakeLeg<double>(); b.currency = Currency::USD; },
         "Value not set error: Structure"},
        {fixed_leg(), [](auto& b) { b.payment_frequency.reset(); b.side.reset(); }, "Value not set error: Payment frequency"},
        {fixed_leg(), [](auto& b) { b.side.reset(); b.currency.reset(); }, "Value not set error: Side"},
        {fixed_leg(), [](auto& b) { b.currency.reset(); b.rate_type.reset(); }, "Value not set error: Currency"},
        {fixed_leg(), [](auto& b) { b.rate_type.reset(); b.start_date.reset(); }, "Value not set error: Rate type"},
        {floating_leg(), [](auto& b) { b.payment_structure = PaymentStructure::EqualPayments; b.start_date.reset(); },
         "Invalid value error: Equal payments structure is not compatible with floating rate leg"},
        {fixed_leg(), [](auto& b) { b.floorlet_strike = 0.0; b.start_date.reset(); },
         "Invalid value error: Caplet and floorlet strikes should not be set for fixed rate leg"},
        {fixed_leg(), [](auto& b) { b.start_date.reset(); b.notional.reset(); }, "Value not set error: Start date"},
        {fixed_leg(), [](auto& b) { b.end_date.reset(); b.notional.reset(); }, "Value not set error: Tenor"},
        {fixed_leg(), [](auto& b) { b.first_coupon_date = b.start_date; b.notional.reset(); },
         "Invalid value error: First coupon date must be after start date"},
        {fixed_leg(), [](auto& b) { b.notional.reset(); b.rate.reset(); }, "Value not set error: Notional"},
        {fixed_leg(), [](auto& b) { b.rate.reset(); }, "Value not set error: Rate"},
        {fixed_leg(PaymentStructure::EqualPayments), [](auto& b) { b.rate.reset(); }, "Value not set error: Rate"},
        {floating_leg(), [](auto& b) { b.spread.reset(); b.market_index.reset(); }, "Value not set error: Spread"},
        {floating_leg(), [](auto& b) { b.market_index.reset(); }, "Value not set error: Forward Market Index"},
        {floating_leg(), [](auto& b) { b.caplet_strike = 0.05; b.floorlet_strike = 0.06; },
         "Invalid value error: Coupon floor cannot exceed cap"},
        {fixed_leg(), [](auto& b) { b.end_date = b.start_date; },  // a single schedule date
         "Invalid value error: Dates must have at least two elements"},
        {fixed_leg(), [](auto& b) { b.rate->rate = std::nan(""); }, "Invalid value error: Coupon rates and spreads must be finite"},
        {fixed_leg(PaymentStructure::EqualPayments),
         [](auto& b) { b.rate->compounding = Compounding::Compounded; b.rate->frequency = Frequency::Once; },
         "Invalid value error: Frequency Once cannot compound a Compounded rate"},
        {other_leg({}, {}), [](auto& b) { b.payment_frequency.reset(); b.disbursements.reset(); },
         "Value not set error: Payment frequency"},
        {other_leg({}, {}), [](auto& b) { b.disbursements.reset(); b.redemptions.reset(); },
         "Value not set error: Disbursements"},
        {other_leg({}, {}), [](auto& b) { b.redemptions.reset(); }, "Value not set error: Redemptions"},
        {other_leg({{ymd(2025, 1, 1), 100.0}}, {{ymd(2026, 1, 1), 60.0}, {ymd(2027, 1, 1), 40.01}}), [](auto&) {},
         "Invalid value error: Notional and redemption must be equal"},
    };
    for (const auto& c : cases) {
        // The table is const, so each edit works on a fresh copy of its base.
        MakeLeg<double> builder = c.base;
        c.edit(builder);
        EXPECT_EQ(build_error(std::move(builder)), c.error);
    }
}

// The kinds of a leg's cashflows in order, one letter each: F fixed, L floating,
// O option-embedded, R redemption, D disbursement.
std::string kinds(const Leg<double>& leg) {
    std::string out;
    // The variant index picks the letter: 0 gives F, 3 gives R, 4 gives D. The string must
    // therefore keep the order of the variant's alternatives, or the expected strings below stop
    // matching.
    for (const auto& flow : leg.cashflows) out += "FLORDCP"[flow.index()];
    return out;
}

// Collects notionals in leg order from plain fixed and floating coupons. Option-embedded coupons
// are skipped, so a capped leg would give an empty vector.
std::vector<double> coupon_notionals(const Leg<double>& leg) {
    std::vector<double> out;
    for (const auto& flow : leg.cashflows) {
        if (const auto* c = std::get_if<FixedRateCoupon<double>>(&flow)) out.push_back(c->notional);
        if (const auto* c = std::get_if<FloatingRateCoupon<double>>(&flow)) out.push_back(c->notional());
    }
    return out;
}

std::vector<double> redemptions(const Leg<double>& leg) {
    std::vector<double> out;
    for (const auto& flow : leg.cashflows) {
        if (const auto* r = std::get_if<Redemption>(&flow)) out.push_back(r->amount);
    }
    return out;
}

TEST(MakeLeg, PrincipalStructures) {
    // A zero rate is the edge case for equal payments, since the usual annuity formula divides by
    // the rate. With no interest, each payment is pure principal, 100 / 4 = 25.
    MakeLeg<double> zero_rate = fixed_leg(PaymentStructure::EqualPayments);
    zero_rate.rate->rate = 0.0;
    // Two periods of exactly one year at 10 % simple: the constant payment 57.619...
    // splits into 10 + 47.619... and 5.238... + 52.380...
    MakeLeg<double> annuity = fixed_leg(PaymentStructure::EqualPayments);
    // Ending in 2027 keeps the leap year 2028 out, so under Actual365 both periods have a year
    // fraction of exactly 1.
    annuity.end_date = ymd(2027, 1, 1);
    annuity.rate->rate = 0.10;
    // The notional divided by the sum of the two discount factors: 0.9091 + 0.8264 = 1.7355, and
    // 100 / 1.7355 = 57.619.
    const double payment = 100.0 / (1 / 1.1 + 1 / 1.21);
    struct Case {
        const char* name;
        MakeLeg<double> builder;
        const char* kinds;
        std::vector<double> notionals, redemptions;
    };
    // The kind strings also fix the layout. A bullet leg puts its redemption right after the
    // disbursement, so its first coupon is at index 2, while an amortising leg lists its coupons
    // from index 1 and its redemptions after them. Later tests index cashflows by these positions.
    const Case cases[] = {
        {"bullet", fixed_leg(), "DRFFFF", {100, 100, 100, 100}, {100}},
        {"equal redemptions", fixed_leg(PaymentStructure::EqualRedemptions), "DFFFFRRRR", {100, 75, 50, 25},
         {25, 25, 25, 25}},
        {"equal payments at zero rate", zero_rate, "DFFFFRRRR", {100, 75, 50, 25}, {25, 25, 25, 25}},
        {"equal payments", annuity, "DFFRR", {100, 100 - (payment - 10)}, {payment - 10, 100 - (payment - 10)}},
        {"floating bullet", floating_leg(), "DRLLLL", {100, 100, 100, 100}, {100}},
    };
    for (const auto& c : cases) {
        const Leg<double> leg = *MakeLeg<double>(c.builder).build();
        EXPECT_EQ(kinds(leg), c.kinds) << c.name;
        const auto notionals = coupon_notionals(leg);
        const auto repaid = redemptions(leg);
        // These must be ASSERTs: the loops below index the expected vectors by the actual sizes
        // and would read past the end on a mismatch.
        ASSERT_EQ(notionals.size(), c.notionals.size()) << c.name;
        ASSERT_EQ(repaid.size(), c.redemptions.size()) << c.name;
        for (std::size_t i = 0; i < notionals.size(); ++i) EXPECT_NEAR(notionals[i], c.notionals[i], 1e-12) << c.name;
        for (std::size_t i = 0; i < repaid.size(); ++i) EXPECT_NEAR(repaid[i], c.redemptions[i], 1e-12) << c.name;
        EXPECT_NEAR(std::accumulate(repaid.begin(), repaid.end(), 0.0), 100.0, 1e-12) << c.name;
        // The leg's start_date is the end of the first annual period, not the builder's
        // 2025-01-01. A Zero leg, which has no coupons, keeps the builder's date.
        EXPECT_EQ(leg.start_date, ymd(2026, 1, 1)) << c.name;
        EXPECT_EQ(leg.end_date, c.builder.end_date) << c.name;
    }
}

TEST(MakeLeg, EqualPaymentsRepayTheNotionalUnderEveryCompounding) {
    for (Compounding compounding : {Compounding::Simple, Compounding::Compounded, Compounding::Continuous,
                                    Compounding::SimpleThenCompounded, Compounding::CompoundedThenSimple}) {
        MakeLeg<double> b = fixed_leg(PaymentStructure::EqualPayments);
        b.payment_frequency = Frequency::Quarterly;
        // Amortising schedules run backward by default, so quarterly dates counted from 15
        // February leave a stub from 1 January to 15 February 2025.
        b.end_date = ymd(2034, 2, 15);  // a short first period
        b.rate = CouponRate<double>{0.07, Frequency::Semiannual, compounding, DayCounter::Actual360};
        const Leg<double> leg = *std::move(b).build();
        const auto repaid = redemptions(leg);
        EXPECT_NEAR(std::accumulate(repaid.begin(), repaid.end(), 0.0), 100.0, 1e-9) << name(compounding);
        // Equal payments: interest plus principal is the same every regular period.
        const auto notionals = coupon_notionals(leg);
        // Rebuilds what is paid for period i as principal plus interest, where interest is the
        // notional times the compound factor less 1. The 1 + i skips the disbursement at index 0.
        // Periods 5 and 20, compared below, both lie past the short first one.
        auto payment = [&](std::size_t i) {
            const auto& c = std::get<FixedRateCoupon<double>>(leg.cashflows[1 + i]);
            return repaid[i] + notionals[i] * (c.rate.compound_factor(c.rate.year_fraction(c.accrual_start, c.accrual_end)) - 1);
        };
        EXPECT_NEAR(payment(5), payment(20), 1e-2) << name(compounding);
    }
}

TEST(MakeLeg, ZeroLeg) {
    MakeLeg<double> b = fixed_leg(PaymentStructure::Zero);
    // A Zero leg has no coupons, so it must build without a rate type or a rate.
    b.rate_type.reset();
    b.rate.reset();
    const Leg<double> leg = *std::move(b).build();
    EXPECT_EQ(kinds(leg), "DR");
    EXPECT_EQ(std::get<Disbursement>(leg.cashflows[0]).payment_date, ymd(2025, 1, 1));
    EXPECT_EQ(std::get<Redemption>(leg.cashflows[1]).payment_date, ymd(2029, 1, 1));
    EXPECT_EQ(leg.start_date, ymd(2025, 1, 1));
    EXPECT_FALSE(leg.rate || leg.spread || leg.market_index);

    // Equal start and end dates are accepted here, whereas a bullet leg with the same dates fails
    // for want of a second schedule date.
    MakeLeg<double> single = fixed_leg(PaymentStructure::Zero);
    single.end_date = single.start_date;
    const Leg<double> one_date = *std::move(single).build();
    EXPECT_EQ(kinds(one_date), "DR");
    EXPECT_EQ(one_date.start_date, one_date.end_date);
}

TEST(MakeLeg, OtherLegFlowsInDateOrder) {
    const Date d0 = ymd(2025, 1, 1), d1 = ymd(2026, 1, 1), d2 = ymd(2027, 1, 1);
    // The map sorts d0 before d1 although they are written the other way round. The redemptions
    // add up to 100.0000005 against 100 disbursed, a gap of 5e-7 that is within the tolerance. On
    // the shared date d1 the disbursement comes before the redemption.
    const Leg<double> leg = *other_leg({{d1, 50.0}, {d0, 50.0}}, {{d2, 40.0000005}, {d1, 60.0}}).build();
    EXPECT_EQ(kinds(leg), "DDRR");
    std::vector<Date> dates;
    for (const auto& flow : leg.cashflows) dates.push_back(payment_date(flow));
    EXPECT_EQ(dates, (std::vector<Date>{d0, d1, d1, d2}));
    EXPECT_EQ(leg.start_date, d0);
    EXPECT_EQ(leg.end_date, d2);
    EXPECT_EQ(leg.side, Side::PayShort);

    EXPECT_TRUE(other_leg({{d0, -100.0}}, {{d1, 100.0}}).build().ok());  // signs are ignored
    // Maps that are set but empty pass the checks that reject unset ones, and with no flows to
    // take dates from, both leg dates fall back to 1970-01-01.
    const Leg<double> empty = *other_leg({}, {}).build();
    EXPECT_TRUE(empty.cashflows.empty());
    EXPECT_EQ(empty.start_date, ymd(1970, 1, 1));
    EXPECT_EQ(empty.end_date, ymd(1970, 1, 1));
}

TEST(MakeLeg, ScheduleDefaultsAndTerms) {
    struct Case {
        const char* name;
        PaymentStructure structure;
        std::function<void(MakeLeg<double>&)> edit;
        std::vector<Date> accrual_starts;
    };
    // All rows start from 2025-01-01 to 2026-03-01, semiannual. Forward steps give 1 July and 1
    // January and leave a short last period, while backward steps from 1 March give 1 September
    // and 1 March and leave a short first one. A first coupon date of 1 February restarts the
    // six-month steps from there, giving 1 August and 1 February.
    const Case cases[] = {
        {"bullet runs forward", PaymentStructure::Bullet, [](auto&) {},
         {ymd(2025, 1, 1), ymd(2025, 7, 1), ymd(2026, 1, 1)}},
        {"amortising runs backward", PaymentStructure::EqualRedemptions, [](auto&) {},
         {ymd(2025, 1, 1), ymd(2025, 3, 1), ymd(2025, 9, 1)}},
        {"explicit rule", PaymentStructure::Bullet, [](auto& b) { b.date_generation_rule = DateGenerationRule::Backward; },
         {ymd(2025, 1, 1), ymd(2025, 3, 1), ymd(2025, 9, 1)}},
        {"end from tenor", PaymentStructure::Bullet, [](auto& b) { b.end_date.reset(); b.tenor = Period(1, TimeUnit::Years); },
         {ymd(2025, 1, 1), ymd(2025, 7, 1)}},
        {"first coupon date", PaymentStructure::Bullet, [](auto& b) { b.first_coupon_date = ymd(2025, 2, 1); },
         {ymd(2025, 1, 1), ymd(2025, 2, 1), ymd(2025, 8, 1), ymd(2026, 2, 1)}},
    };
    for (const auto& c : cases) {
        MakeLeg<double> b = fixed_leg(c.structure);
        b.payment_frequency = Frequency::Semiannual;
        b.end_date = ymd(2026, 3, 1);
        // The edit must come after the common terms, because the tenor row clears the end date set
        // just above.
        c.edit(b);
        const Leg<double> leg = *std::move(b).build();
        std::vector<Date> starts;
        for (const auto& flow : leg.cashflows) {
            if (const auto* coupon = std::get_if<FixedRateCoupon<double>>(&flow)) starts.push_back(coupon->accrual_start);
        }
        EXPECT_EQ(starts, c.accrual_starts) << c.name;
    }
}

TEST(MakeLeg, LegFieldsFollowTheCouponKind) {
    MakeLeg<double> capped = floating_leg();
    capped.caplet_strike = 0.05;
    capped.discount_index = MarketIndex(Tag::ESTR);
    capped.leg_index = 1;
    capped.asset_class = AssetClass::InterestRate;
    const Leg<double> leg = *std::move(capped).build();
    EXPECT_EQ(kinds(leg), "DROOOO");
    const auto& coupon = std::get<OptionEmbeddedCoupon<double>>(leg.cashflows[2]);
    // The cap shows up as a minimum whose right operand is the constant strike, so the coupon
    // cannot pay above 0.05.
    EXPECT_EQ(coupon.payoff.kind(), PayoffExpression::Kind::Min);
    EXPECT_NEAR(coupon.payoff.right()->constant_value(), 0.05, 1e-17);
    EXPECT_EQ(leg.market_index, MarketIndex(Tag::SOFR));
    EXPECT_EQ(leg.spread, 0.001);
    EXPECT_FALSE(leg.rate.has_value());
    EXPECT_EQ(leg.leg_index, 1u);
    EXPECT_TRUE(leg.is_linear);
    const auto descriptor = leg_descriptor(leg);
    EXPECT_EQ(descriptor.asset_class(), AssetClass::InterestRate);
    // The descriptor reports the discount index, ESTR, while the leg's own market_index stays the
    // SOFR index its coupons use.
    EXPECT_EQ(descriptor.market_index(), MarketIndex(Tag::ESTR));

    const Leg<double> fixed = *fixed_leg().build();
    EXPECT_TRUE(fixed.rate.has_value());
    EXPECT_FALSE(fixed.spread || fixed.market_index || fixed.discount_index);
    EXPECT_EQ(fixed.leg_index, 0u);
}

TEST(MakeLeg, ActiveSpreadStaysOffTheTape) {
    auto build = [] {
        MakeLeg<DualFwd> b;
        b.payment_structure = PaymentStructure::Bullet;
        b.payment_frequency = Frequency::Annual;
        b.side = Side::LongReceive;
        b.currency = Currency::USD;
        b.rate_type = RateType::Floating;
        b.start_date = ymd(2025, 1, 1);
        b.end_date = ymd(2027, 1, 1);
        b.notional = 100.0;
        b.spread = 0.001;
        b.market_index = MarketIndex(Tag::SOFR);
        return *std::move(b).build();
    };
    // Building while recording must add no nodes: the spread keeps its value of 0.001 in both the
    // coupon and the leg but has no node on the tape. The count is read before clear_tape(), which
    // would otherwise hide nodes that had been added.
    start_recording();
    const Leg<DualFwd> leg = build();
    stop_recording();
    EXPECT_EQ(tape_node_count(), 0u);
    const auto& first = std::get<FloatingRateCoupon<DualFwd>>(leg.cashflows[2]);
    EXPECT_FALSE(first.spread().has_node());
    EXPECT_EQ(first.spread().v(), 0.001);
    EXPECT_FALSE(leg.spread->has_node());
    EXPECT_EQ(leg.spread->v(), 0.001);
    clear_tape();

    // The same build with recording off must give the same node-free spreads.
    const Leg<DualFwd> constant = build();
    EXPECT_FALSE(std::get<FloatingRateCoupon<DualFwd>>(constant.cashflows[2]).spread().has_node());
    EXPECT_FALSE(constant.spread->has_node());
}

}  // namespace
}  // namespace corvane
