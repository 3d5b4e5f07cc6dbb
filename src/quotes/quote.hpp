// Quote: one market observation, the fields parsed from its identifier together
// with up to three quoted values. Values are plain numbers; a consumer that wants
// sensitivities makes its own tape variables from what it reads.
#pragma once

#include <optional>

#include "foundation/errors/result.hpp"
#include "quotes/level.hpp"
#include "quotes/ois_details.hpp"
#include "quotes/quote_fields.hpp"

namespace corvane {

struct Quote {
    QuoteFields fields;
    // An absent value is distinct from 0.0.
    std::optional<double> mid;
    std::optional<double> bid;
    std::optional<double> ask;

    const std::string& identifier() const { return fields.identifier; }

    // The value at `level`; NotFound "No mid quote available" (bid, ask) when absent.
    Result<double> value(Level level) const;

    // The overnight-swap conventions of an OIS quote: per-index defaults overridden
    // by the identifier's optional convention pieces (see quotes/ois_details.hpp).
    static Result<OisQuoteDetails> ois_details(const QuoteFields& fields);
};

// Whether two quotes are one observation: the same identifier (and so the same
// fields) with the same mid, bid and ask.
inline bool same_quote(const Quote& a, const Quote& b) {
    return a.identifier() == b.identifier() && a.mid == b.mid && a.bid == b.bid && a.ask == b.ask;
}

}  // namespace corvane
