// NodeVolatilitySurface and NodeVolatilityCube: volatilities given at nodes, one
// node per market quote, read by multilinear interpolation. A surface maps an
// option expiry and a smile key to a volatility (bilinear look-up); a cube adds
// the maturity of the underlying (trilinear look-up). An expiry sits at the date
// its option expires, the reference date plus the period, measured in days / 365:
// a node, a look-up by period and a look-up by date all share that one axis, so
// an option expiring on a quote's own date reads exactly that quote's smile, and
// nodes stored under 12M and 1Y form one smile. Maturities are compared by their
// year fractions (period_year_fraction). The node maps keep their own order, which
// fixes the order of the labels and the pillar walks.
//
// The key of a smile is the strike itself on a smile quoted at absolute strikes,
// and the moneyness (strike minus the forward of the option's underlying) on one
// quoted at the money and at offsets from it; key_at gives an option's key.
//
// The node values are tape inputs: link_pillar_sensitivities gives each a fresh
// leaf on the calling thread's tape (or makes it a constant when the tape is not
// recording), and labelled_pillars pairs each node value with the quote
// identifier it came from, in node order.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"
#include "math/interpolation/interpolator.hpp"
#include "volatility/volatility_element.hpp"

namespace corvane {

// The fields both node objects share besides their nodes.
struct VolatilityNodeHeader {
    std::optional<std::vector<std::string>> labels;
    std::optional<std::vector<std::string>> quote_identifiers;
    MarketIndex market_index;
    Date reference_date;
    VolatilityType volatility_type = VolatilityType::Black;
    ExtrapolationPolicy extrapolation_policy = ExtrapolationPolicy::Reject;
    SmileType smile_type = SmileType::Strike;
    SmileKey smile_key = SmileKey::Strike;
};

// What a surface and a cube share: the header, the nodes and the pillar walks
// over the node values in node order.
template <class Nodes>
class NodeVolatilityElement : public VolatilityElement {
public:
    NodeVolatilityElement(VolatilityNodeHeader header, Nodes nodes)
        : header_(std::move(header)), nodes_(std::move(nodes)) {}

    VolatilityType volatility_type() const override { return header_.volatility_type; }
    const MarketIndex& market_index() const override { return header_.market_index; }
    Date reference_date() const override { return header_.reference_date; }
    SmileType smile_type() const override { return header_.smile_type; }
    std::optional<std::vector<std::string>> quote_identifiers() const override { return header_.quote_identifiers; }

    std::optional<std::vector<std::pair<std::string, const DualFwd*>>> labelled_pillars() const override;
    std::optional<std::vector<std::string>> pillar_labels() const override { return header_.labels; }
    void link_pillar_sensitivities() override;

    ExtrapolationPolicy extrapolation_policy() const { return header_.extrapolation_policy; }
    SmileKey smile_key() const { return header_.smile_key; }
    const Nodes& nodes() const { return nodes_; }

    // The key at which an option of this strike on an underlying of this forward
    // reads the smile: the strike, or strike - forward on a moneyness smile.
    double key_at(double strike, double forward) const {
        return header_.smile_key == SmileKey::Moneyness ? strike - forward : strike;
    }
    // The same key on active numbers: on a moneyness smile it moves with the forward.
    DualFwd key_at(double strike, const DualFwd& forward) const {
        return header_.smile_key == SmileKey::Moneyness ? DualFwd(strike) - forward : DualFwd(strike);
    }

protected:
    VolatilityNodeHeader header_;
    Nodes nodes_;
};

extern template class NodeVolatilityElement<SurfaceNodes>;
extern template class NodeVolatilityElement<CubeNodes>;

class NodeVolatilitySurface final : public NodeVolatilityElement<SurfaceNodes> {
public:
    using NodeVolatilityElement::NodeVolatilityElement;

    // The volatility at an expiry (reference date plus the period) and a key.
    // Interpolation "Could not bilinearly interpolate volatility for expiry {} and
    // key {} on {}" when the interpolation has no answer; under Reject it comes
    // wrapped in the surface's expiry and key ranges.
    Result<DualFwd> volatility(const Period& expiry, double key) const;
    // volatility() at the expiry of (expiry - reference date) days. InvalidValue
    // "Unable to transform days into i32." when that count does not fit 32 bits.
    Result<DualFwd> volatility_at_date(Date expiry, double key) const;
    // The same at an active key: the volatility also moves with the key's inputs, by
    // its slope along the smile (on a node the mean of the slopes on either side, 0
    // beyond the first and the last node).
    Result<DualFwd> volatility_at_date(Date expiry, const DualFwd& key) const;

private:
    // volatility(), and into `slope` (when given) its derivative along the smile.
    Result<DualFwd> volatility_and_slope(const Period& expiry, double key, std::optional<double>* slope) const;
};

class NodeVolatilityCube final : public NodeVolatilityElement<CubeNodes> {
public:
    using NodeVolatilityElement::NodeVolatilityElement;

    // Interpolation "Could not trilinearly interpolate volatility for expiry {},
    // maturity {} and key {} on {}" when the interpolation has no answer.
    Result<DualFwd> volatility(const Period& expiry, const Period& maturity, double key) const;
    Result<DualFwd> volatility_at_date(Date expiry, const Period& maturity, double key) const;
};

}  // namespace corvane
