/*
 * Builds a trinomial lattice in two passes and differentiates it by running them in reverse. The
 * size check comes first; the branching then lays out nodes, spacings and transitions from the
 * variances, or a one-node chain stands in when there is no variance. The fit walks forward over
 * that layout, solving each step's shift and storing the state prices. The adjoint goes from the
 * last step to the first and reverses a step's fit before its branching, because the fit adds to
 * the probability adjoints that the branching reads. Both directions evaluate the same formulas,
 * so a change in one must be mirrored in the other.
 */
#include "pricers/lattice/hull_white_lattice.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace corvane {

namespace {

// A variance at or below this counts as zero, both in choosing the one-node lattice and in
// refusing a flat step. It keeps dx, a divisor in the branching, off zero: the smallest dx is
// about 2.6e-8.
constexpr double variance_floor = 2.220446049250313e-16;
constexpr double one_sixth = 0.16666666666666666;
constexpr double two_thirds = 0.6666666666666666;

// Nearest integer, halves away from zero, clamped to the 32-bit range; NaN gives 0.
std::int64_t central_node(double ratio) {
    // NaN would pass through round and clamp, and converting it to an integer is undefined.
    if (std::isnan(ratio)) return 0;
    const double rounded = std::round(ratio);
    const double low = static_cast<double>(std::numeric_limits<std::int32_t>::min());
    const double high = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    // Clamped before the cast, since converting a double outside the integer's range is undefined.
    // A ratio of 2.5 gives 3 and -2.5 gives -3.
    return static_cast<std::int64_t>(std::clamp(rounded, low, high));
}

// One step above the floor is enough to answer true, after which branch demands a positive
// variance of each step. Reads the first n variances, so the vector must hold at least that many;
// n = 0 gives false.
bool is_stochastic(std::uint64_t n, const std::vector<double>& variances) {
    return std::any_of(variances.begin(), variances.begin() + static_cast<std::ptrdiff_t>(n),
                       [](double v) { return v > variance_floor; });
}

CoreError too_many_nodes(std::uint64_t nodes) {
    return CoreError::invalid_value("Hull-White lattice needs " + std::to_string(nodes) + " nodes, more than the " +
                                    std::to_string(max_lattice_nodes) + " a valuation may use; use fewer time steps");
}

// The node ranges the branching will reach, walked on the extreme nodes alone
// (the central target grows with the node), so that a lattice too large to hold
// is refused before it is built. Counts the full range of each level.
Result<void> check_lattice_size(std::uint64_t n, double dt, double alpha, const std::vector<double>& variances) {
    // Each level holds at least one node, so n + 1 is a lower bound that settles a huge n without
    // the walk.
    if (n + 1 > max_lattice_nodes) return too_many_nodes(n + 1);
    if (!is_stochastic(n, variances)) return {};
    const double m = std::exp(-alpha * dt);
    std::int64_t low = 0;
    std::int64_t high = 0;
    double previous_dx = std::sqrt(3.0 * variances[0]);
    std::uint64_t total = 1;
    for (std::uint64_t i = 0; i < n; ++i) {
        if (variances[i] <= variance_floor) return {};  // the branching reports it
        const double dx = std::sqrt(3.0 * variances[i]);
        // Must follow the same mean and rounding as branch, or the count no longer bounds what
        // gets built. With alpha = 0 and equal variances the range widens by one on each side per
        // step: level i has 2i + 1 nodes, the lattice (n + 1)^2, and the limit is passed at n =
        // 2896.
        low = central_node(m * (previous_dx * static_cast<double>(low)) / dx) - 1;
        high = central_node(m * (previous_dx * static_cast<double>(high)) / dx) + 1;
        total += static_cast<std::uint64_t>(high - low + 1);
        if (total > max_lattice_nodes) return too_many_nodes(total);
        previous_dx = dx;
    }
    return {};
}

// The three raw probabilities of a node whose mean lies eta off its central
// target, before clamping and normalising.
struct RawProbabilities {
    double down;
    double middle;
    double up;
};

// Matches the mean and variance of the step over nodes dx apart, given dx^2 = 3 x variance. For
// eta = 0 the result is 1/6, 2/3, 1/6; for eta = dx / 2 it is 1/24 down, 5/12 middle and 13/24 up.
// The three sum to one whatever eta is, but can turn negative when eta is large.
RawProbabilities raw_probabilities(double eta, double variance, double dx) {
    const double eta_squared = eta * eta;
    const double six_variance = 6.0 * variance;
    const double three_variance = 3.0 * variance;
    const double two_dx = 2.0 * dx;
    return {(one_sixth + eta_squared / six_variance) - eta / two_dx, two_thirds - eta_squared / three_variance,
            (one_sixth + eta_squared / six_variance) + eta / two_dx};
}

Result<void> branch(std::uint64_t n, double dt, double alpha, const std::vector<double>& variances,
                    HullWhiteLattice& lattice) {
    // Level 0 holds node 0 alone, whose state is zero under whatever spacing. The entry is still
    // needed, as the first step reads it as its previous spacing.
    lattice.state_spacing.push_back(std::sqrt(3.0 * variances[0]));
    lattice.levels.push_back({0});
    const double m = std::exp(-alpha * dt);
    for (std::uint64_t i = 0; i < n; ++i) {
        const double variance = variances[i];
        // Reached when some other step does have variance: a flat step among stochastic ones would
        // make dx vanish.
        if (variance <= variance_floor) {
            return CoreError::invalid_value("Hull-White tree requires positive variance on each stochastic interval");
        }
        const double dx = std::sqrt(3.0 * variance);
        const double previous_dx = lattice.state_spacing.back();
        // A reference into levels, which the push_back at the end of the step may reallocate; it
        // must not be used after that.
        const std::vector<std::int64_t>& nodes = lattice.levels[i];
        std::vector<LatticeTransition> transitions;
        transitions.reserve(nodes.size());
        std::vector<std::int64_t> next;
        next.reserve(nodes.size() + 2);
        for (const std::int64_t j : nodes) {
            // The state decays by m over the step, so the node's expected next state is m times
            // its present one, measured in the old spacing. Dividing by the new dx gives the
            // target in next-level nodes.
            const double mean = m * (previous_dx * static_cast<double>(j));
            const std::int64_t k = central_node(mean / dx);
            const double eta = mean - static_cast<double>(k) * dx;
            const RawProbabilities raw = raw_probabilities(eta, variance, dx);
            // A target rounded to the nearest node leaves eta within dx / 2, where no probability
            // falls below 1/24. A negative one therefore points to a target that central_node had
            // to clamp far from the mean. The tolerance lets rounding noise through, which the
            // next lines set to zero.
            if (raw.up < -1e-12 || raw.down < -1e-12 || raw.middle < -1e-12) {
                return CoreError::invalid_value("Hull-White lattice produced a negative transition probability");
            }
            const double up = std::max(raw.up, 0.0);
            const double down = std::max(raw.down, 0.0);
            const double middle = std::max(raw.middle, 0.0);
            // Dividing by the total restores a sum of one after clamping; fit relies on it to
            // carry the whole discounted price to the next level.
            const double total = (middle + down) + up;
            transitions.push_back({k - 1, k, k + 1, down / total, middle / total, up / total});
            // k never decreases along a level, so new targets only ever extend it.
            for (const std::int64_t target : {k - 1, k, k + 1}) {
                // Keeps the level ascending and free of duplicates. After k = 0 the level is -1,
                // 0, 1; a following k = 1 adds just 2, while k = 4 adds 3, 4, 5 and leaves a gap
                // at 2.
                if (next.empty() || target > next.back()) next.push_back(target);
            }
        }
        lattice.transitions.push_back(std::move(transitions));
        lattice.levels.push_back(std::move(next));
        lattice.state_spacing.push_back(dx);
    }
    return {};
}

// Gives the same shape as the branched lattice, so that fit runs unchanged on it: each level is
// node 0, which moves to itself with probability one, and each short rate is the fitted shift
// alone.
void degenerate(std::uint64_t n, HullWhiteLattice& lattice) {
    lattice.state_spacing.assign(n + 1, 0.0);
    lattice.levels.assign(n + 1, std::vector<std::int64_t>{0});
    lattice.transitions.assign(n, std::vector<LatticeTransition>{{0, 0, 0, 0.0, 1.0, 0.0}});
}

// The node must not lie below first, or the unsigned result wraps to a huge index.
std::size_t offset(std::int64_t node, std::int64_t first) { return static_cast<std::size_t>(node - first); }

// Solves each shift in closed form: sum prices the bond maturing at the end of the step as if the
// shift were zero, and exp(-shift x dt) must scale it to the discount factor. On the first step
// sum is 1, so a discount of 0.95 with dt = 0.5 gives ln(1 / 0.95) / 0.5, about 0.1026. The next
// level's prices then add up to that discount.
Result<void> fit(std::uint64_t n, double dt, const std::vector<double>& discounts, HullWhiteLattice& lattice) {
    lattice.fitted_shift.reserve(n);
    lattice.state_prices.reserve(n);
    std::vector<double> prices{1.0};  // state prices of the current level, by position
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::vector<std::int64_t>& nodes = lattice.levels[i];
        const double spacing = lattice.state_spacing[i];
        double sum = 0.0;
        for (std::size_t p = 0; p < nodes.size(); ++p) {
            sum = sum + prices[p] * std::exp((static_cast<double>(-nodes[p]) * dt) * spacing);
        }
        const double discount = discounts[i];
        // Written as a negated comparison so that NaN is refused as well; it must stand before the
        // division and the logarithm.
        if (!(discount > 0.0)) return CoreError::invalid_value("Bond lattice requires positive discount factors");
        const double shift = std::log(sum / discount) / dt;
        lattice.fitted_shift.push_back(shift);

        const std::vector<std::int64_t>& next_nodes = lattice.levels[i + 1];
        const std::int64_t first = next_nodes.front();
        // Dense by node offset; gaps between nodes stay unused.
        std::vector<double> dense(offset(next_nodes.back(), first) + 1, 0.0);
        const std::vector<LatticeTransition>& transitions = lattice.transitions[i];
        for (std::size_t p = 0; p < nodes.size(); ++p) {
            const LatticeTransition& branch = transitions[p];
            // The state price discounted over the step at the node's own short rate, before it is
            // split among the three targets.
            const double weight = prices[p] * std::exp(-(shift + static_cast<double>(nodes[p]) * spacing) * dt);
            double& down = dense[offset(branch.down_node, first)];
            down = down + weight * branch.down_probability;
            // In the one-node lattice all three references name the same slot, so each is taken
            // and updated in turn rather than read up front.
            double& middle = dense[offset(branch.middle_node, first)];
            middle = middle + weight * branch.middle_probability;
            double& up = dense[offset(branch.up_node, first)];
            up = up + weight * branch.up_probability;
        }
        std::vector<double> next_prices;
        next_prices.reserve(next_nodes.size());
        // Back from node offsets to positions, the order in which levels and transitions are
        // indexed.
        for (const std::int64_t node : next_nodes) next_prices.push_back(dense[offset(node, first)]);
        // Moved away only after its last use in this step. The prices of level n are computed but
        // not stored, so state_prices has n entries.
        lattice.state_prices.push_back(std::move(prices));
        prices = std::move(next_prices);
    }
    return {};
}

// Reverse of the forward induction of level i: from the adjoints of the next
// level's state prices (dense by node offset) and of the shift to those of this
// level's state prices (returned, dense), the spacing and the discount factor;
// adds the probability adjoints the state prices carry.
std::vector<double> fit_adjoint(const HullWhiteLattice& lattice, std::uint64_t i, double dt, double discount,
                                const std::vector<double>& next_price_adjoints, double shift_adjoint,
                                std::vector<double>& probability_adjoints, double& spacing_adjoint,
                                double& discount_adjoint) {
    const std::vector<std::int64_t>& nodes = lattice.levels[i];
    const std::vector<double>& prices = lattice.state_prices[i];
    const std::vector<LatticeTransition>& transitions = lattice.transitions[i];
    const double spacing = lattice.state_spacing[i];
    const double shift = lattice.fitted_shift[i];
    const std::int64_t first_next = lattice.levels[i + 1].front();
    const std::int64_t first = nodes.front();
    // Indexed by node offset, not by position, because the caller passes it on as
    // next_price_adjoints for the step before.
    std::vector<double> price_adjoints(offset(nodes.back(), first) + 1, 0.0);
    for (std::size_t p = 0; p < nodes.size(); ++p) {
        const LatticeTransition& branch = transitions[p];
        const double down = next_price_adjoints[offset(branch.down_node, first_next)];
        const double middle = next_price_adjoints[offset(branch.middle_node, first_next)];
        const double up = next_price_adjoints[offset(branch.up_node, first_next)];
        const double j = static_cast<double>(nodes[p]);
        const double growth = std::exp(-(shift + j * spacing) * dt);
        const double weight = prices[p] * growth;
        // A next-level price is a sum of weight x probability, so the probability's adjoint is the
        // target's adjoint times the weight. It is added to what the caller already put there.
        probability_adjoints[3 * p] += down * weight;
        probability_adjoints[3 * p + 1] += middle * weight;
        probability_adjoints[3 * p + 2] += up * weight;
        const double weight_adjoint =
            down * branch.down_probability + middle * branch.middle_probability + up * branch.up_probability;
        price_adjoints[offset(nodes[p], first)] += weight_adjoint * growth;
        // The weight holds exp(-(shift + j x spacing) x dt), so its derivative in the short rate
        // is -dt x weight; the spacing takes the same amount times j.
        const double exponent_adjoint = -dt * weight_adjoint * weight;
        shift_adjoint += exponent_adjoint;
        spacing_adjoint += exponent_adjoint * j;
    }
    double sum = 0.0;
    for (std::size_t p = 0; p < nodes.size(); ++p) {
        sum = sum + prices[p] * std::exp((static_cast<double>(-nodes[p]) * dt) * spacing);
    }
    // From shift = ln(sum / discount) / dt. The loop above must have finished, since the shift
    // also feeds the weights of its own step and its adjoint has to be complete here.
    const double sum_adjoint = shift_adjoint / (dt * sum);
    discount_adjoint -= shift_adjoint / (dt * discount);
    for (std::size_t p = 0; p < nodes.size(); ++p) {
        const double j = static_cast<double>(-nodes[p]);
        const double factor = std::exp((j * dt) * spacing);
        price_adjoints[offset(nodes[p], first)] += sum_adjoint * factor;
        // The spacing enters a second time through sum, so this comes on top of its share from the
        // weights.
        spacing_adjoint += sum_adjoint * prices[p] * factor * (j * dt);
    }
    return price_adjoints;
}

// Reverse of the branching of step i: the probability adjoints of its
// transitions go to the step's variance and to the spacings of both levels.
void branch_adjoint(const HullWhiteLattice& lattice, std::uint64_t i, double m, double variance,
                    const std::vector<double>& probability_adjoints, double& variance_adjoint,
                    double& spacing_adjoint, double& next_spacing_adjoint) {
    const std::vector<std::int64_t>& nodes = lattice.levels[i];
    const std::vector<LatticeTransition>& transitions = lattice.transitions[i];
    const double previous_dx = lattice.state_spacing[i];
    const double dx = lattice.state_spacing[i + 1];
    for (std::size_t p = 0; p < nodes.size(); ++p) {
        const double down_bar = probability_adjoints[3 * p];
        const double middle_bar = probability_adjoints[3 * p + 1];
        const double up_bar = probability_adjoints[3 * p + 2];
        // Everything below is linear in these three, so a node with none adds nothing.
        if (down_bar == 0.0 && middle_bar == 0.0 && up_bar == 0.0) continue;
        const double j = static_cast<double>(nodes[p]);
        // The target is held fixed: rounding is piecewise constant, so k has no derivative, and
        // eta moves with the mean and dx alone.
        const double k = static_cast<double>(transitions[p].middle_node);
        const double mean = m * (previous_dx * j);
        const double eta = mean - k * dx;
        // Recomputed because the transitions store the clamped and normalised values, which no
        // longer tell which ones were clamped.
        const RawProbabilities raw = raw_probabilities(eta, variance, dx);
        const double down = std::max(raw.down, 0.0);
        const double middle = std::max(raw.middle, 0.0);
        const double up = std::max(raw.up, 0.0);
        const double total = (middle + down) + up;
        // q = c / total for the clamped c: c_bar = (q_bar - sum q_bar q) / total.
        const double weighted = (down_bar * down + middle_bar * middle + up_bar * up) / total;
        // A probability clamped to zero does not react to its raw value, so nothing flows back
        // through it.
        const double raw_down_bar = raw.down > 0.0 ? (down_bar - weighted) / total : 0.0;
        const double raw_middle_bar = raw.middle > 0.0 ? (middle_bar - weighted) / total : 0.0;
        const double raw_up_bar = raw.up > 0.0 ? (up_bar - weighted) / total : 0.0;
        const double eta_squared = eta * eta;
        const double eta_squared_bar =
            (raw_down_bar + raw_up_bar) / (6.0 * variance) - raw_middle_bar / (3.0 * variance);
        // The variance's direct effect, through the eta squared terms. Its effect through dx goes
        // by way of the spacing adjoint, which the caller turns into a variance adjoint.
        variance_adjoint += -(raw_down_bar + raw_up_bar) * eta_squared / (6.0 * variance * variance) +
                            raw_middle_bar * eta_squared / (3.0 * variance * variance);
        const double eta_bar = (raw_up_bar - raw_down_bar) / (2.0 * dx) + 2.0 * eta * eta_squared_bar;
        // dx enters twice: as the divisor in eta / (2 dx), and in eta itself, which subtracts k x
        // dx.
        next_spacing_adjoint += -(raw_up_bar - raw_down_bar) * eta / (2.0 * dx * dx) - k * eta_bar;
        // The mean is m x previous_dx x j, hence the factor m x j. No adjoint is kept for m, so
        // alpha is treated as a constant.
        spacing_adjoint += eta_bar * m * j;
    }
}

}  // namespace

Result<HullWhiteLattice> build_hull_white_lattice(std::uint64_t n, double dt, double alpha,
                                                  const std::vector<double>& step_variances,
                                                  const std::vector<double>& discounts) {
    // Runs before branch and fit so that an oversized grid returns an error instead of allocating
    // its levels.
    CORVANE_TRY(check_lattice_size(n, dt, alpha, step_variances));
    HullWhiteLattice lattice;
    if (is_stochastic(n, step_variances)) {
        CORVANE_TRY(branch(n, dt, alpha, step_variances, lattice));
    } else {
        degenerate(n, lattice);
    }
    CORVANE_TRY(fit(n, dt, discounts, lattice));
    return lattice;
}

// Needs the dt, alpha, variances and discounts the lattice was built with, since shifts and
// probabilities are differentiated by recomputing their parts. The caller must size the adjoint
// vectors beforehand, with three probability entries per node.
void hull_white_lattice_adjoint(const HullWhiteLattice& lattice, double dt, double alpha,
                                const std::vector<double>& step_variances, const std::vector<double>& discounts,
                                LatticeAdjoints& adjoints, std::vector<double>& variance_adjoints,
                                std::vector<double>& discount_adjoints) {
    const std::uint64_t n = lattice.steps();
    const bool stochastic = is_stochastic(n, step_variances);
    const double m = std::exp(-alpha * dt);
    // The last level's state prices feed nothing.
    std::vector<double> price_adjoints(offset(lattice.levels[n].back(), lattice.levels[n].front()) + 1, 0.0);
    // Tests before decrementing, so the unsigned index runs from n - 1 down to 0 and the body is
    // skipped for n = 0.
    for (std::uint64_t i = n; i-- > 0;) {
        price_adjoints = fit_adjoint(lattice, i, dt, discounts[i], price_adjoints, adjoints.shift[i],
                                     adjoints.probabilities[i], adjoints.spacing[i], discount_adjoints[i]);
        // The one-node lattice has constant probabilities and zero spacings: the discounts have
        // received their adjoints from the fit, the variances get none, and the division by the
        // spacing below is avoided.
        if (!stochastic) continue;
        branch_adjoint(lattice, i, m, step_variances[i], adjoints.probabilities[i], variance_adjoints[i],
                       adjoints.spacing[i], adjoints.spacing[i + 1]);
        adjoints.probabilities[i] = {};
        // spacing[i + 1] = sqrt(3 V_i) is complete once step i is reversed.
        variance_adjoints[i] += adjoints.spacing[i + 1] * 1.5 / lattice.state_spacing[i + 1];
    }
    // Level 0 takes its spacing from the first variance too, so that variance gets this second
    // contribution once step 0 is reversed.
    if (stochastic) variance_adjoints[0] += adjoints.spacing[0] * 1.5 / lattice.state_spacing[0];
}

}  // namespace corvane
