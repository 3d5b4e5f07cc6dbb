"""XVA sensitivities of a cross-currency netting set whose EUR collateral curve is
built from outright forwards: the EUR/USD spot is read by that curve and by the
simulated FX state, and comes back once, under the label the FxStore rate carries,
with the derivative a bump of the rate and a full rerun on the same seed gives.
So do a forward quote and a curve quote."""
import functools

import pytest

from corvane import (CrossCurrencySwap, CsaTerms, CurveConfiguration, FxStore, NettingSet, PricingContext,
                     QuoteStore, Swap, Trade, XvaConfig)

REFERENCE = "2025-01-02"
TENORS = ("1Y", "2Y", "3Y", "5Y", "10Y")
QUOTES = {
    **{f"OIS_USD_SOFR_{t}": r for t, r in zip(TENORS, (0.0395, 0.037, 0.036, 0.0355, 0.036))},
    **{f"OIS_EUR_ESTR_{t}": r for t, r in zip(TENORS, (0.025, 0.023, 0.022, 0.0225, 0.024))},
    **{f"FxForward_EURUSD_{t}_AnchorOutrightPrice": r for t, r in zip(TENORS, (1.115, 1.13, 1.145, 1.17, 1.22))},
}
SPOT = 1.10
COLLATERAL = {"Collateral": ["EUR", "USD"]}


def market(quote=None, shift=0.0, spot_shift=0.0):
    """The quote store, curves and FX store, one quote or the spot shifted."""
    rows = [{"identifier": q, "mid": m + (shift if q == quote else 0.0)} for q, m in QUOTES.items()]
    curves = CurveConfiguration.from_dict_list([
        {"market_index": "SOFR", "quotes": [q for q in QUOTES if "SOFR" in q]},
        {"market_index": "ESTR", "quotes": [q for q in QUOTES if "ESTR" in q]},
        {"market_index": COLLATERAL, "quotes": [q for q in QUOTES if "FxForward" in q]}])
    fx = FxStore.from_dict([{"base": "EUR", "quote": "USD", "rate": SPOT + spot_shift}])
    return QuoteStore.from_dict({"reference_date": REFERENCE, "quotes": rows}), curves, fx


def xva_config(n_paths, frequency):
    return XvaConfig.from_dict({
        "model_configs": [
            {"market_index": "SOFR", "lambda": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}},
            {"market_index": "ESTR", "lambda": 0.03, "parameter_source": {"Fixed": {"sigma": 0.008}}},
            {"market_index": COLLATERAL, "driver": "ESTR"}],
        "fx_configs": [{"foreign_currency": "EUR", "fx_vol": 0.1}],
        "n_paths": n_paths, "seed": 5, "frequency": frequency})


@functools.lru_cache(maxsize=None)
def xva_run(quote=None, shift=0.0, spot_shift=0.0):
    """CVA + FVA and the sensitivities by label, from a context rebuilt with one
    quote or the spot shifted; the same seed on every run."""
    quotes, curves, fx = market(quote, shift, spot_shift)
    config = xva_config(1000, "Quarterly")
    swap = CrossCurrencySwap("X", "2025-01-06", "2030-01-06", 115.5e6, 100e6, "USD", "EUR", "SOFR", "ESTR")
    with PricingContext(quotes, curves, fx=fx) as ctx:
        result = ctx.run_xva(config, [NettingSet("client", [Trade(swap, REFERENCE, "PayShort")],
                                                 CsaTerms("SOFR", "USD", 0.01, 0.4, funding_spread=0.004))])
    labels = list(result.sensitivities["parameter"])
    return sum(result.xva_values["value"]), labels, dict(zip(labels, result.sensitivities["value"]))


def test_every_market_input_has_one_label():
    _, labels, _ = xva_run()
    assert len(labels) == len(set(labels))
    market_labels = {label for label in labels if not label.startswith(("client.", "FX.", "SOFR.", "ESTR.", "COLL:"))}
    assert market_labels == set(QUOTES) | {"EUR/USD"}
    assert "FX.EURUSD.spot" not in labels


@pytest.mark.parametrize("label, bump, h", [
    ("EUR/USD", {"spot_shift": 1.0}, 1e-6),
    ("FxForward_EURUSD_2Y_AnchorOutrightPrice", {"quote": "FxForward_EURUSD_2Y_AnchorOutrightPrice"}, 1e-6),
    ("OIS_EUR_ESTR_5Y", {"quote": "OIS_EUR_ESTR_5Y"}, 1e-7),
])
def test_sensitivity_is_the_central_difference_of_full_reruns(label, bump, h):
    def shifted(sign):
        if "quote" in bump:
            return {"quote": bump["quote"], "shift": sign * h}
        return {"spot_shift": sign * h}

    _, _, sensitivities = xva_run()
    up, _, _ = xva_run(**shifted(1.0))
    down, _, _ = xva_run(**shifted(-1.0))
    assert sensitivities[label] == pytest.approx((up - down) / (2.0 * h), rel=2e-5)


def book_run(names, workers, monkeypatch):
    """Values and profiles by netting set of a USD/EUR book: a USD swap, a EUR swap
    and the cross-currency swap, each set simulating only the factors it reads."""
    monkeypatch.setenv("CORVANE_XVA_WORKERS", str(workers))
    quotes, curves, fx = market()
    config = xva_config(64, "Monthly")
    trades = {"usd": Swap("U", "2025-01-06", "2029-01-06", 3e7, 0.036, "USD", "SOFR"),
              "eur": Swap("E", "2025-03-06", "2028-03-06", 2e7, 0.022, "EUR", "ESTR"),
              "cross": CrossCurrencySwap("X", "2025-01-06", "2028-01-06", 11.55e6, 10e6, "USD", "EUR", "SOFR",
                                         "ESTR")}
    csa = CsaTerms("SOFR", "USD", 0.01, 0.4, funding_spread=0.004, variation_margin=True)
    with PricingContext(quotes, curves, fx=fx) as ctx:
        result = ctx.run_xva(config, [NettingSet(n, [Trade(trades[n], REFERENCE, "PayShort")], csa) for n in names])
    values = result.xva_values
    return {name: (list(values[values["netting_set"] == name]["value"]),
                   next(p for p in result.exposures if p.netting_set == name).to_dataframe())
            for name in names}


def test_a_sets_figures_are_its_own_in_a_two_currency_book(monkeypatch):
    # Each set simulates its own factors, on the normals the full model draws for
    # them: alone, in any company and order and on any worker count, the same bits.
    alone = {name: book_run([name], 1, monkeypatch)[name] for name in ("usd", "eur", "cross")}
    for names, workers in ((["usd", "eur", "cross"], 1), (["cross", "usd", "eur"], 3), (["eur", "usd"], 2)):
        book = book_run(names, workers, monkeypatch)
        for name in names:
            assert book[name][0] == alone[name][0]
            assert book[name][1].equals(alone[name][1])
