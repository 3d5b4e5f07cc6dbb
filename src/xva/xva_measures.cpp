/*
 * Turns market inputs into tape variables, and one path's values into one differentiable number.
 * Each compute makes leaves for its inputs, derives a survival probability or spread per exposure
 * date, and moves these with the constant discount factors and path scale into an aggregator. That
 * aggregator sums a path in plain doubles while collecting partials, then records a single node.
 * Gradients flow from that node through the per-date quantities to the labelled leaves, so both
 * steps must record on the same tape.
 */
#include "xva/xva_measures.hpp"

#include <algorithm>

#include "ad/tape.hpp"
#include "foundation/errors/internal_fault.hpp"

namespace corvane {

namespace {

// A labelled input of the measure: a fresh tape leaf. Weights, times, discount
// factors and the path scale stay constants: nothing reads their derivatives.
DualFwd leaf(double value) { return DualFwd::variable(value); }

// Each path's share carries this factor, so the shares add up to the mean. The count must be
// positive, as 0 would make the factor infinite.
double path_scale(std::uint64_t n_paths) { return 1.0 / static_cast<double>(n_paths); }

std::vector<double> node_times(DayCounter day_counter, Date reference_date, const std::vector<Date>& dates) {
    std::vector<double> times;
    times.reserve(dates.size());
    for (const Date date : dates) times.push_back(year_fraction(day_counter, reference_date, date));
    return times;
}

std::vector<DualFwd> node_variables(const std::vector<double>& values) {
    std::vector<DualFwd> result;
    result.reserve(values.size());
    for (const double value : values) result.push_back(leaf(value));
    return result;
}

void add_node_inputs(const std::string& prefix, const std::vector<std::string>& labels,
                     const std::vector<DualFwd>& nodes, std::vector<LabelledInput>& inputs) {
    const std::size_t count = std::min(labels.size(), nodes.size());
    for (std::size_t k = 0; k < count; ++k) inputs.push_back({prefix + labels[k], nodes[k]});
}

// DF_i when discount factors are present, else 1.
double discount_factor(const std::optional<std::vector<double>>& factors, std::size_t i) {
    if (!factors || i >= factors->size()) return 1.0;
    return (*factors)[i];
}

}  // namespace

// Straight lines in ln S, so the hazard is constant within a segment. Times must ascend and values
// be positive. With nodes 0.9 at time 1 and 0.8 at time 2, x = 1.5 gives exp((ln 0.9 + ln 0.8) /
// 2), about 0.8485.
DualFwd interpolated_survival(const std::vector<double>& times, const std::vector<DualFwd>& values, double x) {
    const std::size_t n = std::min(times.size(), values.size());
    if (x <= 0.0 || n == 0) return DualFwd(1.0);
    // The first segment starts at ln S(0) = 0, so the log is just scaled: 0.81 at time 2 gives 0.9
    // at time 1.
    if (x <= times[0]) return DualFwd::exp(DualFwd::ln(values[0]) * DualFwd(x / times[0]));
    for (std::size_t k = 0; k + 1 < n; ++k) {
        // Open on the left, closed on the right: x on a node uses the segment ending there, and
        // two nodes at the same time match no x, which keeps a zero width out of the division.
        if (times[k] < x && x <= times[k + 1]) {
            const DualFwd low = DualFwd::ln(values[k]);
            const DualFwd high = DualFwd::ln(values[k + 1]);
            return DualFwd::exp(low + (high - low) * DualFwd((x - times[k]) / (times[k + 1] - times[k])));
        }
    }
    const DualFwd last = DualFwd::ln(values[n - 1]);
    // With a single node the last segment runs from time 0 and ln 1 = 0: 0.81 at time 2 carried on
    // to time 3 gives 0.81^1.5 = 0.729.
    const double before_time = n >= 2 ? times[n - 2] : 0.0;
    const DualFwd before = n >= 2 ? DualFwd::ln(values[n - 2]) : DualFwd(0.0);
    return DualFwd::exp(last + (last - before) / DualFwd(times[n - 1] - before_time) * DualFwd(x - times[n - 1]));
}

// Only the nodes around x enter the result, so a date sends its gradient to at most two of them.
// With 0.01 at time 1 and 0.02 at time 3, x = 2.5 gives 0.01 + 0.01 * 0.75 = 0.0175.
DualFwd interpolated_spread(const std::vector<double>& times, const std::vector<DualFwd>& values, double x) {
    const std::size_t n = std::min(times.size(), values.size());
    if (n == 0) return DualFwd(0.0);
    if (x <= times[0]) return values[0];
    for (std::size_t k = 0; k + 1 < n; ++k) {
        if (times[k] < x && x <= times[k + 1]) {
            return values[k] + (values[k + 1] - values[k]) * DualFwd((x - times[k]) / (times[k + 1] - times[k]));
        }
    }
    return values[n - 1];
}

DualFwd Aggregator::aggregate(const std::vector<DualFwd>& values, const std::vector<Date>& dates) const {
    NodeBuilder node(this_thread_tape());
    return aggregate(values, dates, node);
}

// Each path's share is one node over the values, the survival probabilities and
// the LGD (or the spreads): its value is formed in the order of the sums above, its
// partials written out.
DualFwd CvaAggregator::aggregate(const std::vector<DualFwd>& values, const std::vector<Date>& dates,
                                 NodeBuilder& node) const {
    const std::size_t count = std::min({values.size(), dates.size(), survival_.size()});
    const double per_total = lgd_.v() * scale_;
    node.clear();
    // Room for every parent a path may add: a later path with more positive values
    // adds them without regrowing.
    node.reserve(2 * count + 1);
    // S_k enters the terms of dates k and k + 1: its partial is the exposure of date
    // k + 1 less that of date k.
    const auto add_survival = [&](std::size_t k, double partial) {
        if (partial != 0.0 && survival_[k].has_node()) node.add_parent(survival_[k].node(), partial * per_total);
    };
    // Worked case with factors 1: exposures 10, 0 and 6 at dates 1 to 3 and survival 1, 0.98,
    // 0.95, 0.9 give 10 * 0.02 + 6 * 0.05 = 0.5. The survival partials before per_total are 10,
    // -10, 6 and -6.
    double total = 0.0;
    double previous = 0.0;  // the exposure of the date before
    for (std::size_t i = 1; i < count; ++i) {
        const double factor = discount_factor(discount_factors_, i);
        // max(V, 0): partial 1 towards V only when V > 0.
        const bool positive = values[i].v() > 0.0;
        const double exposure = (positive ? values[i].v() : 0.0) * factor;
        const double default_probability = survival_[i - 1].v() - survival_[i].v();
        total = total + exposure * default_probability;
        if (positive && values[i].has_node()) {
            node.add_parent(values[i].node(), (factor * default_probability) * per_total);
        }
        add_survival(i - 1, exposure - previous);
        previous = exposure;
    }
    // The last survival probability appears only with a minus sign, in the final term. Without a
    // second date there are no terms, and the check also keeps count - 1 from wrapping at 0.
    if (count > 1) add_survival(count - 1, -previous);
    if (lgd_.has_node()) node.add_parent(lgd_.node(), total * scale_);
    return DualFwd((total * lgd_.v()) * scale_, record_tape_node(node));
}

DualFwd FvaAggregator::aggregate(const std::vector<DualFwd>& values, const std::vector<Date>& dates,
                                 NodeBuilder& node) const {
    std::size_t count = std::min(values.size(), dates.size());
    // A flat spread has one entry, so its size must not cap the number of dates.
    if (per_date_) count = std::min(count, spreads_.size());
    node.clear();
    node.reserve(2 * count + 1);
    double to_flat_spread = 0.0;
    double total = 0.0;
    for (std::size_t i = 1; i < count && !spreads_.empty(); ++i) {
        const DualFwd& spread = per_date_ ? spreads_[i] : spreads_.front();
        const double tau = year_fraction(DayCounter::Actual365, dates[i - 1], dates[i]);
        const double factor = discount_factor(discount_factors_, i);
        // A value of 100, spread 0.01, tau 0.5 and factor 0.9 add 0.45; before scale_, the
        // partials are 0.0045 towards the value and 45 towards the spread. Negative values count
        // too.
        total = total + ((values[i].v() * spread.v()) * tau) * factor;
        if (values[i].has_node()) node.add_parent(values[i].node(), ((spread.v() * tau) * factor) * scale_);
        const double to_spread = ((values[i].v() * tau) * factor) * scale_;
        if (!per_date_) {
            // One flat spread serves all dates, so its partials are added up here and become a
            // single edge after the loop.
            to_flat_spread += to_spread;
        } else if (spread.has_node()) {
            node.add_parent(spread.node(), to_spread);
        }
    }
    if (!per_date_ && !spreads_.empty() && spreads_.front().has_node()) {
        node.add_parent(spreads_.front().node(), to_flat_spread);
    }
    return DualFwd(total * scale_, record_tape_node(node));
}

PreparedInputs FlatSpreadCva::compute(Date reference_date, const std::vector<Date>& dates) const {
    const DualFwd spread = leaf(credit_spread);
    const DualFwd recovery_rate = leaf(recovery);
    const DualFwd lgd = 1.0 - recovery_rate;
    // A spread of 0.012 and recovery of 0.4 give 0.012 / 0.6 = 0.02, so survival at 5 years is
    // exp(-0.1), about 0.905. Recovery must stay below 1. It acts twice, through the hazard here
    // and through the LGD in the aggregator.
    const DualFwd hazard = spread / lgd;
    std::vector<DualFwd> survival;
    survival.reserve(dates.size());
    for (const Date date : dates) {
        survival.push_back(DualFwd::exp(-(hazard * DualFwd(year_fraction(DayCounter::Actual365, reference_date, date)))));
    }
    PreparedInputs prepared;
    prepared.inputs = {{"CVA.credit_spread", spread}, {"CVA.recovery", recovery_rate}};
    prepared.aggregator = std::make_unique<CvaAggregator>(std::move(survival), discount_factors, lgd,
                                                          path_scale(n_paths));
    return prepared;
}

PreparedInputs CreditCurveCva::compute(Date reference_date, const std::vector<Date>& dates) const {
    const std::vector<double> times = node_times(day_counter, reference_date, node_dates);
    const std::vector<DualFwd> nodes = node_variables(node_values);
    std::vector<DualFwd> survival;
    survival.reserve(dates.size());
    for (const Date date : dates) {
        survival.push_back(interpolated_survival(times, nodes, year_fraction(day_counter, reference_date, date)));
    }
    // Recovery reaches the result through the LGD alone here, as the survival probabilities come
    // straight from the nodes.
    const DualFwd recovery_rate = leaf(recovery);
    const DualFwd lgd = 1.0 - recovery_rate;
    PreparedInputs prepared;
    add_node_inputs("CVA.", node_labels, nodes, prepared.inputs);
    prepared.inputs.push_back({"CVA.recovery", recovery_rate});
    prepared.aggregator = std::make_unique<CvaAggregator>(std::move(survival), discount_factors, lgd,
                                                          path_scale(n_paths));
    return prepared;
}

PreparedInputs FlatSpreadFva::compute(Date, const std::vector<Date>&) const {
    const DualFwd spread = leaf(funding_spread);
    PreparedInputs prepared;
    prepared.inputs = {{"FVA.funding_spread", spread}};
    prepared.aggregator = std::make_unique<FvaAggregator>(std::vector<DualFwd>{spread}, false, discount_factors,
                                                          path_scale(n_paths));
    return prepared;
}

// The spread at a date is the interpolated node spread plus the funding curve's zero rate; without
// nodes the first part is 0, without a curve the second is left out.
PreparedInputs FundingCurveFva::compute(Date reference_date, const std::vector<Date>& dates) const {
    const std::vector<double> times = node_times(day_counter, reference_date, node_dates);
    const std::vector<DualFwd> nodes = node_variables(node_values);
    std::optional<ZeroRateCurve<DualFwd>> active_curve;
    std::vector<DualFwd> curve_rates;
    if (funding_curve) {
        curve_rates = node_variables(funding_curve->rates());
        // The curve is rebuilt on tape leaves, so the zero rates read from it can carry gradients
        // back to the curve's own rates.
        Result<ZeroRateCurve<DualFwd>> built = ZeroRateCurve<DualFwd>::create(
            funding_curve->reference_date(), funding_curve->dates(), curve_rates, funding_curve->rate_definition(),
            funding_curve->interpolator(), funding_curve->enable_extrapolation());
        if (!built.ok()) {
            throw InternalFault("Funding curve must be validated before aggregation: " + built.error().to_string());
        }
        active_curve = std::move(built).take();
    }
    std::vector<DualFwd> spreads;
    spreads.reserve(dates.size());
    for (const Date date : dates) {
        DualFwd spread = interpolated_spread(times, nodes, year_fraction(day_counter, reference_date, date));
        if (active_curve) {
            // Time on the curve runs from the curve's own reference date with its own day counter,
            // which may differ from those used for the spread nodes.
            const double t = year_fraction(active_curve->rate_definition().day_counter, active_curve->reference_date(),
                                           date);
            Result<DualFwd> rate = active_curve->zero_rate(t);
            if (!rate.ok()) {
                throw InternalFault("Funding curve must be validated before aggregation: " +
                                    rate.error().to_string());
            }
            spread = spread + *rate;
        }
        spreads.push_back(std::move(spread));
    }
    PreparedInputs prepared;
    add_node_inputs("FVA.", node_labels, nodes, prepared.inputs);
    if (active_curve) {
        for (std::size_t k = 0; k < curve_rates.size() && k < active_curve->dates().size(); ++k) {
            prepared.inputs.push_back({"FVA.funding_spread." + active_curve->dates()[k].to_string(),
                                       active_curve->rates()[k]});
        }
    }
    prepared.aggregator = std::make_unique<FvaAggregator>(std::move(spreads), true, discount_factors,
                                                          path_scale(n_paths));
    return prepared;
}

}  // namespace corvane
