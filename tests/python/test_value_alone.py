"""A value asked alone is computed with the tape off, to the bits of the value
recorded with the sensitivities: every trade of the written book (each natively
priced class in three currencies under two collateral policies, the examples'
calibrated swaption, seasoned trades), and the callable bonds on the tree and by
Fourier evolution under a calibrated model and the swaption on one curve and on
two, which the book leaves out.

A value alone first must leave nothing a later sweep on the same context would
miss: a kept calibration made without tape nodes is made again with them, so the
value and sensitivities asked next are those of a fresh context, to the bit, and a
value alone asked after them is the same number again."""
import json

import pytest

import book_figures
import test_hull_white_calibration as calibration
import test_two_curve_swaption as two_curve
from test_book_figures import differences

WRITTEN = json.loads(book_figures.FIGURES.read_text())
exact = book_figures.exact


@pytest.mark.parametrize("section", book_figures.PRICING_SECTIONS)
def test_a_value_alone_is_the_written_value_and_the_figures_after_it_stay_whole(section, monkeypatch):
    def value_then_every_figure(context, trade):
        alone = context.evaluate(trade, ["Value"]).price
        every = book_figures.results_figures(context.evaluate(trade, book_figures.REQUESTS), book_figures.REQUESTS)
        return {"alone": exact(alone), **every}

    monkeypatch.setattr(book_figures, "evaluate", value_then_every_figure)
    expected = {name: {"alone": figures["value"], **figures} for name, figures in WRITTEN[section].items()}
    found = differences(expected, book_figures.SECTIONS[section]())
    assert not found, "\n".join(found[:20])


def swaption_case(market, strike):
    """A 2Y x 5Y payer at a fixed sigma."""
    return (lambda: two_curve.context(two_curve.MARKETS[market], two_curve.SIGMA),
            lambda: two_curve.swaption(two_curve.MARKETS[market], strike, *two_curve.dates(2, 5), "Payer"))


CASES = {
    "callable bond on the tree, calibrated": (lambda: calibration.context(calibration.quotes(0.03), "tree"),
                                              calibration.callable_bond),
    "callable bond by Fourier, calibrated": (lambda: calibration.context(calibration.quotes(0.03), "fourier"),
                                             calibration.callable_bond),
    "swaption on one curve": swaption_case("USD one curve", 0.036),
    "swaption on two curves": swaption_case("EUR two curves", 0.026),
    "swaption on two curves, deep in the money": swaption_case("EUR two curves", -0.9),
    "swaption on two curves, far out of the money": swaption_case("EUR two curves", 0.5),
}


def figures(results):
    frame = results.sensitivities
    return {"value": exact(results.price),
            "sensitivities": None if frame is None else book_figures.frame_figures(frame)}


@pytest.mark.parametrize("name", CASES)
def test_a_value_alone_first_leaves_the_sensitivities_of_a_fresh_context(name):
    make_context, make_trade = CASES[name]
    requests = ["Value", "Sensitivities"]
    with make_context() as fresh:
        expected = figures(fresh.evaluate(make_trade(), requests))
    with make_context() as context:
        alone = context.evaluate(make_trade(), ["Value"])
        assert alone.sensitivities is None
        found = differences(expected, figures(context.evaluate(make_trade(), requests)))
        again = context.evaluate(make_trade(), ["Value"])
    assert not found, "\n".join(found[:20])
    assert exact(alone.price) == exact(again.price) == expected["value"]
