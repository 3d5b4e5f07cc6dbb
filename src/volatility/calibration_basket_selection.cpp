/*
 * Chooses which quotes of a volatility surface or cube a model is calibrated to, and words the
 * errors for a source that is absent. Selection reads the source's identifiers, parses them,
 * checks that they belong to the source's index, and then applies the optional expiry and tenor
 * filters. Requested periods are tested twice, against the whole source and against what survives
 * both filters, so the error can tell a period that is not quoted from one lost through the
 * combination. Strikes are not filtered here.
 */
#include "volatility/calibration_basket_selection.hpp"

#include <algorithm>
#include <optional>

#include "foundation/text/readable_text.hpp"
#include "indices/shown_index.hpp"
#include "quotes/quote_identifier.hpp"
#include "volatility/missing_volatility.hpp"

namespace corvane {

namespace {

// Keeps the original text beside its parsed fields, because the filters work on the fields while
// the caller receives the text.
struct Entry {
    std::string identifier;
    QuoteFields quote;
};

// Two failures need separate reports: `found` is false when the index has no surface or cube,
// while an empty optional with `found` true means that the source exists but carries no
// identifiers.
std::optional<std::vector<std::string>> source_identifiers(const CalibrationSource& source,
                                                           const VolatilityMaps& elements, bool& found) {
    found = false;
    if (source.kind == CalibrationSource::Kind::Cube) {
        const auto it = elements.volatility_cubes.find(source.market_index);
        if (it == elements.volatility_cubes.end()) return std::nullopt;
        found = true;
        return it->second.borrow()->quote_identifiers();
    }
    const auto it = elements.volatility_surfaces.find(source.market_index);
    if (it == elements.volatility_surfaces.end()) return std::nullopt;
    found = true;
    return it->second.borrow()->quote_identifiers();
}

// A quote without the period matches no list, so an active filter drops it.
bool contains(const std::vector<Period>& periods, const std::optional<Period>& period) {
    return period && std::find(periods.begin(), periods.end(), *period) != periods.end();
}

}  // namespace

CoreError volatility_source_not_found(const CalibrationSource& source) {
    const bool cube = source.kind == CalibrationSource::Kind::Cube;
    const char* name = cube ? "Volatility cube" : "Volatility surface";
    return CoreError::with_detail(
        CoreError::not_found(std::string(name) + " not found for index " + shown_index(source.market_index)),
        volatility_to_give(cube, source.market_index));
}

CoreError volatility_asked_by(CoreError error, const CalibrationSource& source, std::string_view entry) {
    // Recognises the error by building it again for the same source and comparing. Another error,
    // or an empty `entry`, passes through unchanged, so the detail is not attached to unrelated
    // failures.
    if (entry.empty() || !(error == volatility_source_not_found(source))) return error;
    return CoreError::with_detail(std::move(error), "asked by " + std::string(entry));
}

std::string pricer_model_entry(InstrumentType type, const MarketIndex& index) {
    // Worded to read on after "asked by" in volatility_asked_by.
    return "the PricerConfiguration for " + std::string(name(type)) + ", whose model for " + shown_index(index) +
           " calibrates on it";
}

Result<std::vector<std::string>> select_calibration_basket(const ModelCalibrationConfiguration& calibration,
                                                           const VolatilityMaps& elements) {
    const CalibrationSource& source = calibration.source;
    const MarketIndex& index = source.market_index;
    bool found = false;
    const std::optional<std::vector<std::string>> identifiers = source_identifiers(source, elements, found);
    if (!found) return volatility_source_not_found(source);
    if (!identifiers) {
        return CoreError::invalid_value(
            "Calibration source has no instrument identifiers. Construct it with a volatility builder or attach "
            "calibration instrument identifiers");
    }

    const bool cube = source.kind == CalibrationSource::Kind::Cube;
    // For a surface the tenor filter is compared with the quote's accrual period, for a cube with
    // its tenor. Both the existence checks and the filter go through this lambda, so they agree on
    // what a tenor is.
    const auto tenor_of = [cube](const QuoteFields& quote) { return cube ? quote.tenor : quote.accrual_period; };

    std::vector<Entry> entries;
    for (const std::string& identifier : *identifiers) {
        QuoteFields quote = CORVANE_TRY(parse_quote_identifier(identifier, '_'));
        // One identifier of another index, or with none, fails the whole selection instead of
        // being skipped.
        if (!quote.market_index || !(*quote.market_index == index)) {
            const std::string belongs =
                quote.market_index ? "Some(" + readable_text(quote.market_index->debug()) + ")" : "None";
            return CoreError::invalid_value("Calibration instrument " + readable_text(identifier) +
                    " belongs to " + belongs +
                                            ", expected " + shown_index(index));
        }
        entries.push_back({identifier, std::move(quote)});
    }

    // An unset filter keeps all quotes, unlike a list that is set but empty.
    const std::optional<std::vector<Period>>& expiries = calibration.calibration_basket.expiries;
    const std::optional<std::vector<Period>>& tenors = calibration.calibration_basket.tenors;
    const auto has_expiry = [](const std::vector<Entry>& list, const Period& expiry) {
        return std::any_of(list.begin(), list.end(), [&](const Entry& e) { return e.quote.expiry == expiry; });
    };
    const auto has_tenor = [&tenor_of](const std::vector<Entry>& list, const Period& tenor) {
        return std::any_of(list.begin(), list.end(), [&](const Entry& e) { return tenor_of(e.quote) == tenor; });
    };
    // These flags also guard the dereferences below. An empty list requests no particular period,
    // so it passes the checks and ends in the "no instruments matching" error.
    const bool by_expiry = expiries && !expiries->empty();
    const bool by_tenor = tenors && !tenors->empty();

    if (by_expiry) {
        for (const Period& expiry : *expiries) {
            if (!has_expiry(entries, expiry)) {
                return CoreError::not_found("Calibration basket requests expiry " + expiry.to_string() +
                                            ", but the source volatility market contains no instrument at that "
                                            "expiry");
            }
        }
    }
    if (by_tenor) {
        for (const Period& tenor : *tenors) {
            if (!has_tenor(entries, tenor)) {
                return CoreError::not_found("Calibration basket requests tenor " + tenor.to_string() +
                                            ", but the source volatility market contains no instrument with that "
                                            "tenor");
            }
        }
    }

    // A present but empty filter keeps nothing.
    std::vector<Entry> kept;
    for (Entry& entry : entries) {
        if (expiries && !contains(*expiries, entry.quote.expiry)) continue;
        if (tenors && !contains(*tenors, tenor_of(entry.quote))) continue;
        // The entry is moved out, so from here on the checks must look at `kept` and no longer at
        // `entries`.
        kept.push_back(std::move(entry));
    }
    if (kept.empty()) {
        return CoreError::not_found("Calibration basket has no instruments matching the requested expiry and tenor "
                                    "filters");
    }

    // With expiries {1Y, 2Y}, tenors {5Y} and a source holding 1Y into 5Y and 2Y into 10Y, the
    // first checks pass but only 1Y into 5Y is kept, so 2Y is reported here.
    if (by_expiry) {
        for (const Period& expiry : *expiries) {
            if (!has_expiry(kept, expiry)) {
                return CoreError::not_found("Calibration expiry " + expiry.to_string() +
                                            " has no instrument matching the requested tenor filter");
            }
        }
    }
    // Each requested tenor needs one surviving quote, not one per expiry: expiries {1Y, 2Y} and
    // tenors {5Y, 10Y} are satisfied by 1Y into 5Y and 2Y into 10Y alone.
    if (by_tenor) {
        for (const Period& tenor : *tenors) {
            if (!has_tenor(kept, tenor)) {
                return CoreError::not_found("Calibration tenor " + tenor.to_string() +
                                            " has no instrument matching the requested expiry filter");
            }
        }
    }

    std::vector<std::string> selected;
    selected.reserve(kept.size());
    // The source's order is preserved, and the Black bootstrap relies on it when it takes the
    // first quote of a pillar.
    for (Entry& entry : kept) selected.push_back(std::move(entry.identifier));
    return selected;
}

}  // namespace corvane
