"""What the XVA tests share: CSA terms and a config as plain records, a 3Y SOFR swap and
its trade, a set's JSON form, and a context over the bundled USD quotes for a module's runs."""
import json

import pytest

from corvane import CsaTerms, NettingSet, Swap, Trade
from explore_market import context

CSA = {"collateral_index": "SOFR", "collateral_currency": "USD", "credit_spread": 0.01, "recovery": 0.4}
CONFIG = {"model_configs": [{"market_index": "SOFR", "lambda": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}],
          "n_paths": 64, "seed": 7, "frequency": "Quarterly"}


def swap(identifier="S1", cls=Swap):
    return cls(identifier, "2025-01-06", "2028-01-06", 1e6, 0.036, "USD", "SOFR")


def trade(instrument=None):
    return Trade(instrument if instrument is not None else swap(), "2025-01-02", "PayShort")


def book_form():
    """A set's JSON form of three swaps IRS-1 to IRS-3."""
    trades = [trade(swap(f"IRS-{n}")) for n in (1, 2, 3)]
    return json.loads(json.dumps(NettingSet("BOOK-7", trades, CsaTerms(**CSA)).to_dict()))


@pytest.fixture(scope="module")
def xva_context():
    ctx = context(simulations=[])
    with ctx:
        yield ctx
