#include "volatility/volatility_builder.hpp"

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>

namespace corvane {

namespace {

std::string debug_optional_index(const std::optional<MarketIndex>& index) {
    return index ? "Some(" + index->debug() + ")" : std::string("None");
}

// One node read from a quote: its coordinates, the identifier and the volatility.
struct NodeQuote {
    std::string identifier;
    Period expiry;
    std::optional<Period> tenor;  // cubes only
    double key = 0.0;
    double value = 0.0;
};

// What differs between the two builds: the object's name in messages and whether
// the node needs the tenor of the underlying.
struct BuildKind {
    const char* name;  // "surface" or "cube"
    bool with_tenor;
};

// Steps common to both builds up to the node check, for one identifier.
Result<NodeQuote> read_node_quote(const std::string& identifier, const MarketIndex& index, const QuoteStore& store,
                                  Level level, const BuildKind& kind) {
    const std::optional<Quote> quote = store.get(identifier);
    if (!quote) return CoreError::not_found("Quote not found: " + identifier);
    Result<double> value = quote->value(level);
    if (!value) {
        return CoreError::with_context(value.error(), "reading " + std::string(level_name(level)) +
                                                          " volatility quote '" + identifier + "'");
    }
    const QuoteFields& fields = quote->fields;
    if (!fields.market_index || !(*fields.market_index == index)) {
        return CoreError::invalid_value("Quote " + identifier + " belongs to " +
                                        debug_optional_index(fields.market_index) + ", expected " + kind.name +
                                        " index " + index.to_string());
    }
    if (!fields.expiry) return CoreError::invalid_value("Quote " + identifier + " missing option_expiry");
    if (kind.with_tenor && !fields.tenor) return CoreError::invalid_value("Quote " + identifier + " missing tenor");
    if (!fields.strike) return CoreError::invalid_value("Quote " + identifier + " missing strike");

    NodeQuote node{identifier, *fields.expiry, kind.with_tenor ? fields.tenor : std::nullopt,
                   normalized_key(fields.strike->kind() == Strike::Kind::Atm ? 0.0 : fields.strike->value()), *value};
    const bool valid = std::isfinite(node.value) && !(node.value < 0.0) && std::isfinite(node.key) &&
                       period_year_fraction(node.expiry) > 0.0 &&
                       (!node.tenor || period_year_fraction(*node.tenor) > 0.0);
    if (!valid) {
        return CoreError::invalid_value(std::string("Invalid volatility ") + kind.name + " node " + identifier +
                                        ": require positive periods, a finite key, and finite non-negative "
                                        "volatility");
    }
    return node;
}

VolatilityNodeHeader make_header(const auto& configuration, std::vector<std::string> labels, Date reference_date) {
    std::vector<std::string> identifiers = labels;
    return VolatilityNodeHeader{std::move(labels),
                                std::move(identifiers),
                                configuration.market_index,
                                reference_date,
                                configuration.volatility_type,
                                configuration.extrapolation_policy,
                                configuration.smile_type};
}

constexpr BuildKind surface_kind{"surface", false};
constexpr BuildKind cube_kind{"cube", true};

Result<NodeVolatilitySurface> build_surface(const VolatilitySurfaceConfiguration& configuration,
                                            const QuoteStore& store, Level level) {
    const MarketIndex& index = configuration.market_index;
    if (configuration.quotes.empty()) {
        return CoreError::invalid_value("Volatility surface for " + index.to_string() +
                                        " requires at least one quote");
    }
    std::set<std::pair<double, double>> taken;
    std::map<Period, std::map<double, std::string, KeyNodeOrder>, PeriodNodeOrder> label_map;
    SurfaceNodes nodes;
    for (const std::string& identifier : configuration.quotes) {
        const NodeQuote node = CORVANE_TRY(read_node_quote(identifier, index, store, level, surface_kind));
        if (!taken.emplace(period_year_fraction(node.expiry), node.key).second) {
            return CoreError::invalid_value("Duplicate volatility surface coordinates for quote " + identifier);
        }
        label_map[node.expiry][node.key] = identifier;
        nodes[node.expiry][node.key] = DualFwd::variable(node.value);
    }
    std::vector<std::string> labels;
    for (const auto& [expiry, smile] : label_map) {
        for (const auto& [key, identifier] : smile) labels.push_back(identifier);
    }
    return NodeVolatilitySurface(make_header(configuration, std::move(labels), store.reference_date()),
                                 std::move(nodes));
}

Result<NodeVolatilityCube> build_cube(const VolatilityCubeConfiguration& configuration, const QuoteStore& store,
                                      Level level) {
    const MarketIndex& index = configuration.market_index;
    if (configuration.quotes.empty()) {
        return CoreError::invalid_value("Volatility cube for " + index.to_string() + " requires at least one quote");
    }
    std::set<std::tuple<double, double, double>> taken;
    std::map<Period, std::map<Period, std::map<double, std::string, KeyNodeOrder>, PeriodNodeOrder>, PeriodNodeOrder>
        label_map;
    CubeNodes nodes;
    for (const std::string& identifier : configuration.quotes) {
        const NodeQuote node = CORVANE_TRY(read_node_quote(identifier, index, store, level, cube_kind));
        if (!taken.emplace(period_year_fraction(node.expiry), period_year_fraction(*node.tenor), node.key).second) {
            return CoreError::invalid_value("Duplicate volatility cube coordinates for quote " + identifier);
        }
        label_map[node.expiry][*node.tenor][node.key] = identifier;
        nodes[node.expiry][*node.tenor][node.key] = DualFwd::variable(node.value);
    }
    std::vector<std::string> labels;
    for (const auto& [expiry, maturities] : label_map) {
        for (const auto& [maturity, smile] : maturities) {
            for (const auto& [key, identifier] : smile) labels.push_back(identifier);
        }
    }
    return NodeVolatilityCube(make_header(configuration, std::move(labels), store.reference_date()),
                              std::move(nodes));
}

}  // namespace

Result<VolatilitySurfaceMap> build_volatility_surfaces(
    const std::vector<VolatilitySurfaceConfiguration>& configurations, const QuoteStore& quote_store, Level level) {
    VolatilitySurfaceMap surfaces;
    for (const VolatilitySurfaceConfiguration& configuration : configurations) {
        Result<NodeVolatilitySurface> surface = build_surface(configuration, quote_store, level);
        if (!surface) {
            return CoreError::with_context(surface.error(),
                                           "building volatility surface " + configuration.market_index.to_string());
        }
        VolatilitySurfaceElement element = VolatilitySurfaceElement::make(std::move(surface).take());
        if (!surfaces.emplace(configuration.market_index, std::move(element)).second) {
            return CoreError::invalid_value("Duplicate volatility surface configuration for index " +
                                            configuration.market_index.to_string());
        }
    }
    return surfaces;
}

Result<VolatilityCubeMap> build_volatility_cubes(const std::vector<VolatilityCubeConfiguration>& configurations,
                                                 const QuoteStore& quote_store, Level level) {
    VolatilityCubeMap cubes;
    for (const VolatilityCubeConfiguration& configuration : configurations) {
        Result<NodeVolatilityCube> cube = build_cube(configuration, quote_store, level);
        if (!cube) {
            return CoreError::with_context(cube.error(),
                                           "building volatility cube " + configuration.market_index.to_string());
        }
        VolatilityCubeElement element = VolatilityCubeElement::make(std::move(cube).take());
        if (!cubes.emplace(configuration.market_index, std::move(element)).second) {
            return CoreError::invalid_value("Duplicate volatility cube configuration for index " +
                                            configuration.market_index.to_string());
        }
    }
    return cubes;
}

}  // namespace corvane
