// The credit-curve bootstrapper: strips a piecewise-constant hazard rate per CDS
// par-spread quote, pillar by pillar, so that each quoted CDS prices at par on its
// discount curve, and hands out the survival probabilities as an active
// DiscountTermStructure whose exposed pillars are the CDS quotes, then the quotes
// of a bootstrapped discount curve, with the Jacobian of the survival
// probabilities with respect to them: the implicit-function rule on each pillar's
// par residual gives the hazards' exact derivatives in the spreads and in the
// discount factors the strip read, the latter chained through the discount
// curve's interpolation with its own quote Jacobian.
//
// The strip reads the discount curve exactly as a CDS pricer does (its own
// interpolation), so a CDS on the curve's terms reprices its quote.
//
// Hazard i applies on (t(i-1), t(i)], t being the year fraction of the
// configuration's day counter from the reference date (t(-1) = 0); beyond the
// last pillar the last hazard continues. S(t) = exp(-integrated hazard).
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "foundation/errors/result.hpp"
#include "quotes/level.hpp"
#include "quotes/quote_store.hpp"
#include "rates/bootstrapping/credit_curve_configuration.hpp"
#include "rates/bootstrapping/index_map.hpp"
#include "rates/elements/curve_element.hpp"
#include "rates/elements/curve_elements.hpp"
#include "rates/yieldtermstructure/discount_term_structure.hpp"
#include "time/date.hpp"
#include "time/daycounters/day_counter.hpp"
#include "time/frequency.hpp"

namespace corvane {

// The working record of one configuration's strip; plain numbers throughout. It
// borrows the discount curve, which its maker holds for as long as the strip is read.
struct CreditStrip {
    const YieldTermStructure<double>* discount_curve = nullptr;
    std::vector<Date> pillar_dates;  // ascending CDS maturities
    double recovery = 0.0;
    Date reference_date;
    Frequency premium_frequency = Frequency::Quarterly;
    DayCounter day_counter = DayCounter::Actual360;  // every time and accrual of the strip
    // The quote of each pillar, for messages; may be empty.
    std::vector<std::string> pillar_identifiers;
};

// Strips every configuration in list order against the discount curves built
// before, into survival curves held as the environment's credit elements (the
// curve and the configuration's recovery rate); a later configuration with the same market index replaces the earlier
// curve. The first error ends the call:
//   NotFound "Discount curve <discount index> required by credit curve <index>";
//   the discount curve conversion's error ("Curve has no nodes");
//   NotFound "CDS quote <identifier>"; InvalidValue "CDS quote <identifier> has no
//   tenor"; the quote's level error;
//   InvalidValue "CDS quote <identifier> has a negative par spread ...";
//   InvalidValue "Credit curve <index> has no quotes" / "... has duplicate pillar
//   maturities"; the strip's errors; the curve constructors' errors.
// A pillar's maturity is the reference date advanced by the quote's tenor, no
// business-day adjustment; the quote's kind plays no part.
Result<IndexMap<CreditCurveElement>> build_credit_curve(const std::vector<CreditCurveConfiguration>& configurations,
                                                      const QuoteStore& quotes, Level level,
                                                      const IndexMap<CurveElement>& discount_curves);

// One hazard per pillar of the strip, in pillar order. For each pillar the
// premium schedule (reference date to maturity, unadjusted, backward, at the
// premium frequency) is built and the par residual is bisected on [1e-12, 20] to
// 1e-12 in at most 200 halvings, the last midpoint being accepted. Where the
// bracket holds no root, the hazard is 1e-12 if the CDS is within 1e-10 (per unit
// notional) of par there, as a zero spread is before any positive one; otherwise
// the pillar cannot be repriced, a zero or negative spread after positive ones
// included, and the strip fails with Solver "Credit strip failed at pillar
// <position> (<maturity>): <inner error>", preceded by the pillar's quote when the
// strip names it and followed by the likely causes.
Result<std::vector<double>> bootstrap_hazard_rates(const CreditStrip& strip, std::span<const double> spreads);

// Premium leg minus protection leg of a unit-notional CDS paying `spread` on the
// premium dates, surviving on the fixed hazards of the first hazards.size()
// pillars and on `hazard` beyond them. Periods ending on or before the reference
// date are skipped. The discount curve's error is returned.
Result<double> cds_par_residual(const CreditStrip& strip, std::span<const double> hazards,
                                std::span<const Date> premium_dates, double spread, double hazard);

// S at each date under the hazards of the first hazards.size() pillars, the last
// one continuing beyond them; 1 everywhere when there are no hazards.
std::vector<double> survival_probabilities(const CreditStrip& strip, std::span<const double> hazards,
                                           std::span<const Date> dates);

}  // namespace corvane
