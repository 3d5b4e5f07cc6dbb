"""A bank's book of interest-rate swaps for the XVA examples and bench: netting sets of 1 to
20 SOFR swaps of 1 to 20 years, about one in six forward-starting, with mixed notionals and
sides. The same seed gives the same book; 1,000 netting sets hold 10,219 swaps."""
import random

import corvane as cv

REFERENCE_DATE = "2025-01-02"
SEED = 158


def book_swaps(n_sets):
    """Per netting set, its swaps as (identifier, start, maturity, notional, fixed rate, side)."""
    rng = random.Random(SEED)
    sets = []
    for k in range(n_sets):
        swaps = []
        for s in range(rng.randint(1, 20)):
            years = rng.randint(1, 20)
            start_year, start_month = 2025, 1
            if rng.random() < 1 / 6:  # forward-starting, 1 to 24 months from now
                months = rng.randint(1, 24)
                start_year, start_month = 2025 + months // 12, 1 + months % 12
            day = rng.randint(3, 28)
            start = f"{start_year}-{start_month:02d}-{day:02d}"
            maturity = f"{start_year + years}-{start_month:02d}-{day:02d}"
            notional = rng.choice((1, 2, 5, 10, 25, 50)) * 1e6
            rate = round(rng.uniform(0.030, 0.045), 4)
            side = rng.choice(("PayShort", "LongReceive"))
            swaps.append((f"N{k}-S{s}", start, maturity, notional, rate, side))
        sets.append(swaps)
    return sets


def book(n_sets):
    """The book's netting sets, all under one CSA."""
    csa = cv.CsaTerms("SOFR", "USD", credit_spread=0.01, recovery=0.4, funding_spread=0.005)
    return [cv.NettingSet(f"N{k:04d}", [cv.Trade(cv.Swap(i, start, end, notional, rate, "USD", "SOFR"),
                                                 REFERENCE_DATE, side)
                                        for i, start, end, notional, rate, side in swaps], csa)
            for k, swaps in enumerate(book_swaps(n_sets))]
