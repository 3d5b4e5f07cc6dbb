// Records read from JSON text and from parsed JSON values through their
// descriptions: the forms, the order of checks and every message.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "foundation/json/json_value.hpp"
#include "records/descriptions/curve_configuration.hpp"
#include "records/descriptions/fixings.hpp"
#include "records/descriptions/market_data.hpp"
#include "records/descriptions/rate_definition.hpp"
#include "records/documents.hpp"

namespace corvane::records {
namespace {

// One row of a refusal table. The error is the full text with line and column, so a change in
// where a reader stops fails the row even if the wording stays the same.
struct ErrorCase {
    std::string document;
    std::string error;
};

// The column on this path reflects how far the reader had got in the text. For a scalar of the
// wrong type that is its last character; a refused array or object has not been entered yet.
template <class T>
std::string text_error(const std::string& document) {
    auto result = read_json_text_document<T>(document);
    return result.ok() ? "<read>" : result.error().to_string();
}

// Reads in two steps, with parse failures marked "<parse> " to keep them apart from the reader's
// own. Positions found here are those of the parsed value, which is where it starts, so the same
// mistake can give a different column than in text_error.
template <class T>
std::string value_error(const std::string& document) {
    auto value = json::parse_json_value_json_document(document);
    if (!value.ok()) return "<parse> " + value.error().to_string();
    auto result = read_from_json_value<T>(*value);
    return result.ok() ? "<read>" : result.error().to_string();
}

TEST(RecordText, QuoteStoreDocumentReadsBothForms) {
    // The four quotes cover an object with an unknown key, a full array, an object with an
    // explicit null, and an array cut short after its one required element. The unknown `source`
    // has nested content and must be skipped as a whole for `quotes` to be found after it.
    auto records = parse_quote_store_records_json_document(
        R"({"reference_date": "2025-11-11", "source": {"a": [1, {"b": null}]},
            "quotes": [{"identifier": "OIS_USD_SOFR_1Y", "mid": 0.0392, "broker": "x"},
                       ["OIS_USD_SOFR_2Y", 0.0375, 0.0374, 0.0376],
                       {"identifier": "OIS_USD_SOFR_3Y", "mid": null, "bid": 5},
                       ["OIS_USD_SOFR_5Y"]]} )");
    ASSERT_TRUE(records.ok()) << records.error().to_string();
    EXPECT_EQ(records->reference_date.to_string(), "2025-11-11");
    // The lines below index up to quotes[3], so a wrong size has to end the test here.
    ASSERT_EQ(records->quotes.size(), 4u);
    EXPECT_EQ(records->quotes[0].identifier, "OIS_USD_SOFR_1Y");
    EXPECT_EQ(records->quotes[0].mid, 0.0392);
    EXPECT_FALSE(records->quotes[0].bid);
    // In the array form the ask is the fourth element, here 0.0376.
    EXPECT_EQ(records->quotes[1].ask, 0.0376);
    // An explicit null and an absent member come out the same: no value. The third quote writes
    // null for its mid, and the fourth ends before reaching it.
    EXPECT_FALSE(records->quotes[2].mid);
    // The document has the integer 5, which a floating-point field accepts.
    EXPECT_EQ(records->quotes[2].bid, 5.0);
    EXPECT_FALSE(records->quotes[3].mid);
}

TEST(RecordText, QuoteStoreFailuresCarryTheirPosition) {
    // Absent fields are noticed when the record closes: in `{"quotes": []}` that is the brace at
    // column 14. The repeated `quotes` is reported at column 56, the blank between the key and its
    // colon, because blanks are consumed before the check. The wrong date type points at column
    // 27, the last digit of 20251111. The object given for the list points at column 15, just
    // before its brace at 16. A fifth quote element and a comma before the closing bracket are
    // refused as syntax, not as a length.
    const ErrorCase cases[] = {
        {R"({"quotes": []})", "missing field `reference_date` at line 1 column 14"},
        {R"({"reference_date": "2025-11-11"})", "missing field `quotes` at line 1 column 32"},
        {R"({"reference_date": "2025-11-11", "quotes": [], "quotes" : []})",
         "duplicate field `quotes` at line 1 column 56"},
        {R"({"reference_date": "11/11/2025", "quotes": []})",
         "Date parsing error: input contains invalid characters in '11/11/2025' (YYYY-MM-DD) (field `reference_date`) at line 1 column 31"},
        {R"({"reference_date": 20251111, "quotes": []})",
         "invalid type: integer `20251111`, expected a string (field `reference_date`) at line 1 column 27"},
        {R"(["2025-11-11"])", "invalid length 1, expected struct QuoteStoreRecords with 2 elements at line 1 column 14"},
        {R"(["2025-11-11", [[]]])", "invalid length 0, expected struct QuoteRecord with 4 elements at line 1 column 18"},
        {R"(["2025-11-11", [{"identifier": "X", "mid": "0.05"}]])",
         "invalid type: string \"0.05\", expected f64 (field `[1][0].mid`) at line 1 column 49"},
        {R"(["2025-11-11", [["X", 1, 2, 3, 4]]])", "trailing characters at line 1 column 32"},
        {R"(["2025-11-11", [["X", 1, 2, 3,]]])", "trailing comma at line 1 column 31"},
        {R"(["2025-11-11", {}])", "invalid type: map, expected a sequence (field `[1]`) at line 1 column 15"},
        {R"({"reference_date": "2025-11-11", "quotes": []} x)", "trailing characters at line 1 column 48"},
        {"null", "invalid type: null, expected struct QuoteStoreRecords at line 1 column 4"},
        {"\n\"quotes\"", "invalid type: string \"quotes\", expected struct QuoteStoreRecords at line 2 column 8"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_error<QuoteStoreRecords>(c.document), c.error) << c.document;
}

TEST(RecordText, SkippedValuesCountTowardsTheDepthLimit) {
    // Builds a valid document whose unknown key `x` holds the given number of nested arrays, equal
    // in openings and closings, so depth is the one thing that can fail.
    const auto document = [](int inner) {
        return R"({"reference_date": "2025-11-11", "quotes": [], "x": )" + std::string(inner, '[') +
               std::string(inner, ']') + "}";
    };
    // The outer object counts as one level, so 126 arrays make 127 levels and still read.
    EXPECT_EQ(text_error<QuoteStoreRecords>(document(126)), "<read>");
    // One more array makes 128 levels. The text before the arrays is 52 characters long, so the
    // 127th opening bracket stands at column 52 + 127 = 179, where reading stops.
    EXPECT_EQ(text_error<QuoteStoreRecords>(document(127)), "recursion limit exceeded at line 1 column 179");
    // Skipping does not mean ignoring: the content of an unknown key must still be valid JSON. The
    // brace at column 57 stands where the array needs another value after its comma.
    EXPECT_EQ(text_error<QuoteStoreRecords>(R"({"reference_date": "2025-11-11", "quotes": [], "x": [1, }")"),
              "expected value at line 1 column 57");
}

TEST(RecordText, FxRatesAndTheirEnumerationForms) {
    // Objects and arrays may be mixed within one list, and a currency may be given as its name or
    // as an object with that name and null.
    auto rates = parse_fx_rate_record_list_json_document(
        R"([{"base": "CLP", "quote": "USD", "rate": 0.00111}, ["EUR", "USD", 1.16],
            {"base": {"EUR": null}, "quote": "EUR", "rate": 1}])");
    ASSERT_TRUE(rates.ok()) << rates.error().to_string();
    ASSERT_EQ(rates->size(), 3u);
    EXPECT_EQ((*rates)[0].base, Currency::CLP);
    EXPECT_EQ((*rates)[1].rate, 1.16);
    EXPECT_EQ((*rates)[2].base, Currency::EUR);
    EXPECT_EQ((*rates)[2].rate, 1.0);

    // A bad value is reported as soon as it is read, before absent fields are looked for: the row
    // with `usd` has neither `quote` nor `rate`, yet the message is about the currency. An
    // enumeration that starts with neither a string nor an object gives the plain "expected value"
    // here, without a field path. An object form holds one name, so after `{"EUR": null` a closing
    // brace has to follow. The last row is refused at column 0, before anything has been consumed.
    const ErrorCase cases[] = {
        {R"([{"base": "EUR", "quote": "USD"}])", "missing field `rate` at line 1 column 32"},
        {R"([["EUR", "USD"]])", "invalid length 2, expected struct FxRateRecord with 3 elements at line 1 column 15"},
        {R"([{"base": "usd"}])",
         "unknown variant `usd`, expected one of `USD`, `EUR`, `JPY`, `ZAR`, `CLP`, `CLF`, `CHF`, `BRL`, `COP`, "
         "`MXN`, `AUD`, `CAD`, `CNY`, `GBP`, `NZD`, `NOK`, `SEK`, `PEN`, `CNH`, `INR`, `TWD`, `HKD`, `KRW`, `DKK`, "
         "`IDR`; a currency code is written in capitals here: `USD` (field `[0].base`) at line 1 column 15"},
        {R"([{"base": {"EUR": 1}}])", "invalid type: integer `1`, expected unit (field `[0].base.EUR`) at line 1 column 19"},
        {R"([{"base": {"EUR": null, "USD": null}}])", "expected value at line 1 column 22"},
        {R"([{"base": {}}])", "expected value at line 1 column 12"},
        {R"([{"base": {"EUR" null}}])", "expected `:` at line 1 column 18"},
        {R"([{"base": 5}])", "expected value at line 1 column 11"},
        {R"([{"base": null}])", "expected value at line 1 column 11"},
        {R"({"base": "EUR", "quote": "USD", "rate": 1.0})", "invalid type: map, expected a sequence at line 1 column 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_error<std::vector<FxRateRecord>>(c.document), c.error) << c.document;
}

TEST(RecordText, RateDefinitionEnumerations) {
    // The array gives day counter, compounding and frequency in that order. The middle one uses
    // the object form to show that both spellings work side by side.
    auto definition = read_json_text_document<RateDefinition>(R"(["Actual365", {"Continuous": null}, "Once"])");
    ASSERT_TRUE(definition.ok()) << definition.error().to_string();
    EXPECT_EQ(definition->day_counter, DayCounter::Actual365);
    EXPECT_EQ(definition->compounding, Compounding::Continuous);
    EXPECT_EQ(definition->frequency, Frequency::Once);

    // The two rows with 12 differ. Inside `{"Monthly": 12}` the name has been recognised, so the
    // number is a wrong type for a variant without data and gets the path `[2].Monthly`. Standing
    // alone it cannot begin an enumeration, and the error points at its first digit, column 25.
    const ErrorCase cases[] = {
        {R"(["Actual365"])", "invalid length 1, expected struct RateDefinition with 3 elements at line 1 column 13"},
        {R"({"day_counter": "Actual365", "compounding": "compounded", "frequency": "Annual"})",
         "unknown variant `compounded`, expected one of `Simple`, `Compounded`, `Continuous`, "
         "`SimpleThenCompounded`, `CompoundedThenSimple` (field `compounding`) at line 1 column 56"},
        {R"(["Actual365", "Simple", {"Monthly": 12}])", "invalid type: integer `12`, expected unit (field `[2].Monthly`) at line 1 column 38"},
        {R"(["Actual365", "Simple", 12])", "expected value at line 1 column 25"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_error<RateDefinition>(c.document), c.error) << c.document;
}

TEST(RecordText, MarketIndexForms) {
    // The local type exists because accepted rows need more than "<read>": the display text shows
    // which index was built.
    struct IndexCase {
        std::string document;
        std::string result;  // the index's display text, or the error
    };
    // Indices with data come in three shapes: Equity holds one string, FxPair a record written as
    // an array or an object, and Collateral a tuple written as an array. The object form of FxPair
    // takes its keys in either order and skips unknown ones. A bare "Equity" is refused because
    // its data is absent, while "EQ:ACME" carries the data in the string and reads. In "FX:EURXXX"
    // the prefix and EUR are recognised, and the error names XXX as the invalid currency.
    const IndexCase cases[] = {
        {R"("SOFR")", "SOFR"},
        {R"({"ESTR": null})", "ESTR"},
        {R"({"Equity": "ACME"})", "EQ:ACME"},
        {R"({"FxPair": ["EUR", "USD"]})", "FX:EURUSD"},
        {R"({"FxPair": {"quote": "USD", "x": [1], "base": "EUR"}})", "FX:EURUSD"},
        {R"({"Collateral": ["USD", "EUR"]})", "COLL:USD/EUR"},
        {R"("sofr")",
         "unknown variant `sofr`, expected one of `SOFR`, `SOFRCompounded`, `TermSOFR1m`, `TermSOFR3m`, "
         "`TermSOFR6m`, `TermSOFR12m`, `ESTR`, `EURIBOR1m`, `EURIBOR3m`, `EURIBOR6m`, `EURIBOR12m`, `SONIA`, "
         "`TONAR`, `TIBOR3m`, `TIBOR6m`, `SARON`, `CORRA`, `AONIA`, `NZONIA`, `NOWA`, `SWESTR`, `ICP`, `VIX`, "
         "`Equity`, `FxPair`, `Collateral`, `Credit`, `Other` at line 1 column 6"},
        {R"("Equity")", "invalid type: unit variant, expected newtype variant at line 1 column 8"},
        {R"("Collateral")", "invalid type: unit variant, expected tuple variant at line 1 column 12"},
        {R"({"Equity": 5})", "invalid type: integer `5`, expected a string (field `Equity`) at line 1 column 12"},
        {R"({"Collateral": []})", "invalid length 0, expected tuple variant MarketIndex::Collateral with 2 elements at line 1 column 17"},
        {R"({"Collateral": ["USD"]})", "invalid length 1, expected tuple variant MarketIndex::Collateral with 2 elements at line 1 column 22"},
        {R"({"Collateral": ["USD", "EUR", "GBP"]})", "trailing characters at line 1 column 31"},
        {R"({"Collateral": "USD"})", "invalid type: string \"USD\", expected tuple variant MarketIndex::Collateral (field `Collateral`) at line 1 column 20"},
        {R"({"FxPair": {"base": "EUR"}})", "missing field `quote` at line 1 column 26"},
        {R"({"FxPair": {"base": "EUR", "base": "USD"}})", "duplicate field `base` at line 1 column 33"},
        {R"({"SOFR": null, "ESTR": null})", "expected value at line 1 column 13"},
        // The text an index with data prints reads back as that index.
        {R"("EQ:ACME")", "EQ:ACME"},
        {R"("CREDIT:ACME Corp")", "CREDIT:ACME Corp"},
        {R"("FX:EURUSD")", "FX:EURUSD"},
        {R"("COLL:EUR/USD")", "COLL:EUR/USD"},
        {R"("FX:EURXXX")", "Invalid value error: Invalid currency: 'XXX' at line 1 column 11"},
        {R"("COLL:EUR")",
         "Invalid value error: Invalid collateral index: 'COLL:EUR' (expected COLL:<currency>/<collateral currency>) "
         "at line 1 column 10"},
    };
    for (const auto& c : cases) {
        auto index = read_json_text_document<MarketIndex>(c.document);
        // Index text and error text share one string, so an unexpected refusal shows its message
        // in the test output instead of just a failed flag.
        EXPECT_EQ(index.ok() ? index->to_string() : index.error().to_string(), c.result) << c.document;
    }
}

TEST(RecordText, FixingStoreMaps) {
    // The first SOFR series repeats a date and the whole index is repeated later. Neither is an
    // error here, in contrast to the repeated field of a record, which the text path refuses.
    auto store = parse_fixing_store_json_document(
        R"({"values": {"SOFR": {"2025-11-10": 0.0391, "2025-11-07": 0.0392, "2025-11-10": 0.05},
                       "ESTR": {}, "SOFR": {"2025-11-11": 0.0390, "2025-11-10": 0.0391}}})");
    ASSERT_TRUE(store.ok()) << store.error().to_string();
    // SOFR occurs twice in the document but counts once, next to ESTR.
    ASSERT_EQ(store->values().size(), 2u);
    // A repeated index replaces its whole series; dates come out ascending.
    const FixingSeries* sofr = store->find(MarketIndex(MarketIndex::Tag::SOFR));
    // The pointer is dereferenced on the next line, so a failed lookup must end the test first.
    ASSERT_NE(sofr, nullptr);
    // The 0.0392 for 2025-11-07 is gone, which shows replacement: merging the two series would
    // have kept it. The second series lists 11 November before 10 November, so the order here is
    // not that of the document.
    EXPECT_EQ(*sofr, (FixingSeries{{*Date::parse("2025-11-10"), 0.0391}, {*Date::parse("2025-11-11"), 0.0390}}));
    // An index with an empty series keeps its entry: the lookup gives a pointer to an empty series
    // rather than null.
    ASSERT_NE(store->find(MarketIndex(MarketIndex::Tag::ESTR)), nullptr);
    EXPECT_TRUE(store->find(MarketIndex(MarketIndex::Tag::ESTR))->empty());

    // Map keys go through the same checks as values. An index key must be a known name, and
    // "Equity" alone is refused because it lacks its data. A fixing may not be null, unlike the
    // mid of a quote. The error for a wrong value names the whole path, down to the date, as in
    // `values.SOFR.2025-11-07`. The arrays given for maps are reported one column before their
    // bracket, for instance column 11 when it opens at 12.
    const ErrorCase cases[] = {
        {R"({"values": {"sofr": {}}})",
         "unknown variant `sofr`, expected one of `SOFR`, `SOFRCompounded`, `TermSOFR1m`, `TermSOFR3m`, "
         "`TermSOFR6m`, `TermSOFR12m`, `ESTR`, `EURIBOR1m`, `EURIBOR3m`, `EURIBOR6m`, `EURIBOR12m`, `SONIA`, "
         "`TONAR`, `TIBOR3m`, `TIBOR6m`, `SARON`, `CORRA`, `AONIA`, `NZONIA`, `NOWA`, `SWESTR`, `ICP`, `VIX`, "
         "`Equity`, `FxPair`, `Collateral`, `Credit`, `Other` (field `values.sofr`) at line 1 column 18"},
        {R"({"values": {"Equity": {}}})", "invalid type: unit variant, expected newtype variant at line 1 column 20"},
        {R"({"values": {"SOFR": {"2025-11-07": null}}})", "invalid type: null, expected f64 (field `values.SOFR.2025-11-07`) at line 1 column 39"},
        {R"({"values": {"SOFR": {"07/11/2025": 1}}})",
         "Date parsing error: input contains invalid characters in '07/11/2025' (YYYY-MM-DD) at line 1 column 33"},
        {R"({"values": {"SOFR": []}})", "invalid type: sequence, expected a map (field `values.SOFR`) at line 1 column 20"},
        {R"({"values": []})", "invalid type: sequence, expected a map (field `values`) at line 1 column 11"},
        {R"({})", "missing field `values` at line 1 column 2"},
    };
    // The fixing store has its own parse function, so this loop builds the outcome itself instead
    // of calling text_error.
    for (const auto& c : cases) {
        auto result = parse_fixing_store_json_document(c.document);
        EXPECT_EQ(result.ok() ? "<read>" : result.error().to_string(), c.error) << c.document;
    }
}

TEST(RecordText, FixingStoreWrittenOutReadsBackTheSameStore) {
    FixingStore store;
    const Date date = *Date::parse("2025-11-07");
    // Covers indices with and without data. The equity and the credit index share the name ACME on
    // purpose: they must stay two entries, which works because the written keys differ in their
    // prefix.
    const MarketIndex indices[] = {
        MarketIndex(MarketIndex::Tag::SOFR),
        MarketIndex(MarketIndex::Tag::VIX),
        MarketIndex::equity("ACME"),
        MarketIndex::credit("ACME"),
        MarketIndex::fx_pair(*FxPair::validate(Currency::EUR, Currency::USD)),
        MarketIndex::collateral(Currency::EUR, Currency::USD),
    };
    double value = 0.0;
    // The sum is updated inside the call, so the indices get 1.0, 2.0 and so on up to 6.0.
    // Distinct values would reveal a fixing written under the wrong index.
    for (const MarketIndex& index : indices) store.add(index, date, value += 1.0);
    // The store is wrapped in a record for writing; the record supplies the outer `values` member
    // that the parser requires.
    auto text = to_json_text(FixingStoreRecord{store.values()});
    ASSERT_TRUE(text.ok());
    // A JSON key has to be a string, so an index with data cannot use its object form here and is
    // written as its display text, such as "EQ:ACME". Whole numbers keep a decimal part, as in
    // 1.0.
    EXPECT_EQ(*text,
              R"({"values":{"SOFR":{"2025-11-07":1.0},"VIX":{"2025-11-07":2.0},"EQ:ACME":{"2025-11-07":3.0},)"
              R"("CREDIT:ACME":{"2025-11-07":4.0},"FX:EURUSD":{"2025-11-07":5.0},"COLL:EUR/USD":{"2025-11-07":6.0}}})");
    auto again = parse_fixing_store_json_document(*text);
    ASSERT_TRUE(again.ok()) << again.error().to_string();
    EXPECT_EQ(again->values(), store.values());
}

TEST(RecordValue, CurveConfigurationReadsWithDefaults) {
    // The index is the one required field; each of the other members may be left out.
    auto value = json::parse_json_value_json_document(R"({"market_index": "SOFR"})");
    ASSERT_TRUE(value.ok());
    auto configuration = read_curve_configuration_from_json_value(*value);
    ASSERT_TRUE(configuration.ok()) << configuration.error().to_string();
    EXPECT_EQ(configuration->market_index, MarketIndex(MarketIndex::Tag::SOFR));
    EXPECT_EQ(configuration->day_counter, DayCounter::Actual360);
    EXPECT_EQ(configuration->interpolator, Interpolator::LogLinear);
    EXPECT_TRUE(configuration->enable_extrapolation);
    EXPECT_TRUE(configuration->quotes.empty());
    // Neither this field nor `reference_date` is among the five keys the reader accepts, so both
    // are without a value after reading.
    EXPECT_FALSE(configuration->calibration_instruments);
    EXPECT_FALSE(configuration->reference_date);

    // The array order is index, day counter, interpolator, extrapolation flag and quotes. Apart
    // from Actual365, the values checked below differ from their defaults, so a skipped element
    // would show.
    auto array = json::parse_json_value_json_document(R"([{"Equity": "ACME"}, "Actual365", "Linear", false, ["A", "B"]])");
    ASSERT_TRUE(array.ok());
    auto from_array = read_curve_configuration_from_json_value(*array);
    ASSERT_TRUE(from_array.ok()) << from_array.error().to_string();
    EXPECT_EQ(from_array->market_index, MarketIndex::equity("ACME"));
    EXPECT_EQ(from_array->interpolator, Interpolator::Linear);
    EXPECT_FALSE(from_array->enable_extrapolation);
    EXPECT_EQ(from_array->quotes, (std::vector<std::string>{"A", "B"}));
}

TEST(RecordValue, CurveConfigurationFailuresPointAtTheValueRead) {
    // Errors point at the first character of the value concerned: a lone null is at column 1 here,
    // while the text path reports column 4. Absent and unknown fields point at the start of the
    // record that should or does hold them. Extra array elements are refused by their total, such
    // as length 6 for five fields, where the text path speaks of trailing characters. An
    // enumeration of the wrong type gets a full message with its path, as for `{"market_index":
    // 12}`.
    const ErrorCase cases[] = {
        {"null", "invalid type: null, expected struct CurveConfiguration at line 1 column 1"},
        {R"("SOFR")", "invalid type: string \"SOFR\", expected struct CurveConfiguration at line 1 column 1"},
        {"[]", "invalid length 0, expected struct CurveConfiguration with 5 elements at line 1 column 1"},
        {R"(["SOFR", "Actual360", "LogLinear", true, [], 1])", "invalid length 6, expected fewer elements in array at line 1 column 1"},
        {"{}", "missing field `market_index` at line 1 column 1"},
        {R"({"market_index": "SOFR", "currency": "USD"})",
         "unknown field `currency`, expected one of `market_index`, `day_counter`, `interpolator`, "
         "`enable_extrapolation`, `quotes` at line 1 column 1"},
        // Members are read in ascending key order: the bad day counter is met first.
        {R"({"quotes": 5, "day_counter": "x"})",
         "unknown variant `x`, expected one of `Actual360`, `Actual365`, `Thirty360`, `Thirty360US`, "
         "`ActualActual`, `Business252` (field `day_counter`) at line 1 column 30"},
        {R"({"market_index": "SOFR", "enable_extrapolation": 1})", "invalid type: integer `1`, expected a boolean (field `enable_extrapolation`) at line 1 column 50"},
        {R"({"market_index": "SOFR", "quotes": [1]})", "invalid type: integer `1`, expected a string (field `quotes[0]`) at line 1 column 37"},
        {R"({"market_index": "SOFR", "quotes": "A"})", "invalid type: string \"A\", expected a sequence (field `quotes`) at line 1 column 36"},
        {R"({"market_index": "SOFR", "interpolator": "Cubic"})",
         "unknown variant `Cubic`, expected one of `Linear`, `LogLinear`, `CubicSpline` (field `interpolator`) at line 1 column 42"},
        {R"({"market_index": {"SOFR": null, "ESTR": null}})",
         "invalid value: map, expected map with a single key (field `market_index`) at line 1 column 18"},
        {R"({"market_index": {}})", "invalid value: map, expected map with a single key (field `market_index`) at line 1 column 18"},
        {R"({"market_index": 12})", "invalid type: integer `12`, expected string or map (field `market_index`) at line 1 column 18"},
        {R"({"market_index": {"SOFR": 1}})", "invalid type: integer `1`, expected unit (field `market_index.SOFR`) at line 1 column 27"},
        {R"({"market_index": "Equity"})", "invalid type: unit variant, expected newtype variant at line 1 column 18"},
        {R"({"market_index": {"Collateral": []}})", "invalid type: null, expected tuple variant MarketIndex::Collateral (field `market_index.Collateral`) at line 1 column 33"},
        {R"({"market_index": {"Collateral": "USD"}})", "invalid type: string \"USD\", expected tuple variant (field `market_index.Collateral`) at line 1 column 33"},
        {R"({"market_index": {"Collateral": ["USD"]}})",
         "invalid length 1, expected tuple variant MarketIndex::Collateral with 2 elements at line 1 column 33"},
        {R"({"market_index": {"Collateral": ["USD", "EUR", "GBP"]}})",
         "invalid length 3, expected fewer elements in array (field `market_index`) at line 1 column 33"},
        {R"({"market_index": {"FxPair": ["EUR", "USD", "GBP"]}})",
         "invalid length 3, expected fewer elements in array (field `market_index`) at line 1 column 29"},
        {R"({"market_index": {"FxPair": 1}})", "invalid type: integer `1`, expected struct FxPair (field `market_index.FxPair`) at line 1 column 29"},
        // A value on a later line.
        {"{\n  \"market_index\": \"SOFR\",\n\t\"quotes\": [\"A\",\n 2]}",
         "invalid type: integer `2`, expected a string (field `quotes[1]`) at line 4 column 2"},
    };
    for (const auto& c : cases) EXPECT_EQ(value_error<CurveConfiguration>(c.document), c.error) << c.document;
    // A missing key points at its own record, not at the list holding it.
    EXPECT_EQ(value_error<std::vector<CurveConfiguration>>("[\n {\"quotes\": []}]"),
              "missing field `market_index` at line 2 column 2");
}

TEST(RecordValue, NumberKindsOnTheValuePath) {
    // The last of two equal keys wins without a duplicate error.
    auto rate = json::parse_json_value_json_document(R"({"base": "EUR", "quote": "USD", "rate": 2, "rate": 3})");
    // The document names `rate` twice, 2 and then 3, and still parses. By the time the record is
    // read a single member is left, so the duplicate check of the text path has nothing to find.
    ASSERT_TRUE(rate.ok());
    auto record = read_from_json_value<FxRateRecord>(*rate);
    ASSERT_TRUE(record.ok());
    EXPECT_EQ(record->rate, 3.0);

    // Fractions and negatives are refused differently: 48.0 is the wrong type although it is
    // whole, while -1 is an integer of the right kind but out of range, so its message gives the
    // allowed range.
    const ErrorCase cases[] = {
        {"48.0", "invalid type: floating point `48.0`, expected u64 at line 1 column 1"},
        {"-1", "invalid value: integer `-1`, expected u64; give an integer from 0 to 2**64-1 at line 1 column 1"},
        {"true", "invalid type: boolean `true`, expected u64 at line 1 column 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(value_error<std::uint64_t>(c.document), c.error) << c.document;
    // Strings are not converted to numbers, even when their content would parse as one.
    EXPECT_EQ(value_error<double>("\"0.4\""), "invalid type: string \"0.4\", expected f64 at line 1 column 1");
    // The text path points at the last character of the number, column 3 for "2.5"; the value path
    // would give its start. In the next check the leading blank counts too, so " -1" also ends at
    // column 3.
    EXPECT_EQ(text_error<std::uint64_t>("2.5"), "invalid type: floating point `2.5`, expected u64 at line 1 column 3");
    EXPECT_EQ(text_error<std::uint64_t>(" -1"), "invalid value: integer `-1`, expected u64; give an integer from 0 to 2**64-1 at line 1 column 3");
}

TEST(RecordValue, ListFormsOfConfigurations) {
    // Just the number of configurations is compared, since what each one contains is covered by
    // the tests above.
    struct ListCase {
        std::string document;
        std::size_t count;
    };
    // Three shapes are accepted: an array of configurations, an object holding them under
    // `curves`, and a single configuration object, which becomes a list of one. An entry such as
    // `["SOFR"]` is a configuration in array form whose other four fields take their defaults.
    const ListCase cases[] = {
        {R"([["SOFR"], {"market_index": "ESTR"}])", 2},
        {R"({"curves": [{"market_index": "SOFR"}, ["ESTR"], ["VIX"]]})", 3},
        {R"({"market_index": "SOFR"})", 1},
        {"[]", 0},
    };
    for (const auto& c : cases) {
        auto value = json::parse_json_value_json_document(c.document);
        ASSERT_TRUE(value.ok());
        auto list = read_curve_configuration_list_from_json_value(*value);
        ASSERT_TRUE(list.ok()) << c.document << ": " << list.error().to_string();
        EXPECT_EQ(list->size(), c.count) << c.document;
    }
    // An outer array is taken as the list, never as one configuration in array form. Its element
    // is then the bare string "SOFR", which is not a record; written as `[["SOFR"]]` it would be
    // one.
    auto bad = json::parse_json_value_json_document(R"(["SOFR"])");
    ASSERT_TRUE(bad.ok());
    auto list = read_curve_configuration_list_from_json_value(*bad);
    // error() is read on the next line, so the test must stop here if the list was accepted after
    // all.
    ASSERT_FALSE(list.ok());
    // The path `[0]` and column 2 both refer to the element itself, not to the list that starts at
    // column 1.
    EXPECT_EQ(list.error().to_string(), "invalid type: string \"SOFR\", expected struct CurveConfiguration (field `[0]`) at line 1 column 2");
}

}  // namespace
}  // namespace corvane::records
