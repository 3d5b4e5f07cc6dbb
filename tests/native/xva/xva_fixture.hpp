// Small markets for the XVA tests: flat discount curves on active numbers with
// labelled pillars (one per node after the first, an identity Jacobian), an
// environment holding them, and claims of a plain payer swap.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "environment/pricing_environment.hpp"
#include "indices/rate_index.hpp"
#include "rates/yieldtermstructure/discount_term_structure.hpp"
#include "xva/cashflow_claim.hpp"
#include "xva/exposure_evaluation.hpp"
#include "xva/netting_set.hpp"
#include "xva/netting_set_run.hpp"
#include "xva/xva_config.hpp"
#include "xva/xva_engine.hpp"
#include "xva/xva_measures.hpp"

namespace corvane::xva_test {

// Curve nodes and swap dates are counted from this fixed day, so they do not move with the day the
// tests run.
inline Date reference() { return Date::from_ymd(2025, 1, 15); }

// Shape of one curve for flat_curve: a continuously compounded Actual365 rate and one node per
// year after the reference date. The defaults give ten labelled nodes at 3% with no bump.
struct CurveSpec {
    MarketIndex index;
    double rate = 0.03;
    int years = 10;
    bool labelled = true;
    // Counts in years from 1, so the default of -1 matches no node, and 0 would match none either
    // because the reference node is never bumped.
    int bumped_node = -1;  // node whose discount factor is multiplied by 1 + bump
    double bump = 0.0;
};

// Each node holds exp(-rate * t). At 3% the first one, 365 days out, is exp(-0.03), about 0.97045.
inline CurveHandle flat_curve(const CurveSpec& shape) {
    std::vector<Date> dates{reference()};
    std::vector<DualFwd> factors{DualFwd(1.0)};
    std::vector<std::string> labels;
    for (int y = 1; y <= shape.years; ++y) {
        const Date date = reference().advance(y, TimeUnit::Years);
        double df = std::exp(-shape.rate * year_fraction(DayCounter::Actual365, reference(), date));
        // Scales this node's discount factor and not its rate, leaving the other nodes as they
        // were, which suits a finite difference against one pillar.
        if (y == shape.bumped_node) df *= 1.0 + shape.bump;
        dates.push_back(date);
        factors.emplace_back(df);
        labels.push_back(shape.index.to_string() + "." + std::to_string(y) + "Y");
    }
    auto curve = DiscountTermStructure<DualFwd>::create(dates, factors, DayCounter::Actual365,
                                                        Interpolator::LogLinear, true)
                     .take();
    if (shape.labelled) {
        // The factor of 1 at the reference date is left out, so pillars and labels both hold one
        // entry per year and line up by position.
        std::vector<DualFwd> pillars(factors.begin() + 1, factors.end());
        std::vector<std::vector<double>> identity(pillars.size(), std::vector<double>(pillars.size(), 0.0));
        // Each pillar value is the discount factor of its own node, so its derivative is 1 for
        // that node and 0 for the others.
        for (std::size_t k = 0; k < pillars.size(); ++k) identity[k][k] = 1.0;
        curve = std::move(curve).with_pillar_values(pillars).take();
        curve = std::move(curve).with_pillar_labels(labels).take();
        curve = std::move(curve).with_pillar_jacobian(identity);
    }
    return CurveHandle::make(std::move(curve));
}

// Collateral is set to SOFR and USD whatever curves are passed, so a caller that needs the SOFR
// curve must list it. If an index is listed twice, the later curve replaces the earlier one.
inline PricingEnvironment environment(const std::vector<CurveSpec>& curves) {
    PricingEnvironment env = PricingEnvironmentBuilder::create();
    env.quotes = QuoteStore(reference());
    env.collateral_index = MarketIndex::Tag::SOFR;
    env.collateral_currency = Currency::USD;
    for (const CurveSpec& shape : curves) {
        env.element_maps.discount_curves.insert_or_assign(shape.index, CurveElement{shape.index, flat_curve(shape)});
    }
    return env;
}

// The last member, the driver, stays empty, so the model carries its own lambda and sigma. Models
// that follow another index are written out in usd_eur_engine instead.
inline LgmModelConfig fixed_model(MarketIndex index, double lambda, double sigma) {
    return LgmModelConfig{std::move(index), lambda,
                          ParameterSource<GaussianRateModelParameters>::fixed(GaussianRateModelParameters{sigma}),
                          std::nullopt};
}

// Builds a claim without accrual or fixing dates; payer_swap sets those on the finished claim. The
// direction is carried by the side, so payer_swap passes the same notional for both legs.
inline CashflowClaim claim(std::string trade, Date pay, double notional, Side side, EvaluationStrategy strategy,
                           std::optional<MarketIndex> index = std::nullopt, Currency currency = Currency::USD) {
    ClaimBuilder builder;
    builder.trade_id = std::move(trade);
    builder.leg_id = 0;
    builder.payment_date = pay;
    builder.currency = currency;
    builder.notional = notional;
    builder.side = side;
    builder.evaluation_strategy = std::move(strategy);
    builder.fixing_index = std::move(index);
    return builder.build().take();
}

// A payer swap on SOFR: annual fixed coupons paid, annual forward-looking floating
// coupons received, both Actual365.
inline std::vector<CashflowClaim> payer_swap(const std::string& trade, double notional, double fixed_rate, int years,
                                             const MarketIndex& index = MarketIndex::Tag::SOFR) {
    std::vector<CashflowClaim> claims;
    for (int y = 1; y <= years; ++y) {
        const Date start = reference().advance(y - 1, TimeUnit::Years);
        const Date end = reference().advance(y, TimeUnit::Years);
        // Used for the fixed coupon only. The fourth year, from January 2028 to January 2029, has
        // 366 days, so a 3% coupon there is 0.03 * 366 / 365, about 0.03008 per unit of notional.
        const double tau = year_fraction(DayCounter::Actual365, start, end);
        CashflowClaim fixed = claim(trade, end, notional, Side::PayShort, KnownAmount{fixed_rate * tau});
        fixed.accrual_start = start;
        fixed.accrual_end = end;
        claims.push_back(std::move(fixed));
        // A floating coupon accrues in its index's day counter, as converted trades do.
        const DayCounter accrual = index.to_rate_index().take()->rate_definition().day_counter;
        CashflowClaim floating = claim(trade, end, notional, Side::LongReceive, FloatingRate{0.0, accrual}, index);
        // The rate is fixed at the start of the period and paid at its end, so the first coupon
        // fixes on the reference date itself.
        floating.fixing_date = start;
        floating.accrual_start = start;
        floating.accrual_end = end;
        claims.push_back(std::move(floating));
    }
    return claims;
}

// The defaults are the same spreads and recovery that measured_job writes into its measures, so
// the two can describe the same terms. Other terms stay as the constructor leaves them.
inline CsaTerms plain_terms(double credit_spread = 0.01, double recovery = 0.4, double funding_spread = 0.005) {
    CsaTerms terms{MarketIndex::Tag::SOFR, Currency::USD};
    terms.credit_spread = credit_spread;
    terms.recovery = recovery;
    terms.funding_spread = funding_spread;
    return terms;
}

// USD on SOFR with the term curve of its state, EUR on ESTR with its collateral
// curve of ESTR's state, and the EUR/USD rate at 1.1: an engine of `paths` paths on
// a quarterly grid.
inline XvaEngine usd_eur_engine(std::uint64_t paths) {
    const MarketIndex sofr = MarketIndex::Tag::SOFR;
    const MarketIndex term = MarketIndex::Tag::TermSOFR3m;
    const MarketIndex estr = MarketIndex::Tag::ESTR;
    const MarketIndex eur_collateral = MarketIndex::collateral(Currency::EUR, Currency::USD);
    PricingEnvironment env = environment(
        {CurveSpec{sofr}, CurveSpec{term, 0.035}, CurveSpec{estr, 0.02}, CurveSpec{eur_collateral, 0.021}});
    env.fx.insert(Currency::EUR, Currency::USD, DualFwd(1.1));
    // Only SOFR and ESTR have a lambda and a sigma. The term curve and the EUR collateral curve
    // name one of them as driver and leave both parameters empty, so four curves run on two rate
    // states.
    const std::vector<LgmModelConfig> models{fixed_model(sofr, 0.03, 0.01), LgmModelConfig{term, std::nullopt,
                                                                                            std::nullopt, sofr},
                                             fixed_model(estr, 0.02, 0.008),
                                             LgmModelConfig{eur_collateral, std::nullopt, std::nullopt, estr}};
    // The seed is constant, so two engines built with the same number of paths use the same seed.
    // The EUR entry gives a volatility of 0.1 and a rho of 0.3.
    return build_xva_engine(env, XvaEngineConfig{models, {{Currency::EUR, 0.1, 0.3}}, paths, 7, Frequency::Quarterly})
        .take();
}

// The job of `set` alone, valued with a flat-spread CVA and FVA over the engine's
// paths (discount factors of 1).
inline std::unique_ptr<ExposureJob> measured_job(const XvaEngine& engine, NettingSet& set) {
    NettingSetPlan plan = plan_netting_set(engine, set, 1).take();
    ExposureInputs inputs;
    inputs.name = "s";
    // Sized from the plan's dates, which has to happen before the plan is moved away below.
    inputs.discount_factors.assign(plan.dates.size(), 1.0);
    inputs.claims = set.claims;
    // Read out now because hand_over_plan takes the plan by move, and make_exposure_job still
    // needs the figure afterwards.
    const std::uint64_t working_memory = plan.working_memory;
    hand_over_plan(std::move(plan), inputs);
    auto cva = std::make_unique<FlatSpreadCva>();
    cva->credit_spread = 0.01;
    cva->recovery = 0.4;
    cva->n_paths = engine.n_paths;
    auto fva = std::make_unique<FlatSpreadFva>();
    fva->funding_spread = 0.005;
    fva->n_paths = engine.n_paths;
    // The order fixes the positions of the measures: CVA first, FVA second. Both were given the
    // engine's own path count.
    inputs.measures.push_back(std::move(cva));
    inputs.measures.push_back(std::move(fva));
    return make_exposure_job(std::move(inputs), engine, working_memory).take();
}

}  // namespace corvane::xva_test
