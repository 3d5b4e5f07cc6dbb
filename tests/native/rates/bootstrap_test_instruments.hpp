// Test-local calibration instruments for the bootstrap tests: a deposit, an
// overnight-indexed swap (annual fixed leg against a compounded overnight leg,
// which telescopes to DF(start) / DF(end) - 1) and a term-rate swap (annual fixed
// leg against a quarterly term-rate leg projected on another curve). They price
// against the curves the solver hands them, by market index, as the calibration
// instruments of the instruments module do.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "foundation/errors/result.hpp"
#include "indices/market_index.hpp"
#include "rates/bootstrapping/bootstrapped_curve.hpp"
#include "rates/bootstrapping/multi_curve_bootstrapper.hpp"
#include "time/daycounters/day_counter.hpp"

namespace corvane::testing {

// The quote is a decimal rate: the simple rate of a deposit or the fixed rate of a swap. The
// builders below set projection to the discount index where it is not read.
struct TestInstrument {
    enum class Kind { Deposit, Ois, TermSwap };
    Kind kind;
    std::string label;
    Date start;
    Date end;
    double quote;
    MarketIndex discount;    // discount curve (deposits: the curve of the rate)
    MarketIndex projection;  // term-rate curve of a TermSwap
};

// An absent index becomes a not-found error that names the curve, so solving in the wrong order
// says which curve was needed. The returned pointer is the one held by the view; the caller does
// not own it.
inline Result<const BootstrappedCurve*> find_curve(const CurveSetView& curves, const MarketIndex& index) {
    // The view stores pointers, so a hit is a pointer to a pointer; the outer one is null when the
    // index is absent.
    const BootstrappedCurve* const* found = curves.find(index);
    if (found == nullptr) return CoreError::not_found("Missing curve " + index.to_string());
    return *found;
}

// Annual periods from start to end (a short last period), or one period.
inline std::vector<std::pair<Date, Date>> periods(Date start, Date end, int months) {
    std::vector<std::pair<Date, Date>> result;
    Date from = start;
    for (int i = 1;; ++i) {
        // Each date is counted from start, not from the previous date, so an adjustment for a
        // short month is not carried into later periods. The step must be positive, or the loop
        // would not reach end.
        Date to = start.advance(months * i, TimeUnit::Months);
        // The first date to reach or pass end is replaced by end itself. In 12-month steps an
        // 18-month swap gets one full year and a last period of six months, and a 1-month swap
        // gets a single period.
        if (!(to < end)) {
            result.emplace_back(from, end);
            return result;
        }
        result.emplace_back(from, to);
        from = to;
    }
}

// An instrument with its schedules laid out once, as built instruments hold them.
struct PreparedInstrument {
    TestInstrument item;
    std::vector<std::pair<Date, double>> fixed;             // payment date, accrual
    std::vector<std::tuple<Date, Date, double>> floating;   // start, end (= payment), accrual
};

// Residuals and sensitivities follow the order of the instruments given, so entry k belongs to
// label(k) and value(k). A residual is the market side less the quoted side: forward rate minus
// quote for a deposit, floating minus fixed leg for a swap.
class TestTargets final : public CalibrationTargets {
public:
    // Copies the instruments, so the caller's vector need not outlive the targets. The schedules
    // depend on dates alone and are laid out here once, not each time residuals are asked for.
    explicit TestTargets(const std::vector<TestInstrument>& items) {
        for (const TestInstrument& item : items) {
            PreparedInstrument prepared{item, {}, {}};
            for (const auto& [from, to] : periods(item.start, item.end, 12))
                prepared.fixed.emplace_back(to, year_fraction(dc, from, to));
            if (item.kind == TestInstrument::Kind::TermSwap)
                for (const auto& [from, to] : periods(item.start, item.end, 3))
                    prepared.floating.emplace_back(from, to, year_fraction(dc, from, to));
            items_.push_back(std::move(prepared));
        }
    }

    std::size_t size() const override { return items_.size(); }
    const std::string& label(std::size_t k) const override { return items_[k].item.label; }
    double value(std::size_t k) const override { return items_[k].item.quote; }

    Result<std::vector<double>> residuals(const CurveSetView& curves, Date) const override {
        std::vector<double> r;
        r.reserve(items_.size());
        for (const PreparedInstrument& item : items_) r.push_back(CORVANE_TRY(residual(curves, item)));
        return r;
    }

    // Derivative of each residual with respect to its own quote, the only quote it reads. A
    // deposit residual is rate - quote, giving -1; a swap residual is floating - quote * annuity,
    // giving minus the annuity. A change to residual has to be carried over here.
    Result<std::vector<double>> quote_sensitivities(const CurveSetView& curves, Date) const override {
        std::vector<double> d;
        for (const PreparedInstrument& prepared : items_) {
            if (prepared.item.kind == TestInstrument::Kind::Deposit) {
                d.push_back(-1.0);
                continue;
            }
            const BootstrappedCurve* discount = CORVANE_TRY(find_curve(curves, prepared.item.discount));
            d.push_back(-CORVANE_TRY(annuity(*discount, prepared)));
        }
        return d;
    }

private:
    // Used for the accruals and for the forward rates, so that a rate times its accrual gives back
    // the growth over the period.
    static constexpr DayCounter dc = DayCounter::Actual360;

    // Value of the fixed leg at a rate of 1. For a 1Y swap starting on 2025-01-06 it is one term,
    // 365/360 times the discount factor at the end.
    static Result<double> annuity(const BootstrappedCurve& discount, const PreparedInstrument& prepared) {
        double a = 0.0;
        for (const auto& [payment, accrual] : prepared.fixed)
            a += accrual * CORVANE_TRY(discount.discount_factor(payment));
        return a;
    }

    static Result<double> residual(const CurveSetView& curves, const PreparedInstrument& prepared) {
        const TestInstrument& item = prepared.item;
        const BootstrappedCurve* discount = CORVANE_TRY(find_curve(curves, item.discount));
        switch (item.kind) {
            case TestInstrument::Kind::Deposit:
                // This residual is a difference of rates, whereas the swap residuals below are
                // values per unit of notional.
                return CORVANE_TRY(discount->forward_rate(item.start, item.end,
                                                          RateDefinition{dc, Compounding::Simple, Frequency::Annual})) -
                       item.quote;
            case TestInstrument::Kind::Ois: {
                // Growth of DF(start) / DF(end) - 1 paid at the end and discounted by DF(end) is
                // DF(start) - DF(end). Annual coupons telescope the same way, so the intermediate
                // dates drop out.
                const double floating = CORVANE_TRY(discount->discount_factor(item.start)) -
                                        CORVANE_TRY(discount->discount_factor(item.end));
                return floating - item.quote * CORVANE_TRY(annuity(*discount, prepared));
            }
            case TestInstrument::Kind::TermSwap: {
                const BootstrappedCurve* projection = CORVANE_TRY(find_curve(curves, item.projection));
                double floating = 0.0;
                // Two curves meet here: the forwards come from the projection curve, while the
                // discount curve weights the coupons and the fixed leg.
                for (const auto& [from, to, accrual] : prepared.floating) {
                    const double rate = CORVANE_TRY(
                        projection->forward_rate(from, to, RateDefinition{dc, Compounding::Simple, Frequency::Quarterly}));
                    floating += accrual * rate * CORVANE_TRY(discount->discount_factor(to));
                }
                return floating - item.quote * CORVANE_TRY(annuity(*discount, prepared));
            }
        }
        // Each kind returns inside the switch; this line serves a value outside the enum.
        return 0.0;
    }

    std::vector<PreparedInstrument> items_;
};

inline const Date reference_date = Date::from_ymd(2025, 1, 2);
// Swaps start four days after the reference date, so their value depends on the discount factor at
// the start as well as on later ones.
inline const Date spot_date = Date::from_ymd(2025, 1, 6);

// A deposit and 17 overnight-indexed swaps from 1M to 30Y on SOFR.
inline std::vector<TestInstrument> sofr_instruments() {
    // The instruments are listed by rising end date, from the deposit on 2025-01-09 and the 1M
    // swap on 2025-02-06 onwards, and pillar_dates keeps that order.
    const MarketIndex sofr(MarketIndex::Tag::SOFR);
    std::vector<TestInstrument> items{
        {TestInstrument::Kind::Deposit, "SOFR-DEP-1W", reference_date, reference_date.add_days(7), 0.0431, sofr, sofr}};
    // Read in step with rates below: both arrays hold 17 entries, the bound written into the loop.
    const int months[] = {1, 2, 3, 6, 9, 12, 18, 24, 36, 48, 60, 84, 120, 144, 180, 240, 360};
    const double rates[] = {0.0430, 0.0428, 0.0425, 0.0415, 0.0405, 0.0395, 0.0380, 0.0370, 0.0360, 0.0356,
                            0.0355, 0.0356, 0.0360, 0.0363, 0.0367, 0.0369, 0.0362};
    for (std::size_t i = 0; i < 17; ++i)
        items.push_back({TestInstrument::Kind::Ois, "SOFR-OIS-" + std::to_string(months[i]) + "M", spot_date,
                         spot_date.advance(months[i], TimeUnit::Months), rates[i], sofr, sofr});
    return items;
}

// Term-rate swaps of TermSOFR3m, discounted on SOFR.
inline std::vector<TestInstrument> term_sofr_instruments() {
    const MarketIndex sofr(MarketIndex::Tag::SOFR), term(MarketIndex::Tag::TermSOFR3m);
    // The quotes fall by 4 basis points per entry, from 0.0400 at 1Y to 0.0368 at 30Y.
    const int years[] = {1, 2, 3, 5, 7, 10, 15, 20, 30};
    std::vector<TestInstrument> items;
    for (std::size_t i = 0; i < 9; ++i)
        items.push_back({TestInstrument::Kind::TermSwap, "TSOFR3M-SWAP-" + std::to_string(years[i]) + "Y", spot_date,
                         spot_date.advance(years[i], TimeUnit::Years), 0.0400 - 0.0004 * static_cast<double>(i),
                         sofr, term});
    return items;
}

// The problem stores the addresses of targets and built, so both must outlive the solve.
inline CurveCalibrationProblem make_problem(const MarketIndex& index, const TestTargets& targets,
                                            const std::vector<Date>& pillars,
                                            const IndexMap<BootstrappedCurve>& built) {
    CurveCalibrationProblem problem;
    // Time zero stands for the reference date, so there is one more time than there are pillars.
    // The deposit's pillar follows at 7/360.
    problem.pillar_times.push_back(0.0);
    for (Date d : pillars) problem.pillar_times.push_back(year_fraction(DayCounter::Actual360, reference_date, d));
    problem.market_index = index;
    problem.targets = &targets;
    problem.built_curves = &built;
    problem.reference_date = reference_date;
    problem.interpolator = Interpolator::LogLinear;
    problem.day_counter = DayCounter::Actual360;
    return problem;
}

// One pillar per instrument, at its end date, so there are as many unknown nodes as quotes.
inline std::vector<Date> pillar_dates(const std::vector<TestInstrument>& items) {
    std::vector<Date> dates;
    for (const TestInstrument& item : items) dates.push_back(item.end);
    return dates;
}

// Solves a curve from test instruments against the curves built before it.
inline Result<BootstrappedCurve> solve_test_curve(const MarketIndex& index, std::vector<TestInstrument> items,
                                                  const IndexMap<BootstrappedCurve>& built) {
    const std::vector<Date> pillars = pillar_dates(items);
    // A named local, since the problem points at it until the solve returns.
    const TestTargets targets(items);
    return MultiCurveBootstrapper::solve_problem(make_problem(index, targets, pillars, built));
}

}  // namespace corvane::testing
