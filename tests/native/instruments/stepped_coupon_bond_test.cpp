/*
 * Checks the construction of a bond whose coupons and outstanding notional change by period. Each
 * test starts from one valid builder and edits it; the build matches the coupon and percentage
 * lists to the payment periods by position, repeats the last entry of a short list, and lays out a
 * leg of disbursement, coupons and redemptions. Market index and linearity of the leg are derived
 * from the coupon definitions. Call windows are validated and sorted, and the record can also be
 * created directly from a leg, which must then contain the initial disbursement.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "check_order.hpp"
#include "instruments/fixedincome/stepped_coupon_bond.hpp"

namespace corvane {
namespace {

using testing_support::error_text;
using testing_support::expect_check_order;
using Tag = MarketIndex::Tag;

Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d); }

// A coupon definition, not a real flow: the 1970 dates and the unit notional are fillers. The
// finished leg carries the schedule's dates and the bond's notional instead, as the flow listings
// below show.
Cashflow<DualFwd> fixed(double rate) {
    const Date d = ymd(1970, 1, 1);
    return FixedRateCoupon<DualFwd>{
        CouponRate<DualFwd>{rate, Frequency::Semiannual, Compounding::Compounded, DayCounter::Thirty360}, 1.0, d, d,
        d};
}

// Also a definition, with index and spread and, if given, a cap. A cap makes the leg non-linear.
Cashflow<DualFwd> floating(Tag index, double spread, std::optional<double> cap = std::nullopt) {
    return floating_coupon_template<DualFwd>(MarketIndex(index), spread, cap, std::nullopt);
}

// Three years semiannual from 2025-01-15: six periods.
MakeSteppedCouponBond full_bond() {
    // Valid as it stands, so a test that edits one field sees the effect of that field. It gives
    // two coupons and one percentage for six periods and relies on the last entry of each list
    // being repeated.
    MakeSteppedCouponBond b;
    b.identifier = "STEP";
    b.notional = 1000.0;
    b.start_date = ymd(2025, 1, 15);
    b.maturity_date = ymd(2028, 1, 15);
    b.currency = Currency::USD;
    // with_coupons is called on an rvalue, so the builder is moved out and the result assigned
    // back.
    b = std::move(b).with_coupons({fixed(0.04), fixed(0.05)});
    b.notional_percentages = {1.0};
    return b;
}

// The flows of a leg in order: kind tag, payment date, amount or notional.
std::vector<std::tuple<std::size_t, Date, double>> flows(const Leg<DualFwd>& leg) {
    // Reduces each flow to a tuple so that whole legs can be compared with one equality, order
    // included. The type's position in the variant serves as its tag.
    std::vector<std::tuple<std::size_t, Date, double>> out;
    for (const Cashflow<DualFwd>& flow : leg.cashflows) {
        // At most one of the tests below matches, since a variant holds one alternative; a kind
        // not listed would keep size 0.
        double size = 0.0;
        if (const auto* c = std::get_if<FixedRateCoupon<DualFwd>>(&flow)) size = c->notional;
        if (const auto* c = std::get_if<FloatingRateCoupon<DualFwd>>(&flow)) size = c->notional();
        if (const auto* c = std::get_if<OptionEmbeddedCoupon<DualFwd>>(&flow)) size = c->notional;
        if (const auto* r = std::get_if<Redemption>(&flow)) size = r->amount;
        if (const auto* d = std::get_if<Disbursement>(&flow)) size = d->amount;
        out.emplace_back(flow.index(), payment_date(flow), size);
    }
    return out;
}

// Covers refusals of the builder: first the missing required fields, then values that are present
// but do not fit.
TEST(SteppedCouponBond, BuildChecksInOrder) {
    using B = MakeSteppedCouponBond;
    expect_check_order<B>("stepped bond", full_bond(), make_stepped_coupon_bond,
                          {{"Start date", [](B& b) { b.start_date.reset(); }},
                           {"Maturity date", [](B& b) { b.maturity_date.reset(); }},
                           {"Notional", [](B& b) { b.notional.reset(); }},
                           {"Identifier", [](B& b) { b.identifier.reset(); }},
                           {"Currency", [](B& b) { b.currency.reset(); }}});

    // NaN needs its own cases because it compares false with everything, so a test for "not above
    // zero" written as a comparison with zero would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::function<void(B&)> edit;
        std::string error;
    };
    // Three years of semiannual payments make six periods, hence the limits of seven coupons and
    // eight percentages. Lists may be shorter than the schedule but not longer.
    const std::vector<Case> cases = {
        {"notional", [](B& b) { b.notional = -1.0; }, "Stepped-coupon bond notional must be finite and positive"},
        {"no period", [](B& b) { b.maturity_date = b.start_date; },
         "Stepped-coupon bond requires at least one coupon period"},
        {"no coupons", [](B& b) { b.coupons.clear(); b.notional_percentages.clear(); },
         "Stepped-coupon bond requires at least one coupon definition"},
        {"no percentages", [](B& b) { b.notional_percentages.clear(); },
         "Stepped-coupon bond requires at least one notional percentage"},
        {"seven coupons", [](B& b) { b.coupons.assign(7, fixed(0.04)); },
         "Coupon list has 7 entries but the bond has only 6 payment periods"},
        {"eight percentages", [](B& b) { b.notional_percentages.assign(8, 1.0); },
         "Notional-percentage list has 8 entries but the bond has only 6 payment periods"},
        {"first percentage", [](B& b) { b.notional_percentages = {0.9, 0.95}; },
         "The first outstanding-notional percentage must be 1.0"},
        {"increasing", [](B& b) { b.notional_percentages = {1.0, 1.2}; },
         "Outstanding-notional percentages must be non-increasing"},
        // The second period's coupon on a zero notional fails before the bond exists.
        {"repaid early", [](B& b) { b.notional_percentages = {1.0, 0.0}; },
         "Invalid coupon notional or accrual period"},
        // Within the build's tolerance, outside the constructor's (0, 1].
        {"first above one", [](B& b) { b.notional_percentages = {1.0 + 5e-13}; },
         "Outstanding-notional percentages must be in (0, 1], got 1.0000000000005"},
        {"units", [](B& b) { b.units = 0.0; }, "Stepped-coupon bond units must be finite and positive"},
        {"units NaN", [nan](B& b) { b.units = nan; }, "Stepped-coupon bond units must be finite and positive"},
        {"non-finite coupon", [nan](B& b) { b.coupons = {fixed(nan)}; }, "Coupon rates and spreads must be finite"},
        {"not a coupon", [](B& b) { b.coupons = {Redemption{1.0, ymd(2025, 1, 15)}}; },
         "Coupon schedules require coupon cashflows"},
    };
    for (const Case& c : cases) {
        // A fresh builder per case, so that no edit carries over into the next.
        B builder = full_bond();
        c.edit(builder);
        EXPECT_EQ(error_text(make_stepped_coupon_bond(std::move(builder))), "Invalid value error: " + c.error)
            << c.what;
    }
}

// Follows the lists into the finished leg: which rate each period gets, and how a drop in the
// outstanding percentage becomes a redemption.
TEST(SteppedCouponBond, CouponsAndRedemptionsFollowThePositionalLists) {
    // Two definitions over six periods: periods 3 to 6 use the second.
    const SteppedCouponBond bond = make_stepped_coupon_bond(full_bond()).take();
    std::vector<double> rates;
    for (const Cashflow<DualFwd>& flow : bond.leg.cashflows)
        if (const auto* c = std::get_if<FixedRateCoupon<DualFwd>>(&flow)) rates.push_back(c->rate.rate.v());
    // Period 1 takes the first definition, period 2 the second, and periods 3 to 6 repeat it.
    EXPECT_EQ(rates, (std::vector<double>{0.04, 0.05, 0.05, 0.05, 0.05, 0.05}));
    EXPECT_EQ(bond.coupons.size(), 2u);  // kept as given
    // The leg starts at its first coupon payment, six months after issue, although the
    // disbursement on 15 January 2025 is among its flows. Code that needs the issue date cannot
    // take it from here.
    EXPECT_EQ(bond.leg.start_date, ymd(2025, 7, 15));
    EXPECT_EQ(bond.leg.end_date, ymd(2028, 1, 15));
    EXPECT_EQ(bond.leg.side, Side::LongReceive);
    EXPECT_EQ(bond.leg.asset_class, AssetClass::FixedIncome);
    // The builder was given no units, so this is the default.
    EXPECT_EQ(bond.units, 100.0);
    EXPECT_FALSE(bond.leg.market_index.has_value());
    EXPECT_TRUE(bond.leg.is_linear);

    // [1.0, 0.5] over four periods: half repaid after period 1, the rest at maturity.
    MakeSteppedCouponBond amortising = full_bond();
    amortising.maturity_date = ymd(2027, 1, 15);
    amortising.notional_percentages = {1.0, 0.5};
    // Positions of fixed coupon, redemption and disbursement in the Cashflow variant, as reported
    // by index(). Reordering its alternatives would break these listings.
    const std::size_t F = 0, R = 3, D = 4;
    // The drop from 1.0 to 0.5 repays 1000 * (1.0 - 0.5) = 500 on the first coupon date, listed
    // after the coupon, which still accrued on the full 1000. Later coupons run on 500. The two
    // redemptions add up to the 1000 disbursed.
    EXPECT_EQ(flows(make_stepped_coupon_bond(amortising)->leg),
              (std::vector<std::tuple<std::size_t, Date, double>>{
                  {D, ymd(2025, 1, 15), 1000.0}, {F, ymd(2025, 7, 15), 1000.0}, {R, ymd(2025, 7, 15), 500.0},
                  {F, ymd(2026, 1, 15), 500.0},  {F, ymd(2026, 7, 15), 500.0},  {F, ymd(2027, 1, 15), 500.0},
                  {R, ymd(2027, 1, 15), 500.0}}));

    // Constant percentages: no intermediate redemption.
    MakeSteppedCouponBond bullet = full_bond();
    bullet.maturity_date = ymd(2026, 7, 15);
    bullet.notional_percentages = {1.0, 1.0, 1.0};
    // Equal neighbouring percentages mean a drop of zero, for which no flow is written; the full
    // 1000 comes back after the last coupon.
    EXPECT_EQ(flows(make_stepped_coupon_bond(bullet)->leg),
              (std::vector<std::tuple<std::size_t, Date, double>>{
                  {D, ymd(2025, 1, 15), 1000.0}, {F, ymd(2025, 7, 15), 1000.0}, {F, ymd(2026, 1, 15), 1000.0},
                  {F, ymd(2026, 7, 15), 1000.0}, {R, ymd(2026, 7, 15), 1000.0}}));
}

TEST(SteppedCouponBond, MarketIndexLinearityAndFixedCouponConvention) {
    struct Case {
        std::vector<Cashflow<DualFwd>> coupons;
        std::optional<MarketIndex> index;
        bool linear;
    };
    // The leg takes a market index when its floating coupons agree on one; fixed coupons do not
    // count against it. Two different indices leave it empty but keep the leg linear, while the
    // cap ends linearity and keeps the index.
    const std::vector<Case> cases = {
        {{fixed(0.04)}, std::nullopt, true},
        {{fixed(0.04), floating(Tag::TermSOFR3m, 0.01), floating(Tag::TermSOFR3m, 0.02)}, MarketIndex(Tag::TermSOFR3m),
         true},
        {{floating(Tag::TermSOFR3m, 0.01), floating(Tag::TermSOFR6m, 0.01)}, std::nullopt, true},
        {{floating(Tag::TermSOFR3m, 0.01, 0.06)}, MarketIndex(Tag::TermSOFR3m), false},
    };
    for (const Case& c : cases) {
        MakeSteppedCouponBond builder = full_bond();
        builder = std::move(builder).with_coupons(c.coupons);
        const SteppedCouponBond bond = make_stepped_coupon_bond(builder).take();
        EXPECT_EQ(bond.leg.market_index, c.index);
        EXPECT_EQ(bond.leg.is_linear, c.linear);
    }

    // A coupon day counter turns every fixed coupon into simple annual accrual.
    MakeSteppedCouponBond builder = full_bond();
    // The definitions are semiannually compounded on Thirty360. Setting the counter replaces
    // compounding and frequency as well, not the day count alone.
    builder.coupon_day_counter = DayCounter::Actual365;
    const SteppedCouponBond bond = make_stepped_coupon_bond(builder).take();
    for (const Cashflow<DualFwd>& flow : bond.leg.cashflows) {
        if (const auto* c = std::get_if<FixedRateCoupon<DualFwd>>(&flow)) {
            EXPECT_EQ(c->rate.day_counter, DayCounter::Actual365);
            EXPECT_EQ(c->rate.compounding, Compounding::Simple);
            EXPECT_EQ(c->rate.frequency, Frequency::Annual);
        }
    }
    // Checks the text of the error value itself; no yield is computed here.
    EXPECT_EQ(stepped_bond_yield_not_defined_error().to_string(),
              "Invalid value error: Yield-to-maturity and modified duration are not defined for SteppedCouponBond; "
              "use price, OAS, and sensitivities");
}

// Covers the rules for call windows: strictly inside the bond's life, no shared day, an end not
// before its start, and a strike plausible against the units.
TEST(SteppedCouponBond, CallWindowsLieInsideTheLifeAndDoNotOverlap) {
    // Issue 2025-01-15, final payment 2028-01-15.
    using W = CallScheduleEntry;
    struct Case {
        std::vector<W> windows;
        std::string error;
    };
    // Both limits are exclusive: 16 January 2025 to 14 January 2028 passes, and touching either
    // the issue or the final payment date fails. Windows include both of their ends, so sharing 30
    // June 2027 is an overlap, while one ending on the 29th and one starting on the 30th are fine.
    // With units of 100, strikes of 10 and 1000 are still accepted. A strike of 1.01 is refused
    // with a hint, since read per 1 of face it is 101, close to par.
    const std::vector<Case> cases = {
        {{W{ymd(2025, 1, 16), ymd(2028, 1, 14), 100.0}}, ""},
        {{W{ymd(2025, 1, 15), ymd(2026, 1, 15), 100.0}},
         "Bond call window 2025-01-15 through 2026-01-15 must follow start 2025-01-15 and precede final payment "
         "2028-01-15"},
        {{W{ymd(2027, 1, 15), ymd(2028, 1, 15), 100.0}},
         "Bond call window 2027-01-15 through 2028-01-15 must follow start 2025-01-15 and precede final payment "
         "2028-01-15"},
        {{W{ymd(2027, 6, 1), ymd(2027, 6, 30), 100.0}, W{ymd(2027, 6, 30), ymd(2027, 7, 31), 100.0}},
         "Bond call schedule contains overlapping inclusive windows"},
        {{W{ymd(2027, 6, 30), ymd(2027, 7, 31), 100.0}, W{ymd(2027, 6, 1), ymd(2027, 6, 29), 100.0}}, ""},
        // A one-day window is [D .. D].
        {{W{ymd(2027, 6, 30), std::nullopt, 100.0}, W{ymd(2027, 6, 1), ymd(2027, 6, 30), 100.0}},
         "Bond call schedule contains overlapping inclusive windows"},
        {{W{ymd(2026, 2, 1), ymd(2026, 1, 1), 100.0}},
         "Bond call window end date must not precede its start date"},
        {{W{ymd(2026, 2, 1), std::nullopt, 0.0}}, "Bond call strike must be finite and positive, got 0"},
        // Per 100 of face: a tenth to ten times the units, else given per another base.
        {{W{ymd(2026, 2, 1), std::nullopt, 10.0}}, ""},
        {{W{ymd(2026, 2, 1), std::nullopt, 1000.0}}, ""},
        {{W{ymd(2026, 2, 1), std::nullopt, 1.01}},
         "Bond call strike of 1.01 is far from the bond's units of 100: a strike is a price per 100 of face (100 "
         "calls at par); given per 1 of face it is 101"},
        // A reading is offered only where it lands near par: 9.99 per 1 of face is ten times par.
        {{W{ymd(2026, 2, 1), std::nullopt, 9.99}},
         "Bond call strike of 9.99 is far from the bond's units of 100: a strike is a price per 100 of face (100 "
         "calls at par); neither reading fits: per 100 of face it is 9.99 and per 1 of face 999, all far from par"},
        {{W{ymd(2026, 2, 1), std::nullopt, 10100.0}},
         "Bond call strike of 10100 is far from the bond's units of 100: a strike is a price per 100 of face (100 "
         "calls at par); neither reading fits: per 100 of face it is 10100 and per 1 of face 1010000, all far from "
         "par"},
    };
    for (const Case& c : cases) {
        MakeSteppedCouponBond builder = full_bond();
        builder.call_schedule = c.windows;
        const Result<SteppedCouponBond> bond = make_stepped_coupon_bond(builder);
        EXPECT_EQ(error_text(bond), c.error.empty() ? "" : "Invalid value error: " + c.error);
        // One accepted case gives its later window first, so this loop checks real sorting there;
        // with a single window it has nothing to compare.
        if (bond.ok()) {
            // Stored in date order.
            for (std::size_t i = 0; i + 1 < bond->call_schedule.size(); ++i)
                EXPECT_LT(bond->call_schedule[i].start_date, bond->call_schedule[i + 1].start_date);
        }
    }
}

// The record reads the issue date off the leg's first disbursement.
TEST(SteppedCouponBond, RecordNeedsTheInitialDisbursement) {
    const SteppedCouponBond built = *make_stepped_coupon_bond(full_bond());
    Leg<DualFwd> undisbursed = built.leg;
    // Removes the disbursement and leaves the coupons and the redemption, so the leg lacks just
    // the flow that dates the issue.
    std::erase_if(undisbursed.cashflows,
                  [](const Cashflow<DualFwd>& flow) { return std::holds_alternative<Disbursement>(flow); });
    // The first pass rebuilds the record from the bond's own parts and must succeed, which ties
    // the second pass's failure to the missing flow.
    for (const bool disbursed : {true, false}) {
        const Result<SteppedCouponBond> bond =
            SteppedCouponBond::create("STEP", disbursed ? built.leg : undisbursed, built.units, built.currency,
                                      built.coupons, built.notional_percentages, built.call_schedule);
        EXPECT_EQ(error_text(bond),
                  disbursed ? "" : "Invalid value error: Stepped-coupon bond leg requires an initial disbursement");
    }
}

}  // namespace
}  // namespace corvane
