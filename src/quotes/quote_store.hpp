// QuoteStore: every quote of a market under its identifier, with the market's
// reference date. Consumers read through the QuoteSource interface and always get
// copies. Quotes are kept in first-insertion order so that every listing of the
// store (scenario shocks, bindings) is reproducible; a replaced quote keeps its
// place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors/result.hpp"
#include "quotes/quote.hpp"
#include "time/date.hpp"

namespace corvane {

struct Scenario;  // quotes/scenario.hpp

// One quote as a record reader delivers it.
struct QuoteRecord {
    std::string identifier;
    std::optional<double> mid;
    std::optional<double> bid;
    std::optional<double> ask;
};

struct QuoteStoreRecords {
    Date reference_date;
    std::vector<QuoteRecord> quotes;
};

// Read access to quotes without depending on the store type.
class QuoteSource {
public:
    virtual ~QuoteSource() = default;
    // A copy of the quote stored under `identifier`, or none.
    virtual std::optional<Quote> quote(std::string_view identifier) const = 0;
    virtual Date reference_date() const = 0;
};

class QuoteStore : public QuoteSource {
public:
    explicit QuoteStore(Date reference_date = Date()) : reference_date_(reference_date) {}

    // Parses every identifier with '_' as separator; the first bad one fails the
    // whole build with the parser's error inside the context "Quote identifier
    // '<identifier>' at position <i> of the store does not parse" (i counting from
    // 0 in the records' order). A later duplicate replaces an earlier
    // one. The values are stored unchecked (check_levels holds them for a market).
    static Result<QuoteStore> from_records(const QuoteStoreRecords& records);
    // The same; each identifier's text becomes its quote's without a copy.
    static Result<QuoteStore> from_records(QuoteStoreRecords&& records);

    // Exact, byte-for-byte look-up; a copy of the quote or none.
    std::optional<Quote> get(std::string_view identifier) const;
    // Whether the store holds `quote` as it is (same_quote), without a copy.
    bool holds(const Quote& quote) const;
    // Stores the quote under its identifier, replacing any quote stored there.
    void insert(Quote quote);

    // Whether a market can be built on the stored levels, asked by the context that
    // takes the store: InvalidValue "Quote <identifier>: <level> must be finite, got
    // <value>" for a mid, bid or ask that is not, in the store's order; then an FX
    // forward's outright price at or below zero, with whether it looks like forward
    // points or a lost sign.
    Result<void> check_levels() const;

    // Shocks every matching quote (all matches are found before any is written);
    // returns how many were shocked. NotFound when nothing matches.
    Result<std::size_t> apply_scenario(const Scenario& scenario);

    std::optional<Quote> quote(std::string_view identifier) const override { return get(identifier); }
    Date reference_date() const override { return reference_date_; }

    // The stored quotes in first-insertion order.
    const std::vector<Quote>& quotes() const { return quotes_; }
    std::size_t size() const { return quotes_.size(); }

private:
    // Both from_records: `Records` is a const or a movable QuoteStoreRecords.
    template <class Records>
    static Result<QuoteStore> build(Records&& records);

    // The position of each quote in quotes_, found by its identifier: an open
    // addressing table (linear probing, a power-of-two size at least twice the
    // number of quotes) whose slots hold a position and the identifier's hash, so
    // that no identifier is stored twice and the store copies as plain values.
    struct Slot {
        std::uint32_t position_plus_one = 0;  // 0: empty
        std::uint32_t hash = 0;
    };
    static std::uint32_t hash_of(std::string_view identifier);
    // The slot holding `identifier`, or the empty slot where it would go (slots_ is
    // never full).
    std::size_t find_slot(std::string_view identifier, std::uint32_t hash) const;
    // Makes room for `count` quotes.
    void reserve(std::size_t count);

    Date reference_date_;
    std::vector<Quote> quotes_;
    std::vector<Slot> slots_;
};

}  // namespace corvane
