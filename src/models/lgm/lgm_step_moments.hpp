// The moments over a step of the LGM rate states and of the integrals of their
// short rates, from which the step planner (LgmStepPlanner) makes what every path's
// steps share. With the short rate r(u) = f(0, u) + H'(u) (x(u) + H(u) zeta(u)), the
// integral over a step [t, T] is
//   ln(P(0, t) / P(0, T)) + integral of H' H zeta + x(t) (H(T) - H(t))
//     + integral of alpha(u) (H(T) - H(u)) dW(u) + (a foreign state's drift part),
// whose stochastic part is jointly Gaussian with the state's increment, the integral
// of alpha dW. The plain quadratures are read from the caller's cache where given.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"
#include "models/lgm/lgm_quadratures.hpp"
#include "models/lgm/lgm_rate_model.hpp"

namespace corvane::lgm_moments {

inline bool is_small(double lambda) { return std::abs(lambda) < lgm_small_lambda; }

inline double big_h_of(double lambda, double u) { return is_small(lambda) ? u : -std::expm1(-lambda * u) / lambda; }

// H(T) - H(u), without cancellation for u near T.
inline double h_between(double lambda, double upper, double u) {
    return is_small(lambda) ? upper - u : std::exp(-lambda * u) * (-std::expm1(-lambda * (upper - u))) / lambda;
}

// The kernels the moments integrate, named so that their quadratures can be kept.
struct Kernel {
    enum class Kind : std::uint32_t { One, HTo, HToTimesHTo, HToSquared, BigH };
    Kind kind = Kind::One;
    double lambda = 0.0;
    double upper = 0.0;   // H(upper) - H(u)
    double second = 0.0;  // HToTimesHTo: times H(second) - H(u)

    double operator()(double u) const {
        switch (kind) {
        case Kind::One: return 1.0;
        case Kind::HTo: return h_between(lambda, upper, u);
        case Kind::HToTimesHTo: return h_between(lambda, upper, u) * h_between(lambda, second, u);
        case Kind::HToSquared: {
            const double h = h_between(lambda, upper, u);
            return h * h;
        }
        case Kind::BigH: return big_h_of(lambda, u);
        }
        return 0.0;
    }
};

constexpr Kernel one_kernel{};
inline Kernel h_to(double lambda, double upper) { return {Kernel::Kind::HTo, lambda, upper}; }

// The moments over a step of the integral of the short rate of `own` (its curve,
// lambda and sigmas) on the rate state of `state` (its lambda and sigmas).
struct IntegralMoments {
    const LgmRateModel<DualFwd>& own;
    const LgmRateModel<DualFwd>& state;
    LgmQuadratures* kept = nullptr;
    double lambda = value_of(own.lambda());
    double lambda_state = value_of(state.lambda());
    double pace = std::max(std::abs(lambda), std::abs(lambda_state));

    Result<DualFwd> log_discount(double u) const;
    // The integral's mean part from t to `upper`: ln P(0, t) / P(0, upper) plus the
    // integral of H' H zeta.
    Result<DualFwd> mean_part(double t, double upper) const;
    // The covariance of the state's increment over [t, upper] with the integral of
    // kernel(u) alpha(u) dW: the integral of alpha^2 kernel.
    DualFwd moment(double t, double upper, const Kernel& kernel) const;
    // The covariance of the state's Brownian increment over [t, upper] with the
    // integral of kernel(u) alpha(u) dW: the integral of alpha kernel.
    DualFwd brownian_moment(double t, double upper, const Kernel& kernel) const;
};

// What a step's integral is made of: its mean part, its weight on the state at the
// step's start, the state increment's variance c0 and its
// covariance c1 with the integral, and the integral's loadings on the increment and
// on a normal of its own.
struct StepLoadings {
    DualFwd shift;
    double on_state = 0.0;
    DualFwd c0;
    DualFwd on_increment;
    DualFwd on_own;
};

Result<StepLoadings> step_loadings(const IntegralMoments& moments, double t, double end);

// The drift of a foreign rate state under the domestic measure, mu(u) = rho_fd
// alpha_f alpha_d H_d - alpha_f^2 H_f - sigma_fx rho_fx alpha_f: deterministic, so
// that a step takes its integral exactly rather than its value at the step's start.
struct ForeignDrift {
    const LgmRateModel<DualFwd>& foreign;
    const LgmRateModel<DualFwd>& domestic;
    double sigma_fx = 0.0;
    double rho_fx = 0.0;
    double rho_fd = 0.0;
    LgmQuadratures* kept = nullptr;

    // The integral of kernel(u) mu(u) over [t, upper], piece by piece between the
    // nodes of both schedules.
    DualFwd integral(double t, double upper, const Kernel& kernel) const;
};

}  // namespace corvane::lgm_moments
