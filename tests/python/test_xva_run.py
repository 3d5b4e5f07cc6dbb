"""PricingContext.run_xva over netting sets of swaps: its result and frames, each
set's figures its own and the same for any order of its trades, and the runs it
refuses."""
import abc
import itertools
import json
import os
import re
import time

import pytest

import corvane
from corvane import CorvaneError, CsaTerms, NettingSet, Swap, Trade, XvaConfig
import market_data
from explore_market import context
import test_xva_profile_start as profile_start
from xva_data import CONFIG, CSA, swap, trade, xva_context  # noqa: F401 (fixture)


def test_run_xva_result(xva_context):
    class MySwap(Swap):
        pass

    sets = [NettingSet("clientB", [trade(swap("S2", MySwap))], CsaTerms(**CSA)),
            NettingSet("clientA", [trade(), trade(swap("S3"))], CsaTerms(**CSA)),
            NettingSet("clienta", [], CsaTerms(**CSA))]
    result = xva_context.run_xva(XvaConfig.from_dict(CONFIG), sets)
    assert repr(result) == "XvaResult(xva_values=6, exposures=3)"
    values = result.xva_values
    assert list(values.columns) == ["netting_set", "measure", "value"]
    # The engine lists its netting sets by name, whatever the order given.
    assert list(values["netting_set"]) == ["clientA", "clientA", "clientB", "clientB", "clienta", "clienta"]
    sensitivities = result.sensitivities
    assert list(sensitivities.columns) == ["parameter", "value"]
    parameters = list(sensitivities["parameter"])
    assert parameters == sorted(parameters) and "clientA.CVA.credit_spread" in parameters
    first, second = result.exposures, result.exposures
    assert [p.netting_set for p in first] == ["clientA", "clientB", "clienta"]
    assert first[0] is not second[0]
    profile = first[0]
    frame = profile.to_dataframe()
    assert list(frame.columns) == ["date", "epe", "ene", "ee"]
    assert repr(profile) == f"ExposureProfile(netting_set='clientA', dates={len(frame)})"
    assert all(re.fullmatch(r"\d{4}-\d{2}-\d{2}", d) for d in frame["date"])
    assert list(frame["ee"]) == pytest.approx(list(frame["epe"] + frame["ene"]))


def test_xva_frames_are_the_frames_of_their_values_and_reads_stay_apart(xva_context):
    pandas = pytest.importorskip("pandas")
    result = xva_context.run_xva(XvaConfig.from_dict(CONFIG), [NettingSet("clientA", [trade()], CsaTerms(**CSA))])
    profile = result.exposures[0]
    reads = [(lambda: result.xva_values, ["netting_set", "measure", "value"]),
             (lambda: result.sensitivities, ["parameter", "value"]),
             (profile.to_dataframe, ["date", "epe", "ene", "ee"])]
    for read, columns in reads:
        first = read()
        plain = pandas.DataFrame({name: first[name].tolist() for name in columns})
        pandas.testing.assert_frame_equal(first, plain)
        first.iloc[0, first.columns.get_loc(columns[-1])] = -1.0
        first["added"] = 1
        second = read()
        assert second is not first
        pandas.testing.assert_frame_equal(second, plain)


@pytest.mark.parametrize("margin", [{}, {"variation_margin": True, "counterparty_threshold": 2e4,
                                        "minimum_transfer_amount": 5e4}])
def test_a_netting_sets_figures_are_its_own(xva_context, margin):
    # Netting sets ending on different dates, off the grid and on it: each one's
    # values and profile are the same to the bit alone and beside the others.
    csa = CsaTerms(**CSA, **margin)
    trades = {"five": Trade(Swap("F", "2025-02-19", "2030-02-19", 1e7, 0.036, "USD", "SOFR"), "2025-01-02",
                            "PayShort"),
              "ten": Trade(Swap("T", "2025-01-02", "2035-01-02", 2e7, 0.035, "USD", "SOFR"), "2025-01-02",
                           "LongReceive"),
              "two": Trade(Swap("W", "2025-01-06", "2027-01-06", 5e6, 0.04, "USD", "SOFR"), "2025-01-02",
                           "PayShort")}
    config = XvaConfig.from_dict({**CONFIG, "n_paths": 32, "frequency": "Monthly"})

    def figures(result, name):
        values = result.xva_values
        profile = next(p for p in result.exposures if p.netting_set == name).to_dataframe()
        return list(values[values["netting_set"] == name]["value"]), profile

    for names in (["five", "ten", "two"], ["two", "five"], ["ten", "five"]):
        together = xva_context.run_xva(config, [NettingSet(n, [trades[n]], csa) for n in reversed(names)])
        for name in names:
            alone = xva_context.run_xva(config, [NettingSet(name, [trades[name]], csa)])
            (values, profile), (own_values, own_profile) = figures(together, name), figures(alone, name)
            assert values == own_values
            assert profile.equals(own_profile)
            assert own_profile["date"].iloc[0] == "2025-01-02" and own_profile["epe"].iloc[-1] == 0.0


def test_a_netting_sets_figures_are_the_same_for_every_order_of_its_trades():
    # Two USD swaps that share an identifier, a EUR swap and a bond held at a spread:
    # their flows share discounts and an FX rate, whose sums would follow the order of
    # the trades. Values, sensitivity rows and the profile, to the bit.
    swaps = [Swap("S", "2025-01-06", "2030-01-06", 10e6, 0.036, "USD", "SOFR"),
             Swap("S", "2025-01-06", "2028-01-06", 7e6, 0.039, "USD", "TermSOFR3m"),
             Swap("E", "2025-01-06", "2029-01-06", 10e6, 0.02, "EUR", "ESTR")]
    held = [Trade(s, profile_start.REFERENCE, side) for s, side in zip(swaps, ["PayShort", "LongReceive"] * 2)]
    bond = next(make for name, make, _ in profile_start.INSTRUMENTS if name == "bond at a spread")
    held.append(profile_start.trade(bond(), "LongReceive"))
    csa = CsaTerms("SOFR", "USD", credit_spread=0.01, recovery=0.4, funding_spread=0.005)

    def figures(result):
        profile = result.exposures[0].to_dataframe()
        return ([(row.measure, row.value.hex()) for row in result.xva_values.itertuples()],
                [(row.parameter, row.value.hex()) for row in result.sensitivities.itertuples()],
                [(row.date, row.epe.hex(), row.ene.hex(), row.ee.hex()) for row in profile.itertuples()])

    with profile_start.market() as context:
        runs = {order: figures(context.run_xva(profile_start.config(8), [NettingSet("book", [held[k] for k in order],
                                                                                     csa)]))
                for order in itertools.permutations(range(len(held)))}
    first = runs[(0, 1, 2, 3)]
    assert all(part for part in first)
    assert [order for order, run in runs.items() if run != first] == []


def test_run_xva_over_no_netting_sets(xva_context):
    result = xva_context.run_xva(netting_sets=[], config=XvaConfig.from_dict(CONFIG))
    assert repr(result) == "XvaResult(xva_values=0, exposures=0)"
    assert list(result.xva_values.columns) == ["netting_set", "measure", "value"] and result.xva_values.empty
    assert list(result.sensitivities.columns) == ["parameter", "value"]


@pytest.mark.parametrize("config, sets, error, message", [
    (lambda: XvaConfig.from_dict(CONFIG), lambda csa: [NettingSet("x", [trade()], csa), NettingSet("x", [], csa)],
     CorvaneError, "duplicate netting set name 'x' (netting_sets[0] and netting_sets[1]); give each set a name of its "
                   "own"),
    (lambda: XvaConfig.from_dict({**CONFIG, "model_configs": []}), lambda csa: [NettingSet("x", [trade()], csa)],
     CorvaneError, None),
    (lambda: CONFIG, lambda csa: [], TypeError, "while processing 'config'"),
    (lambda: XvaConfig.from_dict(CONFIG), lambda csa: "clientA", TypeError, "while processing 'netting_sets'"),
    (lambda: XvaConfig.from_dict(CONFIG), lambda csa: [csa], TypeError, "while processing 'netting_sets'"),
])
def test_run_xva_refusals(xva_context, config, sets, error, message):
    with pytest.raises(error) as raised:
        xva_context.run_xva(config(), sets(CsaTerms(**CSA)))
    if error is TypeError:
        assert raised.value.__notes__ == [message]
    elif message is not None:
        assert str(raised.value) == message


class FeeTrade(Trade):
    pass


class SubFeeTrade(FeeTrade):
    pass


class Priced(abc.ABC):
    pass


@Priced.register
class VirtualTrade(Trade):
    pass


class FlatPricer:
    def evaluate(self, trade, requests, context):
        return corvane.EvaluationResults(context.evaluation_date, trade.instrument.identifier, price=1.0)


@pytest.mark.parametrize("registered, held, priced_by", [
    (FeeTrade, lambda: FeeTrade(swap("FEE-1"), "2025-01-02", "PayShort"), "its class FeeTrade"),
    (Swap, lambda: trade(swap("FEE-1")), "its instrument's class Swap"),
    (FeeTrade, lambda: SubFeeTrade(swap("FEE-1"), "2025-01-02", "PayShort"), "its class SubFeeTrade"),
    (Priced, lambda: VirtualTrade(swap("FEE-1"), "2025-01-02", "PayShort"), "its class VirtualTrade"),
])
def test_a_run_refuses_a_trade_that_a_python_pricer_values(registered, held, priced_by):
    ctx = context(simulations=[])
    ctx.register_pricer(registered, FlatPricer())
    deposit = trade(corvane.FixedRateDeposit("D1", "2025-01-06", "2025-04-06", 1e6, 0.04, "USD"))
    book = [NettingSet("plain", [deposit], CsaTerms(**CSA)), NettingSet("fees", [deposit, held()], CsaTerms(**CSA))]
    with ctx, pytest.raises(CorvaneError) as raised:
        ctx.run_xva(XvaConfig.from_dict(CONFIG), book)
    assert str(raised.value) == (
        f"Netting set 'fees', trade 'FEE-1': {priced_by} has a Python pricer registered on this context "
        "(FlatPricer), which run_xva does not call: the run would value the instrument's own flows without it. "
        "Value the trade with PricingContext.evaluate and leave it out of the netting set, or remove the pricer "
        "(PricingContext.unregister_pricer) to value the instrument alone")
    ctx.unregister_pricer(registered)
    with ctx:
        assert len(ctx.run_xva(XvaConfig.from_dict(CONFIG), book).exposures) == 2


def test_a_run_values_trades_beside_a_pricer_of_another_class(xva_context):
    class Unrelated:
        pass

    xva_context.register_pricer(Unrelated, FlatPricer())
    try:
        result = xva_context.run_xva(XvaConfig.from_dict(CONFIG), [NettingSet("x", [trade()], CsaTerms(**CSA))])
    finally:
        xva_context.unregister_pricer(Unrelated)
    assert list(result.xva_values["netting_set"]) == ["x", "x"]


def test_a_run_refuses_a_rate_that_no_model_forecasts():
    # Without a model of TermSOFR3m its floating leg would be worth its spread on every path.
    csa = CsaTerms(**CSA)
    term = Trade(Swap("T10", "2025-01-06", "2035-01-06", 1e8, 0.0375, "USD", "TermSOFR3m"), "2025-01-02", "PayShort")
    sets = [NettingSet("sofr book", [trade()], csa), NettingSet("term book", [term], csa)]
    with market_data.context() as ctx:
        with pytest.raises(CorvaneError) as raised:
            ctx.run_xva(XvaConfig.from_dict(CONFIG), sets)
        assert str(raised.value) == (
            "Netting set 'term book', trade 'T10': Not found error: Index TermSOFR3m, which the trade reads, has no "
            "model in the XVA engine; add an LgmModelConfig for TermSOFR3m with the `driver` SOFR, the curve that "
            "carries the USD rate factor")
        driven = {**CONFIG, "model_configs": CONFIG["model_configs"] + [{"market_index": "TermSOFR3m", "driver": "SOFR"}]}
        result = ctx.run_xva(XvaConfig.from_dict(driven), sets)
        profile = next(p for p in result.exposures if p.netting_set == "term book").to_dataframe()
        assert profile["ee"][0] == pytest.approx(ctx.evaluate(term).price, abs=1e-8 * 1e8)


def test_a_run_refuses_a_past_rate_without_its_fixing():
    # A rate that fixed before the reference date is the store's; without it the run
    # would forecast a period that has started already.
    term = Trade(Swap("T5", "2024-11-06", "2029-11-06", 1e7, 0.0375, "USD", "TermSOFR3m"), "2024-11-04")
    driven = {**CONFIG, "model_configs": CONFIG["model_configs"] + [{"market_index": "TermSOFR3m", "driver": "SOFR"}]}
    with market_data.context() as ctx:
        with pytest.raises(CorvaneError) as raised:
            ctx.run_xva(XvaConfig.from_dict(driven), [NettingSet("term book", [term], CsaTerms(**CSA))])
    assert str(raised.value) == ("Netting set 'term book', trade 'T5': Not found error: Fixings of index TermSOFR3m "
                                 "for date 2024-11-06 not found in fixings data. The context holds no fixings: give "
                                 "them to the PricingContext as fixings=FixingStore.from_dict({\"values\": "
                                 "{\"TermSOFR3m\": {\"2024-11-06\": <fixing>, ...}}}) or FixingStore.from_json(path).")


def test_run_xva_in_a_forked_child_after_the_parent_ran_one(xva_context):
    def values():
        sets = [NettingSet("x", [trade()], CsaTerms(**CSA))]
        return list(xva_context.run_xva(XvaConfig.from_dict(CONFIG), sets).xva_values["value"])

    expected = values()  # starts the worker pool in this process
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.write(write_end, json.dumps(values()).encode())
        finally:
            os._exit(0)
    os.close(write_end)
    deadline = time.monotonic() + 30
    while os.waitpid(pid, os.WNOHANG) == (0, 0):
        if time.monotonic() > deadline:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            pytest.fail("run_xva hung in the forked child")
        time.sleep(0.05)
    with os.fdopen(read_end) as pipe:
        assert json.loads(pipe.read()) == expected
    assert values() == expected


def test_run_xva_needs_an_initialised_context():
    ctx = context(simulations=[])
    csa = CsaTerms(**CSA)
    with pytest.raises(CorvaneError, match="^PricingContext is not initialized"):
        ctx.run_xva(XvaConfig.from_dict(CONFIG), [NettingSet("x", [], csa), NettingSet("x", [], csa)])
