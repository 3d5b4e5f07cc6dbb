// ZeroRateCurve: a curve given directly as zero rates at dated pillars under one
// rate definition. It interpolates the rates themselves and derives discount
// factors and forward rates from them with the compounding conversions. Input is
// validated strictly at construction; look-ups never change the curve.
// N = double is the full curve; N = DualFwd (active rates) offers the zero-rate
// look-up only.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"
#include "math/interpolation/interpolator.hpp"
#include "time/compounding.hpp"
#include "time/date.hpp"
#include "time/frequency.hpp"
#include "time/rate_definition.hpp"

namespace corvane {

// The record form of a zero-rate curve, as the record readers produce it.
struct ZeroRateCurveData {
    Date reference_date;
    std::vector<Date> dates;
    std::vector<double> rates;
    RateDefinition rate_definition;
    Interpolator interpolator = Interpolator::Linear;
    bool enable_extrapolation = false;
    std::optional<std::vector<std::string>> pillar_labels;
};

template <class N>
class ZeroRateCurve {
    static constexpr bool plain = std::is_same_v<N, double>;

public:
    static Result<ZeroRateCurve> create(Date reference_date, std::vector<Date> dates, std::vector<N> rates,
                                        RateDefinition rate_definition, Interpolator interpolator,
                                        bool enable_extrapolation);
    static Result<ZeroRateCurve> from_curve_data(const ZeroRateCurveData& data) requires plain;

    Result<N> zero_rate(double t) const;
    Result<double> discount_factor_from_time(double t) const requires plain;
    Result<double> discount_factor(Date date) const requires plain;
    Result<double> forward_rate_from_time(double t1, double t2) const requires plain;
    Result<double> forward_rate(Date start, Date end, const RateDefinition& definition) const requires plain;

    const std::vector<Date>& dates() const { return dates_; }
    const std::vector<N>& rates() const { return rates_; }
    const std::vector<double>& times() const { return times_; }
    const std::optional<std::vector<std::string>>& pillar_labels() const { return pillar_labels_; }
    const RateDefinition& rate_definition() const { return rate_definition_; }
    Date reference_date() const { return reference_date_; }
    bool enable_extrapolation() const { return enable_extrapolation_; }
    Interpolator interpolator() const { return interpolator_; }

private:
    ZeroRateCurve() = default;

    std::vector<Date> dates_;
    std::vector<N> rates_;
    std::vector<double> times_;
    std::optional<std::vector<std::string>> pillar_labels_;
    RateDefinition rate_definition_{};
    Date reference_date_;
    bool enable_extrapolation_ = false;
    Interpolator interpolator_ = Interpolator::Linear;
};

extern template class ZeroRateCurve<double>;
extern template class ZeroRateCurve<DualFwd>;

}  // namespace corvane
