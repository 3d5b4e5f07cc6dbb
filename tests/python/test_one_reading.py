"""One reading of every value: a truth value where a number or a switch stands, a
letter case, an empty text and an invisible character get the same outcome through
every route of a class (its constructor, from_dict, from_dict_list and a JSON file),
and an invisible character is shown escaped in every refusal that quotes it."""
import json

import numpy as np
import pytest

from corvane import (CorvaneError, CsaTerms, CurveConfiguration, PricerConfiguration, SimulationConfiguration, Swap,
                     XvaConfig)
from test_configurations_models import PRICER, SIMULATION
from test_trades_frame import KEYWORDS
from xva_data import CONFIG, CSA


def from_file(read, document):
    def route(record, tmp_path):
        path = tmp_path / "input.json"
        path.write_text(json.dumps(document(record)))
        return read(str(path))
    return route


def plain(read):
    return lambda record, tmp_path: read(record)


def listed(read):
    return lambda record, tmp_path: read([record])


# Each class: a record that reads, and its routes with the class of their refusals
# (the readers' are CorvaneError; a constructor's are the class its argument
# conversion raises, TypeError for a value of the wrong type).
CLASSES = {
    "SimulationConfiguration": (SIMULATION, {
        "from_dict": (plain(SimulationConfiguration.from_dict), CorvaneError),
        "from_dict_list": (listed(SimulationConfiguration.from_dict_list), CorvaneError),
        "from_json": (from_file(SimulationConfiguration.from_json, lambda r: [r]), CorvaneError)}),
    "XvaConfig": (CONFIG, {
        "from_dict": (plain(XvaConfig.from_dict), CorvaneError),
        "from_json": (from_file(XvaConfig.from_json, lambda r: r), CorvaneError)}),
    "CsaTerms": (CSA, {
        "constructor": (lambda record, tmp_path: CsaTerms(**record), None),
        "from_dict": (plain(CsaTerms.from_dict), CorvaneError),
        "from_json": (from_file(CsaTerms.from_json, lambda r: r), CorvaneError)}),
    "CurveConfiguration": ({"market_index": "SOFR", "quotes": []}, {
        "from_dict": (plain(CurveConfiguration.from_dict), CorvaneError),
        "from_dict_list": (listed(CurveConfiguration.from_dict_list), CorvaneError),
        "from_json": (from_file(CurveConfiguration.from_json, lambda r: [r]), CorvaneError)}),
    "PricerConfiguration": (PRICER, {
        "from_dict": (plain(PricerConfiguration.from_dict), CorvaneError),
        "from_dict_list": (listed(PricerConfiguration.from_dict_list), CorvaneError),
        "from_json": (from_file(PricerConfiguration.from_json, lambda r: [r]), CorvaneError)}),
    "Swap": (KEYWORDS["Swap"], {
        "constructor": (lambda record, tmp_path: Swap(**record), CorvaneError),
        "from_dict": (plain(Swap.from_dict), CorvaneError),
        "from_json": (from_file(Swap.from_json, lambda r: r), CorvaneError)}),
}


def basket_tenors(tenors):
    """PRICER with the calibration basket's tenors replaced."""
    record = json.loads(json.dumps(PRICER))
    record["models"][0]["model"]["Lgm"]["parameter_source"]["Calibrated"]["calibration_basket"]["tenors"] = tenors
    return record


# (class, the record changed, what every refusal shows[, the class of a constructor's
# refusal where the class leaves it to the value])
REFUSED = {
    "seed true": ("SimulationConfiguration", {**SIMULATION, "seed": True}, None),
    "xva seed true": ("XvaConfig", {**CONFIG, "seed": True}, None),
    "path count true": ("SimulationConfiguration", {**SIMULATION, "n_paths": True}, None),
    "switch of 1": ("CsaTerms", {**CSA, "variation_margin": 1}, None, TypeError),
    "switch of a text": ("CurveConfiguration", {"market_index": "SOFR", "quotes": [], "enable_extrapolation": "no"},
                         None),
    "empty horizon": ("SimulationConfiguration", {**SIMULATION, "horizon": ""}, "empty text"),
    "empty basket tenor": ("PricerConfiguration", basket_tenors([""]), "empty text"),
    "lower-case index": ("Swap", {**KEYWORDS["Swap"], "market_index": "sofr"}, "sofr"),
    "byte-order mark in a currency": ("Swap", {**KEYWORDS["Swap"], "currency": "US\ufeffD"}, r"US\ufeffD"),
    "right-to-left mark in a period": ("SimulationConfiguration", {**SIMULATION, "horizon": "1\u200fY"},
                                       r"\u200f"),
    "line separator in a day counter": ("SimulationConfiguration", {**SIMULATION, "day_counter": "Actual\u2028360"},
                                        r"Actual\u2028360"),
    "zero-width space in an index": ("CsaTerms", {**CSA, "collateral_index": "SO\u200bFR"}, r"SO\u200bFR",
                                     CorvaneError),
}


@pytest.mark.parametrize("case", REFUSED)
def test_a_value_is_refused_alike_by_every_route(tmp_path, case):
    name, record, shown, *constructor_error = REFUSED[case]
    good, routes = CLASSES[name]
    for route, (read, error) in routes.items():
        read(good, tmp_path)
        with pytest.raises(error or constructor_error[0]) as refused:
            read(record, tmp_path)
        message = str(refused.value)
        if shown is not None:
            assert shown in message, (route, message)
        # Nothing unseen reaches the message raw.
        assert not any(c in message for c in "\ufeff\u200b\u200f\u2028"), (route, message)


@pytest.mark.parametrize("value", [True, False, np.bool_(True)], ids=["True", "False", "numpy"])
def test_a_switch_given_as_a_truth_value_is_read_alike_by_every_route(tmp_path, value):
    made = [CsaTerms(**{**CSA, "variation_margin": value}), CsaTerms.from_dict({**CSA, "variation_margin": value})]
    if not isinstance(value, np.bool_):
        path = tmp_path / "csa.json"
        path.write_text(json.dumps({**CSA, "variation_margin": value}))
        made.append(CsaTerms.from_json(str(path)))
    assert {terms.variation_margin for terms in made} == {bool(value)}
