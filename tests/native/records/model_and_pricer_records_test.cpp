// Pricer, model and simulation configurations on the JSON value and text paths:
// defaults, the tagged forms of pricer and model choices, every refusal, and
// compact JSON that reads back.
#include <gtest/gtest.h>

#include <string>

#include "foundation/json/json_value.hpp"
#include "records/descriptions/pricer_configuration.hpp"
#include "records/descriptions/simulation_configuration.hpp"
#include "records/documents.hpp"
#include "records/write.hpp"

namespace corvane::records {
namespace {

// "<read>" or the failure's message, through a parsed JSON value.
template <class T>
std::string value_outcome(const std::string& document) {
    // Parsing comes first because read_from_json_value works on an already parsed value. The
    // "parse: " prefix keeps malformed JSON in a table row from being mistaken for a refusal by
    // the record reader.
    auto value = json::parse_json_value_json_document(document);
    if (!value.ok()) return "parse: " + value.error().to_string();
    auto result = read_from_json_value<T>(*value);
    // The bare message is compared, so the tables built on this pin the wording and the field path
    // but not the line and column.
    return result.ok() ? "<read>" : result.error().message;
}

// The same straight off the text (the position left out).
template <class T>
std::string text_outcome(const std::string& document) {
    // There is no separate parse step on this path: syntax errors and record errors come back
    // through the same result, so neither gets a prefix.
    auto result = read_json_text_document<T>(document);
    return result.ok() ? "<read>" : result.error().message;
}

// Reads a document that has to be valid and hands back the record. The checks are EXPECT because a
// gtest ASSERT returns without a value, which does not compile in a function returning T. They
// record a failure without leaving the function, so a document that is meant to be refused belongs
// in value_outcome instead.
template <class T>
T read_value(const std::string& document) {
    auto value = json::parse_json_value_json_document(document);
    EXPECT_TRUE(value.ok()) << document;
    auto result = read_from_json_value<T>(*value);
    EXPECT_TRUE(result.ok()) << document << ": " << result.error().to_string();
    return std::move(result).take();
}

// One table row. The outcome is "<read>" where the document must be accepted, otherwise the exact
// message, compared as a whole string.
struct Case {
    std::string document;
    std::string outcome;
};

// A complete, valid model that is spliced into larger documents. It is a plain pointer, so joining
// it to a literal needs a std::string on one side first; two pointers cannot be added.
constexpr const char* hull_white = R"({"HullWhite": {"alpha": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}})";

TEST(PricerConfigurationRecord, DefaultsOfPricerChoicesAndModels) {
    // A pricer without settings is written as its bare name. Leaving `models` out gives an empty
    // list, whereas writing it as null is refused in the configurations table below.
    auto plain = read_value<PricerConfiguration>(R"({"instrument_type": "Swap", "pricer": "DiscountedCashflow"})");
    EXPECT_EQ(plain.instrument_type, InstrumentType::Swap);
    EXPECT_TRUE(std::holds_alternative<PricerImplementation::DiscountedCashflow>(plain.pricer.value));
    EXPECT_TRUE(plain.models.empty());

    auto fourier = read_value<PricerConfiguration>(
        R"({"instrument_type": "SteppedCouponBond", "pricer": {"BackwardFourierEvolution": {"time_grid": {"steps_per_year": 12}}},
            "models": [{"market_index": "SOFR", "model": )" +
        std::string(hull_white) + "}]}");
    const auto& grids = std::get<PricerImplementation::BackwardFourierEvolution>(fourier.pricer.value);
    // Defaults are filled in per field: 12 comes from the document, while 2048 and Actual365 are
    // supplied because the grid names neither `max_steps` nor `day_counter`.
    EXPECT_EQ(grids.time_grid, (TimeGridConfiguration{12, 2048, DayCounter::Actual365}));
    // Here the whole `fourier_grid` member is absent, so both of its values are defaults.
    EXPECT_EQ(grids.fourier_grid, (FourierGridConfiguration{1024, 10.0}));
    // This has to be an ASSERT: the next line indexes models[0], which needs at least one entry.
    ASSERT_EQ(fourier.models.size(), 1u);
    EXPECT_EQ(std::get<ModelConfiguration::HullWhite>(fourier.models[0].model.model).alpha, 0.03);

    // A pricer that has settings needs the object form even when each setting is left at its
    // default. The empty object reads, while the bare name "TreeBased" is refused in the next
    // test.
    auto tree = read_value<PricerImplementation>(R"({"TreeBased": {}})");
    EXPECT_EQ(std::get<PricerImplementation::TreeBased>(tree.value).time_grid, TimeGridConfiguration{});
    // The object form with null is a second spelling of the bare name. Null stands for "no data"
    // here, and an empty object in its place is refused.
    EXPECT_TRUE(std::holds_alternative<PricerImplementation::Bond>(read_value<PricerImplementation>(R"({"Bond": null})").value));
    // The integer 8 is accepted for a floating-point field. The reverse does not hold: 12.0 is
    // refused for `steps_per_year`, although it is a whole number.
    EXPECT_EQ(read_value<FourierGridConfiguration>(R"({"points": 2048, "standard_deviations": 8})"),
              (FourierGridConfiguration{2048, 8.0}));
    // An array may stop early when the remaining fields have defaults, so an empty one is a fully
    // default grid. PricerConfiguration refuses the same `[]` because its first field has no
    // default.
    EXPECT_EQ(read_value<TimeGridConfiguration>("[]"), TimeGridConfiguration{});

    auto calibrated = read_value<ParameterSource<GaussianRateModelParameters>>(
        R"({"Calibrated": {"source": {"Cube": {"market_index": "SOFR"}}, "calibration_basket": {"expiries": null, "tenors": ["1Y", "2Y"], "strike": "Atm"}}})");
    // calibration() returns a pointer, and the ASSERT on the next line guards the dereferences
    // that follow it.
    const ModelCalibrationConfiguration* calibration = calibrated.calibration();
    ASSERT_NE(calibration, nullptr);
    EXPECT_EQ(calibration->source.kind, CalibrationSource::Kind::Cube);
    // A null `expiries` reads as an optional without a value, not as an empty list.
    EXPECT_FALSE(calibration->calibration_basket.expiries.has_value());
    EXPECT_EQ(calibration->calibration_basket.tenors, (std::vector<Period>{Period(1, TimeUnit::Years), Period(2, TimeUnit::Years)}));
    EXPECT_EQ(calibration->calibration_basket.strike, Strike::atm());
    // The basket as a whole may be left out and then equals a default-constructed one. Null in its
    // place is refused, unlike null for the `expiries` inside it.
    EXPECT_EQ(read_value<ModelCalibrationConfiguration>(R"({"source": {"Surface": {"market_index": "SOFR"}}})")
                  .calibration_basket,
              CalibrationBasket{});
}

TEST(PricerConfigurationRecord, RefusalsFromAJsonValue) {
    // The refusal lists the accepted names in a fixed order, so adding, renaming or moving a
    // pricer alternative changes this text too.
    const std::string pricer_names =
        "one of `DiscountedCashflow`, `Bond`, `TreeBased`, `BackwardFourierEvolution`, `BlackClosedForm`, "
        "`BlackMonteCarlo`, `HullWhiteClosedForm`, `FxForward`, `CreditDefaultSwap`, `RateFutures`";
    // Type errors name the path to the value, such as `pricer.TreeBased.time_grid.steps_per_year`;
    // missing and unknown fields name just the field. In the row with `comment`, the empty `model`
    // is invalid as well, but keys are visited in ascending order and "comment" sorts before
    // "model", so reading stops at the unknown key. In the array rows, `["Swap"]` gives length 1
    // because the element at index 1, the pricer, is required, and four elements are one more than
    // the record has fields.
    const Case configurations[] = {
        {R"({"pricer": "DiscountedCashflow"})", "missing field `instrument_type`"},
        {R"({"instrument_type": "Swap"})", "missing field `pricer`"},
        {R"({"instrument_type": "Swap", "pricer": "DiscountedCashflow", "models": null})",
         "invalid type: null, expected a sequence (field `models`)"},
        {R"({"instrument_type": "Swap", "pricer": "DiscountedCashflow", "extra": 1})",
         "unknown field `extra`, expected one of `instrument_type`, `pricer`, `models`"},
        {R"({"instrument_type": "FxOption", "pricer": "BlackClosedForm"})",
         "unknown variant `FxOption`, expected one of `FixedRateBond`, `SteppedCouponBond`, `FloatingRateNote`, "
         "`FixedRateDeposit`, `Swap`, `OIS`, `BasisSwap`, `FloatFloatCrossCurrencySwap`, `FixFloatCrossCurrencySwap`, "
         "`FxForward`, `FxEuropeanOption`, `EquityEuropeanOption`, `CreditDefaultSwap`, `CapFloor`, `CapletFloorlet`, "
         "`EuropeanSwaption`, `RateFutures` (field `instrument_type`)"},
        {R"({"instrument_type": "Swap", "pricer": "discountedCashflow"})",
         "unknown variant `discountedCashflow`, expected " + pricer_names + " (field `pricer`)"},
        {R"({"instrument_type": "Swap", "pricer": "TreeBased"})", "invalid type: unit variant, expected struct variant"},
        {R"({"instrument_type": "Swap", "pricer": {"Bond": {}}})", "invalid type: map, expected unit (field `pricer.Bond`)"},
        {R"({"instrument_type": "Swap", "pricer": {"TreeBased": []}})", "invalid type: sequence, expected struct variant (field `pricer.TreeBased`)"},
        {R"({"instrument_type": "Swap", "pricer": {"TreeBased": {"fourier_grid": {}}}})",
         "unknown field `fourier_grid`, expected `time_grid`"},
        {R"({"instrument_type": "Swap", "pricer": {"BackwardFourierEvolution": {"grid": {}}}})",
         "unknown field `grid`, expected `time_grid` or `fourier_grid`"},
        {R"({"instrument_type": "Swap", "pricer": {"TreeBased": {"time_grid": {"steps": 1}}}})",
         "unknown field `steps`, expected one of `steps_per_year`, `max_steps`, `day_counter`"},
        {R"({"instrument_type": "Swap", "pricer": {"TreeBased": {"time_grid": {"steps_per_year": 12.0}}}})",
         "invalid type: floating point `12.0`, expected usize (field `pricer.TreeBased.time_grid.steps_per_year`)"},
        {R"({"instrument_type": "Swap", "pricer": {"BackwardFourierEvolution": {"fourier_grid": {"points": -8}}}})",
         "invalid value: integer `-8`, expected usize (field `pricer.BackwardFourierEvolution.fourier_grid.points`)"},
        {R"({"instrument_type": "Swap", "pricer": "Bond", "models": [{"market_index": "SOFR"}]})", "missing field `model`"},
        {R"({"instrument_type": "Swap", "pricer": "Bond", "models": [{"market_index": "SOFR", "model": {}, "comment": 1}]})",
         "unknown field `comment`, expected `market_index` or `model`"},
        {"[]", "invalid length 0, expected struct PricerConfiguration with 3 elements"},
        {R"(["Swap"])", "invalid length 1, expected struct PricerConfiguration with 3 elements"},
        {R"(["Swap", "Bond", [], 1])", "invalid length 4, expected fewer elements in array"},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the streamed document tells which
    // row failed.
    for (const auto& c : configurations) EXPECT_EQ(value_outcome<PricerConfiguration>(c.document), c.outcome) << c.document;

    // The first row shows that the shared fragment reads on its own, so failures in documents
    // built from it come from what surrounds it. The parameter names depend on the model:
    // HullWhite and Lgm take `sigma`, BrownianMotion takes `volatility`, and each refuses the
    // other's name. In the row whose basket is `{}`, the empty basket passes and the refusal is
    // about the absent `source`.
    const Case models[] = {
        {hull_white, "<read>"},
        {R"({"HullWhite": {}})", "missing field `alpha`"},
        {R"({"Lgm": {"lambda": 0.02}})", "missing field `parameter_source`"},
        {R"("HullWhite")", "invalid type: unit variant, expected struct variant"},
        {R"({"hullWhite": {}})", "unknown variant `hullWhite`, expected one of `HullWhite`, `BrownianMotion`, `Lgm`"},
        {R"({"HullWhite": {"alpha": 0.03, "parameter_source": "Fixed"}})",
         "invalid type: unit variant, expected newtype variant"},
        {R"({"HullWhite": {"alpha": 0.03, "parameter_source": {"Given": {}}}})",
         "unknown variant `Given`, expected `Fixed` or `Calibrated` (field `HullWhite.parameter_source`)"},
        {R"({"HullWhite": {"alpha": 0.03, "parameter_source": {"Fixed": {"volatility": 0.01}}}})",
         "unknown field `volatility`, expected `sigma`"},
        {R"({"BrownianMotion": {"parameter_source": {"Fixed": {"sigma": 0.2}}}})",
         "unknown field `sigma`, expected `volatility`"},
        {R"({"BrownianMotion": {"parameter_source": {"Fixed": {"volatility": 0.2}}, "dividend": 0}})",
         "unknown field `dividend`, expected `parameter_source` or `dividend_rate`"},
        {R"({"Lgm": {"lambda": 0.02, "parameter_source": {"Fixed": {}}}})", "missing field `sigma`"},
        {R"({"Lgm": {"lambda": 0.02, "parameter_source": {"Fixed": []}}})",
         "invalid length 0, expected struct GaussianRateModelParameters with 1 element"},
        {R"({"Lgm": {"lambda": 0.02, "parameter_source": {"Calibrated": {"source": "Surface"}}}})",
         "invalid type: unit variant, expected struct variant"},
        {R"({"Lgm": {"lambda": 0.02, "parameter_source": {"Calibrated": {"source": {"Surface": {"market_index": "SOFR"}}, "calibration_basket": null}}}})",
         "invalid type: null, expected struct CalibrationBasket (field `Lgm.parameter_source.Calibrated.calibration_basket`)"},
        {R"({"Lgm": {"lambda": 0.02, "parameter_source": {"Calibrated": {"source": {"Surface": {"market_index": "SOFR", "x": 1}}}}}})",
         "unknown field `x`, expected `market_index`"},
        {R"({"Lgm": {"lambda": 0.02, "parameter_source": {"Calibrated": {"calibration_basket": {}}}}})",
         "missing field `source`"},
        {R"({"Lgm": {"lambda": 0.02, "parameter_source": {"Calibrated": {"source": {"Cube": {"market_index": "SOFR"}}, "calibration_basket": {"strikes": "Atm"}}}}})",
         "unknown field `strikes`, expected one of `expiries`, `tenors`, `strike`"},
        {R"({"Lgm": {"lambda": 0.02, "parameter_source": {"Calibrated": {"source": {"Cube": {"market_index": "SOFR"}}, "calibration_basket": {"expiries": [1]}}}}})",
         "invalid type: integer `1`, expected a string in the format like 1Y or 1Y6M (field `Lgm.parameter_source.Calibrated.calibration_basket.expiries[0]`)"},
    };
    for (const auto& c : models) EXPECT_EQ(value_outcome<ModelConfiguration>(c.document), c.outcome) << c.document;
}

// On this path a variant's fields may be given as an array in declared order. The value path is
// stricter: it refuses `{"TreeBased": []}` as a sequence where a struct variant is expected.
TEST(PricerConfigurationRecord, ModelsFromJsonTextTakeTheArrayForms) {
    // The last row has two keys, yet the message is about `alpha`: the text is read from left to
    // right, so the empty HullWhite fails before the second key is reached. The repeated `alpha`
    // is refused here as well.
    const Case cases[] = {
        {R"({"Lgm": [0.02, {"Fixed": {"sigma": 0.01}}]})", "<read>"},
        {R"({"BrownianMotion": [{"Fixed": [0.2]}]})", "<read>"},
        {R"({"HullWhite": [0.03]})", "invalid length 1, expected struct variant ModelConfiguration::HullWhite with 2 elements"},
        {R"({"HullWhite": {"alpha": 0.03, "alpha": 0.04}})", "duplicate field `alpha`"},
        {R"({"Lgm": {"lambda": 0.02, "parameter_source": {"Calibrated": {"source": {"Cube": []}}}}})",
         "invalid length 0, expected struct variant CalibrationSource::Cube with 1 element"},
        {R"({"HullWhite": 3})", "invalid type: integer `3`, expected struct variant ModelConfiguration::HullWhite (field `HullWhite`)"},
        {R"({"HullWhite": {}, "Lgm": {}})", "missing field `alpha`"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_outcome<ModelConfiguration>(c.document), c.outcome) << c.document;
    // The table above shows just that this document is accepted. Reading it again gives access to
    // the record, where the one-element array must leave `dividend_rate` without a value.
    auto brownian = read_json_text_document<ModelConfiguration>(R"({"BrownianMotion": [{"Fixed": [0.2]}]})");
    ASSERT_TRUE(brownian.ok());
    EXPECT_FALSE(std::get<ModelConfiguration::BrownianMotion>(brownian->model).dividend_rate.has_value());
}

TEST(PricerConfigurationRecord, CompactJsonReadsBack) {
    // Nothing is set on the pricer, so the expected text below shows that defaults are written out
    // in full rather than dropped: 48 steps per year, at most 2048 steps, Actual365.
    auto tree = to_json_text(PricerImplementation{PricerImplementation::TreeBased{}});
    ASSERT_TRUE(tree.ok());
    EXPECT_EQ(*tree, R"({"TreeBased":{"time_grid":{"steps_per_year":48,"max_steps":2048,"day_counter":"Actual365"}}})");

    // These have to be in exactly the form the writer produces, since the output is compared with
    // them as text: no blanks, keys in declared order, null for an absent optional and each
    // default spelled out. Between them they cover a calibrated and a fixed parameter source, an
    // index with data, and a pricer with and without settings.
    const std::string documents[] = {
        R"({"instrument_type":"EuropeanSwaption","pricer":"HullWhiteClosedForm","models":[{"market_index":"SOFR","model":{"HullWhite":{"alpha":0.03,"parameter_source":{"Calibrated":{"source":{"Cube":{"market_index":"SOFR"}},"calibration_basket":{"expiries":["1Y"],"tenors":null,"strike":{"Relative":0.01}}}}}}},{"market_index":{"Equity":"ACME"},"model":{"BrownianMotion":{"parameter_source":{"Fixed":{"volatility":0.2}},"dividend_rate":null}}}]})",
        R"({"instrument_type":"SteppedCouponBond","pricer":{"BackwardFourierEvolution":{"time_grid":{"steps_per_year":12,"max_steps":100,"day_counter":"Thirty360"},"fourier_grid":{"points":512,"standard_deviations":7.5}}},"models":[{"market_index":"ESTR","model":{"Lgm":{"lambda":0.01,"parameter_source":{"Fixed":{"sigma":0.0075}}}}}]})",
    };
    for (const auto& document : documents) {
        // The document goes in through the value path, and the written text is read again through
        // the text path below, so both readers must agree on the same record.
        const PricerConfiguration configuration = read_value<PricerConfiguration>(document);
        auto text = to_json_text(configuration);
        ASSERT_TRUE(text.ok());
        EXPECT_EQ(*text, document);
        auto again = read_json_text_document<PricerConfiguration>(*text);
        ASSERT_TRUE(again.ok()) << again.error().to_string();
        // Comparing the records as well as the text shows that the text reader restores what the
        // value reader built.
        EXPECT_EQ(*again, configuration);
    }
}

TEST(SimulationConfigurationRecord, DefaultsSkippedKeysAndRefusals) {
    // The `comment` key, nested value included, is skipped in a simulation, whereas
    // PricerConfiguration refuses unknown keys. The record is kept for the writing check at the
    // end of the test.
    auto simulation = read_value<SimulationConfiguration>(
        std::string(R"({"market_index": "SOFR", "comment": {"any": [1]}, "horizon": "10Y", "model": )") + hull_white + "}");
    EXPECT_EQ(simulation.n_paths, 1000u);
    EXPECT_EQ(simulation.seed, 42u);
    EXPECT_EQ(simulation.horizon, Period(10, TimeUnit::Years));
    EXPECT_EQ(simulation.frequency, Frequency::Monthly);
    EXPECT_EQ(simulation.day_counter, DayCounter::Actual365);

    // A key and its value without braces, to be dropped into the rows below, so each of them has a
    // valid model and fails for its own reason.
    const std::string model = std::string(R"("model": )") + hull_white;
    // In the array row with two elements the message says length 4: `n_paths` and `seed` at
    // indexes 2 and 3 fall back to defaults, and the first required element not found is `horizon`
    // at index 4. With five elements the array reads, and the last two fields take their defaults.
    // The count 1e3 is refused as the floating point 1000.0, while 0 paths and the largest 64-bit
    // seed, 18446744073709551615, are both accepted.
    const Case cases[] = {
        {R"({"horizon": "1Y"})", "missing field `market_index`"},
        {R"({"market_index": "SOFR", )" + model + "}", "missing field `horizon`"},
        {R"({"market_index": "SOFR", "horizon": 10, )" + model + "}",
         "invalid type: integer `10`, expected a string in the format like 1Y or 1Y6M (field `horizon`)"},
        {R"({"market_index": "SOFR", "horizon": "1Y", "seed": -1, )" + model + "}",
         "invalid value: integer `-1`, expected u64; give an integer from 0 to 2**64-1 (field `seed`)"},
        {R"({"market_index": "SOFR", "horizon": "1Y", "n_paths": 1e3, )" + model + "}",
         "invalid type: floating point `1000.0`, expected usize (field `n_paths`)"},
        {R"({"market_index": "SOFR", "horizon": "1Y", "n_paths": 0, "seed": 18446744073709551615, )" + model + "}",
         "<read>"},
        {std::string(R"(["SOFR", )") + hull_white + "]",
         "invalid length 4, expected struct SimulationConfiguration with 7 elements"},
        {std::string(R"(["SOFR", )") + hull_white + R"(, 5, 7, "2Y"])", "<read>"},
        // A model's parameters are kept as given: the simulation build holds them to
        // their ranges.
        {R"({"market_index": "SOFR", "horizon": "1Y", "model": {"HullWhite": {"alpha": -0.06, )"
         R"("parameter_source": {"Fixed": {"sigma": -1}}}}})", "<read>"},
        {R"({"market_index": {"Equity": "X"}, "horizon": "1Y", "model": {"BrownianMotion": {)"
         R"("parameter_source": {"Fixed": {"volatility": 0.2}}, "dividend_rate": -1.5}}})", "<read>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(value_outcome<SimulationConfiguration>(c.document), c.outcome) << c.document;

    // Writes the record read at the top. The skipped `comment` does not come back, and the
    // defaults that the document left out now appear.
    auto text = to_json_text(simulation);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text,
              R"({"market_index":"SOFR","model":{"HullWhite":{"alpha":0.03,"parameter_source":{"Fixed":{"sigma":0.01}}}},)"
              R"("n_paths":1000,"seed":42,"horizon":"10Y","frequency":"Monthly","day_counter":"Actual365"})");
}

}  // namespace
}  // namespace corvane::records
