// The LGM market model's plans: views and copies that outlive their model, planned
// answers against the path's, index reads with their partials, antithetic partners,
// pair tables, and bonds sharing exponentials.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "models/lgm/lgm_market_model.hpp"
#include "models/lgm/lgm_planned_sums.hpp"
#include "models/lgm/normal_keys.hpp"
#include "models/lgm_test_models.hpp"
#include "models/model_test_support.hpp"

namespace corvane {
namespace {

using testing::discount_request;
using testing::error_text;
using testing::plan_model;
using testing::plan_responses;
using testing::plan_steps;
using testing::rate_model;
using testing::reference;
using testing::usd_description;
using testing::usd_model;
using testing::FlatCurve;
using Tag = MarketIndex::Tag;

// The plan tests' common requests: a SOFR bond to `end`, the same bond again, an
// earlier bond, and a TermSOFR3m forward fixing on 2026-01-02 paid at `end`.
std::vector<MarketModelRequest> planned_requests(Date end) {
    std::vector<MarketModelRequest> requests;
    requests.push_back(discount_request(Tag::SOFR, end));
    requests.push_back(discount_request(Tag::SOFR, end));  // the same bond
    requests.push_back(discount_request(Tag::SOFR, Date::from_ymd(2025, 10, 2)));
    MarketModelRequest forward;
    forward.forward = ForwardRequest{Tag::TermSOFR3m, Date::from_ymd(2026, 1, 2), Date::from_ymd(2026, 1, 2), end};
    forward.discount = DiscountRequest{Tag::TermSOFR3m, end};
    requests.push_back(forward);
    return requests;
}

// A view of the plan reads the plan it was given for as long as it lives: after
// the model plans other dates, and after the model is gone.
TEST(LgmMarketModelPlan, AViewKeepsItsPlan) {
    const Date end = Date::from_ymd(2026, 4, 2);
    const auto planned_model = [&](std::vector<Date> dates) {
        LgmModelDescription d(Currency::USD, Tag::SOFR, reference, DayCounter::Actual365);
        auto sofr = std::make_shared<FlatCurve<DualFwd>>(DualFwd(0.03), reference);
        d.add_rate_model(Tag::SOFR, *LgmRateModel<DualFwd>::create(DualFwd(0.05), sofr, {{0.0, DualFwd(0.012)}}));
        d.add_rate_model(Tag::TermSOFR3m, *LgmRateModel<DualFwd>::create(DualFwd(0.05), sofr, {{0.0, DualFwd(0.012)}}));
        d.set_driver(Tag::TermSOFR3m, Tag::SOFR);
        d.share_date_numeraires(true);
        d.set_simulation_dates(std::move(dates));
        d.set_requests(planned_requests(end));
        auto m = std::make_unique<LgmMarketModel>(std::move(d));
        EXPECT_TRUE(plan_responses(*m).ok());
        return m;
    };
    const std::vector<Date> dates{Date::from_ymd(2025, 7, 2), Date::from_ymd(2026, 1, 2)};
    std::unique_ptr<LgmMarketModel> model = planned_model(dates);
    const LgmPlannedView view = model->planned();
    std::vector<std::size_t> counts;
    for (std::size_t s = 0; s < dates.size(); ++s) counts.push_back(view.answer_count(s));
    const LgmPlannedAnswer first = view.answer(0, 0);
    // Planned again on one date, then dropped: the view still reads the first plan;
    // a plan of the two dates is no plan for the one.
    Result<LgmResponsePlan> of_two_dates = model->plan_responses();
    ASSERT_TRUE(of_two_dates.ok());
    model->set_simulation_dates({Date::from_ymd(2025, 4, 2)});
    EXPECT_THROW(LgmMarketModel(*model, LgmModelPlans{std::move(of_two_dates).take(), {}}), InternalFault);
    EXPECT_TRUE(plan_responses(*model).ok());
    EXPECT_EQ(model->planned().answer_count(0), model->planned().factors(0).size());
    model.reset();
    for (std::size_t s = 0; s < dates.size(); ++s) EXPECT_EQ(view.answer_count(s), counts[s]) << s;
    EXPECT_EQ(view.answer(0, 0).discount, first.discount);
    EXPECT_EQ(view.answer(0, 0).answered, first.answered);
    EXPECT_GT(counts[0], 0u);
}

// Everything a view reads of its plan, date by date, in one list: each answer and
// how it is read, folded onto its start bond, the factors' scales and states, which
// bonds share their exponential, the bases. Counts the folds with a basis and the
// pairs that share an exponential, so that a test sees them read.
struct ViewReading {
    std::vector<double> read;
    int with_basis = 0;
    int sharing = 0;
};

ViewReading read_view(const LgmPlannedView& view, const std::vector<std::size_t>& active) {
    ViewReading reading;
    std::vector<double>& read = reading.read;
    for (std::size_t s = 0; s < active.size(); ++s) {
        read.push_back(static_cast<double>(view.answer_count(s)));
        read.push_back(view.on_one_state(s));
        for (std::uint32_t k = 0; k < view.answer_count(s); ++k) {
            read.push_back(view.scale(s, k));
            read.push_back(static_cast<double>(view.factors(s)[k].state));
            read.push_back(view.factors(s)[k].slope.v());
            for (std::uint32_t b = 0; b < view.answer_count(s); ++b) {
                const bool shared = view.bonds_share_exponential(s, k, b);
                read.push_back(shared);
                reading.sharing += shared && k != b ? 1 : 0;
            }
        }
        for (std::size_t r = 0; r < active[s]; ++r) {
            const LgmPlannedAnswer& answer = view.answer(s, r);
            for (const std::uint32_t place : {answer.forward, answer.discount, answer.start_bond, answer.start_basis,
                                              view.forward(s, r), view.discount(s, r), view.start_bond(s, r)}) {
                read.push_back(place);
            }
            read.push_back(view.from_answers(s, r));
            read.push_back(view.writes_response(s, r));
            if (answer.start_basis != LgmPlannedAnswer::none) read.push_back(view.basis(answer.start_basis));
            if (answer.start_bond == LgmPlannedAnswer::none) continue;
            double on_start_bond = 0.0;
            LgmFoldedBases bases;
            read.push_back(view.fold_forward_on_start_bond(s, r, 0.5, on_start_bond, bases));
            read.push_back(on_start_bond);
            reading.with_basis += bases.size() > 0 ? 1 : 0;
            for (std::size_t b = 0; b < bases.size(); ++b) read.push_back(bases.data()[b].per_exponential);
        }
    }
    return reading;
}

// A plan is a value: a view, and a copy of the planned model, read all of it after
// the model that made it is gone (the model's rate models with it).
TEST(LgmMarketModelPlan, AViewAndACopyOutliveTheirModel) {
    const Date end = Date::from_ymd(2026, 4, 2);
    LgmModelDescription d(Currency::USD, Tag::SOFR, reference, DayCounter::Actual365);
    d.add_rate_model(Tag::SOFR, rate_model(0.03, 0.012, 0.05));
    d.add_rate_model(Tag::TermSOFR3m, rate_model(0.034, 0.012, 0.05));  // the same dynamics
    d.add_rate_model(Tag::TermSOFR6m, rate_model(0.036, 0.012, 0.02));  // another lambda
    d.set_driver(Tag::TermSOFR3m, Tag::SOFR);
    d.set_driver(Tag::TermSOFR6m, Tag::SOFR);
    d.set_simulation_dates({Date::from_ymd(2025, 7, 2), Date::from_ymd(2025, 10, 2)});
    std::vector<MarketModelRequest> requests;
    for (const MarketIndex& index :
         {MarketIndex(Tag::SOFR), MarketIndex(Tag::TermSOFR3m), MarketIndex(Tag::TermSOFR6m)}) {
        requests.push_back(discount_request(index, end));
        // Each forward read times a discount to its end on SOFR: the bond to its
        // start, on TermSOFR3m times the period's basis.
        MarketModelRequest forward;
        forward.forward = ForwardRequest{index, Date::from_ymd(2026, 1, 2), Date::from_ymd(2026, 1, 2), end};
        forward.discount = DiscountRequest{Tag::SOFR, end};
        requests.push_back(forward);
    }
    d.set_requests(requests);
    auto model = std::make_unique<LgmMarketModel>(std::move(d));
    LgmIndexReads reads;
    std::vector<std::size_t> active;
    for (const auto& requests_of_date : model->active_requests()) {
        active.push_back(requests_of_date.size());
        // Every other request read by index, the rest written.
        std::vector<bool> flags;
        for (std::size_t r = 0; r < requests_of_date.size(); ++r) flags.push_back(r % 2 == 1);
        reads.answers.push_back(flags);
        reads.forward_uses.emplace_back(requests_of_date.size(), LgmForwardUse::TimesDiscount);
    }
    ASSERT_TRUE(plan_responses(*model, std::move(reads)).ok());
    const LgmPlannedView view = model->planned();
    const ViewReading before = read_view(view, active);
    EXPECT_GT(before.with_basis, 0);
    EXPECT_GT(before.sharing, 0);
    auto copy = std::make_unique<LgmMarketModel>(*model);
    model.reset();
    EXPECT_EQ(read_view(view, active).read, before.read);
    EXPECT_EQ(read_view(copy->planned(), active).read, before.read);
    const LgmPlannedView of_copy = copy->planned();
    copy.reset();
    EXPECT_EQ(read_view(of_copy, active).read, before.read);
}

// A path answered from the response plan gives the numbers and the sensitivities
// of the path answered request by request: bonds on a driven curve, shared
// maturities, forwards over the index's own accrual and with start = end, bonds
// past their maturity, an FX state, requests cut off or not yet answered; also
// into lists it wrote before that were changed since.
TEST(LgmMarketModelPlan, AnswersAsThePathDoes) {
    const auto build = [] {
        LgmModelDescription d(Currency::USD, Tag::SOFR, reference, DayCounter::Actual365);
        start_recording();
        const DualFwd sigma = DualFwd::variable(0.012);
        auto sofr = std::make_shared<FlatCurve<DualFwd>>(DualFwd::variable(0.03), reference);
        auto term = std::make_shared<FlatCurve<DualFwd>>(DualFwd::variable(0.034), reference);
        d.add_rate_model(Tag::SOFR, *LgmRateModel<DualFwd>::create(DualFwd(0.03), sofr, {{0.0, sigma}}));
        d.add_rate_model(Tag::TermSOFR3m, *LgmRateModel<DualFwd>::create(DualFwd(0.03), term, {{0.0, sigma}}));
        d.set_driver(Tag::TermSOFR3m, Tag::SOFR);
        // A foreign rate state, stepped with its FX rate.
        auto estr = std::make_shared<FlatCurve<DualFwd>>(DualFwd::variable(0.02), reference);
        d.add_rate_model(Tag::ESTR, *LgmRateModel<DualFwd>::create(DualFwd(0.02), estr, {{0.0, sigma}}));
        // The FX model reads the rate models the built model takes over with the description.
        d.add_fx_model(Currency::EUR, LgmFxModel{Tag::SOFR, Tag::ESTR,
                                                DualFwd(0.1), DualFwd(1.1), DualFwd(0.0)});
        d.share_date_numeraires(true);
        d.set_simulation_dates({reference, Date::from_ymd(2025, 7, 2), Date::from_ymd(2026, 1, 2)});
        LgmMarketModel m(std::move(d));
        const Date end = Date::from_ymd(2026, 4, 2);
        std::vector<MarketModelRequest> requests = planned_requests(end);
        requests[3].fx_currency = Currency::USD;
        MarketModelRequest foreign = discount_request(Tag::ESTR, end);
        foreign.fx_currency = Currency::EUR;
        requests.push_back(foreign);
        MarketModelRequest instantaneous;
        instantaneous.forward = ForwardRequest{Tag::SOFR, end, end, end};
        requests.push_back(instantaneous);
        MarketModelRequest cut = discount_request(Tag::SOFR, end);
        cut.cutoff_date = Date::from_ymd(2025, 7, 2);
        requests.push_back(cut);
        MarketModelRequest late = discount_request(Tag::SOFR, end);
        late.first_date = Date::from_ymd(2026, 1, 2);
        requests.push_back(late);
        m.set_requests(requests);
        return std::tuple{std::move(m), sigma, sofr};
    };
    struct Path {
        std::vector<std::vector<std::optional<double>>> values;
        std::vector<double> numeraires;
        double sigma_adjoint = 0.0;
    };
    const auto run = [&](bool planned) {
        auto [m, sigma, sofr] = build();
        if (planned) {
            EXPECT_TRUE(plan_responses(m).ok());
        }
        EXPECT_EQ(m.has_response_plan(), planned);
        PathResponses rows;
        std::vector<DualFwd> numeraires;
        EXPECT_TRUE(m.stepper().evolve_path_into(5, 0, -1.0, rows, &numeraires).ok());
        for (auto& date_rows : rows)
            for (MarketModelResponse& row : date_rows) row.discount = DualFwd(99.0);
        EXPECT_TRUE(m.stepper().evolve_path_into(5, 0, -1.0, rows, &numeraires).ok());
        Path path;
        DualFwd total(0.0);
        for (const auto& date_rows : rows) {
            std::vector<std::optional<double>> values;
            for (const MarketModelResponse& row : date_rows) {
                for (const auto* part : {&row.discount, &row.forward, &row.fx_state, &row.numeraire}) {
                    values.push_back(*part ? std::optional<double>((*part)->v()) : std::nullopt);
                    if (*part) total = total + **part;
                }
            }
            path.values.push_back(values);
        }
        for (const DualFwd& n : numeraires) path.numeraires.push_back(n.v());
        EXPECT_TRUE(total.backward().ok());
        path.sigma_adjoint = sigma.adjoint().value();
        stop_recording();
        return path;
    };
    const Path plain = run(false);
    const Path planned = run(true);
    ASSERT_EQ(plain.values.size(), planned.values.size());
    for (std::size_t s = 0; s < plain.values.size(); ++s) {
        ASSERT_EQ(plain.values[s].size(), planned.values[s].size());
        for (std::size_t k = 0; k < plain.values[s].size(); ++k) {
            ASSERT_EQ(plain.values[s][k].has_value(), planned.values[s][k].has_value()) << s << " " << k;
            if (plain.values[s][k]) {
                EXPECT_NEAR(*planned.values[s][k], *plain.values[s][k], 1e-14) << s << " " << k;
            }
        }
        EXPECT_NEAR(planned.numeraires[s], plain.numeraires[s], 1e-14);
    }
    EXPECT_NEAR(planned.sigma_adjoint, plain.sigma_adjoint, 1e-10 * std::fabs(plain.sigma_adjoint));
    EXPECT_NE(plain.sigma_adjoint, 0.0);
}

// Sweeps back from `total` and stops recording; with answers read by index, the
// partials of each date's node are handed to the plan's shared factors first. The
// inputs' adjoints.
std::vector<double> swept_adjoints(const LgmMarketModel& m, const DualFwd& total, bool by_index,
                                   const LgmPlannedValues& planned,
                                   const std::vector<DualFwd>& date_values,
                                   const std::vector<std::vector<double>>& date_weights,
                                   const std::vector<DualFwd>& inputs) {
    EXPECT_TRUE(total.backward().ok());
    if (by_index) {
        LgmPlannedAdjoints sums = m.planned_partials().zero_sums();
        for (std::size_t s = 0; s < date_values.size(); ++s) {
            m.planned_partials().add_adjoints(s, planned, {date_weights[s], {}}, date_values[s].adjoint().value(), sums);
        }
        EXPECT_TRUE(m.planned_partials().hand_over(sums).ok());
    }
    propagate_adjoints_below_mark();
    std::vector<double> adjoints;
    for (const DualFwd& input : inputs) adjoints.push_back(input.adjoint().value());
    stop_recording();
    return adjoints;
}

// Requests read by index: their answers come as plain numbers, the same to the bit
// as the written responses, and the partials pushed by hand for a weighted sum of
// them give the adjoints the answers' own nodes give, whether lambda is an input
// (the slopes' sums reach it) or a constant (the paths sum no slopes); their
// responses stay unwritten while the others' are written.
TEST(LgmMarketModelPlan, IndexReadAnswersCarryTheirPartials) {
    const Date end = Date::from_ymd(2026, 4, 2);
    std::vector<MarketModelRequest> requests = planned_requests(end);
    requests.push_back(discount_request(Tag::SOFR, Date::from_ymd(2026, 1, 2)));  // written
    const std::vector<bool> index_read{true, true, true, true, false};
    const auto weight = [](std::size_t r, bool is_forward) { return (is_forward ? 1e3 : 1.0) * (1.0 + r); };
    struct Run {
        std::vector<double> answers;
        double total = 0.0;
        std::vector<double> adjoints;
    };
    const auto run = [&](bool by_index, bool lambda_input) {
        LgmModelDescription d(Currency::USD, Tag::SOFR, reference, DayCounter::Actual365);
        start_recording();
        std::vector<DualFwd> inputs{DualFwd::variable(0.012), DualFwd::variable(0.03), DualFwd::variable(0.034)};
        if (lambda_input) inputs.push_back(DualFwd::variable(0.05));
        const DualFwd lambda = lambda_input ? inputs[3] : DualFwd(0.05);
        auto sofr = std::make_shared<FlatCurve<DualFwd>>(inputs[1], reference);
        auto term = std::make_shared<FlatCurve<DualFwd>>(inputs[2], reference);
        d.add_rate_model(Tag::SOFR, *LgmRateModel<DualFwd>::create(lambda, sofr, {{0.0, inputs[0]}}));
        d.add_rate_model(Tag::TermSOFR3m, *LgmRateModel<DualFwd>::create(lambda, term, {{0.0, inputs[0]}}));
        d.set_driver(Tag::TermSOFR3m, Tag::SOFR);
        d.share_date_numeraires(true);
        LgmMarketModel m(d);
        m.set_simulation_dates({reference, Date::from_ymd(2025, 7, 2), Date::from_ymd(2026, 1, 2)});
        m.set_requests(requests);
        EXPECT_TRUE(plan_responses(m, by_index ? LgmIndexReads{index_read, {}, {}} : LgmIndexReads{}).ok());
        if (by_index) {
            EXPECT_EQ(m.planned_partials().zero_sums().stride, lambda_input ? 2u : 1u);
        }
        set_tape_mark();
        PathResponses rows;
        LgmPlannedValues planned;
        EXPECT_TRUE(m.stepper().evolve_path_into(7, 0, 1.0, rows, nullptr, &planned).ok());
        for (auto& date_rows : rows)
            for (MarketModelResponse& row : date_rows) row.discount = DualFwd(99.0);
        EXPECT_TRUE(m.stepper().evolve_path_into(7, 0, 1.0, rows, nullptr, &planned).ok());
        Run result;
        DualFwd total(0.0);
        std::vector<std::vector<double>> date_weights;
        std::vector<DualFwd> date_values;
        for (std::size_t s = 0; s < rows.size(); ++s) {
            std::vector<double> weights(m.planned().factors(s).size(), 0.0);
            double value = 0.0;
            for (std::size_t r = 0; r < rows[s].size(); ++r) {
                const std::size_t request = m.active_requests()[s][r];
                const MarketModelResponse& row = rows[s][r];
                if (!index_read[request]) {
                    EXPECT_NE(row.discount->v(), 99.0);  // written in both runs
                    continue;
                }
                const LgmPlannedAnswer& answer = m.planned().answer(s, r);
                for (const bool is_forward : {false, true}) {
                    const std::uint32_t k = is_forward ? answer.forward : answer.discount;
                    if (k == LgmPlannedAnswer::none) continue;
                    const double w = weight(request, is_forward);
                    result.answers.push_back(planned.values[s][k]);
                    if (!by_index) {
                        const DualFwd& part = is_forward ? *row.forward : *row.discount;
                        EXPECT_EQ(part.v(), planned.values[s][k]);
                        total = total + w * part;
                        continue;
                    }
                    EXPECT_EQ(row.discount->v(), 99.0);  // left unwritten
                    weights[k] += w;
                    value += w * planned.values[s][k];
                }
            }
            if (!by_index) continue;
            // Twice the date's sum: the shared factors' partials scale with the adjoint.
            NodeBuilder node(this_thread_tape());
            m.planned_partials().push_state_partials(s, planned, {weights, {}}, node);
            date_values.emplace_back(value, record_tape_node(node));
            total = total + 2.0 * date_values.back();
            date_weights.push_back(std::move(weights));
        }
        if (by_index) total = 0.5 * total;
        result.total = total.v();
        result.adjoints = swept_adjoints(m, total, by_index, planned, date_values, date_weights, inputs);
        return result;
    };
    for (const bool lambda_input : {true, false}) {
        SCOPED_TRACE(lambda_input ? "lambda an input" : "lambda a constant");
        const Run nodes = run(false, lambda_input);
        const Run by_hand = run(true, lambda_input);
        EXPECT_EQ(by_hand.answers, nodes.answers);
        EXPECT_EQ(nodes.answers.size(), 14u);  // bonds past their maturity are 1, no answer
        EXPECT_NEAR(by_hand.total, nodes.total, 1e-13 * std::fabs(nodes.total));
        ASSERT_EQ(by_hand.adjoints.size(), lambda_input ? 4u : 3u);
        for (std::size_t k = 0; k < nodes.adjoints.size(); ++k) {
            EXPECT_NE(nodes.adjoints[k], 0.0) << k;
            EXPECT_NEAR(by_hand.adjoints[k], nodes.adjoints[k], 1e-12 * std::fabs(nodes.adjoints[k])) << k;
        }
    }
}

// The second path of an antithetic pair, answered right after its partner into the
// same planned values, takes its bonds' exponentials from the partner's: the
// reciprocals on a state that does not drift, and on a foreign state (which drifts
// under the domestic measure, so that the pair mirrors it about its mean) the
// reciprocals times exp(-2 slope mean): its answers are those of the path answered
// on its own, to a few ulps.
TEST(LgmMarketModelPlan, AntitheticPathAfterItsPartnerAnswersAlike) {
    for (const bool foreign : {false, true}) {
        LgmModelDescription d = usd_description();
        d.share_date_numeraires(true);
        std::vector<MarketModelRequest> requests = planned_requests(Date::from_ymd(2026, 4, 2));
        if (foreign) {
            d.add_rate_model(Tag::ESTR, rate_model(0.02, 0.012, 0.05));
            d.add_fx_model(Currency::EUR, LgmFxModel{Tag::SOFR, Tag::ESTR,
                                                    DualFwd(0.1), DualFwd(1.1), DualFwd(0.0)});
            d.correlate_factors({{Tag::SOFR, Currency::EUR, DualFwd(0.3)}, {Tag::ESTR, Currency::EUR, DualFwd(-0.2)}});
            for (const int year : {2026, 2028, 2030}) {
                requests.push_back(discount_request(Tag::ESTR, Date::from_ymd(year, 1, 2)));
            }
        }
        LgmMarketModel m(d);
        m.set_simulation_dates({reference, Date::from_ymd(2025, 7, 2), Date::from_ymd(2026, 1, 2),
                                Date::from_ymd(2027, 1, 4)});
        m.set_requests(requests);
        ASSERT_TRUE(plan_model(m, LgmIndexReads{}, std::vector<IntegratedRate>{}).ok());
        PathResponses rows;
        LgmPlannedValues after_partner;
        LgmPlannedValues alone;
        ASSERT_TRUE(m.stepper().evolve_path_into(9, 0, 1.0, rows, nullptr, &after_partner).ok());
        ASSERT_TRUE(m.stepper().evolve_path_into(9, 0, -1.0, rows, nullptr, &after_partner).ok());
        ASSERT_TRUE(m.stepper().evolve_path_into(9, 0, -1.0, rows, nullptr, &alone).ok());
        ASSERT_EQ(after_partner.values.size(), alone.values.size());
        std::size_t answers = 0;
        for (std::size_t s = 0; s < alone.values.size(); ++s) {
            ASSERT_EQ(after_partner.values[s].size(), alone.values[s].size());
            for (std::size_t k = 0; k < alone.values[s].size(); ++k, ++answers) {
                const double ulps = foreign ? 1e-15 : 4e-16;
                EXPECT_NEAR(after_partner.values[s][k], alone.values[s][k], ulps * std::fabs(alone.values[s][k]))
                    << foreign << " " << s << " " << k;
                EXPECT_NEAR(after_partner.exponentials[s][k], alone.exponentials[s][k],
                            ulps * alone.exponentials[s][k]);
            }
        }
        EXPECT_GT(answers, foreign ? 12u : 0u);
    }
}

// A pair table keeps each pair's step and own normals in the places their keys give:
// paths read from one (made for more steps and factors than the model's, as when a
// longer or wider netting set made it) are the drawn paths to the bit, their FX
// rates and rate integrals too.
TEST(LgmMarketModelPlan, PathsReadFromAPairTableAreTheDrawnPaths) {
    LgmModelDescription d = usd_description();
    d.add_rate_model(Tag::ESTR, rate_model(0.02, 0.012, 0.05));
    d.add_fx_model(Currency::EUR, LgmFxModel{Tag::SOFR, Tag::ESTR, DualFwd(0.1),
                                            DualFwd(1.1), DualFwd(0.0)});
    d.correlate_factors({{Tag::SOFR, Currency::EUR, DualFwd(0.3)}, {Tag::ESTR, Currency::EUR, DualFwd(-0.2)}});
    d.set_simulation_dates({Date::from_ymd(2025, 7, 2), Date::from_ymd(2026, 1, 2), Date::from_ymd(2027, 1, 4)});
    const std::vector<IntegratedRate> rates{
        IntegratedRate{Tag::SOFR, {Date::from_ymd(2025, 4, 1), Date::from_ymd(2026, 6, 1)}},
        IntegratedRate{Tag::ESTR, {Date::from_ymd(2026, 3, 2)}}};
    MarketModelRequest fx;
    fx.fx_currency = Currency::EUR;
    d.set_requests({discount_request(Tag::ESTR, Date::from_ymd(2030, 1, 2)), fx});
    LgmMarketModel m(d);
    ASSERT_TRUE(plan_steps(m, rates).ok());
    const auto table = std::make_shared<PairNormalTable>(3, m.simulation_dates().size() + 2);
    ASSERT_TRUE(table->bind(m.step_keys() + 2));
    d.use_normal_table(table);
    LgmMarketModel kept(d);
    ASSERT_TRUE(plan_steps(kept, rates).ok());

    for (std::uint64_t path = 0; path < 6; ++path) {
        const std::uint64_t pair = lgm_normals::pair_of_path(path);
        const auto run = [&](const LgmMarketModel& model, PathResponses& rows, RateIntegrals& integrals) {
            ASSERT_TRUE(model
                            .stepper().evolve_path_into(lgm_normals::low_of_pair(pair), lgm_normals::high_of_pair(pair),
                                              lgm_normals::sign_of_path(path), rows, nullptr, nullptr, &integrals)
                            .ok());
        };
        PathResponses drawn_rows, read_rows;
        RateIntegrals drawn, read;
        run(m, drawn_rows, drawn);
        run(kept, read_rows, read);
        for (std::size_t s = 0; s < drawn_rows.size(); ++s) {
            EXPECT_EQ(read_rows[s][0].discount->v(), drawn_rows[s][0].discount->v()) << path << " " << s;
            EXPECT_EQ(read_rows[s][1].fx_state->v(), drawn_rows[s][1].fx_state->v()) << path << " " << s;
        }
        for (std::size_t r = 0; r < 2; ++r) {
            for (std::size_t s = 0; s < drawn.at_dates[r].size(); ++s) {
                EXPECT_EQ(read.at_dates[r][s].v(), drawn.at_dates[r][s].v()) << path << " " << r << " " << s;
            }
            for (std::size_t p = 0; p < drawn.at_points[r].size(); ++p) {
                EXPECT_EQ(read.at_points[r][p].v(), drawn.at_points[r][p].v()) << path << " " << r << " " << p;
            }
        }
    }
    // The rows were read: every pair's is filled.
    for (std::uint64_t pair = 0; pair < 3; ++pair) EXPECT_NE(table->row(pair, [](double*) { FAIL(); }), nullptr);
}

// A date inside a step keys its integral's normal by its day, below 2^20: a later one
// would take the key of another factor's date, and is refused.
TEST(LgmMarketModelPlan, IntegralDatesBeyondTheirKeysAreRefused) {
    LgmMarketModel m = usd_model();
    const Date last = reference.add_days(1048575);
    m.set_simulation_dates({Date::from_ymd(2026, 1, 2), last.add_days(10)});
    m.set_requests({discount_request(Tag::SOFR, Date::from_ymd(2030, 1, 2))});
    EXPECT_TRUE(plan_steps(m, {IntegratedRate{Tag::SOFR, {last}}}).ok());
    const IntegratedRate too_late{Tag::SOFR, {Date::from_ymd(2025, 6, 2), last.add_days(1)}};
    EXPECT_EQ(error_text(m.plan_integrated_rates({too_late})),
              "Invalid value error: Rate integral date 4895-11-28 lies 2^20 days or more after the reference date "
              "2025-01-02");
}

// A forward read only times its own discount, up to the discount's maturity, is
// answered as the bond to its start while that start is ahead, F D = (P(t, start) -
// D) / accrual, and as a forward from then on: the sum and its adjoints are those of
// the written forward times the written discount. So too with the discount on
// another curve driven by the forward's state under the same dynamics, the bond
// then times the curves' basis; under other dynamics (a sigma of its own, of the
// same value) the forward stays a forward.
enum class DiscountCurve { Same, Driven, OwnSigma };

class ForwardTimesDiscount : public ::testing::TestWithParam<DiscountCurve> {};

TEST_P(ForwardTimesDiscount, IsTheBondToItsStartUnderOneDynamics) {
    const DiscountCurve discount_curve = GetParam();
    const MarketIndex collateral = MarketIndex::collateral(Currency::EUR, Currency::USD);
    const MarketIndex discount_index = discount_curve == DiscountCurve::Same ? MarketIndex(Tag::SOFR) : collateral;
    const Date start = Date::from_ymd(2025, 10, 2);
    const Date end = Date::from_ymd(2026, 4, 2);
    MarketModelRequest request;
    request.forward = ForwardRequest{Tag::SOFR, start, start, end};
    request.discount = DiscountRequest{discount_index, end};
    const double weight = 1e4;
    struct Run {
        double total = 0.0;
        std::vector<double> adjoints;
        std::size_t as_bonds = 0;
        std::size_t with_basis = 0;
    };
    const auto run = [&](bool by_index) {
        LgmModelDescription description(Currency::USD, Tag::SOFR, reference, DayCounter::Actual365);
        start_recording();
        std::vector<DualFwd> inputs{DualFwd::variable(0.012), DualFwd::variable(0.03), DualFwd::variable(0.05)};
        auto curve = std::make_shared<FlatCurve<DualFwd>>(inputs[1], reference);
        description.add_rate_model(Tag::SOFR, *LgmRateModel<DualFwd>::create(inputs[2], curve, {{0.0, inputs[0]}}));
        if (discount_curve != DiscountCurve::Same) {
            inputs.push_back(DualFwd::variable(0.026));
            const DualFwd sigma = discount_curve == DiscountCurve::Driven ? inputs[0] : DualFwd::variable(0.012);
            auto second = std::make_shared<FlatCurve<DualFwd>>(inputs.back(), reference);
            description.add_rate_model(collateral, *LgmRateModel<DualFwd>::create(inputs[2], second, {{0.0, sigma}}));
            description.set_driver(collateral, MarketIndex(Tag::SOFR));
        }
        description.share_date_numeraires(true);
        LgmMarketModel m(description);
        m.set_simulation_dates({reference, Date::from_ymd(2025, 4, 2), Date::from_ymd(2025, 10, 2),
                                Date::from_ymd(2026, 1, 2)});
        m.set_requests({request});
        LgmIndexReads reads;
        if (by_index) {
            for (const auto& active : m.active_requests()) {
                reads.answers.emplace_back(active.size(), true);
                reads.forward_uses.emplace_back(active.size(), LgmForwardUse::TimesDiscount);
            }
        }
        EXPECT_TRUE(plan_responses(m, std::move(reads)).ok());
        set_tape_mark();
        PathResponses rows;
        // Read by index, each date's F D is one of the sums' values, the forward
        // folded onto the start bond as the model folds it.
        LgmPlannedSums sums;
        sums.start(m.planned_partials());
        EXPECT_TRUE(m.stepper().evolve_path_into(3, 0, -1.0, rows, nullptr, sums.path()).ok());
        Run result;
        DualFwd total(0.0);
        std::vector<std::vector<double>> date_weights(rows.size());
        std::vector<LgmFoldedBases> date_bases(rows.size());
        for (std::size_t s = 0; s < rows.size(); ++s) {
            if (!by_index) {
                if (!rows[s].empty() && rows[s][0].forward && rows[s][0].discount) {
                    total = total + weight * (*rows[s][0].forward * *rows[s][0].discount);
                }
                continue;
            }
            std::vector<double>& weights = date_weights[s];
            weights.assign(m.planned().answer_count(s), 0.0);
            LgmFoldedBases& bases = date_bases[s];
            double value = 0.0;
            if (!m.active_requests()[s].empty()) {
                const std::vector<double>& v = sums.values(s);
                const std::uint32_t discount = m.planned().discount(s, 0);
                const std::uint32_t forward = m.planned().forward(s, 0);
                const std::uint32_t start_bond = m.planned().start_bond(s, 0);
                if (start_bond != LgmPlannedView::no_answer) {
                    ++result.as_bonds;
                    EXPECT_EQ(forward, LgmPlannedView::no_answer);
                    double on_start_bond = 0.0;
                    const double per_bond = m.planned().fold_forward_on_start_bond(s, 0, weight, on_start_bond, bases);
                    if (bases.size() > 0) {
                        ++result.with_basis;
                        // On another curve the start bond is the discount curve's own.
                        EXPECT_EQ(m.planned().factors(s)[start_bond].state, m.planned().factors(s)[discount].state);
                    }
                    weights[start_bond] += on_start_bond;
                    weights[discount] -= per_bond;
                    value = on_start_bond * v[start_bond] - per_bond * v[discount];
                } else if (forward != LgmPlannedView::no_answer) {
                    weights[forward] += weight * v[discount];
                    weights[discount] += weight * v[forward];
                    value = weight * (v[forward] * v[discount]);
                }
            }
            NodeBuilder node(this_thread_tape());
            sums.begin(s);
            // Weights of the path's answers: its own.
            sums.set_dense(weights);
            if (bases.size() > 0) sums.add_bases(bases, 0, bases.size(), 1.0);
            total = total + sums.finish(value, node);
        }
        result.total = total.v();
        if (!by_index) {
            result.adjoints = swept_adjoints(m, total, false, *sums.path(), {}, {}, inputs);
            return result;
        }
        EXPECT_TRUE(total.backward().ok());
        EXPECT_TRUE(sums.add_adjoints().ok());
        LgmPlannedAdjoints summed;
        sums.hand_over(summed);
        EXPECT_TRUE(m.planned_partials().hand_over(summed).ok());
        propagate_adjoints_below_mark();
        for (const DualFwd& input : inputs) result.adjoints.push_back(input.adjoint().value());
        stop_recording();
        return result;
    };
    const Run written = run(false);
    const Run by_index = run(true);
    // The reference date and the first date; a forward from its start on.
    EXPECT_EQ(by_index.as_bonds, discount_curve == DiscountCurve::OwnSigma ? 0u : 2u);
    EXPECT_EQ(by_index.with_basis, discount_curve == DiscountCurve::Driven ? 2u : 0u);
    EXPECT_NE(written.total, 0.0);
    EXPECT_NEAR(by_index.total, written.total, 1e-12 * std::fabs(written.total));
    for (std::size_t k = 0; k < written.adjoints.size(); ++k) {
        EXPECT_NE(written.adjoints[k], 0.0) << k;
        EXPECT_NEAR(by_index.adjoints[k], written.adjoints[k], 1e-10 * std::fabs(written.adjoints[k])) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(LgmMarketModelPlan, ForwardTimesDiscount,
                         ::testing::Values(DiscountCurve::Same, DiscountCurve::Driven, DiscountCurve::OwnSigma));

// Two curves' bonds to one date on one state share their exponential only when their
// models share lambda itself: an equal number on another input moves apart under a bump.
TEST(LgmMarketModelPlan, BondsShareAnExponentialOnlyUnderOneLambda) {
    const MarketIndex collateral = MarketIndex::collateral(Currency::EUR, Currency::USD);
    const Date end = Date::from_ymd(2026, 4, 2);
    for (const bool one_lambda : {true, false}) {
        LgmModelDescription description(Currency::USD, Tag::SOFR, reference, DayCounter::Actual365);
        start_recording();
        const DualFwd sigma = DualFwd::variable(0.012);
        const DualFwd lambda = DualFwd::variable(0.05);
        const DualFwd other_lambda = one_lambda ? lambda : DualFwd::variable(0.05);
        auto curve = std::make_shared<FlatCurve<DualFwd>>(DualFwd::variable(0.03), reference);
        auto second = std::make_shared<FlatCurve<DualFwd>>(DualFwd::variable(0.026), reference);
        description.add_rate_model(Tag::SOFR, *LgmRateModel<DualFwd>::create(lambda, curve, {{0.0, sigma}}));
        description.add_rate_model(collateral, *LgmRateModel<DualFwd>::create(other_lambda, second, {{0.0, sigma}}));
        description.set_driver(collateral, MarketIndex(Tag::SOFR));
        description.share_date_numeraires(true);
        LgmMarketModel m(description);
        m.set_simulation_dates({reference, Date::from_ymd(2025, 4, 2)});
        MarketModelRequest on_sofr;
        on_sofr.discount = DiscountRequest{Tag::SOFR, end};
        MarketModelRequest on_collateral;
        on_collateral.discount = DiscountRequest{collateral, end};
        m.set_requests({on_sofr, on_collateral});
        std::vector<std::vector<bool>> flags;
        for (const auto& active : m.active_requests()) flags.emplace_back(active.size(), true);
        ASSERT_TRUE(plan_responses(m, {{}, std::move(flags), {}}).ok());
        const std::uint32_t a = m.planned().answer(0, 0).discount;
        const std::uint32_t b = m.planned().answer(0, 1).discount;
        ASSERT_NE(a, b);
        EXPECT_EQ(m.planned().factors(0)[a].slope.v(), m.planned().factors(0)[b].slope.v());
        EXPECT_EQ(m.planned().bonds_share_exponential(0, a, b), one_lambda) << one_lambda;
    }
}

}  // namespace
}  // namespace corvane
