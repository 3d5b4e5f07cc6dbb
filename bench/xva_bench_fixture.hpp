// The XVA bench's fixture: swaps of a USD book on term or overnight SOFR (and EUR
// swaps on ESTR), the netting sets made of them, and a full run of such sets under
// flat curves, an LGM and CSA terms with variation margin.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xva/netting_set_run.hpp"

namespace corvane::xva_bench {

inline const Date reference = Date::from_ymd(2025, 1, 15);
inline constexpr std::uint64_t paths = 512;

// What a swap's floating leg pays and in which currency: term SOFR (the default),
// overnight SOFR or overnight ESTR.
struct Floating {
    Currency currency = Currency::USD;
    MarketIndex index = MarketIndex::Tag::TermSOFR3m;
};
inline const Floating term_sofr{};
inline const Floating overnight_sofr{Currency::USD, MarketIndex::Tag::SOFR};
inline const Floating overnight_estr{Currency::EUR, MarketIndex::Tag::ESTR};

inline constexpr double model_lambda = 0.03;
inline constexpr double model_sigma = 0.01;
inline constexpr double credit_spread = 0.01;
inline constexpr double recovery = 0.4;
inline constexpr double funding_spread = 0.005;
inline constexpr double counterparty_threshold = 1e5;

// Quarterly fixed against floating coupons, starting `forward_months` from the reference date.
std::vector<CashflowClaim> swap(const std::string& id, double notional, double rate, int years,
                                int forward_months = 0, const Floating& floating_leg = term_sofr);

// The bench's four swaps: 10Y, 7Y, 5Y and 3Y.
std::vector<CashflowClaim> four_swaps();

// Fifty 10Y swaps of both directions, fixed rates spread around the curve.
std::vector<CashflowClaim> fifty_swaps();

// The book: `sets` netting sets of 1 to 20 swaps each, 1 to 20 years long, about one in
// six starting 1 to 24 months ahead, of both directions and mixed notionals (a fixed
// stream of pseudo-random draws, the same in every run).
std::vector<std::vector<CashflowClaim>> book(int sets, const Floating& floating_leg = term_sofr);

// A bank's mix: the book's sets with about 70 % of swaps on overnight SOFR, 30 % on
// overnight ESTR, and one set in twenty adding a cross-currency swap.
std::vector<std::vector<CashflowClaim>> mixed_book(int sets);

// One full run (engine build and netting-set run) of netting sets of `claims` with
// `workers` workers, named by their place.
// With `two_currencies`, the configuration of a USD/EUR bank: ESTR and the curve of EUR
// collateralised in USD beside the SOFR curves, LGM on SOFR and ESTR (the collateral
// curve driven by ESTR) and an FX model for EUR.
XvaRunResult run_sets(int workers, const std::vector<std::vector<CashflowClaim>>& netting_sets,
                      Frequency frequency = Frequency::Quarterly, std::uint64_t n_paths = paths,
                      bool two_currencies = false);

XvaRunResult run_once(int workers, const std::vector<CashflowClaim>& claims);

// The bench's four swaps, in one netting set.
XvaRunResult run_once(int workers);

// Swap-dates of netting sets on a grid of `step_months`: each swap counted on the grid
// dates of its set before its last payment, the unit of the per-swap cost.
double swap_dates(const std::vector<std::vector<CashflowClaim>>& netting_sets, int step_months);

// The seconds of one run of the claims, one netting set, with `workers` workers.
double seconds_of(int workers, const std::vector<CashflowClaim>& claims);

}  // namespace corvane::xva_bench
