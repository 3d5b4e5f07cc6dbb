/*
 * Builds the credit and funding measures of a netting set from the engine's curve snapshots and
 * the set's CSA terms. set_measures lays the set's grid, reads the domestic discount factor at
 * each grid date and passes both to measures_of, which chooses one CVA and then one FVA measure. A
 * curve named in the terms takes precedence over the flat spread. A curve that is not found or a
 * lookup that fails ends the build with an error, so a list that is returned holds both measures,
 * CVA first.
 */
#include "xva/set_measures.hpp"

#include <cmath>
#include <optional>
#include <utility>

#include "indices/shown_index.hpp"
#include "xva/driver_advice.hpp"
#include "xva/netting_set_checks.hpp"
#include "xva/netting_set_plan.hpp"

namespace corvane {

namespace {

// Reads the curve at every grid date before a measure takes it, so that a failing or non-finite
// spread surfaces as an error here and not as a bad number in the path sums. Times are measured
// with the curve's own day counter and reference date. An empty grid passes.
Result<void> check_funding_spread_curve(const ZeroRateCurve<double>& curve, const std::vector<Date>& dates) {
    for (const Date date : dates) {
        const double t = year_fraction(curve.rate_definition().day_counter, curve.reference_date(), date);
        const double rate = CORVANE_TRY(curve.zero_rate(t));
        if (!std::isfinite(rate)) return CoreError::invalid_value("Non-finite funding spread at " + date.to_string());
    }
    return {};
}

// The forward spread of the funding curve over the domestic curve, node period by
// node period after the reference date.
Result<std::unique_ptr<FundingCurveFva>> funding_curve_fva(const XvaEngine& engine, const std::string& name,
                                                           const MarketIndex& funding_index,
                                                           const DiscountTermStructure<double>& domestic) {
    const auto snapshot = engine.discount_snapshots.find(funding_index);
    if (snapshot == engine.discount_snapshots.end()) {
        return CoreError::not_found(set_place(name) + " references funding curve " +
                                    shown_index(funding_index) +
                                            ", but it was not bootstrapped in the pricing context");
    }
    const DiscountTermStructure<double> funding = CORVANE_TRY(snapshot->second.term_structure());
    auto measure = std::make_unique<FundingCurveFva>();
    // The first period runs from the reference date to the first node after it; nodes on or before
    // the reference date are skipped below.
    Date previous = engine.reference_date;
    for (const Date t : snapshot->second.dates) {
        if (!(engine.reference_date < t)) continue;
        const double tau = year_fraction(snapshot->second.day_counter, previous, t);
        // A period without length would divide by zero further down. Since `previous` stays where
        // it is, the next node's period still starts at the last node kept.
        if (tau <= 0.0) continue;
        const double base_ratio =
            CORVANE_TRY(domestic.discount_factor(t)) / CORVANE_TRY(domestic.discount_factor(previous));
        const double funding_ratio =
            CORVANE_TRY(funding.discount_factor(t)) / CORVANE_TRY(funding.discount_factor(previous));
        // The ratio of the two period discounts, turned into a continuously compounded rate. With
        // a domestic ratio of 0.99, a funding ratio of 0.98 and tau 0.5, ln(0.99 / 0.98) / 0.5 is
        // about 0.0203. The value is positive where the funding curve discounts more than the
        // domestic one.
        measure->node_values.push_back(std::log(base_ratio / funding_ratio) / tau);
        measure->node_dates.push_back(t);
        previous = t;
    }
    // Labels, dates and values must stay parallel. The snapshot's labels are used only when there
    // are as many as nodes kept; four labels for three kept nodes, say, give way to names built
    // from the index and each node's date.
    if (snapshot->second.pillar_labels.size() == measure->node_values.size()) {
        measure->node_labels = snapshot->second.pillar_labels;
    } else {
        for (const Date date : measure->node_dates) {
            measure->node_labels.push_back(funding_index.to_string() + "." + date.to_string());
        }
    }
    measure->day_counter = snapshot->second.day_counter;
    return measure;
}

Result<std::vector<std::unique_ptr<XvaMeasure>>> measures_of(const XvaEngine& engine, const std::string& name,
                                                             const NettingSet& set, const std::vector<Date>& dates,
                                                             const std::vector<double>& domestic_factors,
                                                             const DiscountTermStructure<double>& domestic) {
    // The terms are dereferenced throughout what follows, so a set without them is refused first.
    if (!set.csa_terms) {
        return CoreError::invalid_value(set_place(name) + " has no CSA terms; build it with NettingSet::with_csa_terms");
    }
    const CsaTerms& terms = *set.csa_terms;
    std::vector<std::unique_ptr<XvaMeasure>> measures;

    // With a credit index the survival curve drives the measure and terms.credit_spread is not
    // read. A named curve that has no snapshot is an error; it does not fall back to the flat
    // spread.
    if (terms.credit_index) {
        const auto credit = engine.credit_snapshots.find(*terms.credit_index);
        if (credit == engine.credit_snapshots.end()) {
            return CoreError::not_found(set_place(name) + " references credit curve " +
                                        shown_index(*terms.credit_index) +
                                        ", but it was not bootstrapped in the pricing context");
        }
        auto cva = std::make_unique<CreditCurveCva>();
        cva->node_dates = credit->second.dates;
        cva->node_values = credit->second.survival_probabilities;
        cva->node_labels = credit->second.pillar_labels;
        // These are the grid's factors, position for position with `dates`, whereas the node
        // vectors above follow the credit curve's own dates and have their own length.
        cva->discount_factors = domestic_factors;
        cva->recovery = terms.recovery;
        cva->n_paths = engine.n_paths;
        cva->day_counter = credit->second.day_counter;
        measures.push_back(std::move(cva));
    } else {
        auto cva = std::make_unique<FlatSpreadCva>();
        cva->discount_factors = domestic_factors;
        cva->credit_spread = terms.credit_spread;
        cva->recovery = terms.recovery;
        cva->n_paths = engine.n_paths;
        measures.push_back(std::move(cva));
    }

    // Runs ahead of the choice below because two of its branches hand this curve to a measure.
    if (terms.funding_spread_curve) CORVANE_TRY(check_funding_spread_curve(*terms.funding_spread_curve, dates));
    if (terms.funding_index) {
        std::unique_ptr<FundingCurveFva> fva =
            CORVANE_TRY(funding_curve_fva(engine, name, *terms.funding_index, domestic));
        // Both sources can be present: the measure then holds the spread nodes of the funding
        // index and the spread curve side by side. Without a spread curve this member stays empty.
        fva->funding_curve = terms.funding_spread_curve;
        fva->discount_factors = domestic_factors;
        fva->n_paths = engine.n_paths;
        measures.push_back(std::move(fva));
    } else if (terms.funding_spread_curve) {
        // With a spread curve alone there is no funding snapshot, so the measure has no nodes or
        // labels, and its day counter is set here instead of being taken from a snapshot.
        auto fva = std::make_unique<FundingCurveFva>();
        fva->funding_curve = terms.funding_spread_curve;
        fva->discount_factors = domestic_factors;
        fva->n_paths = engine.n_paths;
        fva->day_counter = DayCounter::Actual365;
        measures.push_back(std::move(fva));
    } else {
        auto fva = std::make_unique<FlatSpreadFva>();
        fva->discount_factors = domestic_factors;
        fva->funding_spread = terms.funding_spread;
        fva->n_paths = engine.n_paths;
        measures.push_back(std::move(fva));
    }
    return measures;
}

}  // namespace

Result<DiscountTermStructure<double>> domestic_curve(const XvaEngine& engine) {
    const auto snapshot = engine.curve_snapshots.find(engine.domestic_index);
    // This error is returned ahead of the plainer one below. Both checks must come before the
    // snapshot is dereferenced at the end.
    if (std::optional<CoreError> missing = missing_curve(engine, engine.domestic_index)) return std::move(*missing);
    if (snapshot == engine.curve_snapshots.end()) {
        return CoreError::with_detail(
            CoreError::not_found("System (base) discount curve " + curve_shown(engine.domestic_index) +
                                 " not configured in the XVA engine"),
            mend_advice(driver_layout(engine), engine.domestic_currency, engine.domestic_index));
    }
    return snapshot->second.term_structure();
}

// One factor per date, in the order given, so that factors[i] belongs to dates[i]. The first
// lookup that fails ends the call, and no partial list is returned.
Result<std::vector<double>> discount_factors_at(const DiscountTermStructure<double>& curve,
                                                const std::vector<Date>& dates) {
    std::vector<double> factors;
    factors.reserve(dates.size());
    for (const Date date : dates) factors.push_back(CORVANE_TRY(curve.discount_factor(date)));
    return factors;
}

Result<std::vector<std::unique_ptr<XvaMeasure>>> set_measures(const XvaEngine& engine, const std::string& name,
                                                              const NettingSet& set, const Period& step,
                                                              const DiscountTermStructure<double>& domestic) {
    const std::vector<Date> dates = set_grid(engine, set, step);
    const std::vector<double> factors = CORVANE_TRY(discount_factors_at(domestic, dates));
    // The curve goes along with its grid factors because the funding nodes need discounts at their
    // own dates, which need not lie on the grid.
    return measures_of(engine, name, set, dates, factors, domestic);
}

}  // namespace corvane
