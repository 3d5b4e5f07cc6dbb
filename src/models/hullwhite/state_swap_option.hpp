// Options on a swap whose value at the option's expiry T is a sum of zero-coupon
// bonds of a one-factor Gaussian short-rate model. Under the T-forward measure the
// state is Gaussian; with z ~ N(0, 1) its standardised value, the payer swap per
// unit of the discount factor to T is
//
//   S(z) = a_0 + sum_k a_k exp(-s_k z - s_k^2 / 2),   s_k = B(T, t_k) sqrt(v) > 0,
//
// a_0 the amount paid at T and a_k the amount paid at t_k times D(t_k) / D(T), so
// that E[S] = a_0 + sum_k a_k is the swap's forward value. Since
// exp(-s z - s^2 / 2) phi(z) = phi(z + s), each bond integrates over an interval of
// z to a difference of normal probabilities: given the points where S changes
// sign, E[max(S, 0)] is a sum of such differences, with no large number in it
// wherever those points lie and however many there are.
//
// The decomposition at one critical short rate (an option per bond, struck at the
// bond's price there) is exact when S changes sign once, and is the one-curve
// pricers' route wherever it is sound: it keeps their figures and their cost. It
// fails where the critical rate lies far out in the state (bond strikes of 1e15
// that cancel), where S changes sign more than once, or where no critical rate
// exists; the plan below decides, once for every pricer, which route values the
// option. A two-curve swap, whose basis amounts give it many bonds of both signs,
// is valued by the integral at its located changes, one normal probability a bond.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "instruments/option_kinds.hpp"

namespace corvane {

// A bond of the swap paid after T, on plain numbers: `amount` per unit notional,
// ln(D(t) / D(T)) and its spread s = B(T, t) sqrt(v).
struct StateSwapBond {
    double amount = 0.0;
    double log_discount_ratio = 0.0;
    double spread = 0.0;
};

// The swap at expiry on plain numbers: the amount paid at T and the later bonds.
struct PlainStateSwap {
    double at_expiry = 0.0;
    std::vector<StateSwapBond> bonds;
};

// An interval of z holding exactly one sign change of S.
struct SignChangeBracket {
    double lo = 0.0;
    double hi = 0.0;
};

enum class SwapOptionRoute {
    Bound,           // S keeps one sign over the state: the option is the swap's value or 0
    Decomposition,   // S changes sign once inside the state: the critical short rate route
    StateIntegral,   // otherwise: the integral over the state split at the sign changes
};

struct SwapOptionPlan {
    SwapOptionRoute route = SwapOptionRoute::Bound;
    bool positive_below = false;  // S >= 0 below the first sign change (everywhere for Bound)
    std::vector<SignChangeBracket> brackets;
};

// The route for an option on `swap`, decided by the swap's value over the state
// (z from -max s - 12 to 12; beyond it every bond has less than 2e-33 of its mass),
// not by its amounts' signs.
SwapOptionPlan plan_swap_option(const PlainStateSwap& swap);

// The plan of a swap whose amounts, in ascending spreads, change sign exactly once
// (an ordinary swap): the decomposition, its one sign change anywhere in the state's
// reach, found without plan_swap_option's bounds. None for any other swap. A root the
// decomposition finds within the reach is then the change plan_swap_option would
// bracket, so the two plans give the same value; where the decomposition cannot
// answer, the caller makes the full plan.
std::optional<SwapOptionPlan> single_change_plan(const PlainStateSwap& swap);

// The same plan for a swap whose amounts change sign at least once, S's sign far
// below that of the amounts of the largest spread; none where they keep one sign.
// Where they change sign more than once (small amounts of both signs among the
// coupons, such as a two-curve swap's basis amounts) it holds only once
// single_change_certified accepts the change located in it.
std::optional<SwapOptionPlan> reach_plan(const PlainStateSwap& swap);

// One of S's terms at a point of the state: its spread and its value there.
struct StateTerm {
    double spread = 0.0;
    double value = 0.0;
};

// A change of sign of S, with S's terms at it in ascending spreads, all scaled by
// one positive factor.
struct LocatedChange {
    double change = 0.0;
    std::vector<StateTerm> terms;
};

// The change of sign of S within the one bracket of `plan`, located by Newton
// steps kept inside the bracket; none where S has one sign at both its ends.
std::optional<LocatedChange> locate_single_change(const PlainStateSwap& swap, const SwapOptionPlan& plan);

// Whether S changes sign exactly once over the whole state, from its terms at a
// point z0 near a change. Above z0, S(z) = sum_k v_k exp(-s_k (z - z0)) is a
// Laplace transform of the step function of the running sums of the v_k in
// ascending spreads, so it has no more zeros there than those sums change sign;
// below z0 the same holds of the sums from the largest spread down. Where each
// kind of running sum short of the full sum S(z0) keeps one certain sign, the two
// signs opposite, S has one zero, whatever the sign of S(z0): a quick check in
// place of plan_swap_option's bounds.
bool single_change_certified(const LocatedChange& located);

// Whether a root found by the decomposition (as a standardised state z) is the
// plan's one sign change.
bool decomposition_root_in_plan(const SwapOptionPlan& plan, double z);

// Whether the decomposition's sum, with bond strikes K_k per unit of D(T), keeps
// its rounding far below the option's accuracy: the sum of |amount| (K + D(t)/D(T))
// over its terms bounds the magnitudes that cancel in it.
bool decomposition_is_sound(const PlainStateSwap& swap, std::span<const double> bond_strikes);

// The plan's sign changes located, ascending (to rounding).
std::vector<double> locate_sign_changes(const PlainStateSwap& swap, const SwapOptionPlan& plan);

// E[max(S, 0)] for a payer, E[max(-S, 0)] for a receiver, per unit of D(T), from
// the located sign changes (`positive_below` the sign of S below the first).
// `amounts` are the a_k and `spreads` the s_k of the bonds paid after T. The option
// of the two that is out of the money is integrated and floored at 0; the other is
// the forward swap plus it, so that parity holds and the payer is never below
// the forward swap.
template <class T>
T state_swap_option(SwaptionType type, const T& at_expiry, std::span<const T> amounts, std::span<const T> spreads,
                    std::span<const double> changes, bool positive_below);

}  // namespace corvane
