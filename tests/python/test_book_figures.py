"""A broad book's figures are the ones written in book_figures.json, to the bit: values,
sensitivities and cashflow tables of the examples' trades, of every natively priced
class in USD, EUR and GBP under USD and EUR collateral, of seasoned trades on stored
fixings, and a small XVA run's values, sensitivities and exposures. A change that
moves no figure by design must leave them all as they are.

This is a refactoring guard for one build (the same compiler, libm and flags as
the build that wrote the file), beside the tolerance tests that specify what the
figures must be: under another compiler or libm the last bits may move, and the
file is written afresh once the tolerance tests pass.

The XVA figures move with the simulation; after a change that moves them on purpose,
write that section afresh (the others stay as written) and review the difference:

    python tests/python/book_figures.py --xva

`python tests/python/book_figures.py` writes every section afresh."""
import json

import pytest

import book_figures

WRITTEN = json.loads(book_figures.FIGURES.read_text())


def differences(expected, actual, path=""):
    """The places where two figure trees differ, as 'path: expected != actual'."""
    if isinstance(expected, dict) and isinstance(actual, dict):
        found = [f"{path}/{key}: only in one" for key in sorted(set(expected) ^ set(actual))]
        for key in sorted(set(expected) & set(actual)):
            found += differences(expected[key], actual[key], f"{path}/{key}")
        return found
    if isinstance(expected, list) and isinstance(actual, list) and len(expected) == len(actual):
        return [f for k, (e, a) in enumerate(zip(expected, actual)) for f in differences(e, a, f"{path}[{k}]")]
    return [] if expected == actual else [f"{path}: {expected} != {actual}"]


@pytest.mark.parametrize("section", list(book_figures.SECTIONS))
def test_the_figures_are_the_written_ones_to_the_bit(section):
    found = differences(WRITTEN[section], book_figures.SECTIONS[section]())
    assert not found, "\n".join(found[:20])
