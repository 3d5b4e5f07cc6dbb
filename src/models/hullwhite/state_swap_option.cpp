#include "models/hullwhite/state_swap_option.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "ad/forward.hpp"
#include "math/normal_distribution.hpp"

namespace corvane {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
// Beyond 12 standard deviations a bond keeps N(-12) < 2e-33 of its mass.
constexpr double state_reach = 12.0;
// A part certified above another by less than this (relative) is not certified:
// the parts carry rounding of a few units in the last place.
constexpr double certainty_margin = 1e-12;
// An interval this narrow that no bound certifies holds S within rounding of 0 at
// both ends: a change of sign there moves the option by nothing.
constexpr double narrowest_interval = 1e-9;
// The decomposition's rounding is about 1e-16 times the magnitudes that cancel in
// it; below this bound it stays under 1e-12 of the notional.
constexpr double most_cancellation = 1e3;
// A running sum of terms within this (relative to the terms' magnitudes) of 0 has
// no certain sign: the sums carry rounding of a few units in the last place per term.
constexpr double running_sum_doubt = 1e-12;
// A Newton step this small (relative to 1 + |z|) leaves the root where rounding holds it.
constexpr double newton_tolerance = 1e-13;

// One term of S in log form: the sign of its amount, ln|a| + ln(D(t)/D(T)) - s^2/2
// and its spread; the term at z is sign * exp(log_weight - spread z).
struct LogTerm {
    bool positive = true;
    double log_weight = 0.0;
    double spread = 0.0;
};

std::vector<LogTerm> log_terms(const PlainStateSwap& swap) {
    std::vector<LogTerm> terms;
    terms.reserve(1 + swap.bonds.size());
    if (swap.at_expiry != 0.0) terms.push_back({swap.at_expiry > 0.0, std::log(std::abs(swap.at_expiry)), 0.0});
    for (const StateSwapBond& bond : swap.bonds) {
        if (bond.amount == 0.0) continue;
        const double log_weight =
            std::log(std::abs(bond.amount)) + bond.log_discount_ratio - 0.5 * bond.spread * bond.spread;
        terms.push_back({bond.amount > 0.0, log_weight, bond.spread});
    }
    return terms;
}

// Logs of the falling parts of S = P - N and of -S' = P1 - N1 at z: each part is a
// sum of terms exp(w - s z) (times s for the slopes) with s >= 0, so each falls as
// z rises, which bounds S and S' over an interval by the parts at its ends.
struct FallingParts {
    double positive = -infinity;
    double negative = -infinity;
    double positive_slope = -infinity;
    double negative_slope = -infinity;
};

FallingParts falling_parts(std::span<const LogTerm> terms, double z) {
    double top = -infinity;
    for (const LogTerm& term : terms) top = std::max(top, term.log_weight - term.spread * z);
    double p = 0.0, n = 0.0, p1 = 0.0, n1 = 0.0;
    for (const LogTerm& term : terms) {
        const double scaled = std::exp(term.log_weight - term.spread * z - top);
        (term.positive ? p : n) += scaled;
        (term.positive ? p1 : n1) += term.spread * scaled;
    }
    return {top + std::log(p), top + std::log(n), top + std::log(p1), top + std::log(n1)};
}

bool nonnegative(const FallingParts& parts) { return !(parts.negative > parts.positive); }

// `above` at the interval's right end exceeds `below` at its left end: then the
// part of `above` exceeds that of `below` all through the interval.
bool certified_above(double above_at_right, double below_at_left) {
    return above_at_right > below_at_left + certainty_margin;
}

bool one_signed(const FallingParts& left, const FallingParts& right) {
    return certified_above(right.positive, left.negative) || certified_above(right.negative, left.positive);
}

bool monotone(const FallingParts& left, const FallingParts& right) {
    return certified_above(right.positive_slope, left.negative_slope) ||
           certified_above(right.negative_slope, left.positive_slope);
}

// Appends, in order, an interval for each change of sign of S in [z1, z2]: halves
// the interval until S is certified one-signed on a piece (no change) or monotone
// on it (a change exactly where the ends' signs differ).
void isolate_sign_changes(std::span<const LogTerm> terms, double z1, const FallingParts& left, double z2,
                          const FallingParts& right, std::vector<SignChangeBracket>& out) {
    if (one_signed(left, right)) return;
    const bool changes = nonnegative(left) != nonnegative(right);
    if (monotone(left, right) || z2 - z1 <= narrowest_interval) {
        if (changes) out.push_back({z1, z2});
        return;
    }
    const double middle = 0.5 * (z1 + z2);
    if (!(middle > z1 && middle < z2)) {
        if (changes) out.push_back({z1, z2});
        return;
    }
    const FallingParts centre = falling_parts(terms, middle);
    isolate_sign_changes(terms, z1, left, middle, centre, out);
    isolate_sign_changes(terms, middle, centre, z2, right, out);
}

// Changes of sign in the amounts ordered by spread (amounts of one spread summed):
// S has at most that many zeros on the whole line.
int coefficient_sign_changes(std::vector<LogTerm> terms) {
    std::stable_sort(terms.begin(), terms.end(),
                     [](const LogTerm& x, const LogTerm& y) { return x.spread < y.spread; });
    int changes = 0;
    int previous = 0;
    for (std::size_t i = 0; i < terms.size();) {
        std::size_t j = i;
        double top = -infinity;
        while (j < terms.size() && terms[j].spread == terms[i].spread) top = std::max(top, terms[j++].log_weight);
        double sum = 0.0;
        for (std::size_t k = i; k < j; ++k) sum += (terms[k].positive ? 1.0 : -1.0) * std::exp(terms[k].log_weight - top);
        const int sign = sum > 0.0 ? 1 : (sum < 0.0 ? -1 : 0);
        if (sign != 0) {
            if (previous != 0 && sign != previous) ++changes;
            previous = sign;
        }
        i = j;
    }
    return changes;
}

double largest_spread(std::span<const LogTerm> terms) {
    double largest = 0.0;
    for (const LogTerm& term : terms) largest = std::max(largest, term.spread);
    return largest;
}

SwapOptionRoute route_for(std::size_t changes) {
    if (changes == 0) return SwapOptionRoute::Bound;
    return changes == 1 ? SwapOptionRoute::Decomposition : SwapOptionRoute::StateIntegral;
}

// N(z2 + s) - N(z1 + s), z1 < z2 either of them infinite, from the tail that keeps
// its digits.
template <class T>
T normal_mass(double z1, double z2, const T& spread) {
    const bool from_above = std::isfinite(z1) && value_of(spread) + z1 > 0.0;
    if (from_above) {
        const T upper = std::isfinite(z2) ? normal_cdf(-(spread + z2)) : T(0.0);
        return normal_cdf(-(spread + z1)) - upper;
    }
    const T lower = std::isfinite(z1) ? normal_cdf(spread + z1) : T(0.0);
    return (std::isfinite(z2) ? normal_cdf(spread + z2) : T(1.0)) - lower;
}

// sign * E[S 1{sign S > 0}] over the pieces between the changes where S has `sign`.
template <class T>
T signed_part(bool payer, const T& at_expiry, std::span<const T> amounts, std::span<const T> spreads,
              std::span<const double> changes, bool positive_below) {
    T sum(0.0);
    bool positive = positive_below;
    for (std::size_t piece = 0; piece <= changes.size(); ++piece, positive = !positive) {
        if (positive != payer) continue;
        const double z1 = piece == 0 ? -infinity : changes[piece - 1];
        const double z2 = piece == changes.size() ? infinity : changes[piece];
        T value = at_expiry * normal_mass(z1, z2, 0.0);
        for (std::size_t k = 0; k < amounts.size(); ++k) value = value + amounts[k] * normal_mass(z1, z2, spreads[k]);
        sum = sum + value;
    }
    return payer ? sum : -sum;
}

// The amounts in ascending spreads, those of one spread (one payment time, so one
// discount ratio) summed, the amount at expiry of spread 0: how often their signs
// change, the sign of the last and its spread. None where the spreads do not ascend.
struct AmountSigns {
    int changes = 0;
    int last_sign = 0;
    double largest_spread = 0.0;
};

std::optional<AmountSigns> amount_signs(const PlainStateSwap& swap) {
    AmountSigns signs;
    double group_ratio = 0.0;
    double group_sum = swap.at_expiry;
    const auto close_group = [&] {
        const int sign = group_sum > 0.0 ? 1 : (group_sum < 0.0 ? -1 : 0);
        if (sign == 0) return;
        if (signs.last_sign != 0 && sign != signs.last_sign) ++signs.changes;
        signs.last_sign = sign;
    };
    for (const StateSwapBond& bond : swap.bonds) {
        if (bond.amount == 0.0) continue;
        const double spread = signs.largest_spread;
        if (bond.spread == spread && (spread == 0.0 || bond.log_discount_ratio == group_ratio)) {
            group_sum += bond.amount;
            continue;
        }
        if (!(bond.spread > spread)) return std::nullopt;
        close_group();
        signs.largest_spread = bond.spread;
        group_ratio = bond.log_discount_ratio;
        group_sum = bond.amount;
    }
    close_group();
    return signs;
}

double largest_log_term(std::span<const LogTerm> terms, double z) {
    double top = -infinity;
    for (const LogTerm& term : terms) top = std::max(top, term.log_weight - term.spread * z);
    return top;
}

// ln P - ln N at z and its slope, P and N the positive and negative parts of S:
// S >= 0 where it is >= 0, and it runs near linear in z however far the change
// lies, where S itself runs as its largest exponential.
struct LogPartRatio {
    double value = 0.0;
    double slope = 0.0;
};

LogPartRatio log_part_ratio(std::span<const LogTerm> terms, double z) {
    const double top = largest_log_term(terms, z);
    double p = 0.0, n = 0.0, p1 = 0.0, n1 = 0.0;
    for (const LogTerm& term : terms) {
        const double part = std::exp(term.log_weight - term.spread * z - top);
        (term.positive ? p : n) += part;
        (term.positive ? p1 : n1) += term.spread * part;
    }
    return {std::log(p) - std::log(n), n1 / n - p1 / p};
}

// The change of sign of S in the bracket, S >= 0 at its lower end iff
// `nonnegative_at_lo` and not at its upper end: Newton steps on ln P - ln N from
// the forward (z = 0) where it lies inside, else from the middle. A step that
// would leave the part of the bracket the signs found so far leave, or that is
// not below half the step before the last, gives way to a halving of that part.
// Once a step is below 1e-13 the change is held to rounding.
double newton_sign_change(std::span<const LogTerm> terms, SignChangeBracket bracket, bool nonnegative_at_lo) {
    double lo = bracket.lo;
    double hi = bracket.hi;
    double z = lo < 0.0 && hi > 0.0 ? 0.0 : 0.5 * (lo + hi);
    double step = hi - lo;
    double step_before = step;
    for (int i = 0; i < 200; ++i) {
        const LogPartRatio ratio = log_part_ratio(terms, z);
        if (ratio.value == 0.0) return z;
        ((ratio.value >= 0.0) == nonnegative_at_lo ? lo : hi) = z;
        double next = z - ratio.value / ratio.slope;
        const bool newton =
            next > lo && next < hi && std::abs(2.0 * ratio.value) <= std::abs(step_before * ratio.slope);
        if (!newton) next = 0.5 * (lo + hi);
        step_before = step;
        step = next - z;
        if (next == z || (newton && std::abs(step) <= newton_tolerance * (1.0 + std::abs(z)))) return next;
        z = next;
    }
    return z;
}

// Running sums of S's terms from one end, taken where the spread changes (terms
// of one spread are one exponential), all but the full sum S: their common sign
// (1 or -1), or 0 where they change sign or one lies within `doubt` of 0.
int running_sum_sign(std::span<const StateTerm> terms, bool from_largest, double doubt) {
    const std::size_t n = terms.size();
    int sign = 0;
    double sum = 0.0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const std::size_t k = from_largest ? n - 1 - i : i;
        const std::size_t next = from_largest ? k - 1 : k + 1;
        sum += terms[k].value;
        if (terms[next].spread == terms[k].spread) continue;
        if (!(std::abs(sum) > doubt)) return 0;
        const int here = sum > 0.0 ? 1 : -1;
        if (sign != 0 && here != sign) return 0;
        sign = here;
    }
    return sign;
}

}  // namespace

SwapOptionPlan plan_swap_option(const PlainStateSwap& swap) {
    const std::vector<LogTerm> terms = log_terms(swap);
    SwapOptionPlan plan;
    if (terms.empty()) {
        plan.positive_below = true;
        return plan;
    }
    const double z1 = -largest_spread(terms) - state_reach;
    const double z2 = state_reach;
    const FallingParts left = falling_parts(terms, z1);
    const FallingParts right = falling_parts(terms, z2);
    plan.positive_below = nonnegative(left);
    if (coefficient_sign_changes(terms) <= 1) {
        if (nonnegative(left) != nonnegative(right)) plan.brackets.push_back({z1, z2});
    } else {
        isolate_sign_changes(terms, z1, left, z2, right, plan.brackets);
    }
    plan.route = route_for(plan.brackets.size());
    return plan;
}

std::optional<SwapOptionPlan> reach_plan(const PlainStateSwap& swap) {
    const std::optional<AmountSigns> signs = amount_signs(swap);
    if (!signs || signs->changes == 0) return std::nullopt;
    // Far below any change the amounts of the largest spread rule.
    SwapOptionPlan plan;
    plan.route = SwapOptionRoute::Decomposition;
    plan.positive_below = signs->last_sign > 0;
    plan.brackets.push_back({-signs->largest_spread - state_reach, state_reach});
    return plan;
}

std::optional<SwapOptionPlan> single_change_plan(const PlainStateSwap& swap) {
    const std::optional<AmountSigns> signs = amount_signs(swap);
    if (!signs || signs->changes != 1) return std::nullopt;
    return reach_plan(swap);
}

bool decomposition_root_in_plan(const SwapOptionPlan& plan, double z) {
    if (plan.route != SwapOptionRoute::Decomposition) return false;
    const double slack = 1e-6 * (1.0 + std::abs(z));
    return z >= plan.brackets.front().lo - slack && z <= plan.brackets.front().hi + slack;
}

bool decomposition_is_sound(const PlainStateSwap& swap, std::span<const double> bond_strikes) {
    double magnitude = std::abs(swap.at_expiry);
    for (std::size_t k = 0; k < swap.bonds.size(); ++k) {
        const StateSwapBond& bond = swap.bonds[k];
        magnitude += std::abs(bond.amount) * (std::abs(bond_strikes[k]) + std::exp(bond.log_discount_ratio));
    }
    return magnitude <= most_cancellation;
}

std::optional<LocatedChange> locate_single_change(const PlainStateSwap& swap, const SwapOptionPlan& plan) {
    const std::vector<LogTerm> terms = log_terms(swap);
    if (plan.brackets.size() != 1 || terms.empty()) return std::nullopt;
    const SignChangeBracket& bracket = plan.brackets.front();
    const bool nonnegative_at_lo = nonnegative(falling_parts(terms, bracket.lo));
    if (nonnegative_at_lo == nonnegative(falling_parts(terms, bracket.hi))) return std::nullopt;
    LocatedChange located;
    located.change = newton_sign_change(terms, bracket, nonnegative_at_lo);
    const double top = largest_log_term(terms, located.change);
    located.terms.reserve(terms.size());
    for (const LogTerm& term : terms) {
        const double part = std::exp(term.log_weight - term.spread * located.change - top);
        located.terms.push_back({term.spread, term.positive ? part : -part});
    }
    return located;
}

bool single_change_certified(const LocatedChange& located) {
    double scale = 0.0;
    for (const StateTerm& term : located.terms) scale += std::abs(term.value);
    const double doubt = running_sum_doubt * scale;
    const int above = running_sum_sign(located.terms, false, doubt);
    const int below = running_sum_sign(located.terms, true, doubt);
    return above != 0 && below != 0 && above != below;
}

std::vector<double> locate_sign_changes(const PlainStateSwap& swap, const SwapOptionPlan& plan) {
    const std::vector<LogTerm> terms = log_terms(swap);
    std::vector<double> changes;
    for (const SignChangeBracket& bracket : plan.brackets) {
        changes.push_back(newton_sign_change(terms, bracket, nonnegative(falling_parts(terms, bracket.lo))));
    }
    return changes;
}

template <class T>
T state_swap_option(SwaptionType type, const T& at_expiry, std::span<const T> amounts, std::span<const T> spreads,
                    std::span<const double> changes, bool positive_below) {
    T forward = at_expiry;
    for (const T& amount : amounts) forward = forward + amount;
    // The option out of the money is the smaller one: it is integrated, the other
    // follows by parity.
    const bool payer_integrated = value_of(forward) < 0.0;
    T integrated = signed_part(payer_integrated, at_expiry, amounts, spreads, changes, positive_below);
    if (!(value_of(integrated) > 0.0)) integrated = T(0.0);
    const bool payer = type == SwaptionType::Payer;
    if (payer == payer_integrated) return integrated;
    return payer ? forward + integrated : integrated - forward;
}

template double state_swap_option<double>(SwaptionType, const double&, std::span<const double>,
                                          std::span<const double>, std::span<const double>, bool);
template DualFwd state_swap_option<DualFwd>(SwaptionType, const DualFwd&, std::span<const DualFwd>,
                                            std::span<const DualFwd>, std::span<const double>, bool);

}  // namespace corvane
