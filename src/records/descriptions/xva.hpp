// The XVA records: CSA terms (unknown keys skipped) and the engine configuration
// with its LGM and FX model entries (unknown keys refused; a refused entry is named
// by its place, "model_configs[2]").
//   {"collateral_index": "SOFR", "collateral_currency": "USD", "credit_spread": 0.012, "recovery": 0.4}
//   {"model_configs": [{"market_index": "SOFR", "lambda": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}],
//    "n_paths": 2000, "seed": 7, "frequency": "Monthly"}
// The funding spread curve of CSA terms is given as zero-rate curve data and held
// as the curve built from it at once; a curve that cannot be built fails the read
// with the builder's error. The readers check forms only and keep every value:
// amounts, the ranges of the engine configuration's values and the rules between
// its model entries are checked afterwards (CsaTerms::validate_amounts, the engine
// build: check_config_values).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "records/codecs.hpp"
#include "records/descriptions/enum_names.hpp"
#include "records/descriptions/market_index.hpp"
#include "records/descriptions/model_configuration.hpp"
#include "records/descriptions/zero_rate_curve_data.hpp"
#include "xva/netting_set.hpp"
#include "xva/xva_config.hpp"

namespace corvane::records {

// The record form of a built zero-rate curve.
ZeroRateCurveData zero_rate_curve_record(const ZeroRateCurve<double>& curve);

// An optional zero-rate curve read as its data (null: none) and built at once.
struct ZeroRateCurveFromDataCodec {
    template <class Source>
    static RecordResult<std::optional<ZeroRateCurve<double>>> read(Source& source) {
        if (CORVANE_TRY(source.read_null())) return std::optional<ZeroRateCurve<double>>{};
        const ZeroRateCurveData data = CORVANE_TRY(read_record<ZeroRateCurveData>(source));
        auto curve = ZeroRateCurve<double>::from_curve_data(data);
        if (!curve) return source.error(curve.error().to_string());
        return std::optional<ZeroRateCurve<double>>{std::move(curve).take()};
    }
    static RecordResult<void> write(const std::optional<ZeroRateCurve<double>>& curve, RecordSink& sink);
};

template <>
struct Described<CsaTerms> {
    static constexpr auto description =
        describe<CsaTerms>(
            "CsaTerms", UnknownKeys::Skip, required("collateral_index", &CsaTerms::collateral_index),
            required("collateral_currency", &CsaTerms::collateral_currency),
            defaulted("variation_margin", &CsaTerms::variation_margin, +[] { return false; }),
            defaulted("counterparty_threshold", &CsaTerms::counterparty_threshold, +[] { return 0.0; }),
            defaulted("own_threshold", &CsaTerms::own_threshold, +[] { return 0.0; }),
            defaulted("minimum_transfer_amount", &CsaTerms::minimum_transfer_amount, +[] { return 0.0; }),
            required("credit_spread", &CsaTerms::credit_spread), required("recovery", &CsaTerms::recovery),
            defaulted("funding_spread", &CsaTerms::funding_spread, +[] { return 0.0; }),
            optional<ZeroRateCurveFromDataCodec>("funding_spread_curve", &CsaTerms::funding_spread_curve),
            optional("funding_index", &CsaTerms::funding_index), optional("credit_index", &CsaTerms::credit_index))
            .with_blank(+[] { return CsaTerms{.collateral_index = MarketIndex::Tag::SOFR}; });
};

template <>
struct Described<LgmModelConfig> {
    static constexpr auto description =
        describe<LgmModelConfig>("LgmModelConfig", UnknownKeys::Refuse,
                                 required("market_index", &LgmModelConfig::market_index),
                                 optional("lambda", &LgmModelConfig::lambda),
                                 optional("parameter_source", &LgmModelConfig::parameter_source),
                                 optional("driver", &LgmModelConfig::driver))
            .with_blank(+[] { return LgmModelConfig{.market_index = MarketIndex::Tag::SOFR}; })
            .naming_place();
};

template <>
struct Described<FxModelConfig> {
    static constexpr auto description = describe<FxModelConfig>(
        "FxModelConfig", UnknownKeys::Refuse, required("foreign_currency", &FxModelConfig::foreign_currency),
        required("fx_vol", &FxModelConfig::fx_vol), defaulted("rho", &FxModelConfig::rho, +[] { return 0.0; }))
        .naming_place();
};

struct XvaPathCount {
    static constexpr std::string_view name = "XvaConfig";
    static constexpr std::uint64_t lowest = 1;
};

template <>
struct Described<XvaEngineConfig> {
    static constexpr auto description = describe<XvaEngineConfig>(
        "XvaEngineConfig", UnknownKeys::Refuse, required("model_configs", &XvaEngineConfig::model_configs),
        defaulted("fx_configs", &XvaEngineConfig::fx_configs, +[] { return std::vector<FxModelConfig>{}; }),
        required<PathCountCodec<XvaPathCount>>("n_paths", &XvaEngineConfig::n_paths), required("seed", &XvaEngineConfig::seed),
        required("frequency", &XvaEngineConfig::frequency));
};

}  // namespace corvane::records
