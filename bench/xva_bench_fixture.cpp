/*
 * Builds synthetic swap portfolios as flat lists of cashflow claims and runs an XVA engine over
 * them. The trade generators emit one claim per payment, tied together by trade_id, and the books
 * group such lists into netting sets by draws from constant seeds. Control ends in run_sets, which
 * publishes the worker count to the process environment, sets up curves, models and engine, wraps
 * each list in CSA terms and runs them; run_once and seconds_of lead into it. As the worker count
 * is process-wide state, runs with different counts must follow one another, not overlap.
 */
#include "xva_bench_fixture.hpp"

#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "environment/pricing_environment.hpp"

namespace corvane::xva_bench {
namespace {

// Each node gets exp(-rate * t): at 0.03 the 1Y node, 365 days out, is about 0.97045. Log-linear
// interpolation keeps the same rate between the yearly nodes.
CurveHandle flat_curve(const MarketIndex& index, double rate) {
    std::vector<Date> dates{reference};
    std::vector<DualFwd> factors{DualFwd(1.0)};
    std::vector<std::string> labels;
    for (int y = 1; y <= 12; ++y) {
        dates.push_back(reference.advance(y, TimeUnit::Years));
        factors.emplace_back(std::exp(-rate * year_fraction(DayCounter::Actual365, reference, dates.back())));
        labels.push_back(index.to_string() + "." + std::to_string(y) + "Y");
    }
    // The identity makes each pillar depend on itself alone, with weight one.
    std::vector<std::vector<double>> identity(12, std::vector<double>(12, 0.0));
    for (std::size_t k = 0; k < 12; ++k) identity[k][k] = 1.0;
    auto curve = DiscountTermStructure<DualFwd>::create(dates, factors, DayCounter::Actual365,
                                                        Interpolator::LogLinear, true)
                     .take();
    // The first factor belongs to the reference date and is no pillar, so the values start one
    // further on: 13 nodes, but 12 values, 12 labels and 12 Jacobian rows.
    curve = std::move(curve).with_pillar_values({factors.begin() + 1, factors.end()}).take();
    curve = std::move(curve).with_pillar_labels(labels).take();
    return CurveHandle::make(std::move(curve).with_pillar_jacobian(identity));
}

// A EUR/USD cross-currency swap: quarterly overnight ESTR against overnight SOFR, the
// notionals exchanged at both ends (EUR notional `notional`, USD at 1.1 per EUR).
std::vector<CashflowClaim> cross_currency_swap(const std::string& id, double notional, int years) {
    // Legs 0 and 1 are the opening exchange, 2 and 3 the coupons, 4 and 5 the closing exchange
    // with the sides reversed. Five years give 20 quarters of two coupons plus four exchanges, 44
    // claims.
    std::vector<CashflowClaim> claims;
    const auto add = [&](int leg, Currency currency, double amount, Date start, Date end, Side side,
                         std::optional<MarketIndex> index) {
        ClaimBuilder builder;
        builder.trade_id = id;
        builder.leg_id = leg;
        builder.payment_date = end;
        builder.currency = currency;
        builder.notional = amount;
        builder.side = side;
        // An index marks a floating coupon, fixed at the start of its accrual. Without one the
        // claim is a notional exchange: 1 per unit of notional, with no accrual dates.
        if (index) {
            builder.evaluation_strategy = FloatingRate{0.0, DayCounter::Actual360};
            builder.fixing_index = *index;
            builder.fixing_date = start;
            builder.accrual_start = start;
            builder.accrual_end = end;
        } else {
            builder.evaluation_strategy = KnownAmount{1.0};
        }
        claims.push_back(builder.build().take());
    };
    // Starting in a month: both notionals are still to be exchanged.
    const Date first = reference.advance(1, TimeUnit::Months);
    const Date last = first.advance(years, TimeUnit::Years);
    add(0, Currency::EUR, notional, first, first, Side::PayShort, std::nullopt);
    add(1, Currency::USD, 1.1 * notional, first, first, Side::LongReceive, std::nullopt);
    for (int q = 1; q <= 4 * years; ++q) {
        const Date start = first.advance(3 * (q - 1), TimeUnit::Months);
        const Date end = first.advance(3 * q, TimeUnit::Months);
        add(2, Currency::EUR, notional, start, end, Side::LongReceive, MarketIndex(MarketIndex::Tag::ESTR));
        add(3, Currency::USD, 1.1 * notional, start, end, Side::PayShort, MarketIndex(MarketIndex::Tag::SOFR));
    }
    add(4, Currency::EUR, notional, last, last, Side::LongReceive, std::nullopt);
    add(5, Currency::USD, 1.1 * notional, last, last, Side::PayShort, std::nullopt);
    return claims;
}

// The run's worker count: every run reads it from the environment.
void use_workers(int workers) { setenv("CORVANE_XVA_WORKERS", std::to_string(workers).c_str(), 1); }

}  // namespace

std::vector<CashflowClaim> swap(const std::string& id, double notional, double rate, int years,
                                int forward_months, const Floating& floating_leg) {
    // A positive notional pays fixed and receives floating; a negative one turns both legs round.
    // Ten years give 80 claims, and `years` of 0 gives an empty list.
    std::vector<CashflowClaim> claims;
    for (int q = 1; q <= 4 * years; ++q) {
        // Offsets count from the reference date, not from the previous coupon: with forward_months
        // 6 the second quarter runs from month 9 to month 12.
        const Date start = reference.advance(forward_months + 3 * (q - 1), TimeUnit::Months);
        const Date end = reference.advance(forward_months + 3 * q, TimeUnit::Months);
        for (bool floating : {false, true}) {
            ClaimBuilder builder;
            builder.trade_id = id;
            builder.leg_id = floating ? 1 : 0;
            builder.payment_date = end;
            builder.currency = floating_leg.currency;
            builder.notional = notional;
            builder.side = floating ? Side::LongReceive : Side::PayShort;
            if (floating) {
                builder.evaluation_strategy = FloatingRate{0.0, DayCounter::Actual365};
                builder.fixing_index = floating_leg.index;
                builder.fixing_date = start;
            } else {
                // The rate becomes an amount per unit of notional: 0.031 over a 90-day quarter
                // gives about 0.00764, or 76,438 on 1e7.
                builder.evaluation_strategy = KnownAmount{rate * year_fraction(DayCounter::Actual365, start, end)};
            }
            builder.accrual_start = start;
            builder.accrual_end = end;
            claims.push_back(builder.build().take());
        }
    }
    return claims;
}

std::vector<CashflowClaim> four_swaps() {
    // The negative notionals of B and D make them receive fixed. Together the four give 80 + 56 +
    // 40 + 24 = 200 claims.
    std::vector<CashflowClaim> claims;
    for (const auto& trade : {swap("A", 1e7, 0.031, 10), swap("B", -5e6, 0.028, 7), swap("C", 2e6, 0.035, 5),
                              swap("D", -3e6, 0.03, 3)}) {
        claims.insert(claims.end(), trade.begin(), trade.end());
    }
    return claims;
}

std::vector<CashflowClaim> fifty_swaps() {
    std::vector<CashflowClaim> claims;
    for (int k = 0; k < 50; ++k) {
        // Even k pays fixed and odd k receives it. Sizes run from 1e6 at k = 0 to 5.9e6 at k = 49,
        // and fixed rates from 0.025 to 0.0397.
        const double notional = (k % 2 == 0 ? 1.0 : -1.0) * (1e6 + 1e5 * k);
        const auto trade = swap("S" + std::to_string(k), notional, 0.025 + 0.0003 * k, 10);
        claims.insert(claims.end(), trade.begin(), trade.end());
    }
    return claims;
}

std::vector<std::vector<CashflowClaim>> book(int sets, const Floating& floating_leg) {
    // The state is local with a constant start, and floating_leg has no part in the draws: books
    // of equal size differ only in currency and index, which mixed_book relies on.
    std::uint64_t state = 33;
    // Both bounds are included: draw(1, 20) takes a remainder from 0 to 19 and adds 1. The state
    // wraps modulo 2^64, and only its upper 31 bits are used because the low bits of such a
    // generator have short periods.
    const auto draw = [&state](int lowest, int highest) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return lowest + static_cast<int>((state >> 33) % static_cast<std::uint64_t>(highest - lowest + 1));
    };
    std::vector<std::vector<CashflowClaim>> book;
    for (int k = 0; k < sets; ++k) {
        std::vector<CashflowClaim> claims;
        const int swaps = draw(1, 20);
        for (int s = 0; s < swaps; ++s) {
            const int years = draw(1, 20);
            // The second draw is taken only for a forward start, so a change here shifts the draws
            // of every later swap and set.
            const int forward = draw(1, 6) == 1 ? draw(1, 24) : 0;
            const double notional = (draw(0, 1) == 0 ? 1.0 : -1.0) * 1e6 * draw(1, 50);
            const auto trade = swap("N" + std::to_string(k) + "S" + std::to_string(s), notional,
                                    0.025 + 0.0001 * draw(0, 150), years, forward, floating_leg);
            claims.insert(claims.end(), trade.begin(), trade.end());
        }
        book.push_back(std::move(claims));
    }
    return book;
}

std::vector<std::vector<CashflowClaim>> mixed_book(int sets) {
    // Both books come from the same draws, so claim c of set k is the same payment of the same
    // trade in each and can be picked by index.
    std::vector<std::vector<CashflowClaim>> usd = book(sets, overnight_sofr);
    const std::vector<std::vector<CashflowClaim>> eur = book(sets, overnight_estr);
    std::uint64_t state = 71;
    for (std::size_t k = 0; k < usd.size(); ++k) {
        // The same swaps, each in USD or EUR by a fixed draw.
        std::map<std::string, bool> in_eur;
        std::vector<CashflowClaim> claims;
        for (std::size_t c = 0; c < usd[k].size(); ++c) {
            // The currency is drawn at a trade's first claim and looked up for the others, so both
            // legs of these swaps stay in one currency. Remainders 0, 1 and 2 out of 10 choose
            // EUR.
            const auto [entry, fresh] = in_eur.try_emplace(usd[k][c].trade_id, false);
            if (fresh) {
                state = state * 6364136223846793005ULL + 1442695040888963407ULL;
                entry->second = (state >> 33) % 10 < 3;
            }
            claims.push_back(entry->second ? eur[k][c] : usd[k][c]);
        }
        // Sets 0, 20, 40 and so on get the extra swap; the X in its id keeps it apart from the ids
        // made in book.
        if (k % 20 == 0) {
            const auto cross = cross_currency_swap("N" + std::to_string(k) + "X", 1e7, 5);
            claims.insert(claims.end(), cross.begin(), cross.end());
        }
        usd[k] = std::move(claims);
    }
    return usd;
}

XvaRunResult run_sets(int workers, const std::vector<std::vector<CashflowClaim>>& netting_sets,
                      Frequency frequency, std::uint64_t n_paths, bool two_currencies) {
    // Has to come before the run, since the count is handed over through the environment and not
    // as an argument.
    use_workers(workers);
    PricingEnvironment env = PricingEnvironmentBuilder::create();
    env.quotes = QuoteStore(reference);
    std::vector<std::pair<MarketIndex, double>> curves{{MarketIndex::Tag::SOFR, 0.03},
                                                       {MarketIndex::Tag::TermSOFR3m, 0.034}};
    const MarketIndex collateral = MarketIndex::collateral(Currency::EUR, Currency::USD);
    // Sets with EUR claims, such as those of mixed_book, need this flag: the ESTR curve, the FX
    // rate and the EUR models are added only under it.
    if (two_currencies) {
        curves.emplace_back(MarketIndex::Tag::ESTR, 0.022);
        curves.emplace_back(collateral, 0.024);
        // Matches the 1.1 at which cross_currency_swap sets its USD notional, so the two exchanged
        // amounts are equal at spot.
        env.fx.insert(Currency::EUR, Currency::USD, DualFwd(1.1));
    }
    for (const auto& [index, rate] : curves) {
        env.element_maps.discount_curves.insert_or_assign(index, CurveElement{index, flat_curve(index, rate)});
    }
    const auto fixed_sigma = [](double sigma) {
        return ParameterSource<GaussianRateModelParameters>::fixed(GaussianRateModelParameters{sigma});
    };
    XvaEngineConfig config;
    // The SOFR entry has its own lambda and sigma. The term SOFR entry has neither and names SOFR
    // as its driver instead.
    config.model_configs = {
        LgmModelConfig{MarketIndex::Tag::SOFR, model_lambda, fixed_sigma(model_sigma), std::nullopt},
        LgmModelConfig{MarketIndex::Tag::TermSOFR3m, std::nullopt, std::nullopt, MarketIndex(MarketIndex::Tag::SOFR)}};
    if (two_currencies) {
        config.model_configs.push_back(
            LgmModelConfig{MarketIndex::Tag::ESTR, model_lambda, fixed_sigma(0.008), std::nullopt});
        config.model_configs.push_back(
            LgmModelConfig{collateral, std::nullopt, std::nullopt, MarketIndex(MarketIndex::Tag::ESTR)});
        config.fx_configs.push_back(FxModelConfig{Currency::EUR, 0.1, 0.0});
    }
    config.n_paths = n_paths;
    config.seed = 1;
    config.frequency = frequency;
    XvaEngine engine = build_xva_engine(env, config).take();

    CsaTerms terms{MarketIndex::Tag::SOFR, Currency::USD};
    terms.variation_margin = true;
    terms.counterparty_threshold = counterparty_threshold;
    terms.credit_spread = credit_spread;
    terms.recovery = recovery;
    terms.funding_spread = funding_spread;
    std::map<std::string, NettingSet> sets;
    for (std::size_t k = 0; k < netting_sets.size(); ++k) {
        // Starting at 1000 keeps the numbers four digits wide up to 9000 sets, so the map's text
        // order is the input order; plain numbers would put client10 before client9.
        const std::string name = netting_sets.size() == 1 ? "client" : "client" + std::to_string(1000 + k);
        sets.emplace(name, NettingSet::with_csa_terms(netting_sets[k], terms));
    }
    return run_netting_sets(engine, sets).take();
}

// The braces make a book of one set, which run_sets names "client"; frequency, path count and
// single currency are its defaults.
XvaRunResult run_once(int workers, const std::vector<CashflowClaim>& claims) { return run_sets(workers, {claims}); }

XvaRunResult run_once(int workers) { return run_once(workers, four_swaps()); }

double swap_dates(const std::vector<std::vector<CashflowClaim>>& netting_sets, int step_months) {
    // A 3Y swap starting 12 months ahead ends at month 48 and counts 16 quarterly dates, the wait
    // included. For four_swaps the count is 40 + 28 + 20 + 12 = 100.
    double count = 0.0;
    for (const std::vector<CashflowClaim>& claims : netting_sets) {
        std::map<std::string, Date> ends;
        for (const CashflowClaim& claim : claims) {
            Date& end = ends.try_emplace(claim.trade_id, claim.payment_date).first->second;
            end = std::max(end, claim.payment_date);
        }
        for (const auto& [trade, end] : ends) {
            // The last payment date itself is not counted. step_months must be positive, or the
            // date would never reach the end.
            for (int q = 0; reference.advance(step_months * q, TimeUnit::Months) < end; ++q) count += 1.0;
        }
    }
    return count;
}

double seconds_of(int workers, const std::vector<CashflowClaim>& claims) {
    // The timing takes in curve and engine setup and the copying of claims, not the simulation
    // alone.
    const auto start = std::chrono::steady_clock::now();
    run_once(workers, claims);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace corvane::xva_bench
