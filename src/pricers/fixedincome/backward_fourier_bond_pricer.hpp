// BackwardFourierEvolutionBondPricer: values the same callable bonds as the tree
// pricer under the same Hull-White model, carrying the bond's value as a function
// of the state on a uniform grid backwards from maturity. Each step applies the
// Gaussian transition point by point over neighbouring points, the values taken
// flat beyond the grid's ends (fourier_step_kernel.hpp), reads the result back at
// the mean-reverted states by cubic interpolation (linear in the end cells),
// discounts at the fitted short rate plus the spread and applies the call. The
// shift of the short rate is fitted to the curve in closed form. Floating coupons
// are laid by the state as on the tree (lay_floating_coupons).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ad/forward.hpp"
#include "environment/pricing_environment.hpp"
#include "foundation/errors/result.hpp"
#include "indices/market_index.hpp"
#include "instruments/fixedincome/stepped_coupon_bond.hpp"
#include "pricers/fixedincome/bond_records.hpp"
#include "pricers/fixedincome/callable_bond_model.hpp"

namespace corvane {

// The most values (levels times grid points) one valuation may hold; a grid that
// would need more is refused with an InvalidValue before anything is built.
inline constexpr std::uint64_t max_fourier_values = std::uint64_t{1} << 26;

struct BackwardFourierEvolutionBondPricer {
    // As TreeBasedBondPricer::check_configuration, for a BackwardFourierEvolution
    // configuration (InvalidValue "BackwardFourierEvolutionBondPricer requires a
    // BackwardFourierEvolution context configuration, got <debug>"); the model
    // carries the configuration's Fourier grid.
    static Result<CallableBondSetup<FourierCallableBondModel>> check_configuration(
        const SteppedCouponBond& bond, const MarketIndex& discount_index, const PricingEnvironment& environment,
        std::span<const CurrencyPair> fx_pairs = {});

    static Result<double> price(const CallableBondInputs<double>& inputs,
                                const std::optional<FourierCallableBondModel>& model, double spread);
    static Result<DualFwd> price_ad(const CallableBondInputs<DualFwd>& inputs,
                                    const std::optional<ActiveFourierCallableBondModel>& model,
                                    const DualFwd& spread);
};

// Linear interpolation of values p on the grid a + k b at y, flat beyond both ends.
template <class T>
T interpolate_on_uniform_grid(const std::vector<T>& p, const T& a, const T& b, const T& y);

inline DualFwd interpolate_on_uniform_grid_ad(const std::vector<DualFwd>& p, const DualFwd& a, const DualFwd& b,
                                              const DualFwd& y) {
    return interpolate_on_uniform_grid<DualFwd>(p, a, b, y);
}

}  // namespace corvane
