// Options on a swap whose value at the option's expiry T is a sum of zero-coupon
// bonds of a one-factor Gaussian short-rate model: the one route every Hull-White
// swaption value takes, on one curve and on two, for the pricer and the calibration.
// Under the T-forward measure the state is Gaussian; with z ~ N(0, 1) its
// standardised value, the payer swap per unit of the discount factor to T is
//
//   S(z) = a_0 + sum_k a_k exp(-s_k z - s_k^2 / 2),   s_k = B(T, t_k) sqrt(v) >= 0,
//
// a_0 the amount paid at T and a_k the amount paid at t_k times D(t_k) / D(T), so
// that E[S] = a_0 + sum_k a_k is the swap's forward value. Since
// exp(-s z - s^2 / 2) phi(z) = phi(z + s), each bond integrates over an interval of
// z to a difference of normal probabilities: given the points where S changes
// sign, E[max(S, 0)] is a sum of such differences, with no large number in it
// wherever those points lie and however many there are. A swap that keeps one
// sign has no change to locate: the option is its forward value or 0.
//
// The changes are located on S's terms in logarithms, each sign's terms summed
// relative to its own largest, so terms spanning more than double precision's range
// (e^-1000 of the largest at the state's far end) still decide S's sign.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "foundation/errors/result.hpp"
#include "instruments/option_kinds.hpp"

namespace corvane {

// The swap at expiry on the standardised state: a_0, and a_k with s_k for each
// bond paid after T.
template <class T>
struct StateSwap {
    T at_expiry{0.0};
    std::vector<T> amounts;
    std::vector<T> spreads;
};

// Where S changes sign, ascending, and its sign below the first change
// (everywhere when there is none).
struct SignChanges {
    std::vector<double> changes;
    bool positive_below = true;
};

// The changes of sign of S within the state's reach (12 standard deviations past
// every bond's centre): none where the amounts, in ascending spreads, keep one
// sign; the one change of S by Newton steps where they change sign once (S then has
// at most one zero) or where the running sums at a located change certify it is
// the only one; else each change isolated over halved intervals by bounds of S,
// of its slope and of its zeros on either side of a point. None where the
// isolation would take more than a few thousand halvings.
std::optional<SignChanges> locate_sign_changes(double at_expiry, std::span<const double> amounts,
                                               std::span<const double> spreads);

// D(T) E[max(S, 0)] for a payer, D(T) E[max(-S, 0)] for a receiver, from the
// located changes: the option of the two that is out of the money is integrated
// and floored at 0, the other is the forward swap plus it, so that parity holds
// and the payer is never below the forward swap. The changes are plain numbers:
// S is 0 at each, so the option's derivatives are those of its integrand. Refused
// where S's amounts are not finite or so large that the sum's rounding would
// reach 1e-9 of the notional, or where its changes cannot be located.
template <class T>
Result<T> swap_option_on_state(SwaptionType type, const T& expiry_discount, const StateSwap<T>& swap);

}  // namespace corvane
