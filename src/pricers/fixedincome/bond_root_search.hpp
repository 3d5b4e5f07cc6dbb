// The one-dimensional root search of the bond solves: the residual falls as its
// argument rises, so a bracket [lo, hi] holds a root when r(lo) >= 0 >= r(hi).
// The bracket widens (lo to 2 lo - 0.01 down to a floor, hi to 2 hi + 0.01) for at
// most 64 passes, then bisection runs at most 256 evaluations; a residual within
// 1e-12 or a bracket narrower than 1e-14 ends it. A floor the residual is not
// defined at (an open one) is never reached: past it the lower end moves halfway
// to it instead. A NaN residual never passes a sign test. Any error of the
// residual ends the search unchanged.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/errors/result.hpp"
#include "foundation/text/float_text.hpp"

namespace corvane {

struct BondRootBracket {
    double lower_limit;
    double lo;
    double hi;
    bool fused_steps;         // widen with fused multiply-adds
    bool open_limit = false;  // the residual is not defined at lower_limit
};

// The refusal where no bracket is found: "Could not bracket bond root: f(lo)=r(lo),
// f(hi)=r(hi)".
inline CoreError unbracketed_bond_root(double lo, double r_lo, double hi, double r_hi) {
    return CoreError::solver("Could not bracket bond root: f(" + message_float(lo) + ")=" + message_float(r_lo) +
                             ", f(" + message_float(hi) + ")=" + message_float(r_hi));
}

// The next lower end of the bracket below lo.
inline double lower_bracket_end(const BondRootBracket& bracket, double lo) {
    const double step = bracket.fused_steps ? std::fma(2.0, lo, -0.01) : 2.0 * lo - 0.01;
    if (!bracket.open_limit || step > bracket.lower_limit) return std::max(step, bracket.lower_limit);
    const double halfway = lo * 0.5 + bracket.lower_limit * 0.5;
    return halfway > bracket.lower_limit ? halfway : lo;
}

// `no_root`(lo, r(lo), hi, r(hi)) gives the refusal where no bracket is found.
template <class Residual, class NoRoot>
Result<double> bond_root_search(Residual&& residual, BondRootBracket bracket, NoRoot&& no_root) {
    constexpr double epsilon = 2.220446049250313e-16;
    constexpr double half_max = 8.988465674311579e307;
    double lo = bracket.lo;
    double hi = bracket.hi;
    double r_lo = CORVANE_TRY(residual(lo));
    double r_hi = CORVANE_TRY(residual(hi));
    for (int pass = 0; pass < 64; ++pass) {
        if (r_hi <= 0.0 && r_lo >= 0.0) break;
        if (r_lo < 0.0) {
            const double candidate = lower_bracket_end(bracket, lo);
            if (std::abs(candidate - lo) < epsilon) break;
            lo = candidate;
            r_lo = CORVANE_TRY(residual(lo));
        }
        if (r_hi > 0.0) {
            hi = bracket.fused_steps ? std::fma(2.0, hi, 0.01) : 2.0 * hi + 0.01;
            r_hi = CORVANE_TRY(residual(hi));
        }
    }
    if (std::abs(r_lo) < 1e-12) return lo;
    if (std::abs(r_hi) < 1e-12) return hi;
    if (!(r_hi <= 0.0 && r_lo >= 0.0)) return no_root(lo, r_lo, hi, r_hi);
    for (int evaluation = 0; evaluation < 256; ++evaluation) {
        const double mid = (std::abs(lo) <= half_max && std::abs(hi) <= half_max) ? (lo + hi) * 0.5
                                                                                    : lo * 0.5 + hi * 0.5;
        const double r = CORVANE_TRY(residual(mid));
        if (std::abs(r) < 1e-12 || std::abs(hi - lo) < 1e-14) return mid;
        if (r > 0.0) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return CoreError::solver("Bond root solve did not converge after 256 iterations");
}

template <class Residual>
Result<double> bond_root_search(Residual&& residual, BondRootBracket bracket) {
    return bond_root_search(residual, bracket, unbracketed_bond_root);
}

}  // namespace corvane
