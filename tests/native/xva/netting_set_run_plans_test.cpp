// How a netting set is prepared and planned: one list of FX factors for the checks
// and the plan, one preparation for the count and the plan, walked as often in a book
// as alone, and planned the same in any company.
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "error_text.hpp"
#include "netting_set_run_fixture.hpp"
#include "xva/set_asks.hpp"
#include "xva/visitors/claim_preprocessors.hpp"

namespace corvane {
namespace {

using namespace run_test;

// The run's checks and a set's plan take its FX factors from one list of what it
// asks: the plan simulates the factors the run accepted the set for, and refuses a
// set the run refuses in the same words.
TEST(NettingSetRun, TheChecksAndThePlanTakeOneListOfFxFactors) {
    const MarketIndex estr = MarketIndex::Tag::ESTR;
    const MarketIndex euribor = MarketIndex::Tag::EURIBOR6m;
    PricingEnvironment env = xva_test::environment({CurveSpec{sofr}, CurveSpec{term, 0.035}, CurveSpec{estr, 0.02},
                                                    CurveSpec{euribor, 0.025}, CurveSpec{eur_collateral, 0.021}});
    env.fx.insert(Currency::EUR, Currency::USD, DualFwd(1.1));
    const std::vector<LgmModelConfig> models{fixed_model(sofr, 0.03, 0.01),
                                             LgmModelConfig{term, std::nullopt, std::nullopt, sofr},
                                             fixed_model(estr, 0.02, 0.008), fixed_model(euribor, 0.02, 0.009),
                                             LgmModelConfig{eur_collateral, std::nullopt, std::nullopt, estr}};
    const XvaEngine engine =
        build_xva_engine(env, XvaEngineConfig{models, {{Currency::EUR, 0.1, 0.3}}, 4, 7, Frequency::Quarterly}).take();
    const auto in_euros = [](std::vector<CashflowClaim> claims) {
        for (CashflowClaim& claim : claims) claim.currency = Currency::EUR;
        return claims;
    };
    const struct {
        const char* set;
        std::vector<CashflowClaim> claims;
        std::vector<Currency> factors;
        std::string refusal;
    } rows[] = {
        {"dollars", xva_test::payer_swap("U", 1e6, 0.03, 2, term), {}, ""},
        {"euros on ESTR", in_euros(xva_test::payer_swap("E", 1e6, 0.02, 2, estr)), {Currency::EUR}, ""},
        {"euros on EURIBOR6m", in_euros(xva_test::payer_swap("E6", 1e6, 0.02, 2, euribor)), {},
         "Netting set 'euros on EURIBOR6m', trade 'E6': Invalid value error: EURIBOR6m has a model of its own beside "
         "ESTR; give the LgmModelConfig for EURIBOR6m the `driver` ESTR, the curve that carries the EUR rate factor"},
    };
    for (const auto& row : rows) {
        const auto set = [&] {
            NettingSet made = NettingSet::with_csa_terms(row.claims, xva_test::plain_terms());
            made.name = row.set;
            return made;
        };
        std::map<std::string, NettingSet> sets;
        sets.emplace(row.set, set());
        const Result<XvaRunResult> run = run_netting_sets(engine, sets);
        NettingSet planned = set();
        const Result<NettingSetPlan> plan = plan_netting_set(engine, planned, 1);
        if (row.refusal.empty()) {
            ASSERT_TRUE(run.ok() && plan.ok()) << row.set;
            EXPECT_EQ(plan->fx_factors, row.factors) << row.set;
        } else {
            EXPECT_EQ(testing::error_text(run), row.refusal);
            EXPECT_EQ(testing::error_text(plan), row.refusal);
        }
    }
}

// A set is prepared once, and its count and its plan read that preparation: the
// plan's grid is the prepared one, its requests what the set asks (its claims' own,
// the discounts its overnight coupons roll by, its collateral's), and the working
// memory counted before any plan is made is that of the plan's own requests and claims.
TEST(NettingSetRun, TheCountAndThePlanReadOnePreparationOfASet) {
    const XvaEngine engine = xva_test::usd_eur_engine(16);
    std::vector<CashflowClaim> euros = xva_test::payer_swap("E", 1e6, 0.02, 3, MarketIndex::Tag::ESTR);
    for (CashflowClaim& claim : euros) claim.currency = Currency::EUR;
    CsaTerms margined = xva_test::plain_terms();
    margined.variation_margin = true;
    const struct {
        const char* set;
        std::vector<CashflowClaim> claims;
        CsaTerms terms;
        bool rolls;
        bool collateral;
        std::vector<Currency> factors;
    } rows[] = {
        {"term rates", xva_test::payer_swap("T", 1e6, 0.03, 3, term), xva_test::plain_terms(), false, false, {}},
        {"overnight rolls", xva_test::payer_swap("O", 1e6, 0.03, 3), xva_test::plain_terms(), true, false, {}},
        {"euros with margin", euros, margined, true, true, {Currency::EUR}},
    };
    for (const auto& row : rows) {
        NettingSet set = NettingSet::with_csa_terms(row.claims, row.terms);
        set.name = row.set;
        const PreparedSet prepared =
            prepare_set(engine, row.set, set, grid_step(engine.frequency).take(), [] { return false; });
        const std::uint64_t counted = prepared.counts.working_memory(1);
        const SetAsks asks = set_asks(set, prepared.dates, [] { return false; });
        const NettingSetPlan plan = plan_claims(prepared, set).take();
        EXPECT_EQ(plan.dates, prepared.dates) << row.set;
        EXPECT_EQ(plan.requests, asks.requests) << row.set;
        EXPECT_EQ(!asks.rolls.empty(), row.rolls) << row.set;
        EXPECT_EQ(asks.first_collateral < asks.requests.size(), row.collateral) << row.set;
        EXPECT_EQ(plan.fx_factors, row.factors) << row.set;
        const auto first_at_or_after = [&](Date d) {
            return static_cast<std::uint64_t>(std::lower_bound(plan.dates.begin(), plan.dates.end(), d) -
                                              plan.dates.begin());
        };
        std::uint64_t answers = 0;
        for (const MarketRequest& request : plan.requests) {
            const std::uint64_t begin = request.first_date.is_null() ? 0 : first_at_or_after(request.first_date);
            const std::uint64_t end =
                request.cutoff_date.is_null() ? plan.dates.size() : first_at_or_after(request.cutoff_date);
            answers += begin < end ? end - begin : 0;
        }
        std::uint64_t alive = 0;
        for (const CashflowClaim& claim : set.claims) alive += first_at_or_after(claim.payment_date);
        EXPECT_EQ(counted, xva_working_memory(answers, alive, 0, 1)) << row.set;
    }
}

// The CSA's discount policy, counting the claims it is asked about: each walk of a
// set's claims (its fixings, its checks, its preparation, its plan) asks once per claim.
class CountingPolicy final : public DiscountPolicy {
public:
    CountingPolicy(const CsaTerms& terms, std::atomic<int>& asked)
        : policy_(terms.collateral_index, terms.collateral_currency), asked_(asked) {}
    Result<MarketIndex> discount_index(const InstrumentDescriptor& instrument) const override {
        ++asked_;
        return policy_.discount_index(instrument);
    }
    std::vector<MarketIndex> required_indices() const override { return policy_.required_indices(); }

private:
    SingleCurveCSADiscountPolicy policy_;
    std::atomic<int>& asked_;
};

// Each set is prepared once in a run, whichever of the run's windows takes it up: its
// claims are walked as often in a book of seven sets, on one worker (windows of two
// sets) or three (of six), as in a run of that set alone.
TEST(NettingSetRun, ASetIsWalkedAsOftenInABookAsAlone) {
    const std::vector<std::string> names{"a", "b", "c", "d", "e", "f", "g"};
    // Per set, the times its claims were asked about per claim in one run of `names`.
    const auto walks = [](const std::vector<std::string>& names, int workers) {
        std::map<std::string, std::atomic<int>> asked;
        std::map<std::string, int> claims;
        Case c;
        c.n_paths = 16;
        c.sets = [&](const CsaTerms& terms) {
            std::map<std::string, NettingSet> sets;
            for (const std::string& name : names) {
                const int years = 1 + static_cast<int>(name[0] - 'a') % 4;
                NettingSet set = NettingSet::with_csa_terms(xva_test::payer_swap(name, 1e6, 0.03, years, term), terms);
                set.discount_policy = std::make_unique<CountingPolicy>(terms, asked[name]);
                claims[name] = static_cast<int>(set.claims.size());
                sets.emplace(name, std::move(set));
            }
            return sets;
        };
        EXPECT_TRUE(c.run(workers).ok());
        std::map<std::string, int> per_claim;
        for (const std::string& name : names) {
            EXPECT_EQ(asked[name] % claims[name], 0) << name;
            per_claim[name] = asked[name] / claims[name];
        }
        return per_claim;
    };
    for (const int workers : {1, 3}) {
        const std::map<std::string, int> book = walks(names, workers);
        for (const std::string& name : names) EXPECT_EQ(book.at(name), walks({name}, workers).at(name)) << name;
    }
}

// A set's plan lists its claims' distinct requests, then the SOFR discounts by which
// its floating coupons roll their realised growth, then its remuneration requests,
// each with the dates it is answered on; a set is planned the same in any company.
TEST(NettingSetRun, PlansEachSetAsAlone) {
    PricingEnvironment env = xva_test::environment({CurveSpec{sofr}});
    const XvaEngine engine =
        build_xva_engine(env, XvaEngineConfig{{fixed_model(sofr, 0.03, 0.01)}, {}, 2, 1, Frequency::Quarterly}).take();
    CsaTerms terms = xva_test::plain_terms();
    terms.variation_margin = true;
    const auto sets_of = [&](bool with_n) {
        std::map<std::string, NettingSet> sets;
        if (with_n) {
            sets.emplace("n", NettingSet::with_csa_terms(xva_test::payer_swap("T", 1.0, 0.03, 1),
                                                         xva_test::plain_terms()));
        }
        sets.emplace("p", NettingSet::with_csa_terms(xva_test::payer_swap("S", 1.0, 0.03, 2), terms));
        return sets;
    };
    std::map<std::string, NettingSet> sets = sets_of(true);
    const NettingSetPlan n = plan_netting_set(engine, sets.at("n"), 1).take();
    const NettingSetPlan p = plan_netting_set(engine, sets.at("p"), 1).take();
    EXPECT_EQ(n.dates.size(), 5u);
    EXPECT_FALSE(n.csa_record);
    for (const char* name : {"n", "p"}) {
        EXPECT_EQ(sets.at(name).claims[0].request_slot, 0u);
        EXPECT_EQ(sets.at(name).claims[1].request_slot, 1u);
    }

    // One remuneration discount per date after the first, up to the date before the
    // end, where the balance is settled with the last payment; each read on the date
    // before its own.
    ASSERT_EQ(p.dates.size(), 9u);
    const std::size_t remuneration = p.dates.size() - 2;
    ASSERT_TRUE(p.csa_record);
    EXPECT_FALSE(p.csa_record->fx_request);
    ASSERT_EQ(p.csa_record->remuneration_requests.size(), remuneration);
    ASSERT_GT(p.requests.size(), 4u + remuneration);
    const std::size_t first_remuneration = p.requests.size() - remuneration;
    for (std::size_t j = 0; j < remuneration; ++j) {
        EXPECT_EQ(p.csa_record->remuneration_requests[j], first_remuneration + j);
        const MarketRequest& request = p.requests[first_remuneration + j];
        ASSERT_TRUE(request.discount);
        EXPECT_EQ(request.discount->maturity, p.dates[j + 1]);
        EXPECT_EQ(request.first_date, p.dates[j]);
        EXPECT_EQ(request.cutoff_date, p.dates[j + 1]);
        EXPECT_FALSE(request.fx_currency);
    }
    for (std::size_t k = 0; k < 4; ++k) EXPECT_TRUE(p.requests[k].first_date.is_null());
    for (std::size_t k = 4; k < first_remuneration; ++k) {
        const MarketRequest& rolling = p.requests[k];
        ASSERT_TRUE(rolling.discount);
        EXPECT_EQ(rolling.discount->market_index, sofr);
        EXPECT_FALSE(rolling.first_date.is_null());
        EXPECT_EQ(rolling.cutoff_date, rolling.discount->maturity);
    }
    ASSERT_EQ(p.integrated_rates.size(), 1u);
    EXPECT_EQ(p.integrated_rates[0].index, sofr);

    std::map<std::string, NettingSet> alone = sets_of(false);
    const NettingSetPlan p_alone = plan_netting_set(engine, alone.at("p"), 1).take();
    EXPECT_EQ(p_alone.dates, p.dates);
    EXPECT_EQ(p_alone.requests, p.requests);
    EXPECT_EQ(p_alone.working_memory, p.working_memory);
    EXPECT_GT(p.working_memory, 0u);
    // The working memory, counted without the lists, is that of the lists the job makes.
    for (const char* name : {"n", "p"}) {
        const std::unique_ptr<ExposureJob> job = planned_job(engine, name, sets.at(name));
        std::uint64_t answers = 0;
        std::uint64_t alive = 0;
        for (const auto& answered : job->context.answers) answers += answered.size();
        for (const auto& claims : job->context.claim_schedule) alive += claims.size();
        EXPECT_EQ(job->working_memory, xva_working_memory(answers, alive, 0, 1)) << name;
        EXPECT_EQ(netting_set_working_memory(engine, sets.at(name), 3).take(), xva_working_memory(answers, alive, 0, 3));
    }
}

}  // namespace
}  // namespace corvane
