// Monte Carlo simulations: the ChaCha generator against published keystreams, the
// normal draws and their reproducibility, the lognormal path step, and the
// building of simulations from configurations with their refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "models/model_test_support.hpp"
#include "models/simulation/chacha.hpp"
#include "models/simulation/monte_carlo.hpp"
#include "rates/yieldtermstructure/discount_term_structure.hpp"

namespace corvane {
namespace {

using testing::error_text;
using Tag = MarketIndex::Tag;

// Tests the simulation stack from the bottom up: raw keystream blocks, the generator and the
// four-block form built on them, normal draws, one lognormal path, and whole simulations built
// from configurations. The block tests use chacha_block as the yardstick for the other two forms,
// so its published values matter most. The build tests replace market data with TestEnvironment
// and Quotes, which share the evaluation date, and hull_white supplies the configuration that each
// case then alters. Errors are compared as complete texts, so rewording a message breaks a test.
TEST(ChaCha, PublishedKeystreams) {
    // All-zero key and stream: the first words of the keystream, little-endian.
    struct Row {
        int rounds;
        std::uint64_t counter;
        std::array<std::uint32_t, 4> words;
    };
    const Row rows[] = {
        {20, 0, {0xade0b876u, 0x903df1a0u, 0xe56a5d40u, 0x28bd8653u}},
        {20, 1, {0xbee7079fu, 0x7a385155u, 0x7c97ba98u, 0x0d082d73u}},
        {12, 0, {0x6a9af49bu, 0x53f95507u, 0x12ce1f81u, 0xd583265fu}},
        {8, 0, {0x2fef003eu, 0xd6405f89u, 0xe8b85b7fu, 0xa1a5091fu}},
    };
    const std::array<std::uint32_t, 8> zero{};
    for (const Row& row : rows) {
        const auto block = chacha_block(zero, row.counter, 0, row.rounds);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(block[i], row.words[i]) << row.rounds << " " << i;
    }
    // A whole block: key bytes 0, 1, ..., 31, block counter 1 and nonce
    // 00 00 00 09 00 00 00 4a 00 00 00 00 (its first word the counter's high half).
    std::array<std::uint32_t, 8> bytes{};
    // Packs four consecutive key bytes into each word, lowest byte first; i = 1 gives bytes 4, 5,
    // 6, 7 and the word 0x07060504.
    for (std::uint32_t i = 0; i < 8; ++i) bytes[i] = (4 * i) | ((4 * i + 1) << 8) | ((4 * i + 2) << 16) | ((4 * i + 3) << 24);
    const std::array<std::uint32_t, 16> whole{0xe4e7f110u, 0x15593bd1u, 0x1fdd0f50u, 0xc47120a3u, 0xc7f4d1c7u, 0x0368c033u,
                                              0x9aaa2204u, 0x4e6cd4c3u, 0x466482d2u, 0x09aa9f07u, 0x05d7c214u, 0xa2028bd9u,
                                              0xd19c12b5u, 0xb94e16deu, 0xe883d0cbu, 0x4e3c50a2u};
    // The counter here is 64 bits wide, so the first nonce word, bytes 00 00 00 09 read
    // little-endian as 0x09000000, goes in its high half above block number 1. The second nonce
    // word becomes the low half of the stream, and the third is zero.
    EXPECT_EQ(chacha_block(bytes, (std::uint64_t{0x09000000u} << 32) | 1u, 0x4a000000u, 20), whole);
    // The generator reads the keystream in order, block after block, low word first.
    ChaCha12 generator(zero);
    const auto first = chacha_block(zero, 0, 0, 12), second = chacha_block(zero, 1, 0, 12);
    EXPECT_EQ(generator.next_u64(), (std::uint64_t{first[1]} << 32) | first[0]);
    // next_u64 took words 0 and 1, so these fourteen draws use up words 2 to 15 and the next one
    // must come from block 1. An error in the refill would repeat or skip words here.
    for (int i = 2; i < 16; ++i) generator.next_u32();
    EXPECT_EQ(generator.next_u32(), second[0]);
}

TEST(ChaCha, FourBlocksSideBySideAreTheBlocksOneByOne) {
    std::array<std::uint32_t, 8> key{};
    // The product wraps modulo 2^32, which is well defined for unsigned values, and the odd
    // multiplier keeps the eight key words distinct.
    for (std::uint32_t i = 0; i < 8; ++i) key[i] = 0x9e3779b9u * (i + 1);
    // Counters whose high halves differ too, and a stream with both halves set.
    const std::array<std::uint64_t, 4> counters{0, 1, (std::uint64_t{7} << 32) | 0xffffffffu, ~std::uint64_t{0}};
    const std::uint64_t stream = (std::uint64_t{0x0123} << 32) | 0x4567u;
    for (const int rounds : {12, 20}) {
        const auto blocks = chacha_blocks4(key, counters, stream, rounds);
        for (std::size_t lane = 0; lane < 4; ++lane) {
            EXPECT_EQ(blocks[lane], chacha_block(key, counters[lane], stream, rounds)) << rounds << " rounds, " << lane;
        }
    }
}

TEST(GeneratePaths, DrawsAreReproducibleStandardNormals) {
    std::vector<double> seen;
    // Copies the draws straight to the output, so the returned paths are the normal draws
    // themselves and can be tested without any model in between.
    const PathCallback record = [&seen](std::span<const double>, std::span<const double> z, std::span<double> out) {
        for (std::size_t i = 0; i < z.size(); ++i) {
            seen.push_back(z[i]);
            out[i] = z[i];
        }
        return Result<void>();
    };
    // Only the number of times matters, because the callback ignores their values: four times give
    // four draws a path, hence 5000 * 4 = 20000 draws for the averages below.
    const std::vector<double> times(4, 1.0);
    const auto a = generate_paths(record, times, 5000, 7);
    const auto b = generate_paths(record, times, 5000, 7);
    const auto c = generate_paths(record, times, 5000, 8);
    ASSERT_TRUE(a.ok() && b.ok() && c.ok());
    EXPECT_EQ(*a, *b);
    EXPECT_NE(*a, *c);
    double mean = 0.0, square = 0.0;
    for (const auto& path : *a) {
        for (double z : path) {
            mean += z;
            square += z * z;
        }
    }
    mean /= 20000;
    square /= 20000;
    // The mean of 20000 standard normals has a standard error of about 0.0071 and the mean square
    // one of 0.01, so both bounds are roughly four standard errors wide.
    EXPECT_NEAR(mean, 0.0, 0.03);
    EXPECT_NEAR(square, 1.0, 0.04);
    EXPECT_TRUE(generate_paths(record, times, 0, 7)->empty());

    int calls = 0;
    const PathCallback failing = [&calls](std::span<const double>, std::span<const double>, std::span<double>) {
        // The third call fails although ten paths were asked for. The count staying at 3 shows
        // that paths run in order and stop at the first error, which comes back with its text
        // unchanged.
        return ++calls == 3 ? Result<void>(CoreError::evaluation("stop")) : Result<void>();
    };
    EXPECT_EQ(error_text(generate_paths(failing, times, 10, 1)), "Evaluation error: stop");
    EXPECT_EQ(calls, 3);
}

TEST(LognormalPath, DriftAndVolatility) {
    const LognormalPathModel model{0.01, PiecewiseConstantVolatility{{{0.0, 0.2}, {1.0, 0.3}}}, 100.0, 0.03};
    const std::vector<double> times = {0.5, 1.5};
    const std::vector<double> draws = {0.0, 1.0};
    std::vector<double> out(2);
    ASSERT_TRUE(simulate_lognormal_path(model, times, draws, out).ok());
    // With a draw of 0 only the drift is left. The rate is 0.03 - 0.01 = 0.02, and 0.02 * 0.5
    // cancels 0.5 * 0.04 * 0.5, so the value stays at 100.
    const double s1 = 100.0 * std::exp(0.02 * 0.5 - 0.5 * 0.04 * 0.5);
    EXPECT_NEAR(out[0], s1, 1e-12);
    // The step from 0.5 to 1.5 crosses the volatility change at 1.0, yet the whole step uses 0.3,
    // neither the 0.2 in force at its start nor a mix of the two. The exponent is 0.02 - 0.045 +
    // 0.3 = 0.275, giving about 131.65.
    EXPECT_NEAR(out[1], s1 * std::exp(0.02 - 0.5 * 0.09 + 0.3), 1e-12);
    std::vector<double> short_out(1);
    EXPECT_EQ(error_text(simulate_lognormal_path(model, times, draws, short_out)),
              "Invalid value error: times, draws, and scenario must have the same length");
    // The cut-off is strict: a date equal to it is dropped along with the earlier one.
    EXPECT_EQ(collect_dates_after({Date::from_ymd(2025, 1, 1), Date::from_ymd(2025, 1, 2), Date::from_ymd(2025, 2, 2)},
                                  Date::from_ymd(2025, 1, 2)),
              std::vector<Date>{Date::from_ymd(2025, 2, 2)});
}

const Date evaluation = Date::from_ymd(2025, 1, 2);

// Stands in for market data and calibration. Its overrides ignore the quotes and settings passed
// to them and return fixed results, so the build tests depend on no calibration routine.
class TestEnvironment final : public ModelEnvironment {
public:
    // Two pillars with log-linear interpolation give one constant forward, 0.3 / (3652 / 365), or
    // about 0.03. The simulated rates are later compared with that level.
    static CurveElement flat_sofr() {
        auto curve = DiscountTermStructure<DualFwd>::create(
            {evaluation, Date::from_ymd(2035, 1, 2)}, {DualFwd(1.0), DualFwd(std::exp(-0.3))}, DayCounter::Actual365,
            Interpolator::LogLinear, true);
        return CurveElement{Tag::SOFR, CurveHandle::make(std::move(curve).take())};
    }
    CurveElement element = flat_sofr();
    const CurveElement* discount_curve(const MarketIndex& index) const override {
        // The condition groups as (a || b) ? x : y, so SOFR and the equity index share one curve
        // and any other index gets null, which the ESTR refusal relies on. The pointer refers to a
        // member and is valid only while the environment lives.
        return index == element.market_index || index == MarketIndex::equity("ACME") ? &element : nullptr;
    }
    Result<void> calibrate_hull_white_to_volatility(HullWhite& model, const MarketIndex&,
                                                    const ModelCalibrationConfiguration&, const QuoteSource&,
                                                    Level) const override {
        model.vol_func = std::vector<SigmaNode<double>>{{0.5, 0.01}, {1.0, 0.012}};
        // Two records are made but only the first is named; that name shows later that the report
        // reached the caller.
        model.calibration_records = std::vector<HullWhiteCalibrationRecord>(2);
        model.calibration_records->at(0).identifier = "Q1";
        return {};
    }
    Result<PiecewiseConstantVolatility> bootstrap_black_term_volatility(const ModelCalibrationConfiguration&, Date,
                                                                        DayCounter) const override {
        return PiecewiseConstantVolatility{{{0.0, 0.25}}};
    }
};

class Quotes final : public QuoteSource {
public:
    std::optional<Quote> quote(std::string_view) const override { return std::nullopt; }
    Date reference_date() const override { return evaluation; }
};

const ModelCalibrationConfiguration settings{{CalibrationSource::Kind::Cube, Tag::SOFR}, {}};

// Makes a one-year monthly configuration, hence 12 dates. Sigma is passed on unchecked so that
// tests can hand build_simulations values it must refuse.
SimulationConfiguration hull_white(double sigma, std::uint64_t n_paths = 20) {
    return {Tag::SOFR,
            {ModelConfiguration::HullWhite{0.05, ParameterSource<GaussianRateModelParameters>::fixed({sigma})}},
            n_paths, 42, Period(1, TimeUnit::Years), Frequency::Monthly, DayCounter::Actual365};
}

TEST(BuildSimulations, ModelsAndGrid) {
    const TestEnvironment environment;
    const Quotes quotes;
    FixingStore fixings;
    // The equity path starts from the fixing on the evaluation date, here 50, so this entry has to
    // exist before the build.
    fixings.add(MarketIndex::equity("ACME"), evaluation, 50.0);
    SimulationConfiguration lgm = hull_white(0.0);
    lgm.model = {ModelConfiguration::Lgm{0.03, ParameterSource<GaussianRateModelParameters>::fixed({0.01})}};
    SimulationConfiguration brownian = hull_white(0.0);
    brownian.market_index = MarketIndex::equity("ACME");
    brownian.frequency = Frequency::Quarterly;
    brownian.model = {ModelConfiguration::BrownianMotion{ParameterSource<LognormalModelParameters>::calibrated(settings), 0.01}};
    SimulationConfiguration calibrated = hull_white(0.0, 3);
    calibrated.model = {ModelConfiguration::HullWhite{0.05, ParameterSource<GaussianRateModelParameters>::calibrated(settings)}};

    // Recording must be on before the build for the path values to carry tape nodes, which
    // has_node checks below.
    start_recording();
    const auto built = build_simulations({hull_white(-0.0), brownian, lgm}, environment, quotes, Level::Mid, fixings);
    ASSERT_TRUE(built.ok()) << built.error().to_string();
    // The later SOFR configuration replaced the first in its place.
    ASSERT_EQ(built->size(), 2u);
    const SimulationAccess& rates = *(*built)[0].simulation;
    EXPECT_EQ((*built)[0].market_index, MarketIndex(Tag::SOFR));
    EXPECT_EQ(rates.dates().size(), 12u);
    // The grid begins one month after the evaluation date, not on it, and is not moved to a
    // business day: 2 February 2025 is a Sunday.
    EXPECT_EQ(rates.dates().front(), Date::from_ymd(2025, 2, 2));
    EXPECT_EQ(rates.n_paths(), 20u);
    // The step comes from the frequency, 1/12 = 0.0833, and not from the 31 days of the first
    // month, which would be 0.0849.
    EXPECT_NEAR(rates.dt(), 1.0 / 12, 1e-15);
    EXPECT_TRUE(rates.paths()[0][0].has_node());
    EXPECT_NEAR(rates.paths()[0][0].v(), 0.03, 0.01);
    const SimulationAccess& equity = *(*built)[1].simulation;
    EXPECT_EQ(equity.dates().size(), 4u);
    // One quarter at volatility 0.25 has a standard deviation near 6, so a band of 10 is narrow
    // for a single path and holds because the seed is fixed.
    EXPECT_NEAR(equity.paths()[0][0].v(), 50.0, 10.0);
    EXPECT_FALSE((*built)[1].calibration_diagnostics.has_value());
    stop_recording();
    // The nodes in built belong to this tape, so every check that uses them comes before it is
    // cleared.
    clear_tape();

    // The same seed gives the same paths; a calibrated Hull-White keeps its report.
    const auto again = build_simulations({lgm, calibrated}, environment, quotes, Level::Mid, fixings);
    ASSERT_TRUE(again.ok());
    // Both configurations are for SOFR, so the calibrated one replaces lgm and a single simulation
    // remains.
    ASSERT_EQ(again->size(), 1u);
    ASSERT_TRUE((*again)[0].calibration_diagnostics.has_value());
    EXPECT_EQ((*again)[0].calibration_diagnostics->at(0).identifier, "Q1");
    const auto lgm_only = build_simulations({lgm}, environment, quotes, Level::Mid, fixings);
    const auto lgm_twice = build_simulations({lgm}, environment, quotes, Level::Mid, fixings);
    for (std::size_t p = 0; p < 20; ++p) {
        for (std::size_t i = 0; i < 12; ++i) {
            EXPECT_EQ((*lgm_only)[0].simulation->paths()[p][i].v(), (*lgm_twice)[0].simulation->paths()[p][i].v());
        }
    }
    // Zero paths is a valid request: the paths are empty, but the grid and its step are still set.
    const auto empty = build_simulations({hull_white(0.01, 0)}, environment, quotes, Level::Mid, fixings);
    EXPECT_TRUE((*empty)[0].simulation->paths().empty());
    EXPECT_NEAR((*empty)[0].simulation->dt(), 1.0 / 12, 1e-15);
}

TEST(BuildSimulations, Refusals) {
    const TestEnvironment environment;
    const Quotes quotes;
    FixingStore fixings;
    fixings.add(MarketIndex::equity("ACME"), evaluation, 50.0);
    FixingStore stale_fixings;
    // This store knows the index but lacks the evaluation date, while no_fixings lacks the index
    // altogether; the two cases give different messages.
    stale_fixings.add(MarketIndex::equity("ACME"), Date::from_ymd(2025, 1, 1), 50.0);
    const FixingStore no_fixings;
    const double inf = std::numeric_limits<double>::infinity();
    SimulationConfiguration no_grid = hull_white(0.01);
    no_grid.horizon = Period(0, TimeUnit::Days);
    SimulationConfiguration no_curve = hull_white(0.01);
    no_curve.market_index = Tag::ESTR;
    SimulationConfiguration stale = hull_white(0.01);
    stale.market_index = MarketIndex::equity("ACME");
    stale.model = {ModelConfiguration::BrownianMotion{ParameterSource<LognormalModelParameters>::fixed({0.2}), {}}};
    // Copies the equity case but is run with the good fixings, so the refusal must come from the
    // volatility.
    SimulationConfiguration bad_vol = stale;
    bad_vol.model = {ModelConfiguration::BrownianMotion{ParameterSource<LognormalModelParameters>::fixed({-inf}), {}}};
    SimulationConfiguration other = hull_white(0.01);
    other.frequency = Frequency::OtherFrequency;

    const std::string sigma = "Invalid value error: Gaussian short-rate sigma must be finite and non-negative, got ";
    const std::string in_sofr = "; in the HullWhite model for SOFR";
    // A count beyond the one path range, and one in it whose values no simulation keeps.
    const SimulationConfiguration too_many = hull_white(0.01, max_path_count + 1);
    // The count itself is allowed, but 1900544 MiB over 2^32 paths is 464 bytes a path, far beyond
    // the 1024 MiB limit. The refusal has to come from arithmetic, before the paths are stored.
    const SimulationConfiguration too_large = hull_white(0.01, max_path_count);
    struct Row {
        SimulationConfiguration configuration;
        const FixingStore* fixings;
        std::string error;
    };
    const Row rows[] = {
        {no_grid, &fixings, "Invalid value error: Simulation for SOFR has an empty date grid"},
        {no_curve, &fixings, "Not found error: Discount curve not found for index ESTR"},
        {hull_white(std::nan("")), &fixings, sigma + "NaN" + in_sofr},
        {hull_white(inf), &fixings, sigma + "inf" + in_sofr},
        {hull_white(-1e-5), &fixings, sigma + "-0.00001" + in_sofr},
        {stale, &stale_fixings, "Not found error: Fixings of index EQ:ACME for date 2025-01-02 not found in fixings data."},
        {stale, &no_fixings, "Not found error: Index EQ:ACME not found in fixings data."},
        {bad_vol, &fixings,
         "Invalid value error: Lognormal volatility must be finite and non-negative, got -inf; in the "
         "BrownianMotion model for EQ:ACME"},
        {too_many, &fixings,
         "Invalid value error: SimulationConfiguration n_paths must be from 0 to 4294967296 (2**32), got 4294967297"},
        {too_large, &fixings,
         "Invalid value error: Simulation for SOFR would keep 4294967296 paths x 12 dates, about 1900544 MiB, more "
         "than the 1024 MiB (2**30 bytes) a simulation may take; lower n_paths or the horizon"},
        {other, &fixings, "Invalid value error: Simulation for SOFR has a frequency without a tenor: OtherFrequency"},
    };
    for (const Row& row : rows) {
        // A valid configuration goes first in every call, so one bad entry must fail the whole
        // build instead of being skipped.
        EXPECT_EQ(error_text(build_simulations({hull_white(0.01), row.configuration}, environment, quotes, Level::Mid,
                                               *row.fixings)),
                  row.error);
    }
}

}  // namespace
}  // namespace corvane
