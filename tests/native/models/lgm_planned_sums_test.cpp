// The planned sums' protocol: start, per path clear and sums begun and finished,
// adjoints after the sweep, hand-over after the last path. Any step out of order is
// an internal fault rather than sums that quietly mix paths or runs.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "models/lgm/lgm_market_model.hpp"
#include "models/lgm/lgm_planned_sums.hpp"
#include "models/model_test_support.hpp"

namespace corvane {
namespace {

using Tag = MarketIndex::Tag;

enum class Step { Start, ClearPath, Begin, Finish, AddAdjoints, HandOver };

// A model whose one bond is read by index on every date, and one path of it.
class PlannedSumsProtocol : public ::testing::Test {
protected:
    void SetUp() override {
        start_recording();
        const Date reference = Date::from_ymd(2025, 1, 2);
        auto curve = std::make_shared<testing::FlatCurve<DualFwd>>(DualFwd::variable(0.03), reference);
        model_.add_rate_model(Tag::SOFR, *LgmRateModel<DualFwd>::create(DualFwd(0.03), curve, {{0.0, DualFwd(0.01)}}));
        model_.share_date_numeraires(true);
        model_.set_simulation_dates({reference, Date::from_ymd(2025, 7, 2)});
        MarketModelRequest request;
        request.discount = DiscountRequest{Tag::SOFR, Date::from_ymd(2026, 1, 2)};
        model_.set_requests({request});
        std::vector<std::vector<bool>> flags;
        for (const auto& active : model_.active_requests()) flags.emplace_back(active.size(), true);
        model_.set_index_read_answers(std::move(flags));
        ASSERT_TRUE(model_.plan_responses().ok());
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
                    sums_.start(model_);
                    truncate_tape_to_mark();
                    ASSERT_TRUE(model_.evolve_path_into(3, 0, 1.0, rows_, nullptr, sums_.path()).ok());
                    break;
                case Step::ClearPath: sums_.clear_path(); break;
                case Step::Begin: sums_.begin(0); break;
                case Step::Finish: {
                    NodeBuilder node(this_thread_tape());
                    const std::vector<double> weights(model_.planned().answer_count(0), 1.0);
                    sums_.set_dense(weights);
                    last_ = sums_.finish(1.0, node);
                    break;
                }
                case Step::AddAdjoints: ASSERT_TRUE(sums_.add_adjoints().ok()); break;
                case Step::HandOver: ASSERT_TRUE(sums_.hand_over().ok()); break;
            }
        }
    }

    LgmMarketModel model_{Currency::USD, Tag::SOFR, Date::from_ymd(2025, 1, 2), DayCounter::Actual365};
    LgmPlannedSums sums_;
    PathResponses rows_;
    DualFwd last_;
};

TEST_F(PlannedSumsProtocol, RunsInOrderAndStartsAgain) {
    using enum Step;
    // Two paths, a hand-over, a second run; then a run dropped inside a sum and started again.
    EXPECT_NO_THROW(run({Start, ClearPath, Begin, Finish, AddAdjoints, ClearPath, Begin, Finish, Begin, Finish,
                         AddAdjoints, HandOver, Start, Begin, Finish, AddAdjoints, HandOver, Start, Begin, Start,
                         Begin, Finish, HandOver}));
}

struct Misuse {
    std::string name;
    std::vector<Step> before;  // run without fault
    Step misused;
};
void PrintTo(const Misuse& misuse, std::ostream* out) { *out << misuse.name; }

class PlannedSumsMisuse : public PlannedSumsProtocol, public ::testing::WithParamInterface<Misuse> {};

TEST_P(PlannedSumsMisuse, IsAnInternalFault) {
    ASSERT_NO_THROW(run(GetParam().before));
    EXPECT_THROW(run({GetParam().misused}), InternalFault);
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
                      Misuse{"AdjointsAfterHandOver", {Start, Begin, Finish, HandOver}, AddAdjoints},
                      Misuse{"HandOverTwice", {Start, HandOver}, HandOver}),
    [](const ::testing::TestParamInfo<Misuse>& info) { return info.param.name; });

}  // namespace
}  // namespace corvane
