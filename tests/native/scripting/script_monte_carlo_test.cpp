// Event drivers and the Monte Carlo valuation of scripted products: the choice of
// evaluator, scripted claims, the means over the paths, the control variate and
// its pilot paths, the tape segment, every failure, and valuations under the LGM
// market model against their closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "models/lgm/lgm_market_model.hpp"
#include "models/model_test_support.hpp"
#include "script_eval_support.hpp"
#include "script_evaluation/event_drivers.hpp"
#include "script_evaluation/script_monte_carlo.hpp"

namespace corvane {
namespace {

using testing::failure_text;
using testing::number;
using testing::prepare;
using testing::script_reference;
using testing::try_prepare;

// Runs scripts against a hand-written market model whose answers are a function of the path index,
// so that means, pilot order, control values and error texts can be worked out by hand, then
// reprices a few payments under the LGM model. Scripts are indexed first, usually as one event on
// pay_date. The driver under test then sets dates and requests on the model, asks it for paths and
// averages the script variables. The thread's tape is shared state, so tests that start recording
// stop it and clear it before they end.
const Date pay_date = Date::from_ymd(2026, 1, 2);

// An argument that is left out leaves its field unset, which the evaluators report as a missing
// response. The tests look at the optional and not at its value, so a discount of 0.0 would still
// be set.
MarketModelResponse response(std::optional<double> discount, std::optional<double> numeraire = std::nullopt) {
    MarketModelResponse r;
    if (discount) r.discount = DualFwd(*discount);
    if (numeraire) r.numeraire = DualFwd(*numeraire);
    return r;
}

// A model whose paths are given by a function of the path index.
class FakeModel final : public MarketModel {
public:
    std::uint64_t paths = 4;
    // Empty until a test assigns it, and calling an empty std::function throws. A test that asks
    // for model expectations alone can leave it empty.
    std::function<Result<PathResponses>(std::uint64_t)> path;
    // Answers both discount and expected_deflated_discount, so one error stored here reaches the
    // event numeraires as well as the control expectations.
    Result<DualFwd> discount_answer = DualFwd(0.95);
    std::vector<std::uint64_t> simulated;
    std::vector<Date> dates;
    std::size_t request_count = 0;
    bool prepared = false;

    std::uint64_t n_paths() const override { return paths; }
    Result<PathResponses> simulate_path(std::uint64_t p) const override {
        // The interface makes this method const, yet the order of calls has to be recorded. The
        // cast is valid because the tests create their models as non-const objects. The index is
        // stored before the path is built, so a failing path is recorded too.
        const_cast<FakeModel*>(this)->simulated.push_back(p);
        return path(p);
    }
    void set_simulation_dates(std::vector<Date> d) override { dates = std::move(d); }
    // New requests drop the prepared state until their dates arrive, so set_request_dates has to
    // come second. The model then counts as prepared when there is one date per request.
    void set_requests(std::vector<MarketModelRequest> r) override {
        request_count = r.size();
        prepared = false;
    }
    void set_request_dates(std::vector<Date> d) override { prepared = d.size() == request_count; }
    bool is_prepared() const override { return prepared; }
    Result<MarketModelResponse> respond(Date, const MarketModelRequest&) const override { return MarketModelResponse{}; }
    Result<DualFwd> discount(Date, const DiscountRequest&) const override { return discount_answer; }
    Result<DualFwd> forward(Date, const ForwardRequest&) const override { return DualFwd(0.03); }
    Result<DualFwd> fx_state(Date, Currency) const override { return DualFwd(1.0); }
    Result<DualFwd> spot(Date, const SpotRequest&) const override { return DualFwd(1.0); }
    Result<DualFwd> path_dependent(const PathDependentRequest&) const override {
        return CoreError::not_implemented("path dependent");
    }
    Result<DualFwd> expected_deflated_discount(Date, const DiscountRequest&) const override { return discount_answer; }
    Result<DualFwd> expected_deflated_forward(Date, const ForwardRequest&, const DiscountRequest&) const override {
        // The error must be handed on before the product below dereferences the answer. With the
        // default answer the result is 0.03 * 0.95 = 0.0285.
        if (!discount_answer) return discount_answer.error();
        return DualFwd(0.03) * *discount_answer;
    }
};

IndexedScript prepare_at(const std::string& code, Date date = pay_date) {
    // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
    // function that returns one.
    Result<IndexedScript> script = try_prepare({{date, code}});
    EXPECT_TRUE(script.ok());
    return std::move(script).take();
}

// One event paying 100 deflated by a numeraire that moves with the path.
FakeModel paying_model() {
    FakeModel model;
    // The numeraire runs through 1.00, 1.01, 1.02, 1.03 and 1.04 and starts again. The payment is
    // then worth between 100 and about 96.15 per path, which gives the control variate a spread to
    // remove.
    model.path = [](std::uint64_t p) -> Result<PathResponses> {
        return PathResponses{{response(1.0, 1.0 + 0.01 * static_cast<double>(p % 5))}};
    };
    return model;
}

// The value of x shows which evaluator ran. In the first case a crisp test of 100 > 100 would
// leave x at 0, while smoothing blends 1 and 0 into 0.5. The second has no if, and its 0.5 is the
// middle of fif's own band. The third is plain arithmetic, 100 * 2.
TEST(ScriptDrivers, EvaluatorFollowsTheIfDepth) {
    const EventMarketData data{{}, {}, {}, {}, DualFwd(1.0)};
    struct Case {
        std::string code;
        double x;
    } cases[] = {
        {"s = 100; x = 0; if s > 100 { x = 1; }", 0.5},  // smoothed: blended at the threshold
        {"s = 100; x = fif(s - 100, 1, 0, 2);", 0.5},
        {"s = 100; x = 0; for i in [1] { x = s * 2; }", 200.0},
    };
    for (const Case& c : cases) {
        const IndexedScript script = prepare(c.code);
        const ScriptScenario scenario = testing::uniform_scenario(script, data);
        EXPECT_EQ(number(evaluate_script_events(script, scenario), "x"), c.x) << c.code;
        // The pilot evaluation has to agree exactly with the main one, since its values are meant
        // to stand for the same payoff.
        EXPECT_EQ(number(evaluate_script_events_pilot(script, scenario), "x"), c.x) << c.code;
    }
}

TEST(ScriptDrivers, ScriptedClaims) {
    // Payment slots: 0 pays 10 on the event date, 1 pays 5 twice on the next day.
    const IndexedScript script =
        prepare("x = 0; x pays 10; for i in [1, 2] { x pays 5 on \"2025-01-02\"; } if x > 1000 { x pays 7; }");
    // One discount per payment slot. None of them scales a claim: slot 0 is expected to give 10
    // and not 9, so claims are undiscounted amounts.
    const std::vector<MarketModelResponse> responses = {response(0.9), response(0.8), response(0.7)};
    struct Case {
        std::size_t slot;
        Date exclusion;
        double amount;
    } cases[] = {
        {0, Date::from_ymd(2024, 12, 31), 10.0},
        {0, script_reference, 0.0},  // paid on the exposure date
        {1, script_reference, 10.0},
        {1, Date::from_ymd(2025, 1, 2), 0.0},
        {2, Date::from_ymd(2024, 12, 31), 0.0},  // never executes
    };
    // A payment counts when it falls after the exclusion date. Slot 1 runs twice in the loop and
    // gives 5 + 5 = 10 when 2025-01-01 is excluded, but nothing when the exclusion date is its own
    // pay date, 2025-01-02.
    for (const Case& c : cases) {
        Result<DualFwd> claim = evaluate_script_events_for_claim(script, c.slot, c.exclusion, responses);
        ASSERT_TRUE(claim.ok()) << claim.error().to_string();
        EXPECT_DOUBLE_EQ(claim->v(), c.amount) << c.slot;
        if (c.amount == 0.0) {
            EXPECT_FALSE(claim->has_node());
        }
    }
    // Only response 0 is passed in. That covers slot 0, yet the call fails on response 1, which
    // the loop payment reads: the whole script is run whichever slot is asked for.
    EXPECT_EQ(failure_text(evaluate_script_events_for_claim(script, 0, script_reference, {responses.data(), 1})),
              "Not found error: missing discount response 1 for event 0");
}

// The same means whether or not the thread's tape records, and nothing recorded on
// it: means are never swept.
TEST(ScriptMonteCarlo, MeansOverPaths) {
    // y is numeric on the even paths only; z never is.
    const IndexedScript script = prepare_at("s = Spot(\"ACME\"); for i in range(1, s) { y = i; } z = \"t\";");
    for (const bool recording : {false, true}) {
        if (recording) start_recording();
        // Taken after recording may have started, so the comparison below covers just what the
        // simulation itself adds.
        const std::size_t nodes = tape_node_count();
        FakeModel model;
        model.path = [](std::uint64_t p) -> Result<PathResponses> {
            MarketModelResponse r;
            // With s = 2 the loop range(1, 2) runs once with i = 1, and with s = 0 it is empty, so
            // i and y get no value on odd paths.
            r.spot = DualFwd(p % 2 == 0 ? 2.0 : 0.0);
            return PathResponses{{r}};
        };
        Result<ScriptMeans> means = simulate_script_entry(script, model, std::nullopt);
        ASSERT_TRUE(means.ok()) << means.error().to_string();
        // A mean divides by the number of paths on which the variable was numeric: y is (1 + 1) /
        // 2 = 1 and not 2 / 4, while s is (2 + 0 + 2 + 0) / 4 = 1. The text z has no entry at all.
        EXPECT_EQ(*means, (ScriptMeans{{"i", 1.0}, {"s", 1.0}, {"y", 1.0}}));
        EXPECT_EQ(model.simulated, (std::vector<std::uint64_t>{0, 1, 2, 3}));
        EXPECT_EQ(model.dates, std::vector<Date>{pay_date});
        EXPECT_TRUE(model.is_prepared());
        EXPECT_EQ(tape_node_count(), nodes) << recording;
        // The caller's recording state must be put back as it was found, on or off.
        EXPECT_EQ(is_recording(), recording);
    }
    // The second round switched recording on for the whole thread, and later tests in the same
    // process would inherit the tape.
    stop_recording();
    clear_tape();
}

TEST(ScriptMonteCarlo, ControlVariateAndPilotPaths) {
    // Pilots need both a named result and enough paths: 15 paths give none and 16 give 16. At 100
    // paths the number is held to 64.
    struct Case {
        std::uint64_t paths;
        std::optional<std::string> result;
        std::size_t pilots;
    } cases[] = {{16, "x", 16}, {100, "x", 64}, {15, "x", 0}, {16, std::nullopt, 0}};
    for (const Case& c : cases) {
        FakeModel model = paying_model();
        model.paths = c.paths;
        const IndexedScript script = prepare_at("x = 0; x pays 100;");
        Result<ScriptMeans> means = simulate_script(script, model, c.result);
        ASSERT_TRUE(means.ok()) << means.error().to_string();
        std::vector<std::uint64_t> expected;
        // Pilot indices start at the path count, so they do not overlap the valuation paths, and
        // they run first. With 16 paths the order is 16 to 31, then 0 to 15.
        for (std::uint64_t i = 0; i < c.pilots; ++i) expected.push_back(c.paths + i);
        for (std::uint64_t p = 0; p < c.paths; ++p) expected.push_back(p);
        EXPECT_EQ(model.simulated, expected) << c.paths;

        double plain = 0.0;
        // The uncontrolled mean of the deflated payment. For 15 paths, three full rounds of the
        // five numeraires, it is about 98.06.
        for (std::uint64_t p = 0; p < c.paths; ++p) plain += 100.0 / (1.0 + 0.01 * static_cast<double>(p % 5)) / c.paths;
        // The payment is its own bond control: the adjusted mean is 100 times its expectation.
        const double expected_x = c.pilots > 0 ? 95.0 : plain;
        // The two targets lie far apart: at 16 paths the raw mean is about 98.18 and the
        // controlled one 100 * 0.95 = 95, so a control that was not applied could not pass.
        EXPECT_NEAR(means->at("x"), expected_x, c.pilots > 0 ? 1e-4 : 1e-12) << c.paths;
    }
}

TEST(ScriptMonteCarlo, Failures) {
    const IndexedScript paying = prepare_at("x = 0; x pays 100; z = \"t\";");
    struct Case {
        // Changes one thing on a fresh paying_model, which has four paths and would otherwise
        // value the script without error.
        std::function<void(FakeModel&)> setup;
        std::optional<std::string> result;
        std::string expected;
    } cases[] = {
        {[](FakeModel&) {}, "w", "Not found error: result variable 'w' is not defined by the script"},
        {[](FakeModel& m) { m.paths = 0; }, std::nullopt, "Invalid value error: market model exposes no paths"},
        {[](FakeModel& m) { m.discount_answer = CoreError::not_found("Curve model for SOFR"); }, std::nullopt,
         "resolving numeraire for script event dated 2026-01-02: Not found error: Curve model for SOFR"},
        {[](FakeModel& m) {
             // Sixteen paths are needed for pilots to run. With the default four, the same error
             // would come from a valuation path and carry the other message.
             m.paths = 16;
             m.path = [](std::uint64_t) -> Result<PathResponses> { return CoreError::evaluation("no path"); };
         },
         "x", "generating script control-variate path 0 of 16: Evaluation error: no path"},
        {[](FakeModel& m) {
             m.path = [](std::uint64_t p) -> Result<PathResponses> {
                 // Paths 0 and 1 succeed, which shows that the index in the message is that of the
                 // failing path and not a fixed first one.
                 if (p == 2) return CoreError::evaluation("no path");
                 return PathResponses{{response(1.0, 1.0)}};
             };
         },
         std::nullopt, "generating script path 2: Evaluation error: no path"},
        {[](FakeModel& m) {
             m.path = [](std::uint64_t) -> Result<PathResponses> { return PathResponses(2); };
         },
         std::nullopt, "Evaluation error: model returned 2 dates for 1 scripted event dates"},
        {[](FakeModel& m) {
             // The response is there but its discount is unset, so the failure arises while the
             // script is evaluated and not while the path is generated.
             m.path = [](std::uint64_t) -> Result<PathResponses> { return PathResponses{{response(std::nullopt)}}; };
         },
         std::nullopt, "Not found error: missing discount response 0 for event 0"},
        {[](FakeModel& m) { m.paths = 16; }, "z",
         "Evaluation error: result variable did not produce a numeric pilot value ('z' holds a text)"},
        {[](FakeModel& m) { m.paths = 4; }, "z", "Evaluation error: result variable 'z' must hold a number, found a text"},
    };
    for (const Case& c : cases) {
        FakeModel model = paying_model();
        c.setup(model);
        start_recording();
        (void)DualFwd::variable(1.0);
        // Set after a variable has been recorded, so the mark is not already zero when the
        // simulation starts.
        set_tape_mark();
        EXPECT_EQ(failure_text(simulate_script(paying, model, c.result)), c.expected);
        // Each failure must leave the mark at zero, even one found before the first path, such as
        // the undefined result variable. A mark left behind would affect later use of this
        // thread's tape.
        EXPECT_EQ(tape_mark(), 0u);
    }
    stop_recording();
    clear_tape();
}

TEST(ScriptMonteCarlo, ControlsOfOnePath) {
    const IndexedScript script =
        prepare_at("x = DF(\"2026-06-01\") + RateIndex(\"SOFR\", \"2026-01-02\", \"2026-07-02\");");
    // Requests: discount 0, forward 1, forward-discount 2; numeraire 2 on the path.
    PathResponses responses = {{response(0.9, 2.0), MarketModelResponse{}, response(0.8)}};
    responses[0][1].forward = DualFwd(0.05);
    // Stands by for events whose responses carry no numeraire. Here the path supplies 2.0, which
    // takes precedence: the bond control is 0.9 / 2 = 0.45, where the fallback would give 0.9.
    const std::vector<DualFwd> fallback = {DualFwd(1.0)};
    Result<ControlValues> controls = path_control_values(script, responses, fallback, true, group_event_dates(script));
    ASSERT_TRUE(controls.ok());
    EXPECT_DOUBLE_EQ(controls->bond.v(), 0.45);
    // The forward control is the rate times the discount to its payment over the numeraire, 0.05 *
    // 0.8 / 2 = 0.02.
    EXPECT_DOUBLE_EQ(controls->forward.v(), 0.05 * 0.8 / 2.0);

    // Needs no path function, as expectations are asked of the model directly. They come already
    // deflated, so no numeraire divides them.
    FakeModel model;
    Result<ControlValues> expected = expected_control_values(script, model);
    ASSERT_TRUE(expected.ok());
    EXPECT_DOUBLE_EQ(expected->bond.v(), 0.95);
    EXPECT_DOUBLE_EQ(expected->forward.v(), 0.03 * 0.95);

    struct Broken {
        std::size_t position;
        std::string expected;
    } broken[] = {
        {0, "Not found error: missing bond control response 0 for event 0"},
        {1, "Not found error: missing forward control response 1 for event 0"},
        {2, "Not found error: missing forward discount response 2 for event 0"},
    };
    for (const Broken& b : broken) {
        PathResponses damaged = responses;
        // Blanks one response in a new copy, so each case lacks exactly one input. Position 0 also
        // held the numeraire, but the missing bond response is what gets reported.
        damaged[0][b.position] = MarketModelResponse{};
        EXPECT_EQ(failure_text(path_control_values(script, damaged, fallback, true, group_event_dates(script))), b.expected);
    }
}

TEST(ScriptMonteCarlo, EventNumeraires) {
    FakeModel model;
    const IndexedScript script = testing::try_prepare({{script_reference, "x = 0; x pays 1;"},
                                                       {pay_date, "y = 1;"},
                                                       {pay_date, "x pays 1;"}})
                                     .take();
    // Takes one date per event, repeats included. Events 1 and 2 share a date but differ in their
    // numeraire, because it depends on whether the event itself pays: without a payment it stays
    // 1, with one it is 1 / 0.95, about 1.0526.
    Result<std::vector<DualFwd>> numeraires =
        collect_event_numeraires(script, model, {script_reference, pay_date, pay_date});
    ASSERT_TRUE(numeraires.ok());
    ASSERT_EQ(numeraires->size(), 3u);
    EXPECT_EQ((*numeraires)[0].v(), 1.0);  // on the reference date
    EXPECT_EQ((*numeraires)[1].v(), 1.0);  // no payment
    EXPECT_DOUBLE_EQ((*numeraires)[2].v(), 1.0 / 0.95);
}

// Under the LGM market model on a flat 3% curve, deflated payments average to
// their time-zero values.
class LgmValuation : public ::testing::Test {
protected:
    // One day after script_reference, so script() below indexes against this date itself and does
    // not go through prepare. The curve, the model and the scripts must all share it.
    const Date reference = Date::from_ymd(2025, 1, 2);

    LgmMarketModel model(std::uint64_t paths) const {
        auto curve = std::make_shared<testing::FlatCurve<DualFwd>>(DualFwd(0.03), reference);
        // Currency and index match those that script() gives the indexer. Lookups without an index
        // of their own then ask for SOFR, which is the rate model added below.
        LgmModelDescription description(Currency::USD, MarketIndex::Tag::SOFR, reference, DayCounter::Actual365);
        description.add_rate_model(MarketIndex::Tag::SOFR,
                         *LgmRateModel<DualFwd>::create(DualFwd(0.03), curve, {{0.0, DualFwd(0.01)}}));
        description.set_path_count(paths);
        LgmMarketModel m(std::move(description));
        return m;
    }

    IndexedScript script(const std::string& code, Date date) const {
        Result<ParsedScript> parsed = parse_script_events({ScriptEvent{date, code}});
        EXPECT_TRUE(parsed.ok());
        Result<IndexedScript> indexed = VarIndexer::index_script(std::move(parsed).take(), reference, Currency::USD,
                                                                 MarketIndex(MarketIndex::Tag::SOFR));
        EXPECT_TRUE(indexed.ok());
        return std::move(indexed).take();
    }

    // The curve's discount factor in closed form. For 2026-01-02 the time is 365 / 365 = 1, which
    // gives exp(-0.03), about 0.97045.
    double df(Date date) const { return std::exp(-0.03 * year_fraction(DayCounter::Actual365, reference, date)); }
};

TEST_F(LgmValuation, AgainstClosedForms) {
    const Date t1 = Date::from_ymd(2026, 1, 2);
    const Date t2 = Date::from_ymd(2026, 7, 2);
    // The accrual of the payment, 181 / 365, while the rate is quoted over 181 / 360. The floating
    // leg is therefore worth (df(t1) - df(t2)) * 360 / 365 per unit, and the factor tau /
    // tau_index below carries that ratio.
    const double tau = year_fraction(DayCounter::Actual365, t1, t2);
    // RateIndex quotes SOFR's simple rate in its own day counter.
    const double tau_index = year_fraction(DayCounter::Actual360, t1, t2);
    // Must equal the 0.025 written in the script text below. The expected value of that case is
    // about 0.228.
    const double strike = 0.025;
    struct Case {
        std::string code;
        std::optional<std::string> result;
        double expected;
        // The first two cases value the same payment. Naming x as the result brings in the control
        // variate and allows 1e-6 in place of 0.01.
        double tolerance;
    } cases[] = {
        {"x = 0; x pays 100;", std::nullopt, 100.0 * df(t1), 0.01},
        {"x = 0; x pays 100;", "x", 100.0 * df(t1), 1e-6},
        {"x = 0; x pays (RateIndex(\"SOFR\", \"2026-01-02\", \"2026-07-02\") - 0.025) * "
         "cvg(\"2026-01-02\", \"2026-07-02\", \"Actual365\") * 100 on \"2026-07-02\";",
         "x", 100.0 * ((df(t1) - df(t2)) * tau / tau_index - strike * tau * df(t2)), 1e-4},
    };
    for (const Case& c : cases) {
        // A new model for each case, since the entry call sets that script's dates and requests on
        // it.
        LgmMarketModel m = model(1000);
        Result<ScriptMeans> means = simulate_script_entry(script(c.code, t1), m, c.result);
        ASSERT_TRUE(means.ok()) << means.error().to_string();
        EXPECT_NEAR(means->at("x"), c.expected, c.tolerance) << c.code;
    }
}

TEST_F(LgmValuation, SmoothedOptionAgainstCrispOne) {
    // A digital-like payoff under both evaluators: the smoothed price lies close to
    // the crisp one and moves continuously.
    const Date t1 = Date::from_ymd(2026, 1, 2);
    const std::string forward = "RateIndex(\"SOFR\", \"2026-01-02\", \"2026-07-02\")";
    // Each script gets its own model, built alike. The crisp script has no if and a fif band so
    // narrow that it acts as a step, while the other reaches the smoothed evaluator through its
    // if.
    LgmMarketModel crisp_model = model(1000);
    Result<ScriptMeans> crisp = simulate_script_entry(
        script("x = 0; x pays fif(" + forward + " - 0.0305, 100, 0, 0.0000001);", t1), crisp_model, std::nullopt);
    LgmMarketModel fuzzy_model = model(1000);
    Result<ScriptMeans> fuzzy = simulate_script_entry(
        script("x = 0; if " + forward + " > 0.0305 { x pays 100; }", t1), fuzzy_model, std::nullopt);
    ASSERT_TRUE(crisp.ok() && fuzzy.ok());
    // The forward is about 2.98%, a little under the 3.05% threshold, so some paths pay and others
    // do not. If all paid, the price would be about 97, and the two bounds rule out both one-sided
    // outcomes that would make the comparison empty.
    EXPECT_GT(crisp->at("x"), 10.0);
    EXPECT_LT(crisp->at("x"), 90.0);
    EXPECT_NEAR(fuzzy->at("x"), crisp->at("x"), 2.0);
}

}  // namespace
}  // namespace corvane
