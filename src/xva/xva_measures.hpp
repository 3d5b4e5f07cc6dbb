// The XVA measures of a netting set. A measure records its inputs as labelled tape
// variables once per chunk (`compute`) and hands back an Aggregator, which turns
// one path's collateralised values at the exposure dates into that path's share of
// the measure (already divided by the path count):
//   CVA = LGD x sum_i max(V_i, 0) DF_i (S_{i-1} - S_i)   (survival S from a flat
//         spread or a credit curve)
//   FVA = sum_i V_i s_i tau365(d_{i-1}, d_i) DF_i        (spread s flat or from a
//         funding curve over the domestic curve and/or a zero-rate spread curve)
// The value at the first date never counts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ad/forward.hpp"
#include "ad/tape.hpp"
#include "rates/yieldtermstructure/zero_rate_curve.hpp"
#include "time/date.hpp"
#include "time/daycounters/day_counter.hpp"
#include "xva/labelled_input.hpp"

namespace corvane {

class Aggregator {
public:
    virtual ~Aggregator() = default;
    virtual std::string name() const = 0;
    // Never fails; only the first min(values, dates) entries are read. The share's
    // node is built in `node` (emptied first), which a path loop keeps from path to
    // path so that a path allocates nothing for it.
    virtual DualFwd aggregate(const std::vector<DualFwd>& values, const std::vector<Date>& dates,
                              NodeBuilder& node) const = 0;
    // The same in a builder of its own.
    DualFwd aggregate(const std::vector<DualFwd>& values, const std::vector<Date>& dates) const;
};

struct PreparedInputs {
    std::vector<LabelledInput> inputs;
    std::unique_ptr<Aggregator> aggregator;
};

class XvaMeasure {
public:
    virtual ~XvaMeasure() = default;
    virtual std::string name() const = 0;
    // Records the inputs on the calling thread's tape; never fails.
    virtual PreparedInputs compute(Date reference_date, const std::vector<Date>& dates) const = 0;
};

class CvaAggregator final : public Aggregator {
public:
    CvaAggregator(std::vector<DualFwd> survival, std::optional<std::vector<double>> discount_factors, DualFwd lgd,
                  double scale)
        : survival_(std::move(survival)),
          discount_factors_(std::move(discount_factors)),
          lgd_(std::move(lgd)),
          scale_(scale) {}
    std::string name() const override { return "CVA"; }
    using Aggregator::aggregate;
    DualFwd aggregate(const std::vector<DualFwd>& values, const std::vector<Date>& dates,
                      NodeBuilder& node) const override;

private:
    std::vector<DualFwd> survival_;
    std::optional<std::vector<double>> discount_factors_;  // constants, as is the path scale
    DualFwd lgd_;
    double scale_;
};

class FvaAggregator final : public Aggregator {
public:
    // One spread for every date when `per_date` is false (spreads holds one entry).
    FvaAggregator(std::vector<DualFwd> spreads, bool per_date, std::optional<std::vector<double>> discount_factors,
                  double scale)
        : spreads_(std::move(spreads)),
          per_date_(per_date),
          discount_factors_(std::move(discount_factors)),
          scale_(scale) {}
    std::string name() const override { return "FVA"; }
    using Aggregator::aggregate;
    DualFwd aggregate(const std::vector<DualFwd>& values, const std::vector<Date>& dates,
                      NodeBuilder& node) const override;

private:
    std::vector<DualFwd> spreads_;
    bool per_date_;
    std::optional<std::vector<double>> discount_factors_;  // constants, as is the path scale
    double scale_;
};

struct FlatSpreadCva final : XvaMeasure {
    std::optional<std::vector<double>> discount_factors;
    double credit_spread = 0.0;
    double recovery = 0.0;
    std::uint64_t n_paths = 0;

    std::string name() const override { return "CVA"; }
    PreparedInputs compute(Date reference_date, const std::vector<Date>& dates) const override;
};

struct CreditCurveCva final : XvaMeasure {
    std::vector<Date> node_dates;
    std::vector<double> node_values;  // survival probabilities
    std::vector<std::string> node_labels;
    std::optional<std::vector<double>> discount_factors;
    double recovery = 0.0;
    std::uint64_t n_paths = 0;
    DayCounter day_counter = DayCounter::Actual365;

    std::string name() const override { return "CVA"; }
    PreparedInputs compute(Date reference_date, const std::vector<Date>& dates) const override;
};

struct FlatSpreadFva final : XvaMeasure {
    std::optional<std::vector<double>> discount_factors;
    double funding_spread = 0.0;
    std::uint64_t n_paths = 0;

    std::string name() const override { return "FVA"; }
    PreparedInputs compute(Date reference_date, const std::vector<Date>& dates) const override;
};

struct FundingCurveFva final : XvaMeasure {
    std::vector<Date> node_dates;
    std::vector<double> node_values;  // funding spreads
    std::vector<std::string> node_labels;
    std::optional<ZeroRateCurve<double>> funding_curve;
    std::optional<std::vector<double>> discount_factors;
    std::uint64_t n_paths = 0;
    DayCounter day_counter = DayCounter::Actual365;

    std::string name() const override { return "FVA"; }
    // A funding-curve zero rate that fails here is an internal fault: the run
    // checks the curve at every exposure date before it builds the measure.
    PreparedInputs compute(Date reference_date, const std::vector<Date>& dates) const override;
};

// Log-linear survival with S(0) = 1 through the nodes (times, values), the last
// segment's slope carried on past the last node.
DualFwd interpolated_survival(const std::vector<double>& times, const std::vector<DualFwd>& values, double x);

// Linear spread through the nodes, flat outside them; 0 without nodes.
DualFwd interpolated_spread(const std::vector<double>& times, const std::vector<DualFwd>& values, double x);

}  // namespace corvane
