/*
 * Turns the quote identifiers of each configuration into a node surface or cube and gathers the
 * results in a map keyed by market index. For one object the build walks the identifiers in order:
 * it reads and checks the quote, holds it against the conventions the earlier quotes set, tests
 * its size, then stores its identifier and value in two maps of the same shape. The identifiers
 * are flattened into a list after the last quote, so the list follows the sorted nodes and not the
 * order of the configuration. The steps on a quote must keep their order, since the size test
 * depends on the volatility type that the conventions hold by then.
 */
#include "volatility/volatility_builder.hpp"

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "foundation/text/readable_text.hpp"
#include "indices/shown_index.hpp"
#include "quotes/unit_checks.hpp"
#include "volatility/missing_volatility.hpp"

namespace corvane {

namespace {

std::string debug_optional_index(const std::optional<MarketIndex>& index) {
    return index ? "Some(" + readable_text(index->debug()) + ")" : std::string("None");
}

// One node read from a quote: its coordinates, the identifier and the volatility.
struct NodeQuote {
    std::string identifier;
    Period expiry;
    std::optional<Period> tenor;  // cubes only
    // Holds no negative zero, because normalized_key has been applied. KeyNodeOrder would rank
    // -0.0 (as -1) just below 0.0 (as 0) and so keep two nodes for one key.
    double key = 0.0;
    double value = 0.0;
    SmileKey smile_key = SmileKey::Strike;
    std::optional<VolatilityType> volatility_type;  // absent on equity and FX option quotes
};

// What differs between the two builds: the object's name in messages and whether
// the node needs the tenor of the underlying.
struct BuildKind {
    const char* name;  // "surface" or "cube"
    // When false, a tenor is neither demanded of the quote nor copied into the node.
    bool with_tenor;
};

// The configuration a quote of another index belongs in, in plain words: for the
// inverse of the configured FX pair, the key to give instead.
std::string where_the_quote_belongs(const std::optional<MarketIndex>& own, const MarketIndex& configured,
                                    const BuildKind& kind) {
    // A quote without any index cannot be moved to another configuration, so the advice is to
    // remove it.
    if (!own) return std::string("it is no volatility quote of an index: remove it from the ") + kind.name;
    const std::optional<FxPair> pair = own->pair();
    const std::optional<FxPair> asked = configured.pair();
    // True when the two pairs are the same currencies in opposite order. With EUR/USD configured
    // and a quote on USD/EUR, the advice is to key the surface by USD/EUR, and options on EUR/USD
    // then read it inverted.
    if (pair && asked && pair->base() == asked->quote() && pair->quote() == asked->base()) {
        return "its pair is written " + to_string(pair->base()) + "/" + to_string(pair->quote()) +
               ": key the surface by that order, market_index " + index_record_form(*own) +
               " (options on " + to_string(asked->base()) + "/" + to_string(asked->quote()) +
               " read it inverted)";
    }
    return "its index is " + shown_index(*own) + ": list it in a " + kind.name + " configuration with market_index " +
           index_record_form(*own) + ", not in this one";
}

// Steps common to both builds up to the node check, for one identifier.
Result<NodeQuote> read_node_quote(const std::string& identifier, const MarketIndex& index, const QuoteStore& store,
                                  Level level, const BuildKind& kind) {
    const std::optional<Quote> quote = store.get(identifier);
    if (!quote) return CoreError::not_found("Quote not found: " + readable_text(identifier));
    // A quote can exist and still have no value at this level; the error then gains the level and
    // the identifier as context.
    Result<double> value = quote->value(level);
    if (!value) {
        return CoreError::with_context(value.error(), "reading " + std::string(level_name(level)) +
                                                          " volatility quote '" + readable_text(identifier) + "'");
    }
    const QuoteFields& fields = quote->fields;
    // An absent index fails here as well as a different one. The test comes before the field
    // checks, so a quote listed under the wrong object is reported as such and not as one with a
    // missing tenor or strike.
    if (!fields.market_index || !(*fields.market_index == index)) {
        return CoreError::with_detail(
            CoreError::invalid_value("Quote " + readable_text(identifier) + " belongs to " +
                                     debug_optional_index(fields.market_index) + ", expected " + kind.name +
                                     " index " + shown_index(index)),
            where_the_quote_belongs(fields.market_index, index, kind));
    }
    const std::string quoted = "Quote " + readable_text(identifier);
    if (!fields.expiry) return CoreError::invalid_value(quoted + " missing option_expiry");
    // The cube build dereferences the tenor without testing it again, and relies on this refusal.
    if (kind.with_tenor && !fields.tenor) return CoreError::invalid_value(quoted + " missing tenor");
    if (!fields.strike) return CoreError::invalid_value(quoted + " missing strike");

    // ATM quotes sit at moneyness 0 and relative ones at their offset from the money.
    const Strike::Kind strike_kind = fields.strike->kind();
    // An ATM strike gives key 0 without its value being read, a relative one its offset, an
    // absolute one its level. ATM and relative quotes thus share the Moneyness kind and may stand
    // in one smile. A tenor found on a surface quote is dropped here, so the check below does not
    // look at it.
    NodeQuote node{identifier,
                   *fields.expiry,
                   kind.with_tenor ? fields.tenor : std::nullopt,
                   normalized_key(strike_kind == Strike::Kind::Atm ? 0.0 : fields.strike->value()),
                   *value,
                   strike_kind == Strike::Kind::Absolute ? SmileKey::Strike : SmileKey::Moneyness,
                   fields.volatility_type};
    // A volatility of exactly 0 passes; NaN and infinities are stopped by isfinite, as comparing
    // NaN with 0 would not catch them. Periods of zero or negative length, such as 0D, give a year
    // fraction that is not above 0 and are refused.
    const bool valid = std::isfinite(node.value) && !(node.value < 0.0) && std::isfinite(node.key) &&
                       period_year_fraction(node.expiry) > 0.0 &&
                       (!node.tenor || period_year_fraction(*node.tenor) > 0.0);
    if (!valid) {
        return CoreError::invalid_value(std::string("Invalid volatility ") + kind.name + " node " +
                                        readable_text(identifier) +
                                        ": require positive periods, a finite key, and finite non-negative "
                                        "volatility");
    }
    return node;
}

// What the quotes of one configuration say about the object as a whole: the
// volatility type and the kind of key, each with the first quote that set it. A
// quote that contradicts either is refused.
class QuoteConventions {
public:
    QuoteConventions(const auto& configuration, const BuildKind& kind)
        : object_(std::string("Volatility ") + kind.name + " for " + shown_index(configuration.market_index)) {
        // The empty identifier marks a type that was declared and not taken from a quote; add()
        // tests for it to choose the wording of a mismatch.
        if (configuration.volatility_type) type_.emplace(*configuration.volatility_type, std::string());
    }

    // The first quote that names a type fixes it, unless the configuration already has, and the
    // first quote of all fixes the kind of key. A quote without a type passes the type test
    // whatever the object holds, but its key is still compared. The call has to come before
    // check_node_size for the same node.
    Result<void> add(const NodeQuote& node) {
        if (node.volatility_type) {
            if (!type_) {
                type_.emplace(*node.volatility_type, node.identifier);
            } else if (type_->first != *node.volatility_type) {
                const std::string quote_type = volatility_type_name(*node.volatility_type);
                const std::string held_type = volatility_type_name(type_->first);
                if (type_->second.empty()) {
                    return CoreError::invalid_value(object_ + " declares volatility_type " + held_type +
                                                    " but quote " + readable_text(node.identifier) +
                                                            " is " + quote_type);
                }
                return CoreError::invalid_value(object_ + " mixes volatility types: quote " + type_->second + " is " +
                                                held_type + " and quote " +
                                                        readable_text(node.identifier) + " is " + quote_type);
            }
        }
        if (!key_) {
            key_.emplace(node.smile_key, node.identifier);
        } else if (key_->first != node.smile_key) {
            // The message names the absolute quote first whichever of the two was read first, so
            // the roles are sorted out here.
            const bool absolute_first = key_->first == SmileKey::Strike;
            const std::string& absolute = absolute_first ? key_->second : node.identifier;
            const std::string& relative = absolute_first ? node.identifier : key_->second;
            return CoreError::invalid_value(object_ + " mixes absolute strikes (quote " + absolute +
                                            ") with ATM or relative strikes (quote " + relative +
                                            "); quote its smiles all at absolute strikes or all relative to "
                                            "the money");
        }
        return {};
    }

    // Black is the fallback when neither the configuration nor a quote added so far names a type.
    VolatilityType volatility_type() const { return type_ ? type_->first : VolatilityType::Black; }
    // The fallback applies before the first add(). A finished object has the kind its quotes set,
    // since both builds refuse an empty quote list.
    SmileKey smile_key() const { return key_ ? key_->first : SmileKey::Strike; }

private:
    std::string object_;
    std::optional<std::pair<VolatilityType, std::string>> type_;  // the quote that set it; empty when declared
    std::optional<std::pair<SmileKey, std::string>> key_;
};

// A volatility above the bound of the object's type was given in percent or in basis
// points (33.5 for 0.335, 85 for 85 bp).
Result<void> check_node_size(const NodeQuote& node, const QuoteConventions& conventions) {
    // The bound is that of the type held at this moment, so the node must have gone through add()
    // first; otherwise a quote that sets the type would be measured against the Black fallback.
    return check_volatility_size("quote '" + readable_text(node.identifier) + "'", node.value,
                                 conventions.volatility_type());
}

// The look-ups read keys as strikes or moneyness; a smile in deltas or log-moneyness
// would be misread, so those configurations are refused.
Result<void> check_smile_type(const auto& configuration, const BuildKind& kind) {
    if (configuration.smile_type == SmileType::Strike) return {};
    return CoreError::invalid_value(std::string("Volatility ") + kind.name + " for " +
                                    shown_index(configuration.market_index) + " declares smile_type " +
                                    std::string(smile_type_name(configuration.smile_type)) +
                                    ", which is not supported: quote the smile at strikes (absolute, ATM or "
                                    "relative to the money) with smile_type \"Strike\"");
}

VolatilityNodeHeader make_header(const auto& configuration, std::vector<std::string> labels, Date reference_date,
                                 const QuoteConventions& conventions) {
    // Copied before the labels are moved into the header below. Both lists hold the same
    // identifiers in the same order.
    std::vector<std::string> identifiers = labels;
    return VolatilityNodeHeader{std::move(labels),
                                std::move(identifiers),
                                configuration.market_index,
                                reference_date,
                                conventions.volatility_type(),
                                configuration.extrapolation_policy,
                                configuration.smile_type,
                                conventions.smile_key()};
}

constexpr BuildKind surface_kind{"surface", false};
constexpr BuildKind cube_kind{"cube", true};

Result<NodeVolatilitySurface> build_surface(const VolatilitySurfaceConfiguration& configuration,
                                            const QuoteStore& store, Level level) {
    const MarketIndex& index = configuration.market_index;
    if (configuration.quotes.empty()) {
        return CoreError::invalid_value("Volatility surface for " + shown_index(index) +
                                        " requires at least one quote");
    }
    CORVANE_TRY(check_smile_type(configuration, surface_kind));
    QuoteConventions conventions(configuration, surface_kind);
    // Duplicates are judged by time and key, not by the Period as written. 7D and 1W both lie
    // 7/365 from the reference date, yet PeriodNodeOrder keeps them apart (length 7 against 1), so
    // the node map alone would accept two nodes at one point.
    std::set<std::pair<double, double>> taken;
    // Uses the same orderings as SurfaceNodes, so that walking it later yields the identifiers in
    // the order of the nodes.
    std::map<Period, std::map<double, std::string, KeyNodeOrder>, PeriodNodeOrder> label_map;
    SurfaceNodes nodes;
    for (const std::string& identifier : configuration.quotes) {
        const NodeQuote node = CORVANE_TRY(read_node_quote(identifier, index, store, level, surface_kind));
        // Comes before the size test, which needs the type this quote may be the first to set.
        CORVANE_TRY(conventions.add(node));
        CORVANE_TRY(check_node_size(node, conventions));
        // Fails when the expiry falls outside the range of dates; that ends the build of the
        // surface.
        const double expiry = CORVANE_TRY(expiry_time(store.reference_date(), node.expiry));
        if (!taken.emplace(expiry, node.key).second) {
            return CoreError::invalid_value("Duplicate volatility surface coordinates for quote " +
                    readable_text(identifier));
        }
        // Neither assignment can overwrite an entry: an equal period and key would have given an
        // equal time and been refused above.
        label_map[node.expiry][node.key] = identifier;
        nodes[node.expiry][node.key] = DualFwd::variable(node.value);
    }
    // Flattened in node order. Quotes configured as 6M then 1Y come out as 1Y then 6M, because
    // PeriodNodeOrder compares the lengths 1 and 6 before the units. Pushing identifiers inside
    // the loop above would break the match between labels and nodes.
    std::vector<std::string> labels;
    for (const auto& [expiry, smile] : label_map) {
        for (const auto& [key, identifier] : smile) labels.push_back(identifier);
    }
    return NodeVolatilitySurface(
        make_header(configuration, std::move(labels), store.reference_date(), conventions), std::move(nodes));
}

Result<NodeVolatilityCube> build_cube(const VolatilityCubeConfiguration& configuration, const QuoteStore& store,
                                      Level level) {
    const MarketIndex& index = configuration.market_index;
    if (configuration.quotes.empty()) {
        return CoreError::invalid_value("Volatility cube for " + shown_index(index) + " requires at least one quote");
    }
    CORVANE_TRY(check_smile_type(configuration, cube_kind));
    QuoteConventions conventions(configuration, cube_kind);
    // The expiry is compared by its time in days and the tenor by its year fraction. Tenors of
    // 12M, 52W and 1Y all give 1.0 and therefore collide at the same expiry and key, though they
    // are different keys in the node map.
    std::set<std::tuple<double, double, double>> taken;
    std::map<Period, std::map<Period, std::map<double, std::string, KeyNodeOrder>, PeriodNodeOrder>, PeriodNodeOrder>
        label_map;
    CubeNodes nodes;
    for (const std::string& identifier : configuration.quotes) {
        const NodeQuote node = CORVANE_TRY(read_node_quote(identifier, index, store, level, cube_kind));
        CORVANE_TRY(conventions.add(node));
        CORVANE_TRY(check_node_size(node, conventions));
        const double expiry = CORVANE_TRY(expiry_time(store.reference_date(), node.expiry));
        // The tenor has a value here because read_node_quote refuses a cube quote without one.
        if (!taken.emplace(expiry, period_year_fraction(*node.tenor), node.key).second) {
            return CoreError::invalid_value("Duplicate volatility cube coordinates for quote " +
                    readable_text(identifier));
        }
        label_map[node.expiry][*node.tenor][node.key] = identifier;
        nodes[node.expiry][*node.tenor][node.key] = DualFwd::variable(node.value);
    }
    // The nesting of expiry, then tenor, then key repeats that of CubeNodes, which keeps the
    // labels in step with the nodes.
    std::vector<std::string> labels;
    for (const auto& [expiry, maturities] : label_map) {
        for (const auto& [maturity, smile] : maturities) {
            for (const auto& [key, identifier] : smile) labels.push_back(identifier);
        }
    }
    return NodeVolatilityCube(make_header(configuration, std::move(labels), store.reference_date(), conventions),
                              std::move(nodes));
}

}  // namespace

// Configurations are built in the order given, and the first error returns at once, dropping the
// surfaces already built.
Result<VolatilitySurfaceMap> build_volatility_surfaces(
    const std::vector<VolatilitySurfaceConfiguration>& configurations, const QuoteStore& quote_store, Level level) {
    VolatilitySurfaceMap surfaces;
    for (const VolatilitySurfaceConfiguration& configuration : configurations) {
        Result<NodeVolatilitySurface> surface = build_surface(configuration, quote_store, level);
        if (!surface) {
            return CoreError::with_context(surface.error(),
                                           "building volatility surface " + shown_index(configuration.market_index));
        }
        VolatilitySurfaceElement element = VolatilitySurfaceElement::make(std::move(surface).take());
        // emplace leaves the map unchanged when the index is already present. The clash shows up
        // after the second surface has been built, so if that build itself fails, its own error is
        // the one reported.
        if (!surfaces.emplace(configuration.market_index, std::move(element)).second) {
            return CoreError::invalid_value("Duplicate volatility surface configuration for index " +
                                            shown_index(configuration.market_index));
        }
    }
    return surfaces;
}

// Same course as for surfaces: build, wrap a failure with the index, then insert and refuse an
// index seen before.
Result<VolatilityCubeMap> build_volatility_cubes(const std::vector<VolatilityCubeConfiguration>& configurations,
                                                 const QuoteStore& quote_store, Level level) {
    VolatilityCubeMap cubes;
    for (const VolatilityCubeConfiguration& configuration : configurations) {
        Result<NodeVolatilityCube> cube = build_cube(configuration, quote_store, level);
        if (!cube) {
            return CoreError::with_context(cube.error(),
                                           "building volatility cube " + shown_index(configuration.market_index));
        }
        VolatilityCubeElement element = VolatilityCubeElement::make(std::move(cube).take());
        if (!cubes.emplace(configuration.market_index, std::move(element)).second) {
            return CoreError::invalid_value("Duplicate volatility cube configuration for index " +
                                            shown_index(configuration.market_index));
        }
    }
    return cubes;
}

}  // namespace corvane
