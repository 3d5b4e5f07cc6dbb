#include "models/hullwhite/state_swap_option.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <string>

#include "ad/forward.hpp"
#include "foundation/text/float_text.hpp"
#include "math/normal_distribution.hpp"

namespace corvane {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
// 12 standard deviations past its centre -s a bond keeps N(-12) < 2e-33 of its
// mass: S's sign beyond moves no option by a figure double precision holds.
constexpr double state_reach = 12.0;
// A part's log certified above another's by less than this (and 1e-3 of it in the
// last places) is not certified: the logs carry rounding of a few units there.
constexpr double certainty_margin = 1e-12;
// An interval this narrow (relative to 1 + |z|) that no bound certifies holds S
// within rounding of 0: a change of sign there moves the option by nothing.
constexpr double narrowest_interval = 1e-9;
// A running sum of terms within this (relative to the terms' magnitudes) of 0 has
// no certain sign: the sums carry rounding of a few units in the last place per term.
constexpr double running_sum_doubt = 1e-12;
// A Newton step this small (relative to 1 + |z|) leaves the change where rounding holds it.
constexpr double newton_tolerance = 1e-13;
// The option's rounding, a few units in the last place of its terms' magnitudes per
// term, is held below this fraction of the notional.
constexpr double largest_rounding = 1e-10;
// Halvings of the state the isolation of S's changes may take: a few hundred for
// the most entangled swaps of the accepted range.
constexpr int most_halvings = 4096;

// One exponential of S: the sign of its amount, ln|a| - s^2 / 2 and s; its value
// at z is sign * exp(log_weight - spread z).
struct LogTerm {
    bool positive = true;
    double log_weight = 0.0;
    double spread = 0.0;

    double log_at(double z) const { return log_weight - spread * z; }
};

// S's terms in ascending spreads, the amounts of one spread summed: one exponential
// each, so that their signs in that order bound S's zeros.
std::vector<LogTerm> grouped_terms(double at_expiry, std::span<const double> amounts,
                                   std::span<const double> spreads) {
    std::vector<std::size_t> order(amounts.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (!std::is_sorted(spreads.begin(), spreads.end())) {
        std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) { return spreads[i] < spreads[j]; });
    }
    std::vector<LogTerm> terms;
    terms.reserve(1 + amounts.size());
    double spread = 0.0;
    double sum = at_expiry;
    const auto close_group = [&] {
        if (sum == 0.0) return;
        terms.push_back({sum > 0.0, std::log(std::abs(sum)) - 0.5 * spread * spread, spread});
    };
    for (const std::size_t k : order) {
        if (spreads[k] != spread) {
            close_group();
            spread = spreads[k];
            sum = 0.0;
        }
        sum += amounts[k];
    }
    close_group();
    return terms;
}

int amount_sign_changes(std::span<const LogTerm> terms) {
    int changes = 0;
    for (std::size_t k = 1; k < terms.size(); ++k) changes += terms[k].positive != terms[k - 1].positive;
    return changes;
}

// S's positive and negative parts P and N at a point z of the state, in logarithms,
// each summed relative to its own largest term, with their slopes: d ln P / dz is
// minus the mean spread of P's terms weighted by their values, and so for N.
struct LogParts {
    double z = 0.0;
    double log_positive = -infinity;
    double log_negative = -infinity;
    double positive_spread = 0.0;
    double negative_spread = 0.0;

    bool nonnegative() const { return !(log_negative > log_positive); }
};

LogParts log_parts(std::span<const LogTerm> terms, double z) {
    double top[2] = {-infinity, -infinity};
    for (const LogTerm& term : terms) top[term.positive ? 0 : 1] = std::max(top[term.positive ? 0 : 1], term.log_at(z));
    double sum[2] = {0.0, 0.0};
    double weighted[2] = {0.0, 0.0};
    for (const LogTerm& term : terms) {
        const int part = term.positive ? 0 : 1;
        const double scaled = std::exp(term.log_at(z) - top[part]);
        sum[part] += scaled;
        weighted[part] += term.spread * scaled;
    }
    return {z, top[0] + std::log(sum[0]), top[1] + std::log(sum[1]), weighted[0] / sum[0], weighted[1] / sum[1]};
}

// `above` exceeds `below` beyond the rounding of logs of their size.
bool certainly_above(double above, double below) {
    if (!std::isfinite(below)) return above > below;
    return above > below + certainty_margin * (1.0 + 1e-3 * std::abs(below));
}

// Whether the part `high` (P for true, N for false) exceeds the other all through
// [a.z, b.z]. A log-sum of exponentials is convex in z: ln high lies above its
// tangent at either end, the other part's log below its chord, so where the
// tangent clears the chord at both ends it does in between.
bool part_above_between(bool high, const LogParts& a, const LogParts& b) {
    const auto log_high = [&](const LogParts& p) { return high ? p.log_positive : p.log_negative; };
    const auto log_low = [&](const LogParts& p) { return high ? p.log_negative : p.log_positive; };
    const auto slope = [&](const LogParts& p) { return -(high ? p.positive_spread : p.negative_spread); };
    const double width = b.z - a.z;
    const bool from_a = certainly_above(log_high(a), log_low(a)) &&
                        certainly_above(log_high(a) + slope(a) * width, log_low(b));
    return from_a || (certainly_above(log_high(b), log_low(b)) &&
                      certainly_above(log_high(b) - slope(b) * width, log_low(a)));
}

bool one_signed(const LogParts& a, const LogParts& b) {
    return part_above_between(true, a, b) || part_above_between(false, a, b);
}

// An interval of z holding exactly one change of sign of S, and S's sign at its lower end.
struct SignChangeBracket {
    double lo = 0.0;
    double hi = 0.0;
    bool nonnegative_at_lo = false;
};

// The change of sign of S in the bracket: Newton steps on ln P - ln N (near linear
// in z however far the change lies, where S itself runs as its largest
// exponential) from the forward (z = 0) where it lies inside, else from the
// middle. A step that would leave the part of the bracket the signs found so far
// leave, or that is not below half the step before the last, gives way to a
// halving of that part. Once a step is below 1e-13 the change is held to rounding.
double newton_sign_change(std::span<const LogTerm> terms, SignChangeBracket bracket) {
    double lo = bracket.lo;
    double hi = bracket.hi;
    double z = lo < 0.0 && hi > 0.0 ? 0.0 : 0.5 * (lo + hi);
    double step = hi - lo;
    double step_before = step;
    for (int i = 0; i < 200; ++i) {
        const LogParts parts = log_parts(terms, z);
        const double value = parts.log_positive - parts.log_negative;
        if (value == 0.0) return z;
        (parts.nonnegative() == bracket.nonnegative_at_lo ? lo : hi) = z;
        const double slope = parts.negative_spread - parts.positive_spread;
        double next = z - value / slope;
        const bool newton = next > lo && next < hi && std::abs(2.0 * value) <= std::abs(step_before * slope);
        if (!newton) next = 0.5 * (lo + hi);
        step_before = step;
        step = next - z;
        if (next == z || (newton && std::abs(step) <= newton_tolerance * (1.0 + std::abs(z)))) return next;
        z = next;
    }
    return z;
}

// Whether `change`, a change of S between two points of opposite signs, is the
// only one there: S certified one-signed from each end to within
// `narrowest_interval` of it (a change within that width moves the option by nothing).
bool only_change_between(std::span<const LogTerm> terms, const LogParts& a, const LogParts& b, double change) {
    const double half_width = 0.5 * narrowest_interval * (1.0 + std::abs(change));
    if (!(change - half_width > a.z && change + half_width < b.z)) return false;
    const LogParts below = log_parts(terms, change - half_width);
    const LogParts above = log_parts(terms, change + half_width);
    if (below.nonnegative() != a.nonnegative() || above.nonnegative() != b.nonnegative()) return false;
    return one_signed(a, below) && one_signed(above, b);
}

// Appends, in order, each change of sign of S between two points: none where S is
// certified one-signed between them; where their signs differ, a change located
// (or `known`, one located before between them) and certified the only one; else
// the interval halved. An interval narrower than `narrowest_interval` holds S
// within rounding of 0: a change there where its ends' signs differ. False where
// that takes more than `halvings` halvings.
bool isolate_sign_changes(std::span<const LogTerm> terms, const LogParts& a, const LogParts& b,
                          std::optional<double> known, std::vector<double>& changes, int& halvings) {
    if (one_signed(a, b)) return true;
    const bool differ = a.nonnegative() != b.nonnegative();
    if (differ) {
        if (!(known && *known > a.z && *known < b.z)) known = newton_sign_change(terms, {a.z, b.z, a.nonnegative()});
        if (only_change_between(terms, a, b, *known)) {
            changes.push_back(*known);
            return true;
        }
    }
    const double middle = 0.5 * (a.z + b.z);
    if (b.z - a.z <= narrowest_interval * (1.0 + std::abs(middle)) || !(middle > a.z && middle < b.z)) {
        if (differ) changes.push_back(middle);
        return true;
    }
    if (--halvings < 0) return false;
    const LogParts centre = log_parts(terms, middle);
    return isolate_sign_changes(terms, a, centre, known, changes, halvings) &&
           isolate_sign_changes(terms, centre, b, known, changes, halvings);
}

// S's terms at z0, v_k = sign_k exp(log_at(z0) - top), all scaled by one positive
// factor, with the doubt of their running sums.
struct ScaledTerms {
    std::vector<double> values;
    double doubt = 0.0;
};

ScaledTerms scaled_terms(std::span<const LogTerm> terms, double z0) {
    double top = -infinity;
    for (const LogTerm& term : terms) top = std::max(top, term.log_at(z0));
    ScaledTerms scaled;
    scaled.values.reserve(terms.size());
    double magnitude = 0.0;
    for (const LogTerm& term : terms) {
        const double value = std::exp(term.log_at(z0) - top);
        scaled.values.push_back(term.positive ? value : -value);
        magnitude += value;
    }
    scaled.doubt = running_sum_doubt * magnitude;
    return scaled;
}

// Running sums of S's terms from one end, all but the full sum S: their common sign
// (1 or -1), or 0 where they change sign or one lies within `doubt` of 0.
int running_sum_sign(std::span<const double> values, bool from_largest, double doubt) {
    const std::size_t n = values.size();
    int sign = 0;
    double sum = 0.0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        sum += values[from_largest ? n - 1 - i : i];
        if (!(std::abs(sum) > doubt)) return 0;
        const int here = sum > 0.0 ? 1 : -1;
        if (sign != 0 && here != sign) return 0;
        sign = here;
    }
    return sign;
}

// Whether S changes sign exactly once over the whole line, from its terms at a
// point z0 near a change: where each kind of running sum short of the full sum
// S(z0) keeps one certain sign, the two signs opposite, S has at most one zero on
// either side of z0 and only on the side whose sign S(z0) does not share: one zero,
// whatever the sign of S(z0).
bool single_change_certified(std::span<const LogTerm> terms, double z0) {
    const ScaledTerms scaled = scaled_terms(terms, z0);
    const int above = running_sum_sign(scaled.values, false, scaled.doubt);
    const int below = running_sum_sign(scaled.values, true, scaled.doubt);
    return above != 0 && below != 0 && above != below;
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
T signed_part(bool payer, const StateSwap<T>& swap, const SignChanges& located) {
    const std::vector<double>& changes = located.changes;
    T sum(0.0);
    bool positive = located.positive_below;
    for (std::size_t piece = 0; piece <= changes.size(); ++piece, positive = !positive) {
        if (positive != payer) continue;
        const double z1 = piece == 0 ? -infinity : changes[piece - 1];
        const double z2 = piece == changes.size() ? infinity : changes[piece];
        T value = swap.at_expiry * normal_mass(z1, z2, 0.0);
        for (std::size_t k = 0; k < swap.amounts.size(); ++k) {
            value = value + swap.amounts[k] * normal_mass(z1, z2, swap.spreads[k]);
        }
        sum = sum + value;
    }
    return payer ? sum : -sum;
}

// E[max(S, 0)] or E[max(-S, 0)] per unit of D(T): the option out of the money is
// the smaller one; it is integrated, the other follows by parity.
template <class T>
T option_from_changes(SwaptionType type, const StateSwap<T>& swap, const SignChanges& located) {
    T forward = swap.at_expiry;
    for (const T& amount : swap.amounts) forward = forward + amount;
    const bool payer_integrated = value_of(forward) < 0.0;
    T integrated = signed_part(payer_integrated, swap, located);
    if (!(value_of(integrated) > 0.0)) integrated = T(0.0);
    const bool payer = type == SwaptionType::Payer;
    if (payer == payer_integrated) return integrated;
    return payer ? forward + integrated : integrated - forward;
}

// The sum of the magnitudes the option adds, per unit notional; refused where it
// is not finite or its rounding would reach the option's accuracy.
Result<void> check_representable(double expiry_discount, double at_expiry, std::span<const double> amounts,
                                 std::span<const double> spreads) {
    double magnitude = std::abs(at_expiry);
    bool finite = std::isfinite(expiry_discount);
    for (std::size_t k = 0; k < amounts.size(); ++k) {
        magnitude += std::abs(amounts[k]);
        finite = finite && std::isfinite(spreads[k]) && spreads[k] >= 0.0;
    }
    const double rounding = std::abs(expiry_discount) * magnitude * static_cast<double>(amounts.size() + 1) *
                            std::numeric_limits<double>::epsilon();
    if (finite && rounding <= largest_rounding) return {};
    return CoreError::invalid_value(
        "The Hull-White swaption's swap at expiry cannot be valued in double precision: its amounts add up to " +
        decimal_float(std::abs(expiry_discount) * magnitude) + " per unit of notional over the model's spreads");
}

}  // namespace

std::optional<SignChanges> locate_sign_changes(double at_expiry, std::span<const double> amounts,
                                               std::span<const double> spreads) {
    const std::vector<LogTerm> terms = grouped_terms(at_expiry, amounts, spreads);
    SignChanges located;
    if (terms.empty()) return located;
    const LogParts left = log_parts(terms, -terms.back().spread - state_reach);
    const LogParts right = log_parts(terms, state_reach);
    located.positive_below = left.nonnegative();
    const bool ends_differ = left.nonnegative() != right.nonnegative();
    const SignChangeBracket reach{left.z, right.z, left.nonnegative()};
    // Amounts that change sign at most once give S at most one zero.
    if (amount_sign_changes(terms) <= 1) {
        if (ends_differ) located.changes.push_back(newton_sign_change(terms, reach));
        return located;
    }
    std::optional<double> change;
    if (ends_differ) {
        change = newton_sign_change(terms, reach);
        if (single_change_certified(terms, *change)) {
            located.changes.push_back(*change);
            return located;
        }
    }
    int halvings = most_halvings;
    if (!isolate_sign_changes(terms, left, right, change, located.changes, halvings)) return std::nullopt;
    return located;
}

template <class T>
Result<T> swap_option_on_state(SwaptionType type, const T& expiry_discount, const StateSwap<T>& swap) {
    const double at_expiry = value_of(swap.at_expiry);
    const std::vector<double> amounts = values_of(swap.amounts);
    const std::vector<double> spreads = values_of(swap.spreads);
    CORVANE_TRY(check_representable(value_of(expiry_discount), at_expiry, amounts, spreads));
    const std::optional<SignChanges> located = locate_sign_changes(at_expiry, amounts, spreads);
    if (!located) {
        return CoreError::invalid_value("The Hull-White swaption's swap at expiry changes sign too often over the "
                                        "model's state to locate where");
    }
    return expiry_discount * option_from_changes(type, swap, *located);
}

template Result<double> swap_option_on_state<double>(SwaptionType, const double&, const StateSwap<double>&);
template Result<DualFwd> swap_option_on_state<DualFwd>(SwaptionType, const DualFwd&, const StateSwap<DualFwd>&);

}  // namespace corvane
