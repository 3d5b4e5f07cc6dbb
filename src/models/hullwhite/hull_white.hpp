// HullWhite: the one-factor Hull-White short-rate model of one discount curve,
// dr = (theta(t) - a r) dt + sigma(t) dW, with the mean reversion a (`alpha`), a
// piecewise-constant sigma(t) (`vol_func`) and the curve it reproduces. Besides the
// record: the variance integral of its Gaussian state, the per-step variances the
// lattice and Fourier bond pricers take from it, and the short-rate path step of
// the Monte Carlo simulations.
//
// A sigma schedule is a list of (time, sigma) nodes; the sigma in force at t is
// that of the last node at or before t, and the first node's sigma before it.
//
// Model time is one axis of the model's own: Actual/365 years from the curve's
// reference date. Expiries, payment times, variance integrals, calibrations,
// lattices and simulation grids all use it, and the curve is read on it by date
// (CurveOnModelAxis), so the day counter that places a curve's pillars changes no
// model value.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"
#include "models/curve_on_model_axis.hpp"
#include "rates/yieldtermstructure/yield_term_structure.hpp"
#include "time/date.hpp"
#include "time/daycounters/day_counter.hpp"
#include "time/period.hpp"

namespace corvane {

inline constexpr DayCounter hull_white_time_axis = DayCounter::Actual365;

// The model time of `date` on the axis that starts at `reference`.
inline double hull_white_time(Date reference, Date date) {
    return year_fraction(hull_white_time_axis, reference, date);
}

// `curve` read on the model axis that starts at `reference`; borrows the curve.
template <class N>
CurveOnModelAxis<N> hull_white_curve(const YieldTermStructure<N>& curve, Date reference) {
    return CurveOnModelAxis<N>::borrowing(curve, reference, hull_white_time_axis);
}

template <class T>
using SigmaNode = std::pair<double, T>;

// The sigma in force at t under the schedule rule above. The schedule must not
// be empty.
template <class T>
const T& sigma_at(std::span<const SigmaNode<T>> schedule, double t);

// One report row of a calibration: the quality of the fit to one instrument.
struct HullWhiteCalibrationRecord {
    std::string identifier;
    Period expiry;  // 0 days when the quote has none
    double t = 0.0;
    double big_t = 0.0;
    double market_vol = 0.0;
    double market_price = 0.0;
    double model_price = 0.0;
    double calibrated_sigma = 0.0;
    double forward_rate = 0.0;
    double effective_strike = 0.0;

    friend bool operator==(const HullWhiteCalibrationRecord&, const HullWhiteCalibrationRecord&) = default;
};

struct HullWhite {
    // Made with every optional part absent; `curve` must outlive the model.
    HullWhite(double alpha, const YieldTermStructure<double>& curve)
        : curve(std::make_shared<const CurveOnModelAxis<double>>(
              hull_white_curve(curve, curve.reference_date()))),
          alpha(alpha) {}

    // The fixed-sigma model: the single node (0, sigma).
    void set_constant_sigma(double sigma) { vol_func = std::vector<SigmaNode<double>>{{0.0, sigma}}; }

    // Short rates f(0, t) + v(t)/2 + x(t) at `times`, from an Euler step of the state
    // x driven by `draws`, into `scenario` (both at least as long as `times`).
    Result<void> simulate_path(std::span<const double> times, std::span<const double> draws,
                               std::span<double> scenario) const;

    // The calibration results are all present or all absent.
    std::optional<std::vector<HullWhiteCalibrationRecord>> calibration_records;
    std::optional<std::vector<SigmaNode<double>>> vol_func;
    std::optional<std::vector<std::string>> calibration_identifiers;
    // Lower triangular: entry (i, j) is d sigma_i / d quoted vol_j.
    std::optional<std::vector<std::vector<double>>> volatility_sensitivities;
    // Lower triangular: entry (i, j) is d sigma_i / d market price of instrument j.
    std::optional<std::vector<std::vector<double>>> price_sensitivities;
    // The model's curve read on the model axis.
    std::shared_ptr<const YieldTermStructure<double>> curve;
    double alpha;
};

// B = (1 - exp(-a tau)) / a, the bond's sensitivity to the short rate over tau;
// tau in the limit a -> 0 (|a| < 1e-12). Where |a tau| < 1e-3 the difference is
// taken by expm1, so that B keeps its digits for any a > 0; elsewhere the plain
// difference loses at most three digits and keeps the figures priced with it.
double hull_white_reversion_factor(double a, double tau);

// I(s, t) = integral from s to t of sigma(u)^2 exp(-2a(t - u)) du, the variance at t
// of the state started at s. On active numbers derivatives flow through the sigmas
// only (the segment weights are plain constants).
template <class T>
T hull_white_integral(double a, std::span<const SigmaNode<T>> schedule, double s, double t);

// The variances V_k = I(k dt, dt + k dt), k = 0 .. n_steps - 1, one at a time; the
// first error ends the sequence.
template <class T>
class HullWhiteStepVariances {
public:
    HullWhiteStepVariances(double a, std::span<const SigmaNode<T>> schedule, std::uint64_t n_steps, double dt)
        : dt_(dt), a_(a), schedule_(schedule), n_steps_(n_steps) {}

    // The next variance, none at the end of the sequence or after an error.
    std::optional<T> next();
    const std::optional<CoreError>& error() const { return error_; }

private:
    double dt_;
    double a_;
    std::span<const SigmaNode<T>> schedule_;
    std::uint64_t k_ = 0;
    std::uint64_t n_steps_;
    std::optional<CoreError> error_;
};

// The n_steps step variances of a uniform grid of step dt; ValueNotSet "Resolved
// Hull-White sigma schedule" for an empty schedule, InvalidValue "Hull-White time
// index exceeds u32" for 2^32 steps or more.
template <class T>
Result<std::vector<T>> resolve_hull_white_sigma_schedule(double a, std::span<const SigmaNode<T>> schedule,
                                                         std::uint64_t n_steps, double dt);

inline Result<std::vector<double>> resolve_hull_white_sigma_schedule_plain(
    double a, std::span<const SigmaNode<double>> schedule, std::uint64_t n_steps, double dt) {
    return resolve_hull_white_sigma_schedule<double>(a, schedule, n_steps, dt);
}

// buffer[k - first] = dt * k + t0 for k = first .. last - 1 (k a plain number); the
// buffer holds at least last - first slots.
void hull_white_grid_times_fill(const DualFwd& dt, const DualFwd& t0, std::uint64_t first, std::uint64_t last,
                                std::span<DualFwd> buffer);

// True when some node's time is not greater than the one before it (NaN included).
template <class T>
bool schedule_times_not_increasing(std::span<const SigmaNode<T>> nodes);

}  // namespace corvane
