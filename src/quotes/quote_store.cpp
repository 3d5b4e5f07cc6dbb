#include "quotes/quote_store.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "foundation/text/float_text.hpp"
#include "foundation/text/readable_text.hpp"
#include "quotes/quote_identifier.hpp"

namespace corvane {

namespace {

bool is_outright(const Quote& quote) {
    return quote.fields.kind == QuoteKind::FxForward &&
           quote.fields.fx_forward_strategy == FxForwardCalibrationStrategy::AnchorOutrightPrice &&
           quote.fields.base_currency && quote.fields.quote_currency;
}

// The identifier with its last piece, the strategy, read as forward points.
std::string as_points(const std::string& identifier) {
    const std::size_t cut = identifier.rfind('_');
    return identifier.substr(0, cut + 1) + "AnchorForwardPoints";
}

// The mid of another outright of the same pair that is positive: the scale against
// which a refused outright is judged.
std::optional<double> positive_outright_of_pair(const std::vector<Quote>& quotes, const Quote& refused) {
    for (const Quote& other : quotes) {
        if (&other == &refused || !is_outright(other) || !other.mid || !(*other.mid > 0.0)) continue;
        if (other.fields.base_currency == refused.fields.base_currency &&
            other.fields.quote_currency == refused.fields.quote_currency)
            return *other.mid;
    }
    return std::nullopt;
}

// What a non-positive value under an outright label most likely is: next to the
// pair's other outrights, the outright with its sign lost when about as large,
// forward points when far smaller.
bool signs_lost(double value, std::optional<double> scale) {
    return scale && value < 0.0 && -value >= 0.5 * *scale && -value <= 2.0 * *scale;
}

std::string reading_of(double value, std::optional<double> scale, const std::string& identifier) {
    const std::string points = "it looks like forward points: give it as " + readable_text(as_points(identifier)) +
                               " (the outright minus the spot, in units of the FX rate)";
    if (!scale) return "if it is forward points give it as " + readable_text(as_points(identifier)) +
                       ", else give the outright forward itself, a positive number";
    if (signs_lost(value, scale)) return "it looks like the outright with its sign lost: give " + message_float(-value);
    return points;
}

// The first level of an outright forward at or below zero, with its name.
std::optional<std::pair<const char*, double>> non_positive_level(const Quote& quote) {
    const std::pair<const char*, const std::optional<double>*> levels[] = {
        {"mid", &quote.mid}, {"bid", &quote.bid}, {"ask", &quote.ask}};
    for (const auto& [name, level] : levels)
        if (*level && !(**level > 0.0)) return std::pair{name, **level};
    return std::nullopt;
}

// "; the other outrights of <pair> at or below zero, <identifier> (<value>), ..., read
// alike: give each as its AnchorForwardPoints quote", then where the new identifiers
// go; empty when there are none. A pair typed as points throughout is then mended in
// one step.
std::string other_points_of_pair(const std::vector<Quote>& quotes, const Quote& refused) {
    std::string others;
    for (const Quote& other : quotes) {
        if (&other == &refused || !is_outright(other) || other.fields.base_currency != refused.fields.base_currency ||
            other.fields.quote_currency != refused.fields.quote_currency)
            continue;
        if (const auto level = non_positive_level(other))
            others += (others.empty() ? "" : ", ") + readable_text(other.identifier()) + " (" +
                      message_float(level->second) + ")";
    }
    if (others.empty()) return {};
    return "; the other outrights of " + to_string(*refused.fields.base_currency) + "/" +
           to_string(*refused.fields.quote_currency) + " at or below zero, " + others +
           ", read alike: give each as its AnchorForwardPoints quote, and list every new identifier in place of the "
           "old one in the quotes of the curve that reads them";
}

// An outright forward price is a positive number of units of the quote currency;
// a value at or below zero is refused for a market, with what it likely is.
Result<void> check_outright_forwards(const std::vector<Quote>& quotes) {
    for (const Quote& quote : quotes) {
        if (!is_outright(quote)) continue;
        const auto level = non_positive_level(quote);
        if (!level) continue;
        const auto [name, value] = *level;
        const std::optional<double> scale = positive_outright_of_pair(quotes, quote);
        std::string message = "Quote " + readable_text(quote.identifier()) + ": " + name +
                              " must be a positive outright forward price, got " + message_float(value) + "; " +
                              reading_of(value, scale, quote.identifier());
        if (!signs_lost(value, scale)) message += other_points_of_pair(quotes, quote);
        return CoreError::invalid_value(std::move(message));
    }
    return {};
}

// The furthest, in years from the reference date, that a quote's periods taken in
// turn may reach. Longer quotes name no traded instrument, and their curves took
// minutes to fail a solve: a store refuses them where it reads them.
constexpr int max_quote_reach_years = 200;

bool within_quote_reach(Date reference, Date date) {
    const std::optional<Date> latest = reference.moved(max_quote_reach_years, TimeUnit::Years);
    const std::optional<Date> earliest = reference.moved(-max_quote_reach_years, TimeUnit::Years);
    return (!latest || date <= *latest) && (!earliest || date >= *earliest);
}

// A quote's periods taken from the reference date in turn (an option's expiry, then
// its accrual period or tenor), and a year further for what the conventions add
// (spot and payment lags, business-day moves): InvalidValue naming the quote when a
// Date cannot hold those dates, or when they end further than a quote may reach,
// refused here rather than when its curve is built.
Result<void> check_quote_dates(const QuoteFields& fields, Date reference, std::size_t position) {
    if (reference.is_null()) return {};
    const std::pair<const char*, const std::optional<Period>*> periods[] = {
        {"expiry", &fields.expiry}, {"accrual period", &fields.accrual_period}, {"tenor", &fields.tenor}};
    std::optional<Date> reached = reference;
    const char* named = nullptr;
    const Period* last = nullptr;
    for (const auto& [name, period] : periods) {
        if (!*period) continue;
        named = name;
        last = &**period;
        reached = reached->moved((*period)->length, (*period)->units);
        if (!reached || reached->is_null()) break;
    }
    if (last == nullptr) return {};
    const std::string head = "Quote '" + readable_text(fields.identifier) + "' at position " +
                             std::to_string(position) + " of the store: " + named + " " + last->to_string() +
                             " takes its dates from the reference date " + reference.to_string();
    const std::optional<Date> last_date = reached;
    if (reached && !reached->is_null()) reached = reached->moved(last->length < 0 ? -1 : 1, TimeUnit::Years);
    if (!reached || reached->is_null())
        return CoreError::invalid_value(head + " past the dates a Date holds (years " + std::to_string(Date::min_year) +
                                        " to " + std::to_string(Date::max_year) + "); give a shorter " + named);
    if (!within_quote_reach(reference, *last_date))
        return CoreError::invalid_value(head + " to " + last_date->to_string() + ", more than " +
                                        std::to_string(max_quote_reach_years) +
                                        " years from it, the furthest a quote may reach; give a shorter " + named);
    return {};
}

}  // namespace

template <class Records>
Result<QuoteStore> QuoteStore::build(Records&& records) {
    constexpr bool movable = !std::is_const_v<std::remove_reference_t<Records>>;
    QuoteStore store(records.reference_date);
    store.quotes_.reserve(records.quotes.size());
    store.reserve(records.quotes.size());
    for (std::size_t position = 0; position < records.quotes.size(); ++position) {
        auto& record = records.quotes[position];
        Result<QuoteFields> fields = [&] {
            if constexpr (movable) return parse_quote_identifier_taking(std::move(record.identifier), '_');
            else return parse_quote_identifier(record.identifier, '_');
        }();
        if (!fields) {
            return CoreError::with_context(std::move(fields).error(), "Quote identifier '" + readable_text(record.identifier) +
                                                                          "' at position " + std::to_string(position) +
                                                                          " of the store does not parse");
        }
        CORVANE_TRY(check_quote_dates(*fields, records.reference_date, position));
        store.insert(Quote{std::move(fields).take(), record.mid, record.bid, record.ask});
    }
    return store;
}

Result<void> QuoteStore::check_levels() const {
    // A NaN or an infinity is no market level: refused before any curve reads it.
    for (const Quote& quote : quotes_) {
        const std::pair<const char*, const std::optional<double>*> levels[] = {
            {"mid", &quote.mid}, {"bid", &quote.bid}, {"ask", &quote.ask}};
        for (const auto& [name, level] : levels) {
            if (*level && !std::isfinite(**level)) {
                return CoreError::invalid_value("Quote " + readable_text(quote.identifier()) + ": " + name +
                                                " must be finite, got " + message_float(**level));
            }
        }
    }
    return check_outright_forwards(quotes_);
}

Result<QuoteStore> QuoteStore::from_records(const QuoteStoreRecords& records) { return build(records); }

Result<QuoteStore> QuoteStore::from_records(QuoteStoreRecords&& records) { return build(std::move(records)); }

std::uint32_t QuoteStore::hash_of(std::string_view identifier) {
    return static_cast<std::uint32_t>(std::hash<std::string_view>{}(identifier));
}

std::size_t QuoteStore::find_slot(std::string_view identifier, std::uint32_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.position_plus_one == 0) return i;
        if (slot.hash == hash && quotes_[slot.position_plus_one - 1].identifier() == identifier) return i;
    }
}

void QuoteStore::reserve(std::size_t count) {
    if (2 * count <= slots_.size()) return;
    CORVANE_ASSERT(count < std::numeric_limits<std::uint32_t>::max() / 2, "quote store too large");
    std::size_t size = 16;
    while (size < 2 * count) size *= 2;
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(size));
    const std::size_t mask = size - 1;
    for (const Slot& slot : old) {
        if (slot.position_plus_one == 0) continue;
        std::size_t i = slot.hash & mask;
        while (slots_[i].position_plus_one != 0) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

std::optional<Quote> QuoteStore::get(std::string_view identifier) const {
    if (slots_.empty()) return std::nullopt;
    const Slot& slot = slots_[find_slot(identifier, hash_of(identifier))];
    if (slot.position_plus_one == 0) return std::nullopt;
    return quotes_[slot.position_plus_one - 1];
}

bool QuoteStore::holds(const Quote& quote) const {
    if (slots_.empty()) return false;
    const Slot& slot = slots_[find_slot(quote.identifier(), hash_of(quote.identifier()))];
    return slot.position_plus_one != 0 && same_quote(quotes_[slot.position_plus_one - 1], quote);
}

void QuoteStore::insert(Quote quote) {
    reserve(quotes_.size() + 1);
    const std::uint32_t hash = hash_of(quote.identifier());
    Slot& slot = slots_[find_slot(quote.identifier(), hash)];
    if (slot.position_plus_one != 0) {
        quotes_[slot.position_plus_one - 1] = std::move(quote);
        return;
    }
    quotes_.push_back(std::move(quote));
    slot = {static_cast<std::uint32_t>(quotes_.size()), hash};
}

}  // namespace corvane
