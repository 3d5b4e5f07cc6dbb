#include "pricers/fixedincome/backward_fourier_bond_pricer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <span>
#include <string>
#include <type_traits>

#include "ad/composites.hpp"

#include "foundation/text/float_text.hpp"
#include "pricers/fixedincome/bond_events.hpp"
#include "pricers/fixedincome/bond_market_data.hpp"
#include "pricers/fixedincome/fourier_step_kernel.hpp"

namespace corvane {

namespace {

// The square root of a variance, 0 (without a derivative) at 0.
double root_of_variance(double variance) { return variance > 0.0 ? std::sqrt(variance) : 0.0; }

// The larger of two numbers and which one moves it: 1 the first, 2 the second, 0
// neither (a tie).
struct Larger {
    double value;
    int source;
};
Larger larger(double a, double b) { return {a >= b ? a : b, a > b ? 1 : (b > a ? 2 : 0)}; }

// The state grid: its half-width L from the step variances, and which variance
// (directly or through the unconditional variance) sets it.
struct StateGrid {
    double half_width = 0.0;
    double dx = 0.0;
    std::vector<double> states;
    // L = scale x sqrt(variance at `variance_source`), or a constant when the
    // source is none; `unconditional` says whether the source is S_i or V_i.
    std::optional<std::uint64_t> variance_source;
    bool unconditional = false;
    double scale = 0.0;
};

StateGrid state_grid(const std::vector<double>& variances, double m, const FourierGridConfiguration& grid) {
    // The widest unconditional spread of the state, at least six of the largest
    // one-step deviations, never below 1e-4. A running maximum moves with the
    // value that raised it last; a tie leaves it without a source.
    double unconditional = 0.0;
    Larger largest_step{0.0, 0};
    Larger largest_unconditional{0.0, 0};
    std::optional<std::uint64_t> step_source;
    std::optional<std::uint64_t> unconditional_source;
    for (std::uint64_t i = 0; i < variances.size(); ++i) {
        unconditional = (m * m) * unconditional + variances[i];
        largest_step = larger(largest_step.value, variances[i]);
        if (largest_step.source == 2) step_source = i;
        if (largest_step.source == 0) step_source.reset();
        largest_unconditional = larger(largest_unconditional.value, unconditional);
        if (largest_unconditional.source == 2) unconditional_source = i;
        if (largest_unconditional.source == 0) unconditional_source.reset();
    }
    StateGrid result;
    const double wide = grid.standard_deviations * root_of_variance(largest_unconditional.value);
    const double narrow = 6.0 * root_of_variance(largest_step.value);
    const Larger width = larger(wide, narrow);
    const Larger floored = larger(width.value, 1e-4);
    result.half_width = floored.value;
    if (floored.source == 1 && width.source == 1 && largest_unconditional.value > 0.0) {
        result.variance_source = unconditional_source;
        result.unconditional = true;
        result.scale = grid.standard_deviations;
    } else if (floored.source == 1 && width.source == 2 && largest_step.value > 0.0) {
        result.variance_source = step_source;
        result.scale = 6.0;
    }
    const std::size_t points = static_cast<std::size_t>(grid.points);
    result.dx = (2.0 / static_cast<double>(points)) * result.half_width;
    result.states.reserve(points);
    for (std::size_t k = 0; k < points; ++k) {
        result.states.push_back(static_cast<double>(k) * result.dx - result.half_width);
    }
    return result;
}

// Closed-form shift: the integrated state's variance makes the expected discount
// factor over steps 0..i equal to the curve's P(t_(i+1)).
std::vector<double> fitted_shift(const std::vector<double>& variances, const std::vector<double>& discounts, double dt,
                                 double m) {
    std::vector<double> shift;
    shift.reserve(variances.size());
    double state_variance = 0.0;
    double integral_variance = 0.0;
    double covariance = 0.0;
    double accumulated = 0.0;
    for (std::size_t i = 0; i < variances.size(); ++i) {
        const double next_integral = (dt * dt) * state_variance + ((2.0 * dt) * covariance + integral_variance);
        const double next_state = (m * m) * state_variance + variances[i];
        const double next_accumulated = 0.5 * next_integral - std::log(discounts[i]);
        shift.push_back((next_accumulated - accumulated) / dt);
        covariance = m * (covariance + state_variance * dt);
        integral_variance = next_integral;
        state_variance = next_state;
        accumulated = next_accumulated;
    }
    return shift;
}

// Reverse of fitted_shift: adds the adjoints of the variances and the discounts.
void fitted_shift_adjoint(const std::vector<double>& shift_adjoints, const std::vector<double>& discounts, double dt,
                          double m, std::vector<double>& variance_adjoints, std::vector<double>& discount_adjoints) {
    double state_bar = 0.0;
    double covariance_bar = 0.0;
    double integral_bar = 0.0;
    double accumulated_bar = 0.0;
    for (std::size_t i = shift_adjoints.size(); i-- > 0;) {
        accumulated_bar += shift_adjoints[i] / dt;
        discount_adjoints[i] -= accumulated_bar / discounts[i];
        integral_bar += 0.5 * accumulated_bar;
        variance_adjoints[i] += state_bar;
        const double previous_state_bar = (dt * dt) * integral_bar + (m * m) * state_bar + m * dt * covariance_bar;
        covariance_bar = (2.0 * dt) * integral_bar + m * covariance_bar;
        state_bar = previous_state_bar;
        accumulated_bar = -shift_adjoints[i] / dt;
    }
}

// How a point y of the state grid a + k b is read from values there: four-point
// (cubic) Lagrange interpolation inside, linear in the two end cells, flat beyond
// the ends. The values are convex in the state (discount bonds are exponential
// in it), so a linear read overstates them by a bias that adds up over the steps;
// the cubic read cuts it by about (b B)^2 for a bond of duration B.
struct GridRead {
    std::size_t first = 0;               // the first of the points read
    std::size_t count = 0;               // 0 (NaN), 1 (flat), 2 (linear) or 4 (cubic)
    std::array<double, 4> weights{};     // of points first .. first + count - 1
    std::array<double, 4> slopes{};      // their derivatives in the position d = (y - a) / b
};

GridRead grid_read(std::size_t size, double a, double b, double y) {
    const double d = (y - a) / b;
    const double last = static_cast<double>(size - 1);
    GridRead read;
    if (std::isnan(d)) return read;
    if (d <= 0.0 || d >= last) {
        read.first = d <= 0.0 ? 0 : size - 1;
        read.count = 1;
        read.weights[0] = 1.0;
        return read;
    }
    const double cell = std::floor(d);
    const std::size_t i = static_cast<std::size_t>(cell);
    const double w = d - cell;
    if (i == 0 || i + 2 >= size) {
        read.first = i;
        read.count = 2;
        read.weights = {1.0 - w, w, 0.0, 0.0};
        read.slopes = {-1.0, 1.0, 0.0, 0.0};
    } else {
        // Lagrange weights of the points i - 1, i, i + 1, i + 2 at offset w from i.
        const double up = w + 1.0;
        const double down = w - 1.0;
        const double down2 = w - 2.0;
        read.first = i - 1;
        read.count = 4;
        read.weights = {-(w * down * down2) / 6.0, (up * down * down2) / 2.0, -(up * w * down2) / 2.0,
                        (up * w * down) / 6.0};
        read.slopes = {-((3.0 * w - 6.0) * w + 2.0) / 6.0, ((3.0 * w - 4.0) * w - 1.0) / 2.0,
                       -((3.0 * w - 2.0) * w - 2.0) / 2.0, (3.0 * w * w - 1.0) / 6.0};
    }
    return read;
}

double read_value(const GridRead& read, std::span<const double> p) {
    if (read.count == 0) return std::numeric_limits<double>::quiet_NaN();
    double value = 0.0;
    for (std::size_t j = 0; j < read.count; ++j) value += read.weights[j] * p[read.first + j];
    return value;
}

// The one-step discount factor at step i and grid point k, exp(-(shift_i + x_k +
// spread) dt), as the product of a factor per step and one per point: the steps
// share the points' factors, so a step costs a product per point, not an
// exponential. Where a factor alone would leave the normal range (an exponent
// of several hundred: a long step, an extreme spread), the factor is taken whole
// at each point instead, so that no infinity meets a zero.
struct OneStepDiscounts {
    std::vector<double> step;   // exp(-(shift_i + spread) dt)
    std::vector<double> state;  // exp(-x_k dt)
    bool shared = true;         // every factor finite and normal
};

OneStepDiscounts one_step_discounts(const std::vector<double>& shift, double spread,
                                    const std::vector<double>& states, double dt) {
    OneStepDiscounts discounts;
    const auto add = [&](std::vector<double>& factors, double exponent) {
        factors.push_back(std::exp(exponent));
        discounts.shared = discounts.shared && std::isnormal(factors.back());
    };
    discounts.step.reserve(shift.size());
    for (const double rate : shift) add(discounts.step, (rate + spread) * (-dt));
    discounts.state.reserve(states.size());
    for (const double state : states) add(discounts.state, state * (-dt));
    return discounts;
}

// Everything one evolution works on, in plain numbers.
struct Evolution {
    std::uint64_t n;
    double dt;
    double m;
    std::vector<double> variances;
    StateGrid grid;
    std::vector<double> shift;
    std::vector<double> cashflows;
    const std::vector<std::optional<double>>* exercises;
    std::vector<double> forfeits;  // empty without floating coupons the model sets
    double spread;
    // Per grid point, the read at its mean-reverted state m x_k: the same on every
    // step, since the grid and m are.
    std::vector<GridRead> reverted;
    OneStepDiscounts discounts;
};

std::vector<GridRead> reverted_reads(const StateGrid& grid, double m) {
    std::vector<GridRead> reads;
    reads.reserve(grid.states.size());
    for (const double state : grid.states) {
        reads.push_back(grid_read(grid.states.size(), -grid.half_width, grid.dx, m * state));
    }
    return reads;
}

// The value at grid point k of a level before its cashflow, from the convolved
// values of the level above.
struct PointValue {
    double interpolated;
    double discount;
    double value;
    bool called;  // the call amount, not the continuation, is the value (ties too)
};

PointValue point_value(const Evolution& e, std::uint64_t level, std::size_t k, std::span<const double> convolved) {
    const double c = read_value(e.reverted[k], convolved);
    const double discount = e.discounts.shared
                                 ? e.discounts.step[level] * e.discounts.state[k]
                                 : std::exp((e.shift[level] + e.grid.states[k] + e.spread) * (-e.dt));
    PointValue point{c, discount, c * discount, false};
    point.called = issuer_calls(point.value, (*e.exercises)[level], forfeit_at(e.forfeits, level));
    return point;
}

// Backward evolution from the last level; `levels`, when given, keeps every
// level's values for the reverse pass.
double evolve_values(const Evolution& e, StepKernels& kernels, std::vector<std::vector<double>>* levels) {
    const std::size_t points = e.grid.states.size();
    std::vector<double> values(points, e.cashflows[e.n]);
    std::vector<double> convolved(points);
    ConvolutionWork work;
    if (levels) levels->resize(e.n + 1);
    for (std::uint64_t level = e.n; level-- > 0;) {
        convolve(values, kernels.of(e.variances[level]), work, convolved);
        if (levels) (*levels)[level + 1] = values;
        for (std::size_t k = 0; k < points; ++k) {
            values[k] = point_value(e, level, k, convolved).value + e.cashflows[level];
        }
    }
    const double result = read_value(grid_read(points, -e.grid.half_width, e.grid.dx, 0.0), values);
    if (levels) (*levels)[0] = std::move(values);
    return result;
}

// Adjoints of one read of the state grid: to the values, and to the grid's
// half-width and spacing and the point read.
struct InterpolationAdjoint {
    double start = 0.0;
    double step = 0.0;
    double point = 0.0;
};

InterpolationAdjoint interpolate_adjoint(const GridRead& read, std::span<const double> p, double a, double b,
                                         double y, double bar, std::span<double> p_bar) {
    if (read.count < 2) {
        if (read.count == 1) p_bar[read.first] += bar;
        return {};
    }
    double d_bar = 0.0;
    for (std::size_t j = 0; j < read.count; ++j) {
        p_bar[read.first + j] += read.weights[j] * bar;
        d_bar += read.slopes[j] * p[read.first + j];
    }
    d_bar *= bar;
    return {-d_bar / b, -d_bar * (y - a) / (b * b), d_bar / b};
}

struct FourierAdjoints {
    std::vector<double> variances;
    std::vector<double> shift;
    std::vector<double> cashflows;
    std::vector<double> forfeits;  // as many as the events'
    double half_width = 0.0;
    double spread = 0.0;
};

// Reverse pass of the evolution, level 0 upwards: each step's convolution of the
// level above is recomputed from the stored values.
FourierAdjoints evolve_adjoint(const Evolution& e, StepKernels& kernels,
                               const std::vector<std::vector<double>>& levels) {
    const std::size_t points = e.grid.states.size();
    const double count = static_cast<double>(points);
    const double a = -e.grid.half_width;
    const double b = e.grid.dx;
    FourierAdjoints adjoints;
    adjoints.variances.assign(e.n, 0.0);
    adjoints.shift.assign(e.n, 0.0);
    adjoints.cashflows.assign(e.n + 1, 0.0);
    adjoints.forfeits.assign(e.forfeits.size(), 0.0);
    double start_bar = 0.0;
    double dx_bar = 0.0;
    std::vector<double> state_bar(points, 0.0);
    std::vector<double> bar(points, 0.0);
    const InterpolationAdjoint root = interpolate_adjoint(grid_read(points, a, b, 0.0), levels[0], a, b, 0.0, 1.0, bar);
    start_bar += root.start;
    dx_bar += root.step;
    std::vector<double> convolved(points);
    std::vector<double> slopes_convolved(points);
    ConvolutionWork work;
    std::vector<double> convolved_bar(points);
    for (std::uint64_t level = 0; level < e.n; ++level) {
        const StepKernel& kernel = kernels.of(e.variances[level]);
        convolve_with_slopes(levels[level + 1], kernel, work, convolved, slopes_convolved);
        std::fill(convolved_bar.begin(), convolved_bar.end(), 0.0);
        for (std::size_t k = 0; k < points; ++k) {
            const double value_bar = bar[k];
            if (value_bar == 0.0) continue;
            adjoints.cashflows[level] += value_bar;
            const PointValue point = point_value(e, level, k, convolved);
            if (point.called) {
                // Worth the call amount less the forfeit.
                if (!adjoints.forfeits.empty()) adjoints.forfeits[level] -= value_bar;
                continue;
            }
            const double exponent_bar = value_bar * point.interpolated * point.discount * (-e.dt);
            adjoints.shift[level] += exponent_bar;
            adjoints.spread += exponent_bar;
            state_bar[k] += exponent_bar;
            const InterpolationAdjoint read = interpolate_adjoint(e.reverted[k], convolved, a, b, e.m * e.grid.states[k],
                                                                  value_bar * point.discount, convolved_bar);
            start_bar += read.start;
            dx_bar += read.step;
            state_bar[k] += e.m * read.point;
        }
        std::fill(bar.begin(), bar.end(), 0.0);
        const KernelAdjoint kernel_bar =
            convolve_adjoint(slopes_convolved, kernel, e.variances[level], b, convolved_bar, bar, work);
        adjoints.variances[level] += kernel_bar.variance;
        dx_bar += kernel_bar.dx;
    }
    for (const double value_bar : bar) adjoints.cashflows[e.n] += value_bar;
    // x_k = k dx - L, start = -L, dx = (2 / N) L.
    double half_width_bar = -start_bar + dx_bar * (2.0 / count);
    for (std::size_t k = 0; k < points; ++k) {
        half_width_bar += state_bar[k] * (static_cast<double>(k) * (2.0 / count) - 1.0);
    }
    adjoints.half_width = half_width_bar;
    return adjoints;
}

// Reverse of the half-width: onto the variance that set it.
void half_width_adjoint(const StateGrid& grid, double half_width_bar, double m,
                        std::vector<double>& variance_adjoints, const std::vector<double>& variances) {
    if (!grid.variance_source) return;
    const std::uint64_t source = *grid.variance_source;
    double variance = variances[source];
    if (grid.unconditional) {
        variance = 0.0;
        for (std::uint64_t i = 0; i <= source; ++i) variance = (m * m) * variance + variances[i];
    }
    double bar = half_width_bar * grid.scale * 0.5 / std::sqrt(variance);
    if (!grid.unconditional) {
        variance_adjoints[source] += bar;
        return;
    }
    for (std::uint64_t i = source + 1; i-- > 0;) {
        variance_adjoints[i] += bar;
        bar *= m * m;
    }
}

// How many of the state's deviations the grid must reach past where the
// discounting draws it.
constexpr double held_deviations = 4.0;

// The half-width the valuation needs: under the forward measure to the last step,
// whose weights the discounting of every path gives, the state at step i is
// centred at -Cov(x_i, Y), Y = sum of x_k dt over all steps, not at 0; the grid
// must reach four of its deviations past that centre. It then leaves out a mass
// of 3e-5 of the state, which moves a long bond callable only near its end by
// some 1e-5 per 100 (three deviations: 2e-3), below what the lattice's spacing
// costs. Cov(x_i, Y) = C_i + S_i b_i, with C_i the covariance of x_i with the sum
// before it (as in fitted_shift) and b_i = dt (1 + m + ... + m^(n-1-i)).
double needed_half_width(const std::vector<double>& variances, double dt, double m) {
    const std::size_t n = variances.size();
    std::vector<double> remaining(n + 1, 0.0);
    for (std::size_t i = n; i-- > 0;) remaining[i] = dt + m * remaining[i + 1];
    double state_variance = 0.0;
    double covariance = 0.0;
    double needed = 0.0;
    for (std::size_t i = 0; i <= n; ++i) {
        const double centre = covariance + state_variance * remaining[i];
        needed = std::max(needed, std::abs(centre) + held_deviations * root_of_variance(state_variance));
        if (i == n) break;
        covariance = m * (covariance + state_variance * dt);
        state_variance = (m * m) * state_variance + variances[i];
    }
    return needed;
}

// InvalidValue when the configured grid falls short of needed_half_width, naming
// the standard_deviations that would reach it.
Result<void> check_grid_holds(const StateGrid& grid, const std::vector<double>& variances, double dt, double m,
                              const FourierGridConfiguration& configuration) {
    const double needed = needed_half_width(variances, dt, m);
    if (!(needed > grid.half_width) || !(grid.half_width > 0.0)) return {};
    const double deviations = std::ceil(configuration.standard_deviations * needed / grid.half_width);
    return CoreError::invalid_value(
        "Backward Fourier evolution: the state grid of " + message_float(configuration.standard_deviations) +
        " standard deviations does not hold the Hull-White state, which the discounting draws " +
        message_float(std::round(needed / grid.half_width * configuration.standard_deviations)) +
        " of them from the centre; set fourier_grid.standard_deviations to at least " +
        message_float(deviations) + " (and points in proportion), or value the bond on the TreeBased lattice");
}

CoreError too_many_values(std::uint64_t levels, std::uint64_t points) {
    return CoreError::invalid_value("Backward Fourier evolution needs " + std::to_string(levels) + " levels of " +
                                    std::to_string(points) + " points, more than the " +
                                    std::to_string(max_fourier_values) +
                                    " values a valuation may hold; use fewer time steps or points");
}

template <class T>
Result<T> evolve(const CallableBondInputs<T>& inputs, const ShortRateModelView<T>& model,
                 const FourierGridConfiguration& grid_configuration, const T& spread) {
    const BondGrid grid = CORVANE_TRY(bond_grid(inputs.cashflows, inputs.valuation_date, model.time_grid));
    CORVANE_TRY(check_fourier_grid(grid_configuration));
    const std::uint64_t n = grid.steps;
    if (n >= 4294967296ull) return CoreError::invalid_value("Fourier time-step count exceeds u32");
    const std::uint64_t points = grid_configuration.points;
    if (points > max_fourier_values || n + 1 > max_fourier_values / points) return too_many_values(n + 1, points);
    BondEvents<T> events = CORVANE_TRY(build_bond_events<T>(inputs.leg, inputs.units, inputs.call_windows,
                                                            inputs.cashflows, inputs.valuation_date,
                                                            model.time_grid));
    const double dt = events.horizon / static_cast<double>(n);
    const double m = std::exp(-model.alpha * dt);
    const std::vector<T> variances = CORVANE_TRY(resolve_hull_white_sigma_schedule<T>(
        model.alpha, std::span<const SigmaNode<T>>(*model.sigma_schedule), n, dt));
    const std::vector<T> discounts = CORVANE_TRY(grid_discount_factors<T>(
        *inputs.discount_curve, inputs.valuation_date, model.time_grid.day_counter, dt, n));
    const std::vector<double> plain_discounts = values_of(discounts);
    for (const double discount : plain_discounts) {
        if (!(discount > 0.0)) {
            return CoreError::invalid_value("Backward Fourier evolution requires positive discount factors");
        }
    }
    CORVANE_TRY(lay_floating_coupons<T>(events, inputs, discounts, spread, model.time_grid));
    Evolution e{n, dt, m, values_of(variances), {}, {}, values_of(events.cashflows), &events.exercises,
                values_of(events.forfeits), value_of(spread)};
    e.grid = state_grid(e.variances, m, grid_configuration);
    CORVANE_TRY(check_grid_holds(e.grid, e.variances, dt, m, grid_configuration));
    e.shift = fitted_shift(e.variances, plain_discounts, dt, m);
    e.reverted = reverted_reads(e.grid, m);
    e.discounts = one_step_discounts(e.shift, e.spread, e.grid.states, dt);
    StepKernels kernels(static_cast<std::size_t>(points), e.grid.dx);
    if constexpr (std::is_same_v<T, double>) {
        return evolve_values(e, kernels, nullptr);
    } else {
        // The evolution is differentiated by its own reverse pass over the stored
        // levels and enters the tape as one node over the variances, the discount
        // factors, the cashflows and the spread; unrecorded, the value alone.
        if (inputs.tape == TapeUse::ValueOnly) return T(evolve_values(e, kernels, nullptr));
        std::vector<std::vector<double>> levels;
        const double value = evolve_values(e, kernels, &levels);
        FourierAdjoints adjoints = evolve_adjoint(e, kernels, levels);
        levels = {};
        std::vector<double> discount_adjoints(n, 0.0);
        fitted_shift_adjoint(adjoints.shift, plain_discounts, dt, m, adjoints.variances, discount_adjoints);
        half_width_adjoint(e.grid, adjoints.half_width, m, adjoints.variances, e.variances);
        return record_bond_valuation(value, variances, adjoints.variances, discounts, discount_adjoints,
                                     events.cashflows, adjoints.cashflows, events.forfeits, adjoints.forfeits, spread,
                                     adjoints.spread);
    }
}

}  // namespace

template <class T>
T interpolate_on_uniform_grid(const std::vector<T>& p, const T& a, const T& b, const T& y) {
    const T d = (y - a) / b;
    const double position = value_of(d);
    const double last = static_cast<double>(p.size() - 1);
    // A NaN position has no cell; its value is NaN, never an out-of-range read.
    if (std::isnan(position)) return p[0] * std::numeric_limits<double>::quiet_NaN();
    if (position <= 0.0) return p[0];
    if (position >= last) return p.back();
    const double cell = std::floor(position);
    const std::size_t i = static_cast<std::size_t>(cell);
    const T w = d - cell;
    return (1.0 - w) * p[i] + w * p[i + 1];
}

template double interpolate_on_uniform_grid<double>(const std::vector<double>&, const double&, const double&,
                                                    const double&);
template DualFwd interpolate_on_uniform_grid<DualFwd>(const std::vector<DualFwd>&, const DualFwd&, const DualFwd&,
                                                      const DualFwd&);

Result<CallableBondSetup<FourierCallableBondModel>> BackwardFourierEvolutionBondPricer::check_configuration(
    const SteppedCouponBond& bond, const MarketIndex& discount_index, const PricingEnvironment& environment,
    std::span<const CurrencyPair> fx_pairs) {
    if (bond.call_schedule.empty()) {
        MarketDataResponse response =
            CORVANE_TRY(resolve_bond_market_data(bond.leg, discount_index, environment, bond.identifier, fx_pairs));
        return CallableBondSetup<FourierCallableBondModel>{std::move(response), std::nullopt};
    }
    const PricerConfiguration configuration = CORVANE_TRY(find_bond_pricer_configuration(environment));
    const auto* fourier = std::get_if<PricerImplementation::BackwardFourierEvolution>(&configuration.pricer.value);
    if (fourier == nullptr) {
        return CoreError::invalid_value(
            "BackwardFourierEvolutionBondPricer requires a BackwardFourierEvolution context configuration, got " +
            debug(configuration.pricer));
    }
    TimeGridConfiguration time_grid = fourier->time_grid;
    MarketDataRequest request =
        CORVANE_TRY(bond_market_data_request(bond.leg, discount_index, bond_evaluation_date(environment), fx_pairs));
    BondPricingModel found = CORVANE_TRY(find_bond_pricing_model(std::move(request), discount_index, environment,
                                                                 configuration, time_grid, bond.identifier));
    return CallableBondSetup<FourierCallableBondModel>{
        std::move(found.response), FourierCallableBondModel{std::move(found.model), fourier->fourier_grid}};
}

Result<double> BackwardFourierEvolutionBondPricer::price(const CallableBondInputs<double>& inputs,
                                                         const std::optional<FourierCallableBondModel>& model,
                                                         double spread) {
    if (!model) return discounted_value_at_spread<double>(inputs, spread);
    return evolve<double>(inputs, model_view(model->model), model->fourier_grid, spread);
}

Result<DualFwd> BackwardFourierEvolutionBondPricer::price_ad(const CallableBondInputs<DualFwd>& inputs,
                                                             const std::optional<ActiveFourierCallableBondModel>& model,
                                                             const DualFwd& spread) {
    if (!model) return discounted_value_at_spread<DualFwd>(inputs, spread);
    return evolve<DualFwd>(inputs, model_view(model->model), model->fourier_grid, spread);
}

}  // namespace corvane
