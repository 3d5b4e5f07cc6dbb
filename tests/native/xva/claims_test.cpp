/*
 * Checks how a single cashflow claim is built, which market data it asks for and what it is worth
 * once the answers arrive. The tests make a claim, hand it scenario rows with chosen answers, and
 * compare its value with a formula worked out by hand. Some give the claim a slot in a list of
 * rows, or in a table by exposure date and slot, and check that each answer is read from the right
 * place. The tape test starts recording before it makes its input and clears the tape after
 * reading the adjoint.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ad/forward.hpp"
#include "xva/cashflow_claim.hpp"
#include "xva/netting_set.hpp"
#include "xva_fixture.hpp"

namespace corvane {
namespace {

using xva_test::claim;
using xva_test::reference;

TEST(CsaTerms, AmountCheckNamesTheFirstFailingField) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        double counterparty, own, transfer;
        const char* failing;  // null: passes
    };
    // The amounts are checked in the order of the columns, so with own and transfer both NaN the
    // message names own_threshold. Negative zero passes because it does not compare below zero,
    // while the subnormal -1e-320 fails: the bound is exact, with no tolerance.
    const Row rows[] = {
        {0.0, 0.0, 0.0, nullptr},
        {-0.0, -0.0, -0.0, nullptr},
        {1e6, 5e5, 1e4, nullptr},
        {-1e-320, 0.0, 0.0, "counterparty_threshold"},
        {0.0, nan, nan, "own_threshold"},
        {0.0, 0.0, inf, "minimum_transfer_amount"},
        {-inf, -1.0, 0.0, "counterparty_threshold"},
        {0.0, -1.0, 0.0, "own_threshold"},
    };
    for (const Row& row : rows) {
        CsaTerms terms = xva_test::plain_terms();
        terms.counterparty_threshold = row.counterparty;
        terms.own_threshold = row.own;
        terms.minimum_transfer_amount = row.transfer;
        const Result<void> checked = terms.validate_amounts();
        if (row.failing == nullptr) {
            EXPECT_TRUE(checked.ok()) << row.counterparty << " " << row.own << " " << row.transfer;
        } else {
            ASSERT_FALSE(checked.ok());
            EXPECT_EQ(checked.error().to_string(),
                      std::string("Invalid value error: CSA ") + row.failing + " must be finite and non-negative");
        }
    }
}

// A refused build leaves the builder usable, so the loop sets one field per round and expects the
// refusal to move on to the next. Round 0 finds nothing set and names trade_id; round 6 has six
// fields and names evaluation_strategy.
TEST(ClaimBuilder, RequiresTheSevenFieldsInOrder) {
    ClaimBuilder builder;
    const char* messages[] = {"trade_id is required", "leg_id is required",  "payment_date is required",
                              "currency is required", "notional is required", "side is required",
                              "evaluation_strategy is required"};
    for (int step = 0; step < 7; ++step) {
        const Result<CashflowClaim> built = builder.build();
        ASSERT_FALSE(built.ok());
        EXPECT_EQ(built.error().to_string(), std::string("Invalid value error: ") + messages[step]);
        switch (step) {
            case 0: builder.trade_id = "T"; break;
            case 1: builder.leg_id = 2; break;
            case 2: builder.payment_date = reference(); break;
            case 3: builder.currency = Currency::EUR; break;
            // A notional of zero counts as given: presence is checked, not size, so the next round
            // asks for the side.
            case 4: builder.notional = 0.0; break;
            case 5: builder.side = Side::PayShort; break;
            case 6: builder.evaluation_strategy = KnownAmount{1.0}; break;
        }
    }
    const CashflowClaim built = builder.build().take();
    EXPECT_EQ(built.trade_id, "T");
    EXPECT_FALSE(built.known_rate || built.accrued_factor || built.request_slot);
}

// Builds the answers to one claim's requests. An argument of nullopt leaves that member empty,
// which is not the same as zero: in the valuations below a missing discount or FX state counts as
// 1.
ScenarioRow row(std::optional<double> discount, std::optional<double> fx, std::optional<double> forward,
                std::optional<double> spot = std::nullopt) {
    ScenarioRow r;
    if (discount) r.discount = DualFwd(*discount);
    if (fx) r.fx_state = DualFwd(*fx);
    if (forward) r.forward = DualFwd(*forward);
    if (spot) r.spot = DualFwd(*spot);
    return r;
}

// A value is side times notional times the strategy's amount, times discount and FX where the row
// has them. Rate strategies also multiply by the accrual year fraction, here 90 / 360 = 0.25.
TEST(CashflowClaim, ValuesEachStrategyFromItsRow) {
    const Date start = reference();
    const Date end = start.add_days(90);
    const double tau360 = 0.25;
    const PayoffExpression floor =
        PayoffExpression::max(PayoffExpression::underlying(), PayoffExpression::constant(0.009));

    CashflowClaim known = claim("K", end, 1e6, Side::PayShort, KnownAmount{0.02});
    CashflowClaim fixed_rate = claim("F", end, 100.0, Side::LongReceive, FloatingRate{0.001, DayCounter::Actual360},
                                     MarketIndex::Tag::EURIBOR3m);
    fixed_rate.accrual_start = start;
    fixed_rate.accrual_end = end;
    // The known rate wins over the row's forward of 0.5: (0.03 + 0.001) * 0.25 * 100 * 0.9 * 1.1 =
    // 0.76725.
    fixed_rate.known_rate = 0.03;
    // Without a fixing index the underlying rate counts as zero and no forward is needed, which
    // leaves the spread: 0.001 * 0.25 * 100 = 0.025.
    CashflowClaim no_index = claim("N", end, 100.0, Side::LongReceive, FloatingRate{0.001, DayCounter::Actual360});
    no_index.accrual_start = start;
    no_index.accrual_end = end;
    // The payoff is applied to the forward before the spread is added. A forward of 0 is lifted to
    // 0.009 and pays 0.01 * 0.25 = 0.0025; 0.02 is above the floor and pays 0.021 * 0.25 =
    // 0.00525.
    CashflowClaim floored = claim("O", end, 1.0, Side::LongReceive,
                                  EmbeddedOptionRate{floor, 0.001, DayCounter::Actual360}, MarketIndex::Tag::EURIBOR3m);
    floored.accrual_start = start;
    floored.accrual_end = end;
    CashflowClaim spot = claim("S", end, 2.0, Side::LongReceive,
                               IndexPayoff{PayoffExpression::sub(PayoffExpression::underlying(),
                                                                 PayoffExpression::constant(1.0)),
                                           end},
                               MarketIndex::equity("ACME"));
    // Sides and notionals multiply through the nesting: the inner claim is worth -20000, and the
    // outer short side with notional 3 turns that into +60000.
    CashflowClaim nested = claim("W", end, 3.0, Side::PayShort, NestedClaim(known));

    struct Row {
        const CashflowClaim* claim;
        ScenarioRow answer;
        double expected;
    };
    const Row rows[] = {
        {&known, row(std::nullopt, std::nullopt, std::nullopt), -20000.0},
        {&fixed_rate, row(0.9, 1.1, 0.5), tau360 * 0.031 * 100.0 * 0.9 * 1.1},
        {&no_index, row(std::nullopt, std::nullopt, std::nullopt), 0.001 * tau360 * 100.0},
        {&floored, row(1.0, 1.0, 0.0), (0.009 + 0.001) * tau360},
        {&floored, row(1.0, 1.0, 0.02), (0.02 + 0.001) * tau360},
        {&spot, row(0.5, std::nullopt, std::nullopt, 1.5), 0.5 * 2.0 * 0.5},
        {&nested, row(1.0, 1.0, std::nullopt), 20000.0 * 3.0},
    };
    for (const Row& r : rows) {
        const Result<DualFwd> value = r.claim->value_from_row(r.answer);
        ASSERT_TRUE(value.ok()) << r.claim->trade_id;
        EXPECT_NEAR(value->v(), r.expected, 1e-12 * std::max(1.0, std::fabs(r.expected))) << r.claim->trade_id;
    }
}

// Ten days have accrued and twenty lie ahead. The factor 1.00137 times 1 + 0.04 * 20 / 365 =
// 1.00219 gives growth of about 0.0035646, a rate of about 0.04337 over the whole 30 days. The
// spread is earned over those 30 days too, not just the remaining 20.
TEST(CashflowClaim, AccruedOvernightRateCompoundsThePastPart) {
    const Date accrued_start = reference().subtract_days(10);
    const Date end = reference().add_days(20);
    CashflowClaim c = claim("A", end, 1.0, Side::LongReceive, FloatingRate{0.001, DayCounter::Actual365},
                            MarketIndex::Tag::SOFR);
    c.accrual_start = reference();
    c.accrual_end = end;
    c.accrued_factor = 1.0 + 0.05 * 10.0 / 365.0;
    c.accrued_start = accrued_start;
    const double forward = 0.04;
    const double tau_r = 20.0 / 365.0;
    const double tau_f = 30.0 / 365.0;
    const double rate = (*c.accrued_factor * (1.0 + forward * tau_r) - 1.0) / tau_f;
    EXPECT_NEAR(c.value_from_row(row(1.0, 1.0, forward))->v(), (rate + 0.001) * tau_f, 1e-15);
}

// With no fixing or accrual dates set, the forward request falls back to the payment date for its
// fixing, start and end.
TEST(CashflowClaim, AsksForWhatItsStrategyNeeds) {
    const Date pay = reference().add_days(180);
    CashflowClaim rate = claim("R", pay, 1.0, Side::LongReceive, FloatingRate{}, MarketIndex::Tag::EURIBOR6m);
    const MarketRequest forward = rate.market_requests();
    ASSERT_TRUE(forward.forward);
    EXPECT_EQ(forward.forward->fixing_date, pay);
    EXPECT_EQ(forward.forward->start, pay);
    EXPECT_EQ(forward.forward->end, pay);
    EXPECT_EQ(forward.fx_currency, Currency::USD);
    EXPECT_FALSE(forward.discount);
    // A known rate leaves nothing to project, so the forward request disappears.
    rate.known_rate = 0.01;
    EXPECT_FALSE(rate.market_requests().forward);

    const CashflowClaim spot = claim("S", pay, 1.0, Side::LongReceive,
                                     IndexPayoff{PayoffExpression::underlying(), pay}, MarketIndex::equity("X"),
                                     Currency::EUR);
    // The wrapper passes on the inner claim's spot request but keeps its own currency, so the FX
    // request is for GBP and not the inner EUR.
    const MarketRequest nested =
        claim("N", pay, 1.0, Side::LongReceive, NestedClaim(spot), std::nullopt, Currency::GBP).market_requests();
    ASSERT_TRUE(nested.spot);
    EXPECT_EQ(nested.spot->date, pay);
    EXPECT_EQ(nested.fx_currency, Currency::GBP);
}

// A scripted product whose payment is the sum of two event spots. It reads rows[0] and rows[1]
// unchecked, so the caller must pass a full block of event_count() rows; with fail_ set it returns
// an error before touching them.
class TwoEventProduct final : public ScriptedClaimProduct {
public:
    explicit TwoEventProduct(bool fail) : fail_(fail), requests_(2) {}
    std::size_t event_count() const override { return 2; }
    const std::vector<MarketRequest>& event_requests() const override { return requests_; }
    Result<DualFwd> evaluate_payment(std::uint64_t, Date, std::span<const ScenarioRow> rows) const override {
        if (fail_) return CoreError::evaluation("boom");
        return DualFwd(rows[0].spot->v() + rows[1].spot->v());
    }

private:
    bool fail_;
    std::vector<MarketRequest> requests_;
};

// A claim's slot points at its own row, and the event rows of a scripted claim follow directly
// after it.
TEST(CashflowClaim, ValueAtChecksSlotsAndScriptedBlocks) {
    const Date pay = reference().add_days(365);
    CashflowClaim known = claim("K", pay, 2.0, Side::LongReceive, KnownAmount{1.0});
    const std::vector<ScenarioRow> rows{row(0.5, std::nullopt, std::nullopt, 1.0), row(1.0, 1.0, std::nullopt, 2.0),
                                        row(1.0, 1.0, std::nullopt, 4.0)};
    EXPECT_EQ(known.value_at(reference(), rows).error().to_string(),
              "Evaluation error: contingent claim 'K' has not been indexed");
    // Slots count from zero, so with three rows slot 3 is the first one out of range.
    known.request_slot = 3;
    EXPECT_EQ(known.value_at(reference(), rows).error().to_string(),
              "Evaluation error: missing response 3 for contingent claim 'K'");
    known.request_slot = 0;
    EXPECT_DOUBLE_EQ(known.value_at(reference(), rows)->v(), 1.0);

    CashflowClaim scripted = claim("P", pay, 2.0, Side::LongReceive,
                                   ScriptedClaim{std::make_shared<TwoEventProduct>(false), 7});
    // Row 0 supplies the discount of 0.5 and rows 1 and 2 the event spots, so the value is (2 + 4)
    // * 0.5 * 2 = 6. The spot of 1.0 in row 0 takes no part.
    scripted.request_slot = 0;
    EXPECT_DOUBLE_EQ(scripted.value_at(reference(), rows)->v(), (2.0 + 4.0) * 0.5 * 2.0);
    EXPECT_EQ(scripted.value_from_row(rows[0]).error().to_string(),
              "Not implemented: scripted claims require scenario-row DualFwd evaluation");
    // From slot 1 the two event rows would be 2 and 3, and there is no row 3.
    scripted.request_slot = 1;
    EXPECT_EQ(scripted.value_at(reference(), rows).error().to_string(),
              "Evaluation error: incomplete scripted response block for contingent claim 'P'");
    // The product's own error is kept and prefixed with the payment number and a date, so a
    // failure can be traced to its payment.
    scripted.evaluation_strategy = ScriptedClaim{std::make_shared<TwoEventProduct>(true), 7};
    scripted.request_slot = 0;
    EXPECT_EQ(scripted.value_at(reference(), rows).error().to_string(),
              "evaluating scripted payment 7 on 2025-01-15: Evaluation error: boom");
}

// A bond flow is discounted at its spread from the exposure date, not from the
// reference date, under the spread's own day counter; the row-product fast path
// leaves it to value_at.
TEST(CashflowClaim, BondFlowIsDiscountedAtItsSpreadFromTheExposureDate) {
    const Date pay = reference().add_days(730);
    struct Row {
        int days_to_exposure;
        Side side;
        DayCounter day_counter;
        double tau;  // year fraction from the exposure date to the payment
    };
    // Before the spread the flow is worth 0.04 * 1e6 * 0.9 = 36000. A year under Actual365 brings
    // it to 36000 * exp(-0.02) = 35287.15, negative for the short side. With the exposure on the
    // payment date tau is 0 and the full 36000 remains.
    const Row rows[] = {
        {0, Side::LongReceive, DayCounter::Actual360, 730.0 / 360.0},
        {365, Side::LongReceive, DayCounter::Actual360, 365.0 / 360.0},
        {365, Side::PayShort, DayCounter::Actual365, 1.0},
        {730, Side::LongReceive, DayCounter::Actual365, 0.0},
    };
    const std::vector<ScenarioRow> answers{row(0.9, std::nullopt, std::nullopt)};
    for (const Row& r : rows) {
        CashflowClaim flow = claim("B", pay, 1e6, r.side, KnownAmount{0.04});
        flow.request_slot = 0;
        flow.spread_discount = SpreadDiscount{0.02, r.day_counter};
        const double sign = r.side == Side::LongReceive ? 1.0 : -1.0;
        const Date exposure = reference().add_days(r.days_to_exposure);
        EXPECT_NEAR(flow.value_at(exposure, answers)->v(), sign * 0.04 * 0.9 * 1e6 * std::exp(-0.02 * r.tau), 1e-9)
            << r.days_to_exposure;
        NodeBuilder node(this_thread_tape());
        // An empty optional means the fast path declined the claim, not that its value is zero.
        EXPECT_FALSE(flow.push_value_at(answers, 0, node).has_value());
    }
}

// The value is 2 * 3 * discount, so its derivative with respect to the discount is 6 at any
// discount.
TEST(CashflowClaim, ValueIsRecordedOnTheTape) {
    start_recording();
    CashflowClaim known = claim("K", reference().add_days(30), 3.0, Side::LongReceive, KnownAmount{2.0});
    ScenarioRow answer;
    answer.discount = DualFwd::variable(0.9);
    const DualFwd value = known.value_from_row(answer).take();
    ASSERT_TRUE(value.has_node());
    ASSERT_TRUE(backward_from_node(value.node()).ok());
    EXPECT_DOUBLE_EQ(answer.discount->adjoint().value(), 6.0);
    clear_tape();
    stop_recording();
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// A running overnight coupon compounds its accrued factor, the growth its path has
// realised since its start (exp of the integral of the short rate from the start, a
// point between grid dates or a grid date) and the forward growth to its end seen
// from the exposure date.
TEST(CashflowClaim, RunningCouponCompoundsThePathsRealisedGrowth) {
    const Date start = xva_test::reference().add_days(10);
    const Date end = start.add_days(180);
    const double tau_full = 190.0 / 360.0;  // from the accrued start, ten days earlier
    // Integrals of the short rate along one path, at the exposure dates and at points between
    // them. Growth between two times is the exponential of the difference of their integrals.
    RateIntegrals integrals;
    integrals.at_dates = {{DualFwd(0.0), DualFwd(0.004), DualFwd(0.011), DualFwd(0.019)}};
    integrals.at_points = {{DualFwd(0.001), DualFwd(0.006)}};
    struct Start {
        std::optional<std::size_t> point;
        double integral;
    };
    // The start is either point 1 of at_points, with integral 0.006, or, when no point is given,
    // grid date 1 of at_dates, with 0.004.
    for (const Start& from : {Start{1, 0.006}, Start{std::nullopt, 0.004}}) {
        // Accrued factor, path growth up to date 3, then growth to the end as one over the
        // discount 0.993. From 0.006 this is 1.001 * exp(0.013) / 0.993, about 1.02125; from 0.004
        // it is about 1.02329.
        const double g = 1.001 * std::exp(0.019 - from.integral) / 0.993;
        struct Row {
            EvaluationStrategy strategy;
            double expected_per_unit;
        };
        // The spread is added simply over the full 190 days and is not compounded. For the capped
        // row the growth becomes a rate first, about 0.0403 from the first start, which is cut to
        // 0.01, so one unit pays 0.011 * 190 / 360 = 0.0058056.
        const Row rows[] = {
            {FloatingRate{0.001, DayCounter::Actual360}, g - 1.0 + 0.001 * tau_full},
            {EmbeddedOptionRate{PayoffExpression::min(PayoffExpression::underlying(), PayoffExpression::constant(0.01)),
                                0.001, DayCounter::Actual360},
             (std::min((g - 1.0) / tau_full, 0.01) + 0.001) * tau_full},
        };
        for (const Row& row : rows) {
            CashflowClaim c = xva_test::claim("RUN", end, 1e6, Side::PayShort, row.strategy, MarketIndex::Tag::SOFR);
            c.accrual_start = start;
            c.accrual_end = end;
            c.accrued_factor = 1.001;
            c.accrued_start = start.subtract_days(10);
            c.request_slot = 0;
            // The last member, 2, is the slot that answers the discount to the coupon's end; it is
            // separate from request_slot 0, which holds the claim's own discount and FX.
            c.running = RunningCompounding{0, from.point, 1, 2};
            // Dates 0 to 3; date 3 answers the discount to the end (0.993), the claim's
            // own discount and FX.
            PathResponses responses(4, std::vector<ScenarioRow>(3));
            responses[3][2].discount = DualFwd(0.993);
            responses[3][0].discount = DualFwd(0.97);
            responses[3][0].fx_state = DualFwd(1.1);
            EXPECT_FALSE(c.runs_at(1));
            ASSERT_TRUE(c.runs_at(3));
            // Without answer lists every request is read at its own position.
            NodeBuilder node(this_thread_tape());
            const Result<double> value =
                c.push_running_value_at(3, responses, integrals, node, c.running_places(3, nullptr));
            ASSERT_TRUE(value.ok()) << value.error().to_string();
            EXPECT_NEAR(*value, -1e6 * row.expected_per_unit * 0.97 * 1.1, 1e-8);
        }
    }
}


// A term coupon that fixed between two exposure dates keeps, at every later date, the
// forward its path answered at the last date before its fixing.
TEST(CashflowClaim, TermCouponKeepsTheRateItsPathFixed) {
    const Date start = xva_test::reference().add_days(100);
    CashflowClaim c = xva_test::claim("TERM", start.add_days(90), 1e6, Side::LongReceive,
                                      FloatingRate{0.002, DayCounter::Actual360}, MarketIndex::Tag::TermSOFR3m);
    c.fixing_date = start;
    c.accrual_start = start;
    c.accrual_end = start.add_days(90);
    // The slot stays the same across exposure dates. With exposure date 1 as the last before the
    // fixing, the kept forward is the one in responses[1][1].
    c.request_slot = 1;
    c.fixing_exposure_date = 1;
    PathResponses responses(3, std::vector<ScenarioRow>(2));
    responses[1][1].forward = DualFwd(0.03);
    responses[2][1].forward = DualFwd(0.05);  // a re-projection the claim must not read
    responses[2][1].discount = DualFwd(0.99);
    // On date 1 itself the rate is not yet fixed; it counts as fixed from the next exposure date.
    EXPECT_FALSE(c.fixed_at(1));
    ASSERT_TRUE(c.fixed_at(2));
    const Result<DualFwd> value = c.fixed_value_at(2, responses);
    ASSERT_TRUE(value.ok()) << value.error().to_string();
    // The forward comes from date 1 and the discount from date 2: 1e6 * 0.032 * 0.25 * 0.99 =
    // 7920. Reading the later forward of 0.05 would give 12870.
    EXPECT_NEAR(value->v(), 1e6 * (0.03 + 0.002) * 0.25 * 0.99, 1e-9);
}

}  // namespace
}  // namespace corvane
