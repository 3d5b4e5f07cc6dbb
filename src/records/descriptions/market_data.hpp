// Descriptions of the market-data records: the quotes of a quote store, FX spot
// rates and quote scenarios. All of them skip keys they do not know.
#pragma once

#include "quotes/fx_store.hpp"
#include "quotes/quote_store.hpp"
#include "quotes/scenario.hpp"
#include "records/codecs.hpp"
#include "records/descriptions/enum_names.hpp"

namespace corvane::records {

template <>
struct Described<QuoteRecord> {
    static constexpr auto description = describe<QuoteRecord>(
        "QuoteRecord", UnknownKeys::Skip, required("identifier", &QuoteRecord::identifier),
        optional("mid", &QuoteRecord::mid), optional("bid", &QuoteRecord::bid), optional("ask", &QuoteRecord::ask));
};

template <>
struct Described<QuoteStoreRecords> {
    static constexpr auto description = describe<QuoteStoreRecords>(
        "QuoteStoreRecords", UnknownKeys::Skip, required("reference_date", &QuoteStoreRecords::reference_date),
        required("quotes", &QuoteStoreRecords::quotes));
};

template <>
struct Described<FxRateRecord> {
    static constexpr auto description =
        describe<FxRateRecord>("FxRateRecord", UnknownKeys::Skip, required("base", &FxRateRecord::base),
                               required("quote", &FxRateRecord::quote), required("rate", &FxRateRecord::rate));
};

// InvalidValue "Scenario shock must be finite, got <shock>" for a NaN or infinite
// shock, which would turn every quote it matches into a meaningless number.
Result<void> check_scenario(Scenario& scenario);

// Read from Python data only; it has no JSON form.
template <>
struct Described<Scenario> {
    static constexpr auto description =
        describe<Scenario>("Scenario", UnknownKeys::Skip, required("target", &Scenario::target),
                           required("shock", &Scenario::shock), required("scenario_type", &Scenario::scenario_type))
            .with_finish(+[](Scenario& s) { return refused_at({}, check_scenario(s)); });
};

}  // namespace corvane::records

namespace corvane::records {

// The documents of QuoteStore.from_json ("quotes") and FxStore.from_json ("fx rates").
RecordResult<QuoteStoreRecords> parse_quote_store_records_json_document(std::string_view text);
RecordResult<std::vector<FxRateRecord>> parse_fx_rate_record_list_json_document(std::string_view text);

}  // namespace corvane::records
