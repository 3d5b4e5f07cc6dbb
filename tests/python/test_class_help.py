"""help() of the store and XVA configuration classes says how to make one and what each
field holds; what they print shows what they hold; no docstring carries link markup."""
import inspect
import json
import re

import pytest

import corvane
from corvane import CsaTerms, FixingStore, FxStore, QuoteStore, XvaConfig

XVA_CONFIG = {"model_configs": [{"market_index": "SOFR", "lambda": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}},
                                {"market_index": "TermSOFR3m", "driver": "SOFR"}],
              "fx_configs": [{"foreign_currency": "EUR", "fx_vol": 0.1, "rho": 0.2}],
              "n_paths": 64, "seed": 7, "frequency": "Quarterly"}


def entries(doc):
    """Each "    name (presence): text" entry of a document, its continuation lines joined."""
    found = {}
    lines = doc.split("\n")
    for i, line in enumerate(lines):
        match = re.match(r"^( +)(\w+(?:, \w+)*) \(([^)]*)\): (.*)$", line)
        if not match:
            continue
        indent, text = len(match[1]), match[4]
        for following in lines[i + 1:]:
            if len(following) - len(following.lstrip(" ")) <= indent or not following.strip():
                break
            text += " " + following.strip()
        found[match[2]] = (match[3], text)
    return found


def signature_fields(cls):
    return {name: "required" if p.default is inspect.Parameter.empty else f"default {p.default}"
            for name, p in inspect.signature(cls).parameters.items()}


def form_of(obj):
    """The dict form an object pickles through: the argument of the from_dict it names."""
    reader, _ = obj.__reduce__()
    name, form = reader.__reduce__()[1]
    assert name == "from_dict"
    return form


def quote_store():
    return QuoteStore.from_dict({"reference_date": "2025-01-02", "quotes": [
        {"identifier": "OIS_USD_SOFR_1Y", "mid": 0.0395, "bid": 0.0394, "ask": 0.0396}]})


def fixing_store():
    store = FixingStore()
    store.add("SOFR", "2025-01-02", 0.0431)
    return store


def fx_store():
    store = FxStore()
    store.add("EUR", "USD", 1.1)
    store.add("USD", "JPY", 150)
    return store


# Per class: how help() says to make one, each field with its presence or default (a
# constructor's come from its signature), the units named in a field's text, and an
# object whose dict form names no field that help() leaves out.
HELP = {
    "XvaConfig": ("XvaConfig.from_dict(", {
        "model_configs": "required", "market_index": "required", "lambda": "optional",
        "parameter_source": "optional", "driver": "optional", "fx_configs": "default []",
        "foreign_currency": "required", "fx_vol": "required", "rho": "default 0.0", "n_paths": "required",
        "seed": "required", "frequency": "required"},
        {"lambda": "per year", "parameter_source": "decimal per year", "fx_vol": "decimal per year"},
        lambda: XvaConfig.from_dict(XVA_CONFIG)),
    "CsaTerms": ("CsaTerms(collateral_index, collateral_currency, credit_spread, recovery", None,
                 {"credit_spread": "decimal spread per year", "recovery": "decimal",
                  "funding_spread": "decimal spread per year", "counterparty_threshold": "in the collateral currency",
                  "own_threshold": "in the collateral currency",
                  "minimum_transfer_amount": "in the collateral currency"},
                 lambda: CsaTerms("SOFR", "USD", 0.01, 0.4, variation_margin=True, counterparty_threshold=1e6)),
    "FxStore": ("FxStore()", {"base": "required", "quote": "required", "rate": "required"},
                {"rate": "units of quote for one unit of base"}, fx_store),
    "QuoteStore": ("QuoteStore.from_dict(", {
        "reference_date": "required", "quotes": "required", "identifier": "required",
        "mid, bid, ask": "optional, each"}, {"mid, bid, ask": "decimals"}, quote_store),
    "FixingStore": ("FixingStore()", {"values": "required"}, {"values": "a rate as a decimal"}, fixing_store),
}


# The field names of a dict form: not the data held as keys (indices, dates) nor what a
# tagged value ({"Fixed": {...}}) holds.
def dict_keys(value, into):
    if isinstance(value, dict):
        for key, item in value.items():
            if key.isidentifier() and not key[0].isupper():
                into.add(key)
                dict_keys(item, into)
    elif isinstance(value, list):
        for item in value:
            dict_keys(item, into)
    return into


@pytest.mark.parametrize("name", list(HELP))
def test_help_says_how_to_make_one_and_every_field(name):
    cls = getattr(corvane, name)
    made_by, fields, units, example = HELP[name]
    doc = cls.__doc__
    signature = getattr(cls, "__text_signature__", None)
    shown = f"{name}{signature}" if signature else doc
    assert made_by in shown or made_by in doc
    assert "from_dict(" in doc and "from_json(" in doc
    found = entries(doc)
    for field, presence in (fields or signature_fields(cls)).items():
        assert field in found, field
        assert found[field][0].startswith(presence), (field, found[field][0])
        assert len(found[field][1]) > 20, field
    for field, unit in units.items():
        assert unit in found[field][1], field
    named = " ".join(found)
    for key in dict_keys(form_of(example()), set()):
        assert key in named.replace(",", " ").split(), key


def test_run_xva_help_says_what_it_returns_in_which_currency_and_what_it_refuses():
    doc = corvane.PricingContext.run_xva.__doc__
    assert doc.startswith("Runs the XVA engine. ")
    for phrase in ("returns an `XvaResult`", "`xva_values`", "`exposures`", "`sensitivities`",
                   "CSA `collateral_currency` of its netting set", "before any path runs",
                   "a Python pricer registered on this context", "`csa_policy`"):
        assert phrase in doc, phrase


def test_netting_set_help_names_what_it_takes_how_it_reads_back_and_how_to_look_inside():
    doc = corvane.NettingSet.__doc__
    for phrase in ("iterable of `Trade` objects", "`to_dict()`", "`NettingSet.from_dict`", "pickle",
                   "`len(netting_set)`", "`name`"):
        assert phrase in doc, phrase
    cap = corvane.CapFloor("C1", "2025-01-06", "2028-01-06", 0.04, 1e6, "USD", "SOFR", "Cap")
    with pytest.raises(corvane.CorvaneError) as refused:
        corvane.NettingSet("x", [corvane.Trade(cap, "2025-01-02")], CsaTerms("SOFR", "USD", 0.01, 0.4))
    taken = re.search(r"takes Trades of (.*) \(", str(refused.value))[1]
    taken_classes = re.split(r", | and ", taken)
    documented = re.search(r"holding (.*?); each", doc, re.S)[1]
    assert re.findall(r"`(\w+)`", documented) == taken_classes


def test_xva_config_refuses_a_call_naming_how_to_make_one():
    for call in (lambda: XvaConfig(), lambda: XvaConfig(n_paths=1), lambda: XvaConfig.__new__(XvaConfig)):
        with pytest.raises(TypeError, match=r"^cannot create 'corvane\.XvaConfig' instances: make one with "
                                            r"XvaConfig\.from_dict\(dict\) .*docs/configurations\.md"):
            call()


# repr stays what it was; str shows what the object holds.
@pytest.mark.parametrize("make, shown_repr, shown_str", [
    (fx_store, "FxStore(...)", "FxStore(EUR/USD=1.1, USD/JPY=150)"),
    (FxStore, "FxStore(...)", "FxStore()"),
    (quote_store, "QuoteStore(reference_date='2025-01-02', quotes=1)", None),
    (fixing_store, "FixingStore(...)", None),
    (lambda: CsaTerms("SOFR", "USD", 0.01, 0.4),
     "CsaTerms(collateral_index=SOFR, collateral_currency=USD, credit_spread=0.01, recovery=0.4, funding_spread=0)",
     None),
], ids=["FxStore", "FxStore-empty", "QuoteStore", "FixingStore", "CsaTerms"])
def test_repr_and_str(make, shown_repr, shown_str):
    obj = make()
    assert repr(obj) == shown_repr
    assert str(obj) == (shown_str or shown_repr)


def test_xva_config_prints_all_it_holds():
    config = XvaConfig.from_dict(XVA_CONFIG)
    assert repr(config) == "XvaConfig(n_paths=64, seed=7, models=2)"
    text = str(config)
    assert text.startswith("XvaConfig(") and text.endswith(")")
    held = json.loads(text[len("XvaConfig("):-1])
    assert held == form_of(config) == form_of(XvaConfig.from_dict(held))
    assert held["model_configs"][1] == {"market_index": "TermSOFR3m", "lambda": None, "parameter_source": None,
                                        "driver": "SOFR"}
    assert held["fx_configs"] == XVA_CONFIG["fx_configs"] and held["frequency"] == "Quarterly"


def documents():
    for name in corvane.__all__:
        cls = getattr(corvane, name)
        yield name, cls.__doc__
        for member, value in vars(cls).items():
            doc = getattr(value, "__doc__", None)
            if member != "__doc__" and isinstance(doc, str) and not isinstance(value, cls):
                yield f"{name}.{member}", doc


# Intra-doc links ([`Name`]), Markdown links and bold, which help() would show as typed.
LINK_MARKUP = re.compile(r"\[`[^`\]]*`\]|\]\(|\*\*[A-Za-z][^*\n]*\*\*")


def test_no_document_carries_link_or_emphasis_markup():
    marked = {name: LINK_MARKUP.findall(doc) for name, doc in documents() if LINK_MARKUP.search(doc)}
    assert marked == {}
