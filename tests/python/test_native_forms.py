"""A trade object's native forms are made once and reused: a reused object values,
in any context and after any other use, exactly as a new object with the same terms
does, and nothing stale or from another thread is ever served."""
import threading

import pytest

import corvane
from corvane import CorvaneError, CsaTerms, FixedRateBond, NettingSet, Swap, Trade, XvaConfig
import market_data
from test_sensitivity_harness import CASES, MARKETS

REFERENCE = "2025-01-02"


def answers(ctx, trade):
    """Every measure the trade answers, as plain values compared bit for bit."""
    results = ctx.evaluate(trade, ["Value", "Sensitivities"])
    found = [results.identifier, results.price, results.raw_sensitivities]
    try:
        flows = ctx.evaluate(trade, ["Cashflows"]).cashflows
    except CorvaneError as error:
        found.append(str(error))
    else:
        # NaN (a missing fixing) as None, so that equal tables compare equal.
        found.append(None if flows is None else
                     {name: [None if v != v else v for v in column] for name, column in flows.to_dict("list").items()})
    return found


def other_market(market):
    """The market with its first quote moved by a basis point: a context whose
    values differ wherever the trade reads that quote."""
    label = next(iter(market.quotes))
    return market.bumped(label, 1e-4)


@pytest.mark.parametrize("name", CASES)
def test_a_reused_trade_values_as_a_new_one_in_every_context(name):
    market_name, make_trade = CASES[name]
    market = MARKETS[market_name]
    reused = make_trade()
    with market.context() as ctx:
        first = answers(ctx, reused)
        assert answers(ctx, reused) == first == answers(ctx, make_trade())
    with other_market(market).context() as ctx:
        assert answers(ctx, reused) == answers(ctx, make_trade())


SETTINGS = [dict(side="LongReceive"), dict(side="PayShort"), dict(side="PayShort", notional=2e6),
            dict(notional=5e5), dict(trade_date="2025-01-03"), dict(side="PayShort", trade_date="2025-01-03")]


def test_one_instrument_under_many_trades():
    # More settings than an object keeps forms for, visited twice in turn.
    swap = market_data.swap()
    with market_data.context() as ctx:
        for settings in SETTINGS * 2:
            trade_date = settings.get("trade_date", REFERENCE)
            rest = {k: v for k, v in settings.items() if k != "trade_date"}
            expected = answers(ctx, Trade(market_data.swap(), trade_date, **rest))
            assert answers(ctx, Trade(swap, trade_date, **rest)) == expected


def bond():
    return FixedRateBond("FRB", "2025-01-06", "2032-01-06", 100.0, 0.04, "USD")


XVA = {"model_configs": [{"market_index": "SOFR", "lambda": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}],
       "n_paths": 16, "seed": 3, "frequency": "Quarterly"}


def test_forms_made_by_a_netting_set_while_the_tape_records_value_as_new_ones():
    # Inside `with` the tape records until the first native valuation: the netting
    # set and the run convert first, then the same objects are valued.
    anchored = Trade(bond(), REFERENCE, pricing_anchor={"ZSpread": 0.004})
    swap = Trade(market_data.swap(), REFERENCE, "PayShort")
    csa = CsaTerms("SOFR", "USD", 0.01, 0.4)
    with market_data.context() as ctx:
        first = ctx.run_xva(XvaConfig.from_dict(XVA), [NettingSet("client", [anchored, swap], csa)])
        for trade, fresh in ((anchored, Trade(bond(), REFERENCE, pricing_anchor={"ZSpread": 0.004})),
                             (swap, Trade(market_data.swap(), REFERENCE, "PayShort"))):
            assert answers(ctx, trade) == answers(ctx, fresh)
        again = ctx.run_xva(XvaConfig.from_dict(XVA), [NettingSet("client", [anchored, swap], csa)])
        assert again.xva_values.equals(first.xva_values) and again.sensitivities.equals(first.sensitivities)


def test_a_failed_conversion_is_raised_each_time_and_keeps_nothing():
    instrument = bond()
    with market_data.context() as ctx:
        for _ in range(2):
            with pytest.raises(ValueError, match="^valuing trade FRB: bond Trade requires pricing_anchor$"):
                ctx.evaluate(Trade(instrument, REFERENCE))
        anchored = Trade(instrument, REFERENCE, pricing_anchor={"ZSpread": 0.004})
        assert answers(ctx, anchored) == answers(ctx, Trade(bond(), REFERENCE, pricing_anchor={"ZSpread": 0.004}))


def test_init_run_again_drops_the_forms():
    class Named(Swap):
        pass

    swap = Named("IRS-5Y", "2025-01-06", "2030-01-06", 1_000_000, 0.0355, "USD", "SOFR")
    trade = Trade(swap, REFERENCE)
    with market_data.context() as ctx:
        ctx.evaluate(trade)
        corvane.Instrument.__init__(swap, "RENAMED")
        assert ctx.evaluate(trade).identifier == swap.identifier
        super(Named, swap).__init__("AGAIN")
        assert ctx.evaluate(trade).identifier == swap.identifier


def test_a_kept_form_is_never_served_to_another_thread():
    swap = market_data.swap()
    with market_data.context() as ctx:
        ctx.evaluate(Trade(swap, REFERENCE))
    errors = []

    def value_elsewhere():
        try:
            with market_data.context() as other:
                other.evaluate(Trade(swap, REFERENCE))
        except BaseException as error:  # noqa: BLE001 - the fault is what is looked for
            errors.append(str(error))  # not the error: its frames hold the thread's context

    worker = threading.Thread(target=value_elsewhere)
    worker.start()
    worker.join()
    assert len(errors) == 1 and "corvane.Swap is unsendable, but sent to another thread" in errors[0]
