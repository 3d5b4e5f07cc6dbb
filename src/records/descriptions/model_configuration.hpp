// Model configurations in records. Every model variant carries fields of its own:
//   {"HullWhite": {"alpha": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}}
//   {"BrownianMotion": {"parameter_source": {"Fixed": {"volatility": 0.2}}, "dividend_rate": null}}
//   {"Lgm": {"lambda": 0.02, "parameter_source": {"Calibrated": {"source": {"Cube": {"market_index": "SOFR"}}}}}}
// A parameter source holds one record: the fixed parameters, or a calibration to
// the volatility surface or cube of an index over a basket of its instruments.
// Unknown keys are refused everywhere; a variant with data given by its bare name
// is refused. The parameters are kept as given: a pricer, script or simulation that
// reads the model holds them to their ranges (check_model), naming model and index.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "models/model_configuration.hpp"
#include "records/codecs.hpp"
#include "records/descriptions/market_index.hpp"
#include "records/descriptions/strike.hpp"

namespace corvane::records {

// Serves the fixed parameters of both HullWhite and Lgm, so a changed key here changes the records
// of both models.
template <>
struct Described<GaussianRateModelParameters> {
    static constexpr auto description =
        describe<GaussianRateModelParameters>("GaussianRateModelParameters", UnknownKeys::Refuse,
                                              required("sigma", &GaussianRateModelParameters::sigma));
};

template <>
struct Described<LognormalModelParameters> {
    static constexpr auto description =
        describe<LognormalModelParameters>("LognormalModelParameters", UnknownKeys::Refuse,
                                           required("volatility", &LognormalModelParameters::volatility));
};

// None of the three keys has to be given, so an empty object is a basket too. Refusing unknown
// keys matters here: a misspelt "tenors" would otherwise pass as a basket without tenors.
template <>
struct Described<CalibrationBasket> {
    static constexpr auto description = describe<CalibrationBasket>(
        "CalibrationBasket", UnknownKeys::Refuse, optional("expiries", &CalibrationBasket::expiries),
        optional("tenors", &CalibrationBasket::tenors), optional("strike", &CalibrationBasket::strike));
};

// The one field of both calibration-source variants.
struct CalibrationSourceFields {
    // Only a starting value. The key is required, so a record that leaves it out is refused and
    // does not become SOFR.
    MarketIndex market_index = MarketIndex::Tag::SOFR;
};

template <>
struct Described<CalibrationSourceFields> {
    static constexpr auto description = describe<CalibrationSourceFields>(
        "CalibrationSource", UnknownKeys::Refuse, required("market_index", &CalibrationSourceFields::market_index));
};

// The position is the kind: read casts it to CalibrationSource::Kind and write indexes with the
// kind, so this order has to follow that enum.
inline constexpr std::array<std::string_view, 2> calibration_source_names = {"Surface", "Cube"};

template <>
struct Codec<CalibrationSource> {
    template <class Source>
    static RecordResult<CalibrationSource> read(Source& source) {
        return read_tagged_variant<CalibrationSource>(
            source, calibration_source_names,
            [&](std::size_t index, const VariantHead& head) -> RecordResult<CalibrationSource> {
                const auto kind = static_cast<CalibrationSource::Kind>(index);
                const std::string_view variant = kind == CalibrationSource::Kind::Surface
                                                     ? "CalibrationSource::Surface"
                                                     : "CalibrationSource::Cube";
                // Both kinds hold the same fields, so one read serves them and only the label
                // differs. A failure returns from the lambda here, before a source is built from
                // incomplete fields.
                CalibrationSourceFields fields =
                    CORVANE_TRY(read_struct_variant<CalibrationSourceFields>(source, head, variant));
                return CalibrationSource{kind, std::move(fields.market_index)};
            });
    }

    static RecordResult<void> write(const CalibrationSource& value, RecordSink& sink) {
        // Wraps the index in the record that read uses, so the key is described once. A Cube on
        // SOFR becomes {"Cube": {"market_index": "SOFR"}}.
        return write_variant(calibration_source_names[static_cast<std::size_t>(value.kind)],
                             CalibrationSourceFields{value.market_index}, sink);
    }
};

// The source has to be given, while a calibration without "calibration_basket" gets a
// default-constructed basket.
template <>
struct Described<ModelCalibrationConfiguration> {
    static constexpr auto description =
        describe<ModelCalibrationConfiguration>(
            "ModelCalibrationConfiguration", UnknownKeys::Refuse,
            required("source", &ModelCalibrationConfiguration::source),
            defaulted("calibration_basket", &ModelCalibrationConfiguration::calibration_basket,
                      +[] { return CalibrationBasket{}; }))
            .with_blank(+[] {
                // A value to read into, as the source needs a kind and an index from the start.
                // Since "source" is required, a finished read has replaced this Surface on SOFR.
                return ModelCalibrationConfiguration{
                    CalibrationSource{CalibrationSource::Kind::Surface, MarketIndex::Tag::SOFR}, {}};
            });
};

// Read tells the two apart by position, 0 being Fixed, while write spells the names out itself; a
// renamed variant has to be changed in both places.
inline constexpr std::array<std::string_view, 2> parameter_source_names = {"Fixed", "Calibrated"};

// Fixed(parameters) or Calibrated(calibration), each holding one record.
template <class P>
struct Codec<ParameterSource<P>> {
    template <class Source>
    static RecordResult<ParameterSource<P>> read(Source& source) {
        return read_tagged_variant<ParameterSource<P>>(
            source, parameter_source_names,
            [&](std::size_t index, const VariantHead& head) -> RecordResult<ParameterSource<P>> {
                // P matters to this branch alone. Calibrated holds the same
                // ModelCalibrationConfiguration whatever the model's parameters are.
                if (index == 0) return ParameterSource<P>::fixed(CORVANE_TRY(read_newtype_variant<P>(source, head)));
                return ParameterSource<P>::calibrated(
                    CORVANE_TRY(read_newtype_variant<ModelCalibrationConfiguration>(source, head)));
            });
    }

    static RecordResult<void> write(const ParameterSource<P>& value, RecordSink& sink) {
        // A null pointer here means the source is calibrated, which is why calibration() is
        // dereferenced below without a test of its own. The order of the two returns has to stay.
        if (const P* parameters = value.fixed_parameters()) return write_variant("Fixed", *parameters, sink);
        return write_variant("Calibrated", *value.calibration(), sink);
    }
};

// The variants' blank states are spelled out: a nested struct with member
// initialisers does not count as default constructible inside its enclosing class.
template <class P>
ParameterSource<P> blank_parameter_source() {
    // The fixed form needs nothing but a P, whereas a calibrated one would need a source and an
    // index to start from.
    return ParameterSource<P>::fixed(P{});
}

// Both keys are required, so the 0.0 and the blank source never stand in for a missing value. The
// blank is filled by position: alpha first, then the source, in the order of the struct's members.
template <>
struct Described<ModelConfiguration::HullWhite> {
    static constexpr auto description = describe<ModelConfiguration::HullWhite>(
        "ModelConfiguration::HullWhite", UnknownKeys::Refuse, required("alpha", &ModelConfiguration::HullWhite::alpha),
        required("parameter_source", &ModelConfiguration::HullWhite::parameter_source))
        .with_blank(+[] {
            return ModelConfiguration::HullWhite{0.0, blank_parameter_source<GaussianRateModelParameters>()};
        });
};

// The only model with a key that may be left out. The dividend rate starts as nullopt, which stays
// distinct from a given rate of 0.0, and its parameters are lognormal, with "volatility" as the
// key where the other two models have "sigma".
template <>
struct Described<ModelConfiguration::BrownianMotion> {
    static constexpr auto description = describe<ModelConfiguration::BrownianMotion>(
        "ModelConfiguration::BrownianMotion", UnknownKeys::Refuse,
        required("parameter_source", &ModelConfiguration::BrownianMotion::parameter_source),
        optional("dividend_rate", &ModelConfiguration::BrownianMotion::dividend_rate))
        .with_blank(+[] {
            return ModelConfiguration::BrownianMotion{blank_parameter_source<LognormalModelParameters>(), std::nullopt};
        });
};

// Differs from the HullWhite record only in its first key, "lambda" in place of "alpha"; the
// parameter source has the same type and the same blank.
template <>
struct Described<ModelConfiguration::Lgm> {
    static constexpr auto description = describe<ModelConfiguration::Lgm>(
        "ModelConfiguration::Lgm", UnknownKeys::Refuse, required("lambda", &ModelConfiguration::Lgm::lambda),
        required("parameter_source", &ModelConfiguration::Lgm::parameter_source))
        .with_blank(
            +[] { return ModelConfiguration::Lgm{0.0, blank_parameter_source<GaussianRateModelParameters>()}; });
};

// In the order of ModelConfiguration's alternatives.
inline constexpr std::array<std::string_view, 3> model_configuration_names = {"HullWhite", "BrownianMotion", "Lgm"};

// Names and alternatives are tied by position alone: read switches on the index of the matched
// name, and write looks the name up by the index of the alternative held. A new model needs its
// name and its alternative at the same position, a case in read and a description of its struct.
template <>
struct Codec<ModelConfiguration> {
    template <class Source>
    static RecordResult<ModelConfiguration> read(Source& source) {
        return read_tagged_variant<ModelConfiguration>(
            source, model_configuration_names,
            [&](std::size_t index, const VariantHead& head) -> RecordResult<ModelConfiguration> {
                switch (index) {
                    case 0:
                        return ModelConfiguration{CORVANE_TRY(read_struct_variant<ModelConfiguration::HullWhite>(
                            source, head, "ModelConfiguration::HullWhite"))};
                    case 1:
                        return ModelConfiguration{CORVANE_TRY(read_struct_variant<ModelConfiguration::BrownianMotion>(
                            source, head, "ModelConfiguration::BrownianMotion"))};
                    // Stands for index 2, Lgm. A name added to the list without a case of its own
                    // would end up here and be read as an Lgm record.
                    default:
                        return ModelConfiguration{CORVANE_TRY(
                            read_struct_variant<ModelConfiguration::Lgm>(source, head, "ModelConfiguration::Lgm"))};
                }
            });
    }

    static RecordResult<void> write(const ModelConfiguration& value, RecordSink& sink) {
        // The lambda is instantiated for each alternative, so write_variant receives the concrete
        // struct and can use its description. The name comes from the variant's index: a
        // BrownianMotion has index 1 and is written under "BrownianMotion".
        return std::visit(
            [&](const auto& model) {
                return write_variant(model_configuration_names[value.model.index()], model, sink);
            },
            value.model);
    }
};

}  // namespace corvane::records
