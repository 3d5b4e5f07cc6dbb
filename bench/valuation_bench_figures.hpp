// The figures the valuation bench's fixture gave before any change to the
// valuation's speed: the 10Y swap's value and its sensitivity to every curve
// quote. Held by BM_FixtureFiguresHeld.
#pragma once

namespace corvane::valuation_bench_figures {

inline constexpr double value = 128311.43209521456;
inline constexpr const char* labels[] = {"OIS_USD_SOFR_1Y", "OIS_USD_SOFR_2Y", "OIS_USD_SOFR_3Y", "OIS_USD_SOFR_4Y",
                                         "OIS_USD_SOFR_5Y", "OIS_USD_SOFR_6Y", "OIS_USD_SOFR_7Y", "OIS_USD_SOFR_8Y",
                                         "OIS_USD_SOFR_10Y", "OIS_USD_SOFR_12Y"};
inline constexpr double sensitivities[] = {-12973.543936785456, -17241.137069485965, -45936.355413918616,
                                           -34828.666952618165, -56261.60970472591,  -73313.093783004908,
                                           -66636.700555028161, -345290.21078980155, -82903945.911538258,
                                           0.0};

}  // namespace corvane::valuation_bench_figures
