// The planned sums' protocol: start, per path clear and sums begun, weighted and
// finished, adjoints after the sweep, hand-over after the last path. Any step out of
// order is an internal fault rather than sums that quietly mix paths or runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "models/lgm/lgm_market_model.hpp"
#include "models/lgm/lgm_planned_sums.hpp"
#include "models/model_test_support.hpp"

namespace corvane {
namespace {

using Tag = MarketIndex::Tag;
using testing::plan_responses;

// Start keeps the fixture's weights for the run; Finish gives the sum them as dense
// weights, then finishes it; the steps after it give a sum one kind of weights each
// (RunKeptBefore the weights the run before kept, RunKeptElsewhere those other sums
// kept); Keep keeps weights.
enum class Step {
    Start,
    ClearPath,
    Begin,
    Finish,
    AddAdjoints,
    HandOver,
    Dense,
    Partial,
    ScalePartial,
    ScaledPartials,
    Run,
    RunKeptBefore,
    RunKeptElsewhere,
    Bases,
    Keep
};

// The name of a protocol step, for the names of the cases.
std::string step_name(Step step) {
    switch (step) {
        case Step::Start: return "Start";
        case Step::ClearPath: return "ClearPath";
        case Step::Begin: return "Begin";
        case Step::AddAdjoints: return "AddAdjoints";
        case Step::HandOver: return "HandOver";
        case Step::Keep: return "Keep";
        default: return "Weights";
    }
}

// A model whose one bond is read by index on every date, and one path of it.
class PlannedSumsProtocol : public ::testing::Test {
protected:
    void SetUp() override {
        start_recording();
        const Date reference = Date::from_ymd(2025, 1, 2);
        auto curve = std::make_shared<testing::FlatCurve<DualFwd>>(DualFwd::variable(0.03), reference);
        LgmModelDescription description(Currency::USD, Tag::SOFR, reference, DayCounter::Actual365);
        description.add_rate_model(Tag::SOFR,
                                   *LgmRateModel<DualFwd>::create(DualFwd(0.03), curve, {{0.0, DualFwd(0.01)}}));
        description.share_date_numeraires(true);
        model_ = LgmMarketModel(std::move(description));
        model_.set_simulation_dates({reference, Date::from_ymd(2025, 7, 2)});
        MarketModelRequest request;
        request.discount = DiscountRequest{Tag::SOFR, Date::from_ymd(2026, 1, 2)};
        model_.set_requests({request});
        std::vector<std::vector<bool>> flags;
        for (const auto& active : model_.active_requests()) flags.emplace_back(active.size(), true);
        ASSERT_TRUE(plan_responses(model_, {{}, std::move(flags), {}}).ok());
        set_tape_mark();
    }
    void TearDown() override {
        reset_tape_mark();
        stop_recording();
    }

    void run(const std::vector<Step>& steps) {
        for (const Step step : steps) {
            switch (step) {
                case Step::Start:
                    sums_.start(model_.planned_partials());
                    kept_before_ = kept_;
                    kept_ = sums_.keep(weights_);
                    truncate_tape_to_mark();
                    ASSERT_TRUE(model_.stepper().evolve_path_into(3, 0, 1.0, rows_, nullptr, sums_.path()).ok());
                    break;
                case Step::ClearPath: sums_.clear_path(); break;
                case Step::Begin: sums_.begin(0); break;
                case Step::Finish: {
                    NodeBuilder node(this_thread_tape());
                    sums_.set_dense(kept_);
                    last_ = sums_.finish(1.0, node);
                    break;
                }
                case Step::AddAdjoints: ASSERT_TRUE(sums_.add_adjoints().ok()); break;
                case Step::HandOver: {
                    LgmPlannedAdjoints summed;
                    sums_.hand_over(summed);
                    break;
                }
                case Step::Dense: sums_.set_dense(kept_); break;
                case Step::Partial: sums_.add_partial(0, 1.0); break;
                case Step::ScalePartial: sums_.add_scale_partial(0, 1.0); break;
                case Step::ScaledPartials: sums_.scale_partials_from(0, 2.0); break;
                case Step::Run: sums_.add_run(kept_, 0, 2.0); break;
                case Step::RunKeptBefore: sums_.add_run(kept_before_, 0, 2.0); break;
                case Step::RunKeptElsewhere: {
                    LgmPlannedSums other;
                    other.start(model_.planned_partials());
                    sums_.add_run(other.keep(weights_), 0, 2.0);
                    break;
                }
                case Step::Bases: sums_.add_bases(bases_, 0, 0, 1.0); break;
                case Step::Keep: sums_.keep(weights_); break;
            }
        }
    }

    LgmMarketModel model_{LgmModelDescription(Currency::USD, Tag::SOFR, Date::from_ymd(2025, 1, 2),
                                              DayCounter::Actual365)};
    LgmPlannedSums sums_;
    // Read until the path's adjoints are added: they live as long as the fixture.
    const std::vector<double> weights_ = std::vector<double>(1, 1.0);
    const LgmFoldedBases bases_;
    LgmKeptWeights kept_;
    LgmKeptWeights kept_before_;
    PathResponses rows_;
    DualFwd last_;
};

TEST_F(PlannedSumsProtocol, RunsInOrderAndStartsAgain) {
    using enum Step;
    // Two paths, a hand-over, a second run; then a run dropped inside a sum and started again.
    // A path without sums may end without adjoints; a run dropped inside a sum starts again.
    EXPECT_NO_THROW(run({Start, ClearPath, Begin, Finish, AddAdjoints, ClearPath, Begin, Finish, Begin, Finish,
                         AddAdjoints, ClearPath, ClearPath, HandOver, Start, Begin, Finish, AddAdjoints, HandOver,
                         Start, Begin, Start, Begin, Finish, AddAdjoints, HandOver, Start, HandOver}));
    // Each kind of weights, given inside a sum.
    EXPECT_NO_THROW(run({Start, Begin, Partial, ScalePartial, ScaledPartials, Run, Bases, Finish, AddAdjoints,
                         HandOver}));
    // Weights kept after a start, before its first sum; after a run that ended inside a sum.
    EXPECT_NO_THROW(run({Start, Keep, Keep, Begin, Finish, AddAdjoints, HandOver, Start, Begin, Start, Keep, Begin,
                         Finish, AddAdjoints, HandOver}));
}

struct Misuse {
    std::string name;
    std::vector<Step> before;  // run without fault
    Step misused;
    // The protocol's next step, which refuses what a step not checked at its call left.
    std::vector<Step> next = {};
};
void PrintTo(const Misuse& misuse, std::ostream* out) { *out << misuse.name; }

class PlannedSumsMisuse : public PlannedSumsProtocol, public ::testing::WithParamInterface<Misuse> {};

TEST_P(PlannedSumsMisuse, IsAnInternalFault) {
    ASSERT_NO_THROW(run(GetParam().before));
    std::vector<Step> misuse{GetParam().misused};
    misuse.insert(misuse.end(), GetParam().next.begin(), GetParam().next.end());
    EXPECT_THROW(run(misuse), InternalFault);
}

using enum Step;
INSTANTIATE_TEST_SUITE_P(
    LgmPlannedSums, PlannedSumsMisuse,
    ::testing::Values(Misuse{"ClearBeforeStart", {}, ClearPath}, Misuse{"BeginBeforeStart", {}, Begin},
                      Misuse{"AdjointsBeforeStart", {}, AddAdjoints}, Misuse{"HandOverBeforeStart", {}, HandOver},
                      Misuse{"FinishWithoutBegin", {Start}, Finish},
                      Misuse{"FinishTwice", {Start, Begin, Finish}, Finish},
                      Misuse{"BeginInsideASum", {Start, Begin}, Begin},
                      Misuse{"ClearInsideASum", {Start, Begin}, ClearPath},
                      Misuse{"AdjointsInsideASum", {Start, Begin}, AddAdjoints},
                      Misuse{"HandOverInsideASum", {Start, Begin}, HandOver},
                      Misuse{"BeginAfterHandOver", {Start, HandOver}, Begin},
                      Misuse{"AdjointsAfterHandOver", {Start, Begin, Finish, AddAdjoints, HandOver}, AddAdjoints},
                      Misuse{"HandOverTwice", {Start, HandOver}, HandOver},
                      Misuse{"AdjointsTwiceForAPath", {Start, Begin, Finish, AddAdjoints}, AddAdjoints},
                      Misuse{"AdjointsTwiceForAPathWithoutSums", {Start, AddAdjoints}, AddAdjoints},
                      Misuse{"ClearAfterFinishWithoutAdjoints", {Start, Begin, Finish}, ClearPath},
                      Misuse{"HandOverAfterFinishWithoutAdjoints", {Start, ClearPath, Begin, Finish}, HandOver},
                      Misuse{"BeginAfterAdjoints", {Start, Begin, Finish, AddAdjoints}, Begin},
                      Misuse{"KeepBeforeStart", {}, Keep},
                      Misuse{"KeepInsideTheFirstSum", {Start, Begin}, Keep},
                      Misuse{"KeepAfterTheFirstSum", {Start, Begin, Finish, AddAdjoints, ClearPath}, Keep},
                      Misuse{"KeepAfterHandOver", {Start, HandOver}, Keep},
                      Misuse{"WeightsKeptForTheRunBefore", {Start, HandOver, Start, Begin}, RunKeptBefore},
                      Misuse{"WeightsKeptByOtherSums", {Start, Begin}, RunKeptElsewhere}),
    [](const ::testing::TestParamInfo<Misuse>& info) { return info.param.name; });

// Weights of every kind given outside a sum: before the run, between two sums, after
// a path's adjoints, after the hand-over. They would join the next sum, or none. The
// partials are refused by the step after them, the other weights at once.
std::vector<Misuse> weights_outside_a_sum() {
    const std::vector<std::pair<std::string, Step>> givers{{"Dense", Dense}, {"Partial", Partial},
                                                          {"ScalePartial", ScalePartial},
                                                          {"ScaledPartials", ScaledPartials}, {"Run", Run},
                                                          {"Bases", Bases}};
    struct Phase {
        std::string name;
        std::vector<Step> before;
        std::vector<Step> nexts;  // each step that may follow
    };
    const std::vector<Phase> phases{{"BeforeStart", {}, {Start}},
                                    {"BetweenSums", {Start, Begin, Finish}, {Begin, AddAdjoints}},
                                    {"AfterAdjoints", {Start, Begin, Finish, AddAdjoints}, {ClearPath, HandOver}},
                                    {"AfterHandOver", {Start, HandOver}, {Start}}};
    std::vector<Misuse> misuses;
    for (const auto& [giver, step] : givers) {
        for (const Phase& phase : phases) {
            for (const Step next : phase.nexts) {
                misuses.push_back({giver + phase.name + "Then" + step_name(next), phase.before, step, {next}});
            }
        }
    }
    return misuses;
}

INSTANTIATE_TEST_SUITE_P(LgmPlannedSumsWeights, PlannedSumsMisuse, ::testing::ValuesIn(weights_outside_a_sum()),
                         [](const ::testing::TestParamInfo<Misuse>& info) { return info.param.name; });

// A date's runs of kept weights summed over the paths before they are weighted give
// the adjoints that weighing each path gives: when every path has the same runs, and
// when runs overlap or change from one run to the next (other weights, or other
// runs), or from one path to the next (one scratch buffer refilled in place with
// each path's, given as the path's own; two kept runs in turns); with lambda an
// input, and a constant (no slope sums); the paths' sums in two runs added together.
// A buffer kept once and refilled after is read by neither the sums nor its caller.
enum class Runs { Same, Overlapping, ChangingWeights, ChangingRuns, RefilledInPlace, KeptInTurns, RefilledAfterKeeping };

// The inputs' adjoints and the value of the sum over the paths.
struct Swept {
    std::vector<double> adjoints;
    double value = 0.0;
};

// The sum over 6 paths and 3 dates of each date's four bonds, weighted by a dense
// run on the first two and a run on the last two times a number of the path; its
// adjoints through the sums or weighed path by path.
Swept swept(Runs runs, bool lambda_input, bool through_sums) {
    const Date reference = Date::from_ymd(2025, 1, 2);
    LgmModelDescription description(Currency::USD, Tag::SOFR, reference, DayCounter::Actual365);
    start_recording();
    std::vector<DualFwd> inputs{DualFwd::variable(0.03), DualFwd::variable(0.01)};
    if (lambda_input) inputs.push_back(DualFwd::variable(0.02));
    auto curve = std::make_shared<testing::FlatCurve<DualFwd>>(inputs[0], reference);
    const DualFwd lambda = lambda_input ? inputs[2] : DualFwd(0.02);
    description.add_rate_model(Tag::SOFR, *LgmRateModel<DualFwd>::create(lambda, curve, {{0.0, inputs[1]}}));
    description.share_date_numeraires(true);
    LgmMarketModel model(std::move(description));
    model.set_simulation_dates({Date::from_ymd(2025, 4, 2), Date::from_ymd(2025, 7, 2), Date::from_ymd(2025, 10, 2)});
    std::vector<MarketModelRequest> requests(4);
    for (int k = 0; k < 4; ++k) requests[k].discount = DiscountRequest{Tag::SOFR, Date::from_ymd(2027 + 2 * k, 1, 4)};
    model.set_requests(requests);
    std::vector<std::vector<bool>> flags;
    for (const auto& active : model.active_requests()) flags.emplace_back(active.size(), true);
    EXPECT_TRUE(plan_responses(model, {{}, std::move(flags), {}}).ok());
    set_tape_mark();
    LgmPlannedSums sums;
    std::vector<double> front{1.5, -0.5};
    std::vector<double> back{2.0, 3.0};
    std::vector<double> other_back{-1.0, 0.25};
    std::vector<double> scratch = back;
    // A sum reads its own weights until it is finished, no longer: they are
    // overwritten while the path's adjoints are added and for the hand-over, and
    // given again for the paths after them.
    const auto overwritten = [&](const auto& step) {
        const std::vector<std::vector<double>> kept{front, back, other_back, scratch};
        for (std::vector<double>* weights : {&front, &back, &other_back, &scratch}) {
            weights->assign(weights->size(), std::numeric_limits<double>::quiet_NaN());
        }
        step();
        front = kept[0];
        back = kept[1];
        other_back = kept[2];
        scratch = kept[3];
    };
    const auto hand_over = [&](LgmPlannedAdjoints& into) { overwritten([&] { sums.hand_over(into); }); };
    // Each run keeps the front, and the back runs its paths read (the scratch
    // buffer as it stands, for the one refilled after).
    LgmKeptWeights kept_front;
    LgmKeptWeights kept_back;
    LgmKeptWeights kept_other;
    const auto start = [&](bool changed) {
        sums.start(model.planned_partials());
        kept_front = sums.keep(front);
        kept_back = sums.keep(runs == Runs::RefilledAfterKeeping ? scratch
                              : runs == Runs::ChangingWeights && changed ? other_back
                                                                         : back);
        if (runs == Runs::KeptInTurns) kept_other = sums.keep(other_back);
    };
    start(false);
    LgmPlannedAdjoints direct = model.planned_partials().zero_sums();
    PathResponses rows;
    // The paths run as two runs, the weights changing with the second; through the
    // sums, the two runs' sums are added together.
    LgmPlannedAdjoints summed;
    double value = 0.0;
    for (std::uint64_t p = 0; p < 6; ++p) {
        truncate_tape_to_mark();
        if (p == 3) {
            if (through_sums) hand_over(summed);
            start(true);
        }
        sums.clear_path();
        EXPECT_TRUE(model.stepper().evolve_path_into(static_cast<std::uint16_t>(p / 2), 0, p % 2 == 0 ? 1.0 : -1.0, rows,
                                                     nullptr, sums.path()).ok());
        const double scale = 1.0 + 0.1 * static_cast<double>(p);
        const bool changed = p >= 3;
        // The scratch buffer holds the other weights on every second path.
        const bool other = p % 2 == 1;
        std::copy(other ? other_back.begin() : back.begin(), other ? other_back.end() : back.end(), scratch.begin());
        // The tail's weights: the path's own in the scratch buffer, or kept.
        const LgmKeptWeights& kept_tail = runs == Runs::KeptInTurns && other ? kept_other : kept_back;
        const std::span<const double> tail =
            runs == Runs::RefilledInPlace ? std::span<const double>(scratch) : sums.kept_weights(kept_tail);
        const std::uint32_t tail_begin = runs == Runs::Overlapping ? 1 : 2;
        const bool with_tail = !(runs == Runs::ChangingRuns && !changed);
        DualFwd total(0.0);
        std::vector<std::pair<DualFwd, LgmPlannedWeights>> dates;
        std::vector<LgmScaledWeights> scaled(3, LgmScaledWeights{tail.data(), tail_begin, tail_begin + 2, scale});
        for (std::size_t s = 0; s < 3; ++s) {
            const std::vector<double>& v = sums.values(s);
            EXPECT_EQ(v.size(), 4u);
            double date = 0.0;
            for (std::size_t k = 0; k < 2; ++k) date += front[k] * v[k];
            NodeBuilder node(this_thread_tape());
            sums.begin(s);
            sums.set_dense(kept_front);
            if (with_tail) {
                for (std::size_t k = 0; k < 2; ++k) date += scale * tail[k] * v[tail_begin + k];
                if (runs == Runs::RefilledInPlace) {
                    sums.add_run(tail, tail_begin, scale);
                } else {
                    sums.add_run(kept_tail, tail_begin, scale);
                }
            }
            const DualFwd date_value = sums.finish(date, node);
            total = total + date_value;
            dates.emplace_back(date_value, LgmPlannedWeights{front, {}, std::span(&scaled[s], with_tail ? 1 : 0)});
        }
        value += total.v();
        EXPECT_TRUE(total.backward().ok());
        // Weighed by hand, the sums' own adjoints are never handed over.
        overwritten([&] { EXPECT_TRUE(sums.add_adjoints().ok()); });
        if (through_sums) continue;
        for (std::size_t s = 0; s < 3; ++s) {
            model.planned_partials().add_adjoints(s, *sums.path(), dates[s].second, dates[s].first.adjoint().value(),
                                                  direct);
        }
    }
    if (through_sums) {
        hand_over(summed);
        EXPECT_TRUE(model.planned_partials().hand_over(summed).ok());
    } else {
        EXPECT_TRUE(model.planned_partials().hand_over(direct).ok());
    }
    propagate_adjoints_below_mark();
    Swept result{{}, value};
    for (const DualFwd& input : inputs) result.adjoints.push_back(input.adjoint().value());
    reset_tape_mark();
    stop_recording();
    return result;
}

class PlannedSumsRuns : public ::testing::TestWithParam<std::tuple<Runs, bool>> {};

TEST_P(PlannedSumsRuns, GiveTheAdjointsOfWeighingEachPath) {
    const auto [runs, lambda_input] = GetParam();
    const std::vector<double> weighed = swept(runs, lambda_input, false).adjoints;
    const std::vector<double> summed = swept(runs, lambda_input, true).adjoints;
    ASSERT_EQ(summed.size(), weighed.size());
    for (std::size_t i = 0; i < weighed.size(); ++i) {
        EXPECT_NE(weighed[i], 0.0) << i;
        EXPECT_NEAR(summed[i], weighed[i], 1e-13 * std::fabs(weighed[i])) << i;
    }
}

std::string runs_name(const ::testing::TestParamInfo<std::tuple<Runs, bool>>& info) {
    static const char* const names[] = {"Same",         "Overlapping",     "ChangingWeights",
                                        "ChangingRuns", "RefilledInPlace", "KeptInTurns"};
    return std::string(names[static_cast<int>(std::get<0>(info.param))]) +
           (std::get<1>(info.param) ? "LambdaInput" : "LambdaConstant");
}

INSTANTIATE_TEST_SUITE_P(LgmPlannedSums, PlannedSumsRuns,
                         ::testing::Combine(::testing::Values(Runs::Same, Runs::Overlapping, Runs::ChangingWeights,
                                                              Runs::ChangingRuns, Runs::RefilledInPlace,
                                                              Runs::KeptInTurns),
                                            ::testing::Bool()),
                         runs_name);

// A caller that refills a buffer after the sums kept it changes neither the values
// nor the sensitivities: both are those of the numbers kept, bit for bit.
TEST(PlannedSumsKept, RefillingTheKeptBufferChangesNothing) {
    for (const bool lambda_input : {false, true}) {
        const Swept kept_once = swept(Runs::Same, lambda_input, true);
        const Swept refilled = swept(Runs::RefilledAfterKeeping, lambda_input, true);
        EXPECT_EQ(refilled.value, kept_once.value);
        EXPECT_EQ(refilled.adjoints, kept_once.adjoints);
    }
}

}  // namespace
}  // namespace corvane
