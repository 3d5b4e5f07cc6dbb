/*
 * Reduces active curve results to plain numbers for the view, and holds the fallback that reads
 * quote adjoints from the tape. Each view look-up that can fail passes the curve's error on
 * unchanged or keeps the value part. The fallback gets its pillars from the concrete curve through
 * labelled_pillars and expects the reverse sweep to have run.
 */
#include "rates/yieldtermstructure/yield_term_structure.hpp"

#include <utility>

namespace corvane {

namespace {

Result<double> value_part(Result<DualFwd> result) {
    if (!result) return std::move(result).error();
    return result->v();
}

}  // namespace

Result<double> PlainCurveView::discount_factor(Date date) const { return value_part(curve_->discount_factor(date)); }

Result<double> PlainCurveView::forward_rate(Date start, Date end, const RateDefinition& definition) const {
    return value_part(curve_->forward_rate(start, end, definition));
}

std::vector<std::pair<Date, double>> PlainCurveView::pillars() const {
    std::vector<std::pair<Date, double>> result;
    for (const auto& [date, value] : curve_->pillars()) result.emplace_back(date, value.v());
    return result;
}

Result<double> PlainCurveView::discount_factor_from_time(double t) const {
    return value_part(curve_->discount_factor_from_time(t));
}

Result<double> PlainCurveView::forward_rate_from_time(double t1, double t2) const {
    return value_part(curve_->forward_rate_from_time(t1, t2));
}

std::shared_ptr<const std::vector<std::string>> ExposedYieldTermStructure::append_quote_adjoints(
    std::vector<double>& values) const {
    auto labels = std::make_shared<std::vector<std::string>>();
    auto pillars = labelled_pillars();
    if (!pillars) return labels;
    // The pillar list is this call's own copy: its labels move on.
    for (auto& [label, value] : *pillars) {
        labels->push_back(std::move(label));
        // The node test comes first, so a value off the tape counts as 0 without being asked for
        // an adjoint; each label gets exactly one number.
        const Result<double> adjoint = value->has_node() ? value->adjoint() : Result<double>(0.0);
        values.push_back(adjoint.ok() ? *adjoint : 0.0);
    }
    return labels;
}

}  // namespace corvane
