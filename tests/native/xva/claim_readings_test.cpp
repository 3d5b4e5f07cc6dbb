#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "xva/chunk_simulation.hpp"
#include "xva/exposure_evaluation.hpp"
#include "xva/netting_set_run.hpp"
#include "xva_fixture.hpp"

namespace corvane {
namespace {

using xva_test::claim;
using xva_test::reference;

const MarketIndex sofr = MarketIndex::Tag::SOFR;
const MarketIndex term = MarketIndex::Tag::TermSOFR3m;
const MarketIndex estr = MarketIndex::Tag::ESTR;

// A floating coupon on `index` over [start, end], paid `late` days after its end.
CashflowClaim coupon(const MarketIndex& index, Date start, Date end, double notional, Currency currency,
                     int late = 0) {
    const DayCounter accrual = index.to_rate_index().take()->rate_definition().day_counter;
    CashflowClaim c = claim("F", end.add_days(late), notional, Side::LongReceive, FloatingRate{0.002, accrual}, index,
                            currency);
    c.fixing_date = start;
    c.accrual_start = start;
    c.accrual_end = end;
    return c;
}

// Coupons over consecutive periods of `months` from `first` months on, `count` of them.
std::vector<CashflowClaim> coupons(const MarketIndex& index, int first, int months, int count, double notional,
                                   Currency currency = Currency::USD, int late = 0) {
    std::vector<CashflowClaim> claims;
    for (int k = 0; k < count; ++k) {
        const Date start = reference().advance(first + k * months, TimeUnit::Months);
        claims.push_back(coupon(index, start, start.advance(months, TimeUnit::Months), notional, currency, late));
    }
    return claims;
}

std::vector<CashflowClaim> known_amounts(Currency currency, double notional) {
    std::vector<CashflowClaim> claims;
    for (int q = 1; q <= 8; ++q) {
        claims.push_back(claim("K", reference().advance(3 * q, TimeUnit::Months), notional, Side::PayShort,
                               KnownAmount{0.0075}, std::nullopt, currency));
    }
    return claims;
}

std::vector<CashflowClaim> joined(std::initializer_list<std::vector<CashflowClaim>> parts) {
    std::vector<CashflowClaim> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A product that pays nothing and reads nothing: a set that holds it is valued from
// its answer rows alone, claim by claim.
class NothingPaid final : public ScriptedClaimProduct {
public:
    std::size_t event_count() const override { return 0; }
    const std::vector<MarketRequest>& event_requests() const override { return none_; }
    Result<DualFwd> evaluate_payment(std::uint64_t, Date, std::span<const ScenarioRow>) const override {
        return DualFwd(0.0);
    }

private:
    std::vector<MarketRequest> none_;
};

// One chunk of a set's paths, with a CVA and an FVA, and the readings its workers share.
struct Chunk {
    std::unique_ptr<ExposureJob> job;
    ChunkResult result;
    std::map<std::string, double> sensitivities;
    ClaimReadings readings;
};

Chunk run_chunk(const XvaEngine& engine, std::vector<CashflowClaim> claims) {
    NettingSet set = NettingSet::with_csa_terms(std::move(claims), xva_test::plain_terms());
    Chunk chunk;
    chunk.job = xva_test::measured_job(engine, set);
    const std::unique_ptr<ChunkSimulation> simulation = ChunkSimulation::create(engine).take();
    SharedPreparation shared;
    EXPECT_TRUE(simulation->prepare(chunk.job->context, chunk.job->inputs.integrated_rates, &shared).ok());
    chunk.result = simulation->run(0, engine.n_paths).take();
    std::vector<double> set_up;
    chunk.result.set_up_adjoints.add_to(set_up);
    for (const auto& [label, value] : simulation->sensitivities(set_up, chunk.result.planned).take()) chunk.sensitivities[label] += value;
    chunk.readings = shared.claim_readings([]() -> ClaimReadings {
        ADD_FAILURE() << "the preparation kept no readings";
        return {};
    });
    return chunk;
}

bool on_any_date(const ClaimReadings& readings, const std::function<bool(const DateReadings&)>& holds) {
    return std::any_of(readings.begin(), readings.end(), holds);
}

// Each kind of claim read from the planned answers is worth, path by path, what its
// answer rows give: the same exposures and sensitivities, up to the round-off of
// sums taken in another order, as the set valued claim by claim from its rows (a
// set holding a scripted product, which reads its rows, is valued so).
TEST(ClaimReadings, PlannedReadingsAreTheRowReadings) {
    const XvaEngine xva = xva_test::usd_eur_engine(16);
    const struct Row {
        const char* kind;
        std::vector<CashflowClaim> claims;
        // Whether the planned readings read the kind so.
        std::function<bool(const DateReadings&)> planned;
    } rows[] = {
        {"known amount", known_amounts(Currency::USD, 1e6),
         [](const DateReadings& date) { return !date.bond_weights.empty() && date.others.empty(); }},
        // Paid a month after their periods end: a forward times a discount.
        {"floating", coupons(term, 3, 3, 6, 1e6, Currency::USD, 30),
         [](const DateReadings& date) {
             return std::any_of(date.planned.begin(), date.planned.end(),
                                [](const PlannedClaims& entry) { return entry.forward != PlannedClaims::none; });
         }},
        // Compounding on the path, paid at their periods' ends and after.
        {"running overnight", joined({coupons(sofr, 0, 12, 2, 1e6), coupons(sofr, 0, 6, 3, -7e5, Currency::USD, 20)}),
         [](const DateReadings& date) {
             return std::any_of(date.running_planned.begin(), date.running_planned.end(),
                                [](const PlannedRunning& coupon) { return coupon.growth_only; }) &&
                    std::any_of(date.running_planned.begin(), date.running_planned.end(),
                                [](const PlannedRunning& coupon) { return !coupon.growth_only; });
         }},
        // Before their periods start, on the discount curve and on the term curve of its
        // state: bonds to the start, the term curve's times the period's basis.
        {"start bond and basis", joined({coupons(sofr, 6, 6, 3, 1e6), coupons(term, 3, 3, 6, -2e6)}),
         [](const DateReadings& date) { return date.basis_weights.size() > 0 && !date.bond_weights.empty(); }},
        // EUR coupons paid on the EUR collateral curve, compounding on ESTR of its state.
        {"by scales", coupons(estr, 0, 12, 2, 1e6, Currency::EUR),
         [](const DateReadings& date) {
             return std::any_of(date.converted_running.begin(), date.converted_running.end(),
                                [](const PlannedRunning& coupon) { return coupon.by_scales; });
         }},
        {"converted from another currency",
         joined({known_amounts(Currency::EUR, 8e5), coupons(estr, 6, 6, 3, 8e5, Currency::EUR),
                 coupons(estr, 3, 3, 4, -5e5, Currency::EUR, 30)}),
         [](const DateReadings& date) {
             return !date.converted.empty() && !date.converted_bond_weights.empty() &&
                    date.converted_basis_weights.size() > 0 && !date.converted_planned.empty();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        const Chunk planned = run_chunk(xva, row.claims);
        EXPECT_TRUE(on_any_date(planned.readings, row.planned));

        std::vector<CashflowClaim> with_script = row.claims;
        Date first_payment = with_script.front().payment_date;
        for (const CashflowClaim& c : with_script) first_payment = std::min(first_payment, c.payment_date);
        with_script.push_back(claim("P", first_payment, 1.0, Side::LongReceive,
                                    ScriptedClaim{std::make_shared<NothingPaid>(), 0}));
        const Chunk by_rows = run_chunk(xva, with_script);
        EXPECT_FALSE(on_any_date(by_rows.readings, [](const DateReadings& date) { return date.reads_planned(); }));

        const ExposureSums& a = planned.result.exposures;
        const ExposureSums& b = by_rows.result.exposures;
        ASSERT_EQ(a.total.size(), b.total.size());
        for (std::size_t j = 0; j < a.total.size(); ++j) {
            EXPECT_NEAR(a.total[j], b.total[j], 1e-11 * std::max(std::fabs(b.total[j]), 1e5)) << j;
            EXPECT_NEAR(a.positive[j], b.positive[j], 1e-11 * std::max(std::fabs(b.positive[j]), 1e5)) << j;
        }
        ASSERT_EQ(planned.result.measure_sums.size(), 2u);
        for (std::size_t k = 0; k < 2; ++k) {
            EXPECT_NEAR(planned.result.measure_sums[k], by_rows.result.measure_sums[k],
                        1e-11 * std::fabs(by_rows.result.measure_sums[k]));
        }
        ASSERT_FALSE(planned.sensitivities.empty());
        for (const auto& [label, value] : by_rows.sensitivities) {
            const auto found = planned.sensitivities.find(label);
            ASSERT_NE(found, planned.sensitivities.end()) << label;
            EXPECT_NEAR(found->second, value, 1e-9 * std::max(std::fabs(value), 1.0)) << label;
        }
        EXPECT_EQ(planned.sensitivities.size(), by_rows.sensitivities.size());
    }
}

}  // namespace
}  // namespace corvane
