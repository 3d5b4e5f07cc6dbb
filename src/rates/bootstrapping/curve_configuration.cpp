/*
 * Turns the quote identifiers a curve configuration lists into calibration entries sorted by
 * pillar date, each holding the stored quote, its instrument, its value on the requested level and
 * its pillar date. build_calibration_instruments runs that build and then refuses shared pillar
 * dates, which build_calibration_entries alone lets through. An optional cache spares an unchanged
 * quote the making of its instrument, and a listed quote the store lacks gives an error that may
 * name a stored substitute. The configuration's accessors read what the build stored, so they
 * follow it. Separate checks bound the size of one curve and of a set built together.
 */
#include "rates/bootstrapping/curve_configuration.hpp"

#include <algorithm>
#include <cmath>

#include "foundation/text/readable_text.hpp"
#include "indices/shown_index.hpp"
#include "quotes/quote_identifier.hpp"
#include "quotes/quote_store.hpp"
#include "rates/bootstrapping/pillar_bounds.hpp"

namespace corvane {

namespace {

// The quote's value and fields stay out of the key and are compared by find, so a changed quote
// lands on its old entry's slot instead of adding another. The has_value flag tells an absent spot
// from a spot of 0.0.
CalibrationEntryCache::Key entry_key(const Quote& quote, Date reference_date, Level level,
                                     std::optional<double> fx_spot) {
    return CalibrationEntryCache::Key{quote.identifier(), reference_date.serial(), static_cast<int>(level),
                                      fx_spot.has_value(), fx_spot.value_or(0.0)};
}

// Equality alone takes 0.0 and -0.0 as the same, hence the sign test. A NaN equals nothing, itself
// included, so it never matches a cached value.
bool same_bits(double a, double b) { return a == b && std::signbit(a) == std::signbit(b); }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    // Folds ASCII letters only and ignores the locale; other bytes must match exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // The sizes are compared first because this form of std::equal reads as many characters from b
    // as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

// The fields that place a quote's node: its kind, index, pair and periods, without
// the identifier's text, the currency piece or the strategy that reads the value.
QuoteFields pillar_fields(QuoteFields fields) {
    // Both sides of the comparison pass through here, so two quotes that differ only in these four
    // fields compare equal.
    fields.identifier.clear();
    fields.currency.reset();
    fields.fx_forward_strategy.reset();
    fields.bond_strategy.reset();
    return fields;
}

// The stored quote that gives the node a listed identifier the store lacks would
// give: one whose identifier differs only in letter case, else one of the same
// kind, index and pillar in another currency or strategy (the first in the store's
// order); none when no stored quote the curve does not list already serves that
// pillar.
std::optional<std::string> stored_quote_at_pillar(const QuoteStore& quotes, std::string_view listed,
                                                  const std::vector<std::string>& curve_quotes) {
    // A quote the curve already lists has its own node; suggesting it again would put two entries
    // on one pillar.
    const auto unlisted = [&](const Quote& quote) {
        return std::find(curve_quotes.begin(), curve_quotes.end(), quote.identifier()) == curve_quotes.end();
    };
    // The letter-case search covers the whole store before any pillar is compared, so it wins over
    // an earlier quote of the same pillar and also works for an identifier that does not parse.
    for (const Quote& quote : quotes.quotes())
        if (equal_ignoring_case(quote.identifier(), listed) && unlisted(quote)) return quote.identifier();
    // Without parsed fields there is no pillar to look for, so no substitute is offered.
    const Result<QuoteFields> fields = parse_quote_identifier(listed, '_');
    if (!fields) return std::nullopt;
    const QuoteFields wanted = pillar_fields(*fields);
    for (const Quote& quote : quotes.quotes())
        if (pillar_fields(quote.fields) == wanted && unlisted(quote)) return quote.identifier();
    return std::nullopt;
}

// NotFound "Quote <identifier> not found in quotes." with the way out: the stored
// quote of that pillar listed in its place, or, where none serves it, the quote
// added or taken out.
CoreError listed_quote_not_found(const QuoteStore& quotes, const std::string& identifier,
                                 const CurveConfiguration& configuration) {
    const std::string curve = readable_text(configuration.market_index.to_string());
    std::string message = "Quote " + readable_text(identifier) + " not found in quotes. Curve " + curve +
                          " lists it among its quotes";
    if (const std::optional<std::string> stored = stored_quote_at_pillar(quotes, identifier, configuration.quotes))
        return CoreError::not_found(message + "; the QuoteStore holds " + readable_text(*stored) +
                                    " at its pillar: list " + readable_text(*stored) + " in its place");
    return CoreError::not_found(message + ": add it to the QuoteStore or take it out of the curve's configuration");
}

}  // namespace

// The pointer leads into the cache, where a later keep may clear or overwrite the entry; the build
// copies it at once. Null means a miss, whether the key is absent or the quote has changed since.
const CalibrationEntry* CalibrationEntryCache::find(const Quote& quote, double value, Date reference_date, Level level,
                                                    std::optional<double> fx_spot) const {
    const auto found = entries_.find(entry_key(quote, reference_date, level, fx_spot));
    if (found == entries_.end()) return nullptr;
    const CalibrationEntry& entry = found->second;
    // Same fields and the same value on the level (bit for bit).
    if (!(entry.quote.fields == quote.fields) || !same_bits(entry.value, value)) return nullptr;
    return &entry;
}

void CalibrationEntryCache::keep(const CalibrationEntry& entry, Date reference_date, std::optional<double> fx_spot) {
    // Reaching the limit empties the whole cache, even when the key is already present, which
    // bounds its size without tracking the age of entries.
    if (entries_.size() >= limit) entries_.clear();
    // Assigning over an existing key matters: a plain insert would keep the outdated value, and
    // find would then miss on that quote every time.
    entries_.insert_or_assign(entry_key(entry.quote, reference_date, entry.level, fx_spot), entry);
}

Result<Date> CurveConfiguration::resolved_reference_date() const {
    // The date is absent until build_calibration_entries copies it from the quote store.
    if (!reference_date)
        return CoreError::value_not_set("Curve " + shown_index(market_index) + " configuration not resolved");
    return *reference_date;
}

std::vector<Date> CurveConfiguration::pillar_dates() const {
    std::vector<Date> dates;
    // Empty before a build and after a refused one. The order is that of the sorted entries, so
    // position i here and in pillar_labels is the same node.
    if (!calibration_instruments) return dates;
    dates.reserve(calibration_instruments->size());
    for (const CalibrationEntry& entry : *calibration_instruments) dates.push_back(entry.pillar_date);
    return dates;
}

std::vector<std::string> CurveConfiguration::pillar_labels() const {
    std::vector<std::string> labels;
    if (!calibration_instruments) return labels;
    labels.reserve(calibration_instruments->size());
    for (const CalibrationEntry& entry : *calibration_instruments) labels.push_back(entry.quote.identifier());
    return labels;
}

Result<void> check_pillar_count(const CurveConfiguration& configuration) {
    const std::size_t count = configuration.quotes.size();
    // Counts identifiers as listed, repeats included; exactly the maximum still passes.
    if (count <= max_curve_pillars) return {};
    return CoreError::invalid_value("Curve " + shown_index(configuration.market_index) + " lists " +
                                    std::to_string(count) + " quotes, more than the " +
                                    std::to_string(max_curve_pillars) +
                                    " pillars a curve may have (its solve holds matrices of its pillars by its "
                                    "pillars); build it from fewer quotes");
}

Result<void> check_pillar_counts(std::span<const CurveConfiguration> configurations) {
    std::size_t total = 0;
    const CurveConfiguration* largest = nullptr;
    for (const CurveConfiguration& configuration : configurations) {
        // Runs before the total is judged, so one oversized curve is reported by its own error
        // rather than as part of the set.
        CORVANE_TRY(check_pillar_count(configuration));
        total += configuration.quotes.size();
        // The strict comparison keeps the first of several equally large curves.
        if (largest == nullptr || configuration.quotes.size() > largest->quotes.size()) largest = &configuration;
    }
    // An empty span has a total of 0 and returns here, so largest points at a configuration
    // whenever the message below reads it.
    if (total <= max_curve_set_pillars) return {};
    return CoreError::invalid_value(
        "The " + std::to_string(configurations.size()) + " curves built together list " + std::to_string(total) +
        " quotes, more than the " + std::to_string(max_curve_set_pillars) +
        " pillars curves built together may have (each curve's sensitivities run over the pillars of the curves "
        "before it); the largest is " + shown_index(largest->market_index) + " with " +
        std::to_string(largest->quotes.size()) + ": build them from fewer quotes");
}

Result<void> build_calibration_entries(const CalibrationInstrumentMaker& instruments,
                                       CurveConfiguration& configuration, const QuoteStore& quotes, Level level,
                                       std::optional<double> fx_spot, CalibrationEntryCache* cache) {
    const Date reference_date = quotes.reference_date();
    // Set ahead of the checks, so it stays set when the build fails later; a resolved date does
    // not show that the entries were built.
    configuration.reference_date = reference_date;
    CORVANE_TRY(check_pillar_count(configuration));
    const std::string curve = readable_text(configuration.market_index.to_string());

    std::vector<CalibrationEntry> entries;
    entries.reserve(configuration.quotes.size());
    for (const std::string& identifier : configuration.quotes) {
        std::optional<Quote> quote = quotes.get(identifier);
        if (!quote) return listed_quote_not_found(quotes, identifier, configuration);
        // Read before the cache is asked, because a cached entry counts only if its value equals
        // this one.
        Result<double> value = quote->value(level);
        if (!value)
            return CoreError::with_context(std::move(value).error(), "reading " + std::string(level_name(level)) +
                                                                         " quote '" + readable_text(identifier) + "' for curve " +
                                                                         curve);
        // A hit skips both the instrument and the pillar date calculation. With no cache given,
        // every quote takes the full path.
        if (const CalibrationEntry* cached = cache ? cache->find(*quote, *value, reference_date, level, fx_spot) : nullptr) {
            entries.push_back(*cached);
            continue;
        }
        Result<CalibrationInstrument> instrument =
            instruments.from_quote(*quote, reference_date, level, fx_spot);
        if (!instrument)
            return CoreError::with_context(std::move(instrument).error(),
                                           "building calibration instrument '" + readable_text(identifier) + "' for curve " + curve);
        // Must come before the entry is made, which moves the quote and the instrument away.
        Result<Date> pillar = instruments.pillar_date(*quote, *instrument);
        if (!pillar)
            return CoreError::with_context(std::move(pillar).error(),
                                           "resolving pillar date for quote '" + readable_text(identifier) + "' on curve " + curve);
        entries.push_back(CalibrationEntry{std::move(*quote), std::move(instrument).take(), *value, *pillar, level});
        // Passes the stored entry because the local quote has been moved from. Entries kept before
        // a later quote fails remain available to the next build.
        if (cache) cache->keep(entries.back(), reference_date, fx_spot);
    }
    // Stability keeps quotes with equal pillar dates in listed order, so check_distinct_pillars
    // names them in that order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const CalibrationEntry& a, const CalibrationEntry& b) { return a.pillar_date < b.pillar_date; });

    // Each entry becomes a curve node: a node on the reference date would make a
    // zero-width segment (a division of zero by zero).
    for (const CalibrationEntry& entry : entries) {
        // Dates before the reference date fail as well; with the entries sorted, the one reported
        // has the earliest pillar.
        if (!(reference_date < entry.pillar_date))
            return CoreError::invalid_value("Quote '" + entry.quote.identifier() + "' of curve " + curve +
                                            " has pillar date " + entry.pillar_date.to_string() +
                                            ", not after the reference date " + reference_date.to_string());
    }
    // Assigned only once every quote has succeeded, so the configuration never receives a partial
    // list.
    configuration.calibration_instruments = std::move(entries);
    return {};
}

Result<void> check_distinct_pillars(const CurveConfiguration& configuration) {
    // A configuration not yet built has nothing to compare and passes.
    if (!configuration.calibration_instruments) return {};
    const std::vector<CalibrationEntry>& entries = *configuration.calibration_instruments;
    // Comparing neighbours is enough because the entries are sorted: with pillars at 1, 2 and 2
    // years, i = 2 finds the pair. Starting at 1 lets an empty or single-entry list through.
    for (std::size_t i = 1; i < entries.size(); ++i) {
        if (entries[i - 1].pillar_date != entries[i].pillar_date) continue;
        return CoreError::invalid_value("Quotes '" + entries[i - 1].quote.identifier() + "' and '" +
                                        entries[i].quote.identifier() + "' of curve " +
                                        readable_text(configuration.market_index.to_string()) +
                                        " share the pillar date " + entries[i].pillar_date.to_string());
    }
    return {};
}

Result<void> build_calibration_instruments(const CalibrationInstrumentMaker& instruments,
                                           CurveConfiguration& configuration, const QuoteStore& quotes,
                                           Level level, std::optional<double> fx_spot, CalibrationEntryCache* cache) {
    CORVANE_TRY(build_calibration_entries(instruments, configuration, quotes, level, fx_spot, cache));
    Result<void> distinct = check_distinct_pillars(configuration);
    // Drops the entries so that the pillar accessors return empty lists after a refusal; the
    // reference date stays set.
    if (!distinct.ok()) configuration.calibration_instruments.reset();
    return distinct;
}

}  // namespace corvane
