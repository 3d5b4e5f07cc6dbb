#include "pricers/fixedincome/backward_fourier_bond_pricer.hpp"

#include <cmath>
#include <complex>
#include <limits>
#include <span>

#include "math/fft.hpp"
#include "pricers/fixedincome/bond_events.hpp"
#include "pricers/fixedincome/bond_market_data.hpp"

namespace corvane {

namespace {

// The complex work buffer on either number type.
template <class T>
struct FourierBuffer;

template <>
struct FourierBuffer<double> {
    using Element = std::complex<double>;
    static Element make(double re) { return {re, 0.0}; }
    static double real(const Element& e) { return e.real(); }
    static void scale(Element& e, double k) { e = Element(e.real() * k, e.imag() * k); }
    static Result<void> forward(std::vector<Element>& values) { return fft_in_place(values, true); }
    static Result<void> inverse(std::vector<Element>& values) {
        CORVANE_TRY(fft_in_place(values, false));
        const double factor = 1.0 / static_cast<double>(values.size());
        for (Element& e : values) scale(e, factor);
        return {};
    }
};

template <>
struct FourierBuffer<DualFwd> {
    using Element = ComplexDual;
    static Element make(const DualFwd& re) { return {re, DualFwd(0.0)}; }
    static DualFwd real(const Element& e) { return e.re; }
    static void scale(Element& e, const DualFwd& k) {
        e.re = e.re * k;
        e.im = e.im * k;
    }
    static Result<void> forward(std::vector<Element>& values) { return fft_in_place_dual(values, true); }
    static Result<void> inverse(std::vector<Element>& values) { return ifft_in_place_dual(values); }
};

// The square root of a variance, 0 without a recorded derivative at 0 (where the
// root has none).
template <class T>
T root_of_variance(const T& variance) {
    using std::sqrt;
    return value_of(variance) > 0.0 ? sqrt(variance) : T(0.0);
}

template <class T>
Result<T> evolve(const CallableBondInputs<T>& inputs, const ShortRateModelView<T>& model,
                 const FourierGridConfiguration& grid, const T& spread) {
    using std::exp;
    using std::log;
    using std::max;
    using std::min;
    using Buffer = FourierBuffer<T>;
    const BondEvents<T> events = CORVANE_TRY(build_bond_events<T>(inputs.leg, inputs.units, inputs.call_windows,
                                                                  inputs.cashflows, inputs.valuation_date,
                                                                  model.time_grid));
    CORVANE_TRY(check_fourier_grid(grid));
    const std::uint64_t n = events.steps;
    if (n >= 4294967296ull) return CoreError::invalid_value("Fourier time-step count exceeds u32");
    const double dt = events.horizon / static_cast<double>(n);
    const double m = std::exp(-model.alpha * dt);
    const std::vector<T> variances = CORVANE_TRY(resolve_hull_white_sigma_schedule<T>(
        model.alpha, std::span<const SigmaNode<T>>(*model.sigma_schedule), n, dt));

    // Grid half-width: the widest unconditional spread of the state, at least six
    // of the largest one-step deviations, never below 1e-4.
    T unconditional(0.0);
    T largest_step(0.0);
    T largest_unconditional(0.0);
    for (std::uint64_t i = 0; i < n; ++i) {
        unconditional = (m * m) * unconditional + variances[i];
        largest_step = max(largest_step, variances[i]);
        largest_unconditional = max(largest_unconditional, unconditional);
    }
    T half_width = max(grid.standard_deviations * root_of_variance(largest_unconditional),
                       6.0 * root_of_variance(largest_step));
    half_width = max(half_width, T(1e-4));
    const std::size_t points = static_cast<std::size_t>(grid.points);
    const double count = static_cast<double>(points);
    const T dx = (2.0 / count) * half_width;
    const T start = -half_width;
    std::vector<T> states;
    states.reserve(points);
    for (std::size_t k = 0; k < points; ++k) states.push_back(static_cast<double>(k) * dx - half_width);

    // Closed-form shift: the integrated state's variance makes the expected
    // discount factor over steps 0..i equal to the curve's P(t_(i+1)).
    std::vector<T> shift;
    shift.reserve(n);
    T state_variance(0.0);
    T integral_variance(0.0);
    T covariance(0.0);
    T accumulated(0.0);
    for (std::uint64_t i = 0; i < n; ++i) {
        if (i + 1 > 4294967295ull) return CoreError::invalid_value("Fourier time index exceeds u32");
        const T discount = CORVANE_TRY(inputs.discount_curve->discount_factor_from_time(static_cast<double>(i + 1) * dt));
        if (!(value_of(discount) > 0.0)) {
            return CoreError::invalid_value("Backward Fourier evolution requires positive discount factors");
        }
        const T next_integral = (dt * dt) * state_variance + ((2.0 * dt) * covariance + integral_variance);
        const T next_state = (m * m) * state_variance + variances[i];
        const T next_accumulated = 0.5 * next_integral - log(discount);
        shift.push_back((next_accumulated - accumulated) / dt);
        covariance = m * (covariance + state_variance * dt);
        integral_variance = next_integral;
        state_variance = next_state;
        accumulated = next_accumulated;
    }

    std::vector<T> values(points, events.cashflows[n]);
    std::vector<typename Buffer::Element> buffer(points);
    std::vector<T> convolved(points);
    constexpr double two_pi = 6.283185307179586;
    const T span_width = count * dx;
    for (std::uint64_t level = n; level-- > 0;) {
        for (std::size_t k = 0; k < points; ++k) buffer[k] = Buffer::make(values[k]);
        CORVANE_TRY(Buffer::forward(buffer));
        for (std::size_t q = 0; q < points; ++q) {
            const double signed_index =
                q > points / 2 ? static_cast<double>(q) - count : static_cast<double>(q);
            const T frequency = (two_pi * signed_index) / span_width;
            Buffer::scale(buffer[q], exp((-0.5 * variances[level]) * (frequency * frequency)));
        }
        CORVANE_TRY(Buffer::inverse(buffer));
        for (std::size_t k = 0; k < points; ++k) convolved[k] = Buffer::real(buffer[k]);
        const std::optional<double>& exercise = events.exercises[level];
        for (std::size_t k = 0; k < points; ++k) {
            const T c = interpolate_on_uniform_grid<T>(convolved, start, dx, m * states[k]);
            T v = c * exp((shift[level] + states[k] + spread) * (-dt));
            if (exercise && !std::isnan(*exercise)) v = min(v, T(*exercise));
            values[k] = v + events.cashflows[level];
        }
    }
    return interpolate_on_uniform_grid<T>(values, start, dx, T(0.0));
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
    const SteppedCouponBond& bond, const MarketIndex& discount_index, const PricingEnvironment& environment) {
    if (bond.call_schedule.empty()) {
        MarketDataResponse response = CORVANE_TRY(resolve_bond_market_data(bond.leg, discount_index, environment));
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
    BondPricingModel found = CORVANE_TRY(find_bond_pricing_model(
        bond_market_data_request(bond.leg, discount_index, bond_evaluation_date(environment)), discount_index,
        environment, configuration, time_grid));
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
