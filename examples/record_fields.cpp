// Prints the fields of every record a user writes, as JSON, read from the record
// descriptions the readers and writers use; scripts/gen_configurations_doc.py turns
// it into docs/configurations.md.
//
//   record_fields > fields.json
//
// {"records": [{"name", "unknown_keys", "fields": [{"key", "aliases", "presence",
// "type", "default_json"?}]}], "enumerations": [{"name", "variants"}],
// "tagged": [{"name", "variants"}]}
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/descriptions/credit_curve_configuration.hpp"
#include "records/descriptions/curve_configuration.hpp"
#include "records/descriptions/enum_names.hpp"
#include "records/descriptions/fixings.hpp"
#include "records/descriptions/instrument_type.hpp"
#include "records/descriptions/market_data.hpp"
#include "records/descriptions/market_index.hpp"
#include "records/descriptions/model_configuration.hpp"
#include "records/descriptions/pricer_configuration.hpp"
#include "records/descriptions/rate_definition.hpp"
#include "records/descriptions/scripted_product.hpp"
#include "records/descriptions/simulation_configuration.hpp"
#include "records/descriptions/strike.hpp"
#include "records/descriptions/volatility_configuration.hpp"
#include "records/descriptions/xva.hpp"
#include "records/descriptions/zero_rate_curve_data.hpp"
#include "records/field_listing.hpp"
#include "records/json_text_sink.hpp"

namespace corvane::records {

// The tagged forms: a name, or a one-key object naming the variant (see "tagged").
template <>
struct ValueTypeText<MarketIndex> {
    // This text must equal the name given to tagged() for the same type in listed_tagged_forms, so
    // that a field's "type" can be looked up under "tagged". The same holds for the
    // specializations below, up to CalibrationSource.
    static std::string text() { return "MarketIndex"; }
};

template <>
struct ValueTypeText<Strike> {
    static std::string text() { return "Strike"; }
};

template <>
struct ValueTypeText<ModelConfiguration> {
    static std::string text() { return "ModelConfiguration"; }
};

// A partial specialization: whatever P is, the text is the same, so the output does not tell which
// parameter type a source supplies.
template <class P>
struct ValueTypeText<ParameterSource<P>> {
    static std::string text() { return "ParameterSource"; }
};

template <>
struct ValueTypeText<PricerImplementation> {
    static std::string text() { return "PricerImplementation"; }
};

template <>
struct ValueTypeText<CalibrationSource> {
    static std::string text() { return "CalibrationSource"; }
};

// Keyed on the codec as well as the value type, so the text applies to fields that go through this
// codec and leaves other uses of the same optional alone. The record it names is in
// listed_records.
template <>
struct TypeText<std::optional<ZeroRateCurve<double>>, ZeroRateCurveFromDataCodec> {
    static std::string text() { return "ZeroRateCurveData or null"; }
};

// Describes the JSON shape rather than the C++ one: the vector of pairs is presented as an object
// keyed by index, with each series as an inner object keyed by date.
template <>
struct TypeText<std::vector<std::pair<MarketIndex, FixingSeries>>, FixingsByIndexCodec> {
    static std::string text() { return "dict of MarketIndex to dict of date to float"; }
};

}  // namespace corvane::records

namespace {

using namespace corvane;
using namespace corvane::records;

// A sink that refuses a value is a fault of this program.
struct WriteFault {
    // Carries the sink's own error message from check to main, which prints it.
    std::string message;
};

// The order here is the order of the "records" array. The list is kept by hand: a record type
// missing from it is not printed, even if the type text of a listed field mentions it.
std::vector<RecordListing> listed_records() {
    return {
        list_record<CurveConfiguration>(),
        list_record<CreditCurveConfiguration>(),
        list_record<VolatilitySurfaceConfiguration>(),
        list_record<VolatilityCubeConfiguration>(),
        list_record<PricerConfiguration>(),
        list_record<PricingModelConfiguration>(),
        list_record<PricerImplementation::TreeBased>(),
        list_record<PricerImplementation::BackwardFourierEvolution>(),
        list_record<TimeGridConfiguration>(),
        list_record<FourierGridConfiguration>(),
        list_record<SimulationConfiguration>(),
        list_record<ModelConfiguration::HullWhite>(),
        list_record<ModelConfiguration::Lgm>(),
        list_record<ModelConfiguration::BrownianMotion>(),
        list_record<GaussianRateModelParameters>(),
        list_record<LognormalModelParameters>(),
        list_record<ModelCalibrationConfiguration>(),
        list_record<CalibrationSourceFields>(),
        list_record<CalibrationBasket>(),
        list_record<XvaEngineConfig>(),
        list_record<LgmModelConfig>(),
        list_record<FxModelConfig>(),
        list_record<CsaTerms>(),
        list_record<ZeroRateCurveData>(),
        list_record<RateDefinition>(),
        list_record<ScriptedProduct>(),
        list_record<ScriptEvent>(),
        list_record<QuoteStoreRecords>(),
        list_record<QuoteRecord>(),
        list_record<FxRateRecord>(),
        list_record<FixingStoreRecord>(),
        list_record<Scenario>(),
        list_record<FxPairRecord>(),
    };
}

// Also kept by hand; an enumeration used by a field has its variants printed only if it is added
// here.
std::vector<EnumerationListing> listed_enumerations() {
    return {list_enumeration<Currency>(),      list_enumeration<DayCounter>(),
            list_enumeration<Compounding>(),   list_enumeration<Frequency>(),
            list_enumeration<Interpolator>(),  list_enumeration<ExtrapolationPolicy>(),
            list_enumeration<VolatilityType>(), list_enumeration<SmileType>(),
            list_enumeration<ScenarioType>(),  list_enumeration<InstrumentType>()};
}

// Names is a template parameter so that any range whose elements convert to string_view will do.
// Names are copied into owned strings in their given order, so the listing does not depend on the
// range afterwards. Sharing EnumerationListing lets write_enumerations print both kinds of list.
template <class Names>
EnumerationListing tagged(std::string_view name, const Names& names) {
    EnumerationListing listing{std::string(name), {}};
    for (std::string_view variant : names) listing.variants.emplace_back(variant);
    return listing;
}

// The market index names come from a function call, the others from named objects. A temporary
// would be fine as well, since tagged copies the names before the full expression ends.
std::vector<EnumerationListing> listed_tagged_forms() {
    return {tagged("MarketIndex", market_index_names()),
            tagged("Strike", strike_names),
            tagged("ModelConfiguration", model_configuration_names),
            tagged("ParameterSource", parameter_source_names),
            tagged("CalibrationSource", calibration_source_names),
            tagged("PricerImplementation", pricer_implementation_names)};
}

// There is no default label, so a compiler that warns about unhandled enumerators can point here
// when Presence grows. Until it is given a case, a new enumerator would be printed as "defaulted".
std::string_view presence_text(Presence presence) {
    switch (presence) {
        case Presence::Required: return "required";
        case Presence::Optional: return "optional";
        case Presence::Defaulted: break;
    }
    return "defaulted";
}

// Turns a refused write into an exception, which lets the writers below be plain sequences of
// calls. The first refusal abandons the document, and the partly built text is discarded during
// unwinding.
void check(const RecordResult<void>& result) {
    if (!result.ok()) throw WriteFault{result.error().message};
}

// Writes a key together with its value, so the caller must be inside an open object. An empty
// vector still produces the key, with an empty array.
void write_names(JsonTextSink& sink, std::string_view key, const std::vector<std::string>& names) {
    check(sink.key(key));
    check(sink.begin_array());
    for (const std::string& name : names) check(sink.string(name));
    check(sink.end_array());
}

// Like write_names, this needs an open object around it. A listing named "X" with variants "A" and
// "B" becomes {"name": "X", "variants": ["A", "B"]}.
void write_enumerations(JsonTextSink& sink, std::string_view key, const std::vector<EnumerationListing>& listings) {
    check(sink.key(key));
    check(sink.begin_array());
    for (const EnumerationListing& listing : listings) {
        check(sink.begin_object());
        check(sink.key("name"));
        check(sink.string(listing.name));
        write_names(sink, "variants", listing.variants);
        check(sink.end_object());
    }
    check(sink.end_array());
}

// Builds the whole document in memory. The begin and end calls have to pair up exactly as nested
// here, and text is declared before the sink because the sink is constructed on it.
std::string record_fields_json() {
    std::string text;
    JsonTextSink sink(text);
    check(sink.begin_object());
    check(sink.key("records"));
    check(sink.begin_array());
    for (const RecordListing& record : listed_records()) {
        check(sink.begin_object());
        check(sink.key("name"));
        check(sink.string(record.name));
        check(sink.key("unknown_keys"));
        // Two-way choice: any policy other than Refuse is reported as "ignored", so a third policy
        // would need its own text here.
        check(sink.string(record.unknown_keys == UnknownKeys::Refuse ? "refused" : "ignored"));
        check(sink.key("fields"));
        check(sink.begin_array());
        for (const FieldRow& field : record.fields) {
            check(sink.begin_object());
            check(sink.key("key"));
            check(sink.string(field.key));
            // Aliases are written for every field, even when there are none, unlike default_json
            // below, which can be absent.
            write_names(sink, "aliases", field.aliases);
            check(sink.key("presence"));
            check(sink.string(presence_text(field.presence)));
            check(sink.key("type"));
            check(sink.string(field.type));
            // The key is omitted when there is no default text, which keeps "no default given"
            // distinct from a default of null.
            if (field.default_json) {
                check(sink.key("default_json"));
                // The default is JSON text stored inside a JSON string, not spliced in as a value:
                // a default of true appears as "true" in quotes, and a consumer has to parse it a
                // second time to get the value.
                check(sink.string(*field.default_json));
            }
            check(sink.end_object());
        }
        check(sink.end_array());
        check(sink.end_object());
    }
    check(sink.end_array());
    write_enumerations(sink, "enumerations", listed_enumerations());
    write_enumerations(sink, "tagged", listed_tagged_forms());
    check(sink.end_object());
    return text;
}

}  // namespace

int main() {
    try {
        // The call finishes before its text is inserted, so a WriteFault leaves no half-written
        // JSON on stdout.
        std::cout << record_fields_json() << '\n';
    } catch (const WriteFault& fault) {
        std::cerr << "record_fields: " << fault.message << '\n';
        return 1;
    }
    // A failed insertion leaves the stream in a false state, which becomes exit status 1 so that a
    // calling script can notice it.
    return std::cout ? 0 : 1;
}
