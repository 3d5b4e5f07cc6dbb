"""Slips in records and arguments, each refused with the way out in its message: a currency
code in lower case, an amount typed as text, a recovery or a CDS recovery in percent, a seed
out of its range, a credit or equity name without its kind, a date given as text to the
constructor, a period in lower case. Each is made alone, through objects and through JSON
files where the class reads them; following the message literally gives the object meant."""
import json
import re

import pytest

from corvane import (CorvaneError, CreditCurveConfiguration, CsaTerms, Date, FixingStore, Period, XvaConfig)

CSA = {"collateral_index": "SOFR", "collateral_currency": "USD", "credit_spread": 0.01, "recovery": 0.4,
       "minimum_transfer_amount": 250_000.0}
CREDIT = {"market_index": {"Credit": "TOYOTA"}, "discount_index": "TONAR", "currency": "JPY", "recovery": 0.4,
          "quotes": ["Cds_TOYOTA_JPY_5Y"]}
FIXINGS = {"values": {"EQ:NKY": {"2025-01-02": 39_500.0}}}
XVA = {"model_configs": [{"market_index": "SOFR", "lambda": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}],
       "n_paths": 8, "seed": 11, "frequency": "Quarterly"}


def read(cls, route, tmp_path):
    """The record reader of `cls` on the route: a dict, or the same form in a JSON file."""
    def made(form):
        if route == "objects":
            return written(cls.from_dict(form))
        path = tmp_path / "record.json"
        path.write_text(json.dumps(form))
        return written(cls.from_json(str(path)))
    return made


def written(record):
    return record.to_dict() if hasattr(record, "to_dict") else repr(record)


def tagged(message, kind):
    """The form of the kind the message offers for a bare name: its text form ("EQ:NKY")."""
    return re.search(rf"\"({kind}:[^\"]+)\" or ", message)[1]


def currency_code(form, message):
    code = re.search(r"a currency code is written in capitals here: `([A-Z]{3})`", message)[1]
    return {**form, "collateral_currency": code}


def recovery_in_percent(form, message):
    return {**form, "recovery": float(re.search(r"; given in percent it is ([\d.]+)", message)[1])}


def seed_in_range(form, message):
    assert "give an integer from 0 to 2**64-1" in message
    return {**form, "seed": 11}  # the seed meant, within the range the message gives


def credit_name(form, message):
    return {**form, "market_index": tagged(message, "CREDIT")}


def equity_name(form, message):
    return {"values": {tagged(message, "EQ"): form["values"]["NKY"]}}


# (slip, class, the form meant, the slip, the mend, words of the message)
RECORD_SLIPS = [
    ("a currency code in lower case", CsaTerms, CSA, {"collateral_currency": "usd"}, currency_code,
     "unknown variant `usd`"),
    ("a credit curve's recovery in percent", CreditCurveConfiguration, CREDIT, {"recovery": 40.0},
     recovery_in_percent, "Credit curve recovery must be in [0, 1), got 40; given in percent it is 0.4"),
    ("a seed below zero", XvaConfig, XVA, {"seed": -11}, seed_in_range, "give an integer from 0 to 2**64-1"),
    ("a credit name without its kind", CreditCurveConfiguration, CREDIT, {"market_index": "TOYOTA"}, credit_name,
     "unknown variant `TOYOTA`"),
    ("an equity name without its kind", FixingStore, FIXINGS, {"values": {"NKY": {"2025-01-02": 39_500.0}}},
     equity_name, "unknown variant `NKY`"),
]


@pytest.mark.parametrize("route", ["objects", "json"])
@pytest.mark.parametrize("cls, meant, slip, mend, words", [case[1:] for case in RECORD_SLIPS],
                         ids=[case[0] for case in RECORD_SLIPS])
def test_each_record_slip_leads_to_the_record_meant(tmp_path, route, cls, meant, slip, mend, words):
    made = read(cls, route, tmp_path)
    given = {**meant, **slip}
    with pytest.raises((CorvaneError, OverflowError)) as refused:
        made(given)
    message = str(refused.value)
    assert words in message, message
    assert made(mend(given, message)) == made(meant)


# (slip, the call that slips, the call meant, the mend from the message, words of the message)
ARGUMENT_SLIPS = [
    ("an amount typed as text", lambda: CsaTerms("SOFR", "USD", 0.01, 0.4, minimum_transfer_amount="250,000"),
     lambda: CsaTerms("SOFR", "USD", 0.01, 0.4, minimum_transfer_amount=250_000.0),
     lambda message: CsaTerms("SOFR", "USD", 0.01, 0.4, minimum_transfer_amount=float(
         re.search(r"write it as a number \(([\d.]+) where the commas group thousands\)", message)[1])),
     "CsaTerms minimum_transfer_amount takes a number, got the text '250,000'"),
    ("a date given as text", lambda: Date("2026-12-17"), lambda: Date(2026, 12, 17),
     lambda message: Date.parse(re.search(r"read by Date\.parse\('([\d-]+)'\)$", message)[1]),
     "Date.__new__() missing 2 required positional arguments: 'month' and 'day'"),
    ("a period in lower case", lambda: Period.parse("10y"), lambda: Period(10, "Years"),
     lambda message: Period.parse("10y".upper() if "the units are D, W, M and Y, in capitals" in message else "10y"),
     "invalid period '10y': Period operation error: Invalid time unit (y); the units are D, W, M and Y"),
]


@pytest.mark.parametrize("slipped, meant, mend, words", [case[1:] for case in ARGUMENT_SLIPS],
                         ids=[case[0] for case in ARGUMENT_SLIPS])
def test_each_argument_slip_leads_to_the_object_meant(slipped, meant, mend, words):
    with pytest.raises((CorvaneError, TypeError)) as refused:
        slipped()
    message = str(refused.value)
    assert message.startswith(words), message
    assert repr(mend(message)) == repr(meant())
