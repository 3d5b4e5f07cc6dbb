"""CsaTerms: its arguments, refusals and stored forms, and the amounts that apply
only with variation margin."""
import json
import math
import re

import pytest

from corvane import (CorvaneError, CsaTerms, Currency, MarketIndex, NettingSet, Swap, Trade, XvaConfig,
                     ZeroRateTermStructure, TenorBasedZeroRateTermStructure)
from xva_data import CONFIG, CSA, xva_context  # noqa: F401 (fixture)


def curve(n):
    dates = [f"{2026 + i}-01-02" for i in range(n)]
    return ZeroRateTermStructure("2025-01-02", dates, [0.01] * n)


def test_csa_terms_defaults():
    terms = CsaTerms("SOFR", "USD", 0.01, 0.4)
    assert (terms.funding_spread, terms.variation_margin) == (0.0, False)
    assert (terms.counterparty_threshold, terms.own_threshold, terms.minimum_transfer_amount) == (0.0, 0.0, 0.0)
    assert terms.credit_index is None and terms.funding_index is None and terms.funding_spread_curve is None
    assert terms.collateral_index == MarketIndex.SOFR and terms.collateral_currency is Currency.USD
    assert repr(terms) == ("CsaTerms(collateral_index=SOFR, collateral_currency=USD, credit_spread=0.01, "
                           "recovery=0.4, funding_spread=0)")


def test_csa_terms_keeps_every_argument():
    # A negative funding spread (funding below the discount curve) is a real case.
    terms = CsaTerms({"Collateral": ["EUR", "USD"]}, Currency.EUR, 0.0, 0.0, -2e-3, {"Credit": "ACME"}, None,
                     None, variation_margin=True, counterparty_threshold=1e6, own_threshold=0.0,
                     minimum_transfer_amount=-0.0)
    assert terms.credit_spread == 0.0 and terms.recovery == 0.0 and terms.funding_spread == -0.002
    assert terms.variation_margin is True and terms.counterparty_threshold == 1e6
    assert terms.credit_index == MarketIndex.credit("ACME")
    assert repr(terms) == ("CsaTerms(collateral_index=Collateral(EUR, USD), collateral_currency=EUR, "
                           "credit_spread=0, recovery=0, funding_spread=-0.002)")


@pytest.mark.parametrize("kwargs, text", [
    ({"funding_index": "ESTR", "funding_spread_curve": curve(2)}, "funding_index=ESTR)"),
    ({"funding_spread_curve": curve(5), "funding_spread": 1.0}, "funding_spread_curve=[5 pillars])"),
    ({"funding_spread": 0.25}, "funding_spread=0.25)"),
])
def test_csa_terms_funding_item(kwargs, text):
    assert repr(CsaTerms("SOFR", "USD", 0.01, 0.4, **kwargs)).endswith(", " + text)


def test_funding_spread_curve_comes_back_as_dated_curve():
    tenor_based = TenorBasedZeroRateTermStructure("2025-01-02", ["1Y", "2Y"], [0.01, 0.02])
    terms = CsaTerms("SOFR", "USD", 0.01, 0.4, funding_spread_curve=tenor_based)
    returned = terms.funding_spread_curve
    assert type(returned) is ZeroRateTermStructure and returned is not terms.funding_spread_curve
    assert returned.zero_rate("2026-06-02") == pytest.approx(tenor_based.zero_rate("2026-06-02"))


@pytest.mark.parametrize("kwargs, error, message", [
    ({"counterparty_threshold": -1.0}, CorvaneError,
     "Invalid value error: CSA counterparty_threshold must be finite and non-negative"),
    ({"own_threshold": math.inf, "minimum_transfer_amount": math.nan}, CorvaneError,
     "Invalid value error: CSA own_threshold must be finite and non-negative"),
    ({"minimum_transfer_amount": math.nan}, CorvaneError,
     "Invalid value error: CSA minimum_transfer_amount must be finite and non-negative"),
    ({"collateral_index": 3, "counterparty_threshold": -1.0}, CorvaneError,
     "invalid market index: expected a MarketIndex, string, or native tagged dict, got int"),
    ({"collateral_index": 3, "funding_spread_curve": 3}, CorvaneError, "invalid zero-rate curve: "),
    ({"collateral_currency": None}, CorvaneError, "invalid currency: expected a currency enum or string, got "),
    ({"funding_spread": None}, TypeError, "while processing 'funding_spread'"),
    ({"counterparty_threshold": None}, TypeError, "while processing 'counterparty_threshold'"),
    ({"variation_margin": 1}, TypeError, "while processing 'variation_margin'"),
])
def test_csa_terms_refusals(kwargs, error, message):
    arguments = {**CSA, **kwargs}
    with pytest.raises(error) as raised:
        CsaTerms(**arguments)
    text = str(raised.value) if error is CorvaneError else raised.value.__notes__[0]
    assert text.startswith(message)


CREDIT_AND_FUNDING = [
    *[("credit_spread", value, "CSA credit_spread must be within [0, 1] (a decimal rate: 0.01 is 100 bp)")
      for value in (math.nan, math.inf, -math.inf, -1e-4, 1e308, 150.0)],
    *[("recovery", value, "CSA recovery must be finite, at least 0 and below 1")
      for value in (math.nan, math.inf, 1.0, 1.5, -0.1)],
    *[("funding_spread", value, "CSA funding_spread must be within [-1, 1] (a decimal rate: 0.01 is 100 bp)")
      for value in (math.nan, math.inf, -math.inf, 1e308, -2.0)],
]


@pytest.mark.parametrize("field, value, message", CREDIT_AND_FUNDING)
def test_csa_terms_keep_credit_and_funding_numbers_and_the_run_refuses_them(xva_context, field, value, message):
    for terms in (CsaTerms(**{**CSA, field: value}), CsaTerms.from_dict({**CSA, field: value})):
        assert repr(getattr(terms, field)) == repr(value)
        swap = Trade(Swap("S", "2025-01-06", "2027-01-06", 1e6, 0.03, "USD", "SOFR"), "2025-01-02")
        with pytest.raises(CorvaneError) as raised:
            xva_context.run_xva(XvaConfig.from_dict(CONFIG), [NettingSet("N", [swap], terms)])
        assert str(raised.value).startswith("Netting set 'N': Invalid value error: " + message)


def test_csa_terms_from_dict_and_json(tmp_path):
    terms = CsaTerms.from_dict({**CSA, "credit_index": MarketIndex.credit("ACME"), "funding_spread_curve": curve(3)})
    assert terms.credit_index == MarketIndex.credit("ACME")
    assert repr(terms).endswith("funding_spread_curve=[3 pillars])")
    with pytest.raises(CorvaneError, match=r"^Invalid value error: CSA minimum_transfer_amount must be finite"):
        CsaTerms.from_dict({**CSA, "minimum_transfer_amount": -5.0})
    with pytest.raises(CorvaneError, match=r"^invalid csa terms: missing field `recovery`"):
        CsaTerms.from_dict({k: v for k, v in CSA.items() if k != "recovery"})
    path = tmp_path / "csa.json"
    path.write_text(json.dumps(CSA))
    assert repr(CsaTerms.from_json(str(path))) == repr(CsaTerms(**CSA))
    path.write_text(json.dumps([CSA, CSA]))
    with pytest.raises(CorvaneError, match=re.escape(f"invalid csa terms in '{path}': ")):
        CsaTerms.from_json(str(path))
    with pytest.raises(CorvaneError, match=re.escape(f"cannot read csa terms file '{tmp_path}/missing.json': ")):
        CsaTerms.from_json(str(tmp_path / "missing.json"))
    with pytest.raises(CorvaneError, match=re.escape(f"invalid csa terms in '{path}': ")):
        CsaTerms.from_json(path)


def test_csa_terms_is_final():
    with pytest.raises(TypeError):
        type("Sub", (CsaTerms,), {})


# Stored terms load whatever their margin switch: a desk turns margin off to compare
# exposures and keeps the contractual amounts, which apply only with margin on.
AMOUNTS = {"counterparty_threshold": 1e6, "own_threshold": 5e5, "minimum_transfer_amount": 5e4}


@pytest.mark.parametrize("record", [
    {**CSA, **AMOUNTS},
    {**CSA, **AMOUNTS, "variation_margin": False},
    {**CSA, "minimum_transfer_amount": 5e4},
    {**CSA, **AMOUNTS, "variation_margin": True},
])
@pytest.mark.parametrize("load", [
    lambda record, path: CsaTerms(**record),
    lambda record, path: CsaTerms.from_dict(record),
    lambda record, path: CsaTerms.from_dict(json.loads(json.dumps(record))),
    lambda record, path: (path.write_text(json.dumps(record)), CsaTerms.from_json(str(path)))[1],
], ids=["constructor", "from_dict", "json value", "from_json"])
def test_stored_csa_terms_load_and_write_back(record, load, tmp_path):
    terms = load(record, tmp_path / "csa.json")
    written = terms.to_dict()
    for key, value in record.items():
        assert written[key] == value, key
    assert CsaTerms.from_dict(json.loads(json.dumps(written))).to_dict() == written


def test_csa_amounts_apply_only_with_margin(xva_context):
    sets = lambda csa: [NettingSet("a", [Trade(Swap("S", "2025-01-06", "2030-01-06", 1e7, 0.036, "USD", "SOFR"),
                                                "2025-01-02", "PayShort")], csa)]
    config = XvaConfig.from_dict(CONFIG)
    run = lambda **terms: xva_context.run_xva(config, sets(CsaTerms(**CSA, **terms))).xva_values
    plain = run()
    assert run(**AMOUNTS).equals(plain)
    assert not run(variation_margin=True, **AMOUNTS).equals(run(variation_margin=True))
