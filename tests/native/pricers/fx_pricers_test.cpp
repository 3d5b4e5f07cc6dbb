/*
 * Checks the values, fair rates, data requests, sensitivities and error texts of FX forwards and
 * options against closed forms worked out beside them. A small Market from fx_market becomes a
 * ValuationState through state_of, and a pricer that has been given a discount policy values a
 * position on it and leaves the price there. Functions from a Market to a plain value reprice the
 * same positions from scratch, so that sensitivities can be held against finite differences. Tests
 * that need other data change a copy of the market by list position, so the order of its curves,
 * surfaces and fixings matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "models/closedforms/black.hpp"
#include "pricer_test_support.hpp"
#include "pricers/fx/fx_forward_pricer.hpp"
#include "pricers/fx/fx_option_pricer.hpp"

namespace corvane {
namespace {

using namespace testing;

// Index of the USD discount curve; as it is no FX pair, the option failures also use it as a wrong
// market index.
const MarketIndex sofr(MarketIndex::Tag::SOFR);
// Index of the curve that discounts EUR cash flows under USD collateral. Error texts print it as
// COLL:EUR/USD, while the pair below prints as FX:EURUSD.
const MarketIndex eur_usd_collateral = MarketIndex::collateral(Currency::EUR, Currency::USD);
const MarketIndex eur_usd_pair = MarketIndex::fx_pair(*FxPair::validate(Currency::EUR, Currency::USD));
// Shared by the curves' second node, the forwards' delivery and the options' expiry, so discount
// factors are read at a node and no interpolation in time enters the expected values.
const Date delivery = reference.advance(1, TimeUnit::Years);

// Builds a new policy on each call because the pricer takes it as a unique_ptr and so owns it.
std::unique_ptr<DiscountPolicy> csa() { return std::make_unique<SingleCurveCSADiscountPolicy>(sofr, Currency::USD); }

// The curve is 1.0 at the reference date and `factor` at delivery. The prefix matters beyond the
// input: sensitivities come back under the labels it makes, such as COLL_ref and COLL_1Y.
CurveInput two_node_curve(const MarketIndex& index, const std::string& prefix, double factor) {
    return CurveInput{CurveKind::Discount, index, {reference, delivery}, {1.0, factor}, {prefix + "_ref", prefix + "_1Y"}};
}

// DF_EUR 0.98 on the EUR collateral curve, DF_USD 0.95 on SOFR, EUR/USD 1.10.
Market fx_market() {
    // The collateral curve must stay first: a failure test erases the first curve to remove it,
    // and the expected labels follow this order. The volatilities differ by strike at one expiry,
    // so an option struck at 1.2 depends on both nodes.
    return Market{{two_node_curve(eur_usd_collateral, "COLL", 0.98), two_node_curve(sofr, "SOFR", 0.95)},
                  {{eur_usd_pair, "FXVOL", {{Period(1, TimeUnit::Years), 1.0, 0.12}, {Period(1, TimeUnit::Years), 1.3, 0.10}}}},
                  {},
                  {{Currency::EUR, Currency::USD, 1.10}}};
}

// Price and points are separate optionals so that a test can give either, or both to check which
// one wins. The date passed with the notional of 100 EUR is the trade date.
FxForwardPosition forward_position(std::optional<double> price, Side side = Side::LongReceive,
                                   std::optional<double> points = std::nullopt) {
    FxForward forward{price, points, "FWD", DeliverableSettlement{}, delivery, DayCounter::Actual360,
                      Currency::EUR, Currency::USD};
    return FxForwardPosition{forward, 100.0, reference, side};
}

// The fair forward is spot times DF_EUR over DF_USD: 1.10 * 0.98 / 0.95 = 1.134737. A long
// position is worth the forward less the contract rate, times the notional, discounted in USD.
TEST(FxForwardPricer, ValuesTheForwardAgainstItsContractRate) {
    FxForwardPricer pricer;
    pricer.set_discount_policy(csa());
    const double forward = 1.10 * 0.98 / 0.95;
    struct Case {
        const char* name;
        FxForwardPosition position;
        double expected;
    };
    // At 1.12 the value is (1.134737 - 1.12) * 100 * 0.95 = 1.4, negated when short. With 0.03
    // points the contract rate is 1.13 and the value 0.45. Zero points are a given rate, not an
    // absent one: the contract is struck at spot and worth 3.3.
    const Case cases[] = {
        {"long", forward_position(1.12), (forward - 1.12) * 100.0 * 0.95},
        {"short", forward_position(1.12, Side::PayShort), -(forward - 1.12) * 100.0 * 0.95},
        // Points price the contract at spot plus points.
        {"points, long", forward_position(std::nullopt, Side::LongReceive, 0.03),
         (forward - (1.10 + 0.03)) * 100.0 * 0.95},
        {"points, short", forward_position(std::nullopt, Side::PayShort, 0.03),
         -(forward - (1.10 + 0.03)) * 100.0 * 0.95},
        {"zero points", forward_position(std::nullopt, Side::LongReceive, 0.0), (forward - 1.10) * 100.0 * 0.95},
        // An outright price wins over points given beside it.
        {"price and points", forward_position(1.12, Side::LongReceive, 0.05), (forward - 1.12) * 100.0 * 0.95},
    };
    for (const Case& c : cases) {
        // A new state for each case, so that the price checked at the end can only come from this
        // case's valuation.
        ValuationState state = state_of(fx_market());
        const Result<double> value = pricer.value(c.position, state);
        ASSERT_TRUE(value.ok()) << c.name << ": " << value.error().to_string();
        EXPECT_NEAR(*value, c.expected, 1e-12) << c.name;
        // The cases with an outright price are all struck at 1.12, so they share the magnitude 1.4
        // whatever their side. This literal does not depend on the formula used for the expected
        // values.
        if (c.position.instrument.forward_price) { EXPECT_NEAR(std::fabs(*value), 1.4, 1e-12) << c.name; }
        // Must run after value on the same state, since the last check compares the price stored
        // there with the value returned earlier. The fair rate is the same for both sides and for
        // each contract rate.
        const Result<double> fair = pricer.fair_rate(c.position, state);
        ASSERT_TRUE(fair.ok());
        EXPECT_NEAR(*fair, 1.1347368421052632, 1e-15) << c.name;
        EXPECT_EQ(state.price->v(), *value) << "the fair rate leaves the price alone";
    }
}

// Reprices the long forward at 1.12 with its own pricer and state, so nothing carries over between
// two markets. The result is dereferenced unchecked, so the market must hold both curves and the
// spot.
double forward_value(const Market& market) {
    FxForwardPricer pricer;
    pricer.set_discount_policy(csa());
    ValuationState state = state_of(market);
    return *pricer.value(forward_position(1.12), state);
}

// The same for the short forward quoted in points. Side and points must match the position whose
// sensitivities are compared with it.
double points_forward_value(const Market& market) {
    FxForwardPricer pricer;
    pricer.set_discount_policy(csa());
    ValuationState state = state_of(market);
    return *pricer.value(forward_position(std::nullopt, Side::PayShort, 0.03), state);
}

TEST(FxForwardPricer, RequestAndSensitivities) {
    FxForwardPricer pricer;
    // Without a policy the pricer cannot tell which curves to ask for, so the request is empty.
    // This must come before the policy is set.
    EXPECT_FALSE(pricer.market_data_request(forward_position(1.12), reference).has_value());
    pricer.set_discount_policy(csa());
    const MarketDataRequest request = *pricer.market_data_request(forward_position(1.12), reference);
    // Vectors compare in order: the curve of the bought currency comes first, then that of the
    // currency paid.
    const std::vector<MarketDataElement> elements{{MarketDataElementKind::DiscountCurve, eur_usd_collateral},
                                                  {MarketDataElementKind::DiscountCurve, sofr}};
    EXPECT_EQ(*request.elements, elements);
    EXPECT_EQ(*request.fx_pairs, (std::vector<CurrencyPair>{{Currency::EUR, Currency::USD}}));
    // For a deliverable forward the fixings list is present but empty, so it can be dereferenced.
    EXPECT_TRUE(request.fixings->empty());

    // A sensitivities request alone values first.
    ValuationState state = state_of(fx_market());
    const Result<Sensitivities> sensitivities = pricer.sensitivities(forward_position(1.12), state);
    ASSERT_TRUE(sensitivities.ok()) << sensitivities.error().to_string();
    ASSERT_TRUE(state.price.has_value());
    // Five labels against seven registered inputs: the two FXVOL nodes are on the market too, but
    // a forward does not depend on them and reports no sensitivity to them.
    EXPECT_EQ(sensitivities->labels(),
              (std::vector<std::string>{"COLL_ref", "COLL_1Y", "SOFR_ref", "SOFR_1Y", "EUR/USD"}));
    // The leaves are the seven registered market inputs; the notional records none.
    EXPECT_EQ(tape_leaf_count(), 7u);
    expect_matches_finite_differences(*sensitivities, fx_market(), forward_value);

    // With points the contract moves with the spot.
    ValuationState points = state_of(fx_market());
    // The contract rate is now spot + 0.03, so the spot acts on both sides of the difference. Per
    // unit of spot the long value moves by 100 * (0.98 - 0.95) = 3, against 98 with an outright
    // price; this short position moves by -3.
    const Result<Sensitivities> by_points =
        pricer.sensitivities(forward_position(std::nullopt, Side::PayShort, 0.03), points);
    ASSERT_TRUE(by_points.ok()) << by_points.error().to_string();
    expect_matches_finite_differences(*by_points, fx_market(), points_forward_value);
}

TEST(FxForwardPricer, Failures) {
    FxForwardPricer without_policy;
    ValuationState state = state_of(fx_market());
    const std::string no_policy = "Invalid value error: Discount policy required for FX forward pricing";
    // The three entry points must give the same text; the market here is complete, so the missing
    // policy is the sole cause.
    EXPECT_EQ(without_policy.value(forward_position(1.12), state).error().to_string(), no_policy);
    EXPECT_EQ(without_policy.fair_rate(forward_position(1.12), state).error().to_string(), no_policy);
    EXPECT_EQ(without_policy.sensitivities(forward_position(1.12), state).error().to_string(), no_policy);

    FxForwardPricer pricer;
    pricer.set_discount_policy(csa());
    ValuationState empty;
    // A state built without a market fails before any curve is looked up, hence a different text
    // from the missing curve below.
    EXPECT_EQ(pricer.value(forward_position(1.12), empty).error().to_string(),
              "Not found error: MarketDataResponse not available.");
    Market no_collateral = fx_market();
    // Erases the EUR collateral curve, which fx_market puts first; SOFR remains.
    no_collateral.curves.erase(no_collateral.curves.begin());
    ValuationState partial = state_of(no_collateral);
    EXPECT_EQ(pricer.value(forward_position(1.12), partial).error().to_string(),
              "Not found error: Curve for index COLL:EUR/USD");
    EXPECT_FALSE(partial.price.has_value());
    // A valuation that fails midway must also end the tape's recording, or later arithmetic would
    // still be recorded.
    EXPECT_FALSE(is_recording());
}

// A non-deliverable EUR/USD forward at 1.12 on 100 EUR fixing on `fixing_date`.
FxForwardPosition ndf_position(Date fixing_date, Currency settlement, std::optional<double> price = 1.12) {
    // Without a price the position falls back to 0.03 points, so it still carries a contract rate
    // before fixing. The test of a fixed forward without a forward price relies on this.
    FxForwardPosition position = forward_position(price, Side::LongReceive, price ? std::nullopt : std::optional(0.03));
    position.instrument.settlement = NonDeliverableSettlement{settlement, fixing_date};
    return position;
}

// Lies before the evaluation date, so a forward fixing then is already fixed. The expected errors
// print it as 2024-12-02.
const Date last_month = reference.advance(-1, TimeUnit::Months);

// Once fixed, a non-deliverable forward settles on its FX fixing X: N (X - K) in
// USD, or N (X - K) / X in EUR, paid on delivery and valued in that currency on its
// curve; before, it is valued as the deliverable forward.
TEST(FxForwardPricer, NonDeliverableSettlesOnItsFixing) {
    FxForwardPricer pricer;
    pricer.set_discount_policy(csa());
    const double forward = 1.10 * 0.98 / 0.95;
    const double fixing = 1.15;
    Market fixed = fx_market();
    // The two fixings differ, so a value shows which one was read. Today's must stay last, because
    // pop_back removes it further down.
    fixed.fixings = {{eur_usd_pair, last_month, fixing, ""}, {eur_usd_pair, reference, 1.17, ""}};
    struct Case {
        const char* name;
        FxForwardPosition position;
        double value;
        double fair_rate;
        std::vector<FixingRequirement> fixings;
    };
    // The values are 100 * 0.03 * 0.95 = 2.85 in USD, 100 * 0.03 / 1.15 * 0.98 = 2.5565 in EUR,
    // 100 * 0.05 * 0.95 = 4.75 with today's fixing, and 1.4 when fixing later. The last requires
    // no fixing at all, and the flag of the requirement is true just for the one fixing today.
    const Case cases[] = {
        {"fixed, paid in USD", ndf_position(last_month, Currency::USD), 100.0 * (fixing - 1.12) * 0.95, fixing,
         {{eur_usd_pair, last_month, false}}},
        {"fixed, paid in EUR", ndf_position(last_month, Currency::EUR),
         100.0 * (fixing - 1.12) / fixing * 0.98, fixing, {{eur_usd_pair, last_month, false}}},
        {"fixing today, the day's fixing known", ndf_position(reference, Currency::USD),
         100.0 * (1.17 - 1.12) * 0.95, 1.17, {{eur_usd_pair, reference, true}}},
        {"fixing later", ndf_position(delivery, Currency::USD), 100.0 * (forward - 1.12) * 0.95, forward, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(*pricer.market_data_request(c.position, reference)->fixings, c.fixings) << c.name;
        ValuationState state = state_of(fixed);
        const Result<double> value = pricer.value(c.position, state);
        ASSERT_TRUE(value.ok()) << c.name << ": " << value.error().to_string();
        EXPECT_NEAR(*value, c.value, 1e-12) << c.name;
        // Once fixed, the fair rate is the fixing itself, 1.15 or 1.17, and no longer the forward
        // from the curves.
        EXPECT_NEAR(*pricer.fair_rate(c.position, state), c.fair_rate, 1e-15) << c.name;
    }
    // Once fixed it pays a known amount: the settlement currency's curve is all it asks for.
    const MarketDataRequest known = *pricer.market_data_request(ndf_position(last_month, Currency::USD), reference);
    // The payment is in USD, so the EUR collateral curve drops out along with the spot.
    EXPECT_EQ(*known.elements, (std::vector<MarketDataElement>{{MarketDataElementKind::DiscountCurve, sofr}}));
    EXPECT_FALSE(known.fx_pairs.has_value());
    // So does one fixing today whose fixing is stored; without it, it asks for the spot.
    FixingStore stored;
    stored.add(eur_usd_pair, reference, 1.17);
    const MarketDataRequest today =
        *pricer.market_data_request(ndf_position(reference, Currency::USD), reference, stored);
    EXPECT_EQ(*today.elements, (std::vector<MarketDataElement>{{MarketDataElementKind::DiscountCurve, sofr}}));
    EXPECT_FALSE(today.fx_pairs.has_value());
    // The same position and date without the store: the spot is requested because the forward may
    // still have to be valued as deliverable.
    EXPECT_TRUE(pricer.market_data_request(ndf_position(reference, Currency::USD), reference)->fx_pairs.has_value());
    // Fixing today with the day's fixing unknown: still the deliverable value.
    Market today_unknown = fixed;
    // Leaves last month's fixing in place, so the test also shows that an older fixing is not used
    // for today's. Unlike a past fixing, today's may be absent without an error.
    today_unknown.fixings.pop_back();
    ValuationState unknown = state_of(today_unknown);
    EXPECT_NEAR(*pricer.value(ndf_position(reference, Currency::USD), unknown), 100.0 * (forward - 1.12) * 0.95,
                1e-12);

    // The first case uses a market without fixings. The other two use the one with fixings, so
    // that the settlement currency or the absent price is what fails, not the lookup.
    const struct {
        const char* name;
        FxForwardPosition position;
        Market market;
        std::string error;
    } failures[] = {
        {"past fixing missing", ndf_position(last_month, Currency::USD), fx_market(),
         "Not found error: Fixing for index " + eur_usd_pair.to_string() + " on date 2024-12-02 not found."},
        {"settled in a third currency", ndf_position(last_month, Currency::GBP), fixed,
         "Invalid value error: Non-deliverable FX forward 'FWD' settles in GBP, which is neither EUR nor USD"},
        {"fixed without a contract rate", ndf_position(last_month, Currency::USD, std::nullopt), fixed,
         "Invalid value error: Non-deliverable FX forward 'FWD' fixed on 2024-12-02 settles against its "
         "forward_price, which it does not give"},
    };
    for (const auto& c : failures) {
        ValuationState state = state_of(c.market);
        EXPECT_EQ(pricer.value(c.position, state).error().to_string(), c.error) << c.name;
    }
}

// Reprices the forward paid in EUR after its fixing. The market passed must contain last month's
// fixing, as the result is dereferenced unchecked.
double fixed_ndf_value(const Market& market) {
    FxForwardPricer pricer;
    pricer.set_discount_policy(csa());
    ValuationState state = state_of(market);
    return *pricer.value(ndf_position(last_month, Currency::EUR), state);
}

TEST(FxForwardPricer, FixedNonDeliverableSensitivities) {
    FxForwardPricer pricer;
    pricer.set_discount_policy(csa());
    Market fixed = fx_market();
    fixed.fixings = {{eur_usd_pair, last_month, 1.15, ""}};
    ValuationState state = state_of(fixed);
    const Result<Sensitivities> sensitivities = pricer.sensitivities(ndf_position(last_month, Currency::EUR), state);
    ASSERT_TRUE(sensitivities.ok()) << sensitivities.error().to_string();
    // The value is 100 * (1.15 - 1.12) / 1.15 * DF_EUR, so it moves by about 2.61 per unit of the
    // EUR discount factor and not with the spot. The market with the fixing has to be passed here,
    // since fx_market alone would fail.
    expect_matches_finite_differences(*sensitivities, fixed, fixed_ndf_value);
}

// The notional is 1000 EUR. The trade date is a parameter so that a test can show it has no effect
// on the value.
FxOptionPosition option_position(Strike strike, OptionType type, Side side = Side::LongReceive,
                                 Date trade_date = reference) {
    FxEuropeanOption option{strike, "OPT", eur_usd_pair, delivery, type, DayCounter::Actual360,
                            Currency::EUR, Currency::USD};
    return FxOptionPosition{option, 1000.0, trade_date, side};
}

// Each call gives a separate pricer with the policy set; tests of a missing policy construct
// FxOptionPricer directly instead.
std::unique_ptr<FxOptionPricer> option_pricer() {
    auto pricer = std::make_unique<FxOptionPricer>();
    pricer->set_discount_policy(csa());
    return pricer;
}

// Prices are Black's on the forward, discounted in USD. The volatility is linear in strike between
// the nodes: at 1.2 it is 0.12 - 0.02 * 0.2 / 0.3 = 0.106667.
TEST(FxOptionPricer, GarmanKohlhagenValues) {
    const double forward = 1.10 * 0.98 / 0.95;
    const double time = year_fraction(DayCounter::Actual360, reference, delivery);
    const double call = *black_price_plain(forward, 1.2, 0.12 + (0.10 - 0.12) * (1.2 - 1.0) / 0.3, time);
    // Put-call parity before discounting: the forward less the strike is about -0.0653, so the put
    // is worth 0.0653 more than the call. The factor 0.95 is applied in the cases.
    const double put = call - (forward - 1.2);
    struct Case {
        const char* name;
        FxOptionPosition position;
        double expected;
    };
    // The relative strike is added to the forward: 1.2 - 1.134737 = 0.065263 brings it back to
    // 1.2, so the value must equal the plain call's. Read as a ratio it would give another strike.
    const Case cases[] = {
        {"call", option_position(Strike::absolute(1.2), OptionType::Call), 0.95 * call * 1000.0},
        {"put", option_position(Strike::absolute(1.2), OptionType::Put), 0.95 * put * 1000.0},
        {"short call", option_position(Strike::absolute(1.2), OptionType::Call, Side::PayShort),
         -0.95 * call * 1000.0},
        {"relative strike is an offset",
         option_position(Strike::relative(1.2 - forward), OptionType::Call), 0.95 * call * 1000.0},
    };
    const auto pricer = option_pricer();
    for (const Case& c : cases) {
        ValuationState state = state_of(fx_market());
        const Result<double> value = pricer->value(c.position, state);
        ASSERT_TRUE(value.ok()) << c.name << ": " << value.error().to_string();
        EXPECT_NEAR(*value, c.expected, 1e-9) << c.name;
    }
    // At the money a call and a put are worth the same.
    ValuationState state = state_of(fx_market());
    // The strike is the forward itself, so parity leaves no difference between the two whatever
    // the volatility.
    const double atm_call = *pricer->value(option_position(Strike::atm(), OptionType::Call), state);
    const double atm_put = *pricer->value(option_position(Strike::atm(), OptionType::Put), state);
    EXPECT_NEAR(atm_call, atm_put, 1e-10);
    // The time runs from the evaluation date whatever the trade date.
    for (const Date traded : {reference.advance(-6, TimeUnit::Months), reference.advance(-2, TimeUnit::Years)}) {
        // The expected value is the one for a trade made on the reference date; time counted from
        // the trade date would add half a year or two years to it.
        EXPECT_NEAR(*pricer->value(option_position(Strike::absolute(1.2), OptionType::Call, Side::LongReceive, traded),
                                   state),
                    0.95 * call * 1000.0, 1e-9);
    }
}

// An option expiring on the evaluation date is exercised or not on the day's
// forward: its intrinsic value, with no volatility read.
TEST(FxOptionPricer, ExpiringTodayIsWorthItsIntrinsicValue) {
    const double forward = 1.10 * 0.98 / 0.95;
    Market no_surface = fx_market();
    // With no surface on the market a volatility lookup would fail, so a successful value proves
    // that none was needed.
    no_surface.surfaces.clear();
    const auto pricer = option_pricer();
    const struct {
        OptionType type;
        double strike;
        double exercise;
    } cases[] = {{OptionType::Call, 1.1, forward - 1.1}, {OptionType::Call, 1.2, 0.0},
                 {OptionType::Put, 1.2, 1.2 - forward}, {OptionType::Put, 1.1, 0.0}};
    // The call at 1.1 is worth 0.034737 * 0.95 * 1000 = 33 and the put at 1.2 is worth 62; the two
    // out of the money are worth zero, not a negative amount.
    for (const auto& c : cases) {
        // Only the evaluation date moves to the expiry. The curves still start at the reference
        // date, so the forward is unchanged and the factor 0.95 still applies.
        ValuationState state = state_of(no_surface, delivery);
        const Result<double> value = pricer->value(option_position(Strike::absolute(c.strike), c.type), state);
        ASSERT_TRUE(value.ok()) << value.error().to_string();
        EXPECT_NEAR(*value, 0.95 * c.exercise * 1000.0, 1e-10) << c.strike;
    }
}

// On a surface of normal volatilities the option is priced with Bachelier.
TEST(FxOptionPricer, NormalVolatilitiesPriceWithBachelier) {
    Market normal = fx_market();
    // Both nodes hold 0.09, so the value does not hinge on interpolation in strike. The volatility
    // is in units of the exchange rate, not a fraction of it.
    normal.surfaces[0].nodes = {{Period(1, TimeUnit::Years), 1.0, 0.09}, {Period(1, TimeUnit::Years), 1.3, 0.09}};
    normal.surfaces[0].type = VolatilityType::Normal;
    const double forward = 1.10 * 0.98 / 0.95;
    const double time = year_fraction(DayCounter::Actual360, reference, delivery);
    const double s = 0.09 * std::sqrt(time);
    const double d = (forward - 1.2) / s;
    // Bachelier's call is (F - K) N(d) + s n(d), with d = (F - K) / s and s the volatility times
    // the root of time. N(d) is written through erfc, and the second term is the normal density at
    // d times s.
    const double bachelier_call = (forward - 1.2) * 0.5 * std::erfc(-d / std::sqrt(2.0)) +
                                  s * std::exp(-0.5 * d * d) / std::sqrt(2.0 * std::numbers::pi);
    ValuationState state = state_of(normal);
    EXPECT_NEAR(*option_pricer()->value(option_position(Strike::absolute(1.2), OptionType::Call), state),
                0.95 * bachelier_call * 1000.0, 1e-9);
}

TEST(FxOptionPricer, ReadsAnInverseSurfaceAtTheInverseStrike) {
    Market direct = fx_market();
    // A single node makes the direct surface flat at 0.15.
    direct.surfaces[0].nodes = {{Period(1, TimeUnit::Years), 1.0, 0.15}};
    Market inverse = fx_market();
    // A EUR/USD strike of 1.25 is 1 / 1.25 = 0.8 in USD/EUR, where the volatility is 0.15. Looked
    // up at 1.25 without inverting, it would be 0.30, so the second node exposes a missing
    // inversion.
    inverse.surfaces[0] = {MarketIndex::fx_pair(*FxPair::validate(Currency::USD, Currency::EUR)), "INV",
                           {{Period(1, TimeUnit::Years), 0.8, 0.15}, {Period(1, TimeUnit::Years), 1.25, 0.30}}};
    const auto pricer = option_pricer();
    ValuationState direct_state = state_of(direct);
    ValuationState inverse_state = state_of(inverse);
    const FxOptionPosition position = option_position(Strike::absolute(1.25), OptionType::Call);
    EXPECT_NEAR(*pricer->value(position, inverse_state), *pricer->value(position, direct_state), 1e-12);
}

// Reprices the long put at 1.2, the same position whose sensitivities are checked below.
double option_value(const Market& market) {
    ValuationState state = state_of(market);
    return *option_pricer()->value(option_position(Strike::absolute(1.2), OptionType::Put), state);
}

TEST(FxOptionPricer, RequestAndSensitivities) {
    const auto pricer = option_pricer();
    const MarketDataRequest request = *pricer->market_data_request(option_position(Strike::atm(), OptionType::Call));
    // The two curves come as for the forward, followed by the surface of the pair.
    const std::vector<MarketDataElement> elements{{MarketDataElementKind::DiscountCurve, eur_usd_collateral},
                                                  {MarketDataElementKind::DiscountCurve, sofr},
                                                  {MarketDataElementKind::VolatilitySurface, eur_usd_pair}};
    EXPECT_EQ(*request.elements, elements);
    EXPECT_EQ(*request.fx_pairs, (std::vector<CurrencyPair>{{Currency::EUR, Currency::USD}}));
    EXPECT_FALSE(FxOptionPricer().market_data_request(option_position(Strike::atm(), OptionType::Call)));

    ValuationState state = state_of(fx_market());
    const Result<Sensitivities> sensitivities =
        pricer->sensitivities(option_position(Strike::absolute(1.2), OptionType::Put), state);
    ASSERT_TRUE(sensitivities.ok()) << sensitivities.error().to_string();
    // All seven inputs have a label here, in the market's order of curves, surface and spot: the
    // strike 1.2 lies between the two nodes, so both volatilities count.
    EXPECT_EQ(sensitivities->labels(),
              (std::vector<std::string>{"COLL_ref", "COLL_1Y", "SOFR_ref", "SOFR_1Y", "FXVOL_1_1.000000",
                                        "FXVOL_1_1.300000", "EUR/USD"}));
    // The leaves are the seven registered market inputs; notional, sign and the
    // normal probabilities' constants record none.
    EXPECT_EQ(tape_leaf_count(), 7u);
    expect_matches_finite_differences(*sensitivities, fx_market(), option_value);
}

TEST(FxOptionPricer, Failures) {
    Market no_surface = fx_market();
    no_surface.surfaces.clear();
    FxOptionPosition wrong_index = option_position(Strike::absolute(1.2), OptionType::Call);
    wrong_index.instrument.market_index = sofr;
    Market inverse_normal = fx_market();
    // A lognormal volatility is the same for a rate and its inverse, so an inverse surface can
    // serve the pair. A normal one is in units of the rate and does not carry over, hence the
    // error.
    inverse_normal.surfaces[0] = {MarketIndex::fx_pair(*FxPair::validate(Currency::USD, Currency::EUR)), "INV",
                                  {{Period(1, TimeUnit::Years), 0.8, 0.01}}, VolatilityType::Normal};
    struct Case {
        const char* name;
        FxOptionPosition position;
        Market market;
        std::string error;
        Date evaluation_date = reference;
    };
    // Every failure names the option, the surface and the expiry.
    const std::string context = "pricing FxOption 'OPT' with volatility surface FX:EURUSD at expiry 2026-01-02: ";
    // An offset of -2.0 puts the strike at 1.134737 - 2.0 = -0.865263, which Black's formula
    // cannot take. The wrong index spells out its whole text, because the surface named in the
    // context is then SOFR.
    const Case cases[] = {
        {"relative strike below minus the forward", option_position(Strike::relative(-2.0), OptionType::Call),
         fx_market(), context + "Invalid value error: strike must be positive"},
        {"no surface for the pair or its inverse", option_position(Strike::absolute(1.2), OptionType::Call),
         no_surface, context + "Not found error: Volatility surface for FX pair EURUSD"},
        {"index not an FX pair", wrong_index, fx_market(),
         "pricing FxOption 'OPT' with volatility surface SOFR at expiry 2026-01-02: Invalid value error: Invalid "
         "Market Index for FXEuropeanOption"},
        {"normal volatilities of the inverse pair", option_position(Strike::absolute(1.2), OptionType::Call),
         inverse_normal,
         context + "Invalid value error: Normal volatility surface of FX pair EURUSD is quoted for the inverse pair"},
    };
    const auto pricer = option_pricer();
    for (const Case& c : cases) {
        ValuationState state = state_of(c.market, c.evaluation_date);
        const Result<double> value = pricer->value(c.position, state);
        ASSERT_FALSE(value.ok()) << c.name;
        EXPECT_EQ(value.error().to_string(), c.error) << c.name;
        // The state is new for each case, so this shows that a failed valuation leaves no price
        // behind.
        EXPECT_FALSE(state.price.has_value()) << c.name;
    }
    ValuationState state = state_of(fx_market());
    // The missing policy is reported with the option's context in front, whereas the forward
    // pricer gives the bare error.
    EXPECT_EQ(FxOptionPricer().value(option_position(Strike::atm(), OptionType::Call), state).error().to_string(),
              context + "Invalid value error: Discount policy required for FX option pricing");
}

}  // namespace
}  // namespace corvane
