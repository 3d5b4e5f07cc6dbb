// The one interface through which every dated discount curve is read: discount
// factors and forward rates at dates or at year-fraction times, its pillars, its
// reference date and day counter. N is the number type of the results: double for
// plain curves, DualFwd for curves whose nodes live on the tape.
//
// ExposedPillars is the extra face of an active curve: the quotes it was
// calibrated to (labels and tape variables) and the rewiring of its nodes onto
// them, so that a reverse sweep lands on quotes instead of curve nodes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"
#include "time/compounding.hpp"
#include "time/date.hpp"
#include "time/daycounters/day_counter.hpp"
#include "time/frequency.hpp"
#include "time/rate_definition.hpp"

namespace corvane {

template <class N>
class YieldTermStructure {
public:
    virtual ~YieldTermStructure() = default;

    virtual Date reference_date() const = 0;
    virtual Result<N> discount_factor(Date date) const = 0;
    // The rate between two dates under `definition`: the discount factors come from the
    // curve, the year fraction from the definition's day counter (a coupon's or an index's),
    // never from the day counter the curve uses to place its pillars.
    virtual Result<N> forward_rate(Date start, Date end, const RateDefinition& definition) const = 0;
    virtual std::vector<std::pair<Date, N>> pillars() const = 0;
    virtual DayCounter day_counter() const = 0;
    virtual Result<N> discount_factor_from_time(double t) const = 0;
    virtual Result<N> forward_rate_from_time(double t1, double t2) const = 0;
};

class ExposedPillars {
public:
    virtual ~ExposedPillars() = default;

    // (label, value) pairs; the values point into the curve and stay valid while it
    // lives unchanged. Absent when the curve has no labels.
    virtual std::optional<std::vector<std::pair<std::string, const DualFwd*>>> labelled_pillars() const = 0;
    virtual std::optional<std::vector<std::string>> pillar_labels() const = 0;
    // Re-registers the exposed values on the calling thread's tape and rebuilds the
    // node links through the pillar Jacobian.
    virtual void link_pillar_sensitivities() = 0;
};

// An active curve as the bootstrappers hand it out: both faces in one object.
//
// The cheaper protocol of a valuation that reads only curves: register_nodes
// gives each curve node a fresh tape leaf (nothing links it to the quotes), the
// sweep stops at the nodes, and append_quote_adjoints carries the node adjoints to
// the exposed pillars through the curve's stored Jacobian once. By default both
// fall back to linking through the tape and reading the pillars' own adjoints.
class ExposedYieldTermStructure : public YieldTermStructure<DualFwd>, public ExposedPillars {
public:
    virtual void register_nodes() { link_pillar_sensitivities(); }
    // Appends the derivative of the swept result with respect to each labelled
    // pillar (0 for a pillar without tape node) and returns their labels in the same
    // order, the curve's own list where it keeps one: shared, not copied. Appends
    // nothing and returns an empty list without labels.
    virtual std::shared_ptr<const std::vector<std::string>> append_quote_adjoints(std::vector<double>& values) const;
};

// Reads an active curve through plain numbers: every result is the value part of
// the active result. Borrows the curve, which must outlive the view.
class PlainCurveView final : public YieldTermStructure<double> {
public:
    explicit PlainCurveView(const YieldTermStructure<DualFwd>& curve) : curve_(&curve) {}

    Date reference_date() const override { return curve_->reference_date(); }
    Result<double> discount_factor(Date date) const override;
    Result<double> forward_rate(Date start, Date end, const RateDefinition& definition) const override;
    std::vector<std::pair<Date, double>> pillars() const override;
    DayCounter day_counter() const override { return curve_->day_counter(); }
    Result<double> discount_factor_from_time(double t) const override;
    Result<double> forward_rate_from_time(double t1, double t2) const override;

private:
    const YieldTermStructure<DualFwd>* curve_;
};

}  // namespace corvane
