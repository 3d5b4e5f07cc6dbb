"""Where a refusal of a file's content points, for trade files and record files alike:
the file, the trade where there is one, the path of the refused value and its own line
and column, in one shape: "invalid <label> in '<file>': <refusal> (field `<path>`) at
line L column C"."""
import json

import pytest

from corvane import (CorvaneError, CreditCurveConfiguration, CsaTerms, FixedRateBond, FxStore, PricerConfiguration,
                     QuoteStore, SimulationConfiguration, Swap, XvaConfig)
from test_configurations_models import SIMULATION
from xva_data import CSA, xva_context  # noqa: F401 (fixture)

SWAP_LINES = [
    '{',
    '  "identifier": "S",',
    '  "start_date": "2025-01-15",',
    '  "maturity_date": "2030-01-15",',
    '  "notional": 1000000,',
    '  "fixed_rate": 0.035,',
    '  "currency": "USD",',
    '  "market_index": "SOFR"',
    '}',
]
SWAP_KEYS = ("`identifier`, `start_date`, `maturity_date`, `notional`, `fixed_rate`, `currency`, `market_index`, "
             "`spread`, `day_counter`, `compounding`, `rate_frequency`, `fixed_leg_frequency`, "
             "`floating_leg_frequency`")

XVA_LINES = [
    '{',
    '  "model_configs": [',
    '    {',
    '      "market_index": "SOFR",',
    '      "lambda": 0.03,',
    '      "parameter_source": {',
    '        "Fixed": {',
    '          "sigma": 0.01',
    '        }',
    '      }',
    '    }',
    '  ],',
    '  "fx_configs": [{"foreign_currency": "EUR", "fx_vol": 0.1, "rho": 0.2}],',
    '  "n_paths": 64,',
    '  "seed": 7,',
    '  "frequency": "Quarterly"',
    '}',
]


def written(tmp_path, lines, line=None, old=None, new=None):
    """The file of `lines`, with `old` replaced by `new` on line `line` (counted from 1)."""
    lines = list(lines)
    if line is not None:
        assert old in lines[line - 1]
        lines[line - 1] = lines[line - 1].replace(old, new)
    path = tmp_path / "input.json"
    path.write_text("\n".join(lines) + "\n")
    return str(path)


def column_of(lines, line, text, end=False):
    """The column (from 1) where `text` starts on line `line`, or where it ends."""
    start = lines[line - 1].index(text) + 1
    return start + len(text) - 1 if end else start


def swap_lines_with(line, old, new):
    lines = list(SWAP_LINES)
    lines[line - 1] = lines[line - 1].replace(old, new)
    return lines


# (line, old, new, class refused, refusal between the trade and the place, the refused value)
SWAP_REFUSALS = {
    "misspelt key": (5, '"notional"', '"notionl"', CorvaneError,
                     "unknown field `notionl`, expected one of " + SWAP_KEYS, "notionl", "1000000"),
    "currency": (7, '"USD"', '"usd "', CorvaneError,
                 "invalid Currency 'usd ' (expected one of: USD, EUR, JPY, ZAR, CLP, CLF, CHF, BRL, COP, MXN, AUD, "
                 "CAD, CNY, GBP, NZD, NOK, SEK, PEN, CNH, INR, TWD, HKD, KRW, DKK, IDR)", "currency", '"usd "'),
    "date": (4, '"2030-01-15"', '"2030-02-30"', CorvaneError,
             "Date parsing error: input is out of range in '2030-02-30'", "maturity_date", '"2030-02-30"'),
    "number": (6, "0.035", '"3.5%"', TypeError, "Swap fixed_rate takes a number, got the text '3.5%'", "fixed_rate",
               '"3.5%"'),
}


@pytest.mark.parametrize("case", SWAP_REFUSALS)
def test_a_trade_file_refusal_names_file_trade_field_and_the_value_s_own_place(tmp_path, case):
    line, old, new, error, refusal, field, value = SWAP_REFUSALS[case]
    path = written(tmp_path, SWAP_LINES, line, old, new)
    with pytest.raises(error) as refused:
        Swap.from_json(path)
    lines = swap_lines_with(line, old, new)
    assert str(refused.value) == (f"invalid product in '{path}': Swap 'S': {refusal} (field `{field}`) at line {line} "
                                  f"column {column_of(lines, line, value)}")


def test_a_long_misspelt_key_in_a_trade_file_is_cut_to_a_readable_length(tmp_path):
    key = "n" * 1_000_000
    path = written(tmp_path, SWAP_LINES, 5, '"notional"', f'"{key}"')
    with pytest.raises(CorvaneError) as refused:
        Swap.from_json(path)
    message = str(refused.value)
    assert len(message) < 2500
    assert message.count("... (1000000 characters)") == 2  # in the refusal and in the field path
    assert message.endswith("at line 5 column 1000007")


def test_a_subclass_with_an_initialiser_of_its_own_takes_its_own_keys_from_a_file(tmp_path):
    class BookedBond(FixedRateBond):
        def __init__(self, *args, desk=None, **kwargs):
            self.desk = desk

    fields = {"identifier": "B1", "start_date": "2025-01-15", "maturity_date": "2030-01-15", "notional": 100.0,
              "rate": 0.05, "currency": "USD", "desk": "rates"}
    path = tmp_path / "bond.json"
    path.write_text(json.dumps(fields))
    assert BookedBond.from_json(str(path)).desk == "rates"
    with pytest.raises(CorvaneError, match=r"^invalid product in '.*': FixedRateBond 'B1': unknown field `desk`"):
        FixedRateBond.from_json(str(path))


# (reader, lines, line, old, new, label, refusal, field path, refused value's text)
RECORD_REFUSALS = {
    "xva seed": (XvaConfig.from_json, XVA_LINES, 15, "7", "true", "xva config",
                 "invalid type: boolean `true`, expected u64", "seed", "true"),
}


@pytest.mark.parametrize("case", RECORD_REFUSALS)
def test_a_record_file_refusal_points_at_the_refused_value(tmp_path, case):
    read, lines, line, old, new, label, refusal, field, value = RECORD_REFUSALS[case]
    path = written(tmp_path, lines, line, old, new)
    with pytest.raises(CorvaneError) as refused:
        read(path)
    changed = list(lines)
    changed[line - 1] = changed[line - 1].replace(old, new)
    # The text reader points at the last character of the value it refused.
    assert str(refused.value) == (f"invalid {label} in '{path}': {refusal} (field `{field}`) at line {line} column "
                                  f"{column_of(changed, line, value, end=True)}")


# An XVA configuration file keeps the values it holds: the run that builds the engine
# refuses one out of its range, naming its path. (line, old, new, refusal, field path)
XVA_KEPT = {
    "xva sigma": (8, "0.01", "80",
                  "Invalid value error: Gaussian short-rate sigma of 80 looks off by a power of ten: a normal "
                  "volatility is read as a decimal rate (0.01 is 100 bp a year) and is at most 0.5",
                  "model_configs[0].parameter_source.Fixed.sigma"),
    "xva lambda": (5, "0.03", "-7", "Invalid value error: LgmModelConfig lambda must be finite and from 0 to 5, got -7",
                   "model_configs[0].lambda"),
    "xva path count": (14, "64", str(2 ** 33),
                       "Invalid value error: XvaConfig n_paths must be from 1 to 4294967296 (2**32), got 8589934592",
                       "n_paths"),
    "xva rho": (13, '"rho": 0.2', '"rho": 2',
                "Invalid value error: FX model for EUR: rho must be finite and within [-1, 1], got 2",
                "fx_configs[0].rho"),
}


@pytest.mark.parametrize("case", XVA_KEPT)
def test_an_xva_file_keeps_its_values_and_the_run_refuses_one_naming_its_path(tmp_path, xva_context, case):
    line, old, new, refusal, field = XVA_KEPT[case]
    config = XvaConfig.from_json(written(tmp_path, XVA_LINES, line, old, new))
    with pytest.raises(CorvaneError) as refused:
        xva_context.run_xva(config, [])
    assert str(refused.value) == f"{refusal} (field `{field}`)"


# Configuration lists are read through a parsed value, whose refusals point where the
# refused value starts. (reader, a good record, the refused value's key and text, label,
# field path)
CREDIT = {"market_index": {"Credit": "ACME"}, "currency": "USD", "discount_index": "SOFR", "recovery": 0.4}
GRID = {"instrument_type": "EuropeanSwaption",
        "pricer": {"TreeBased": {"time_grid": {"steps_per_year": 12, "max_steps": 100}}}, "models": []}
LIST_REFUSALS = {
    "simulation path count": (SimulationConfiguration.from_json, SIMULATION, "n_paths", 2 ** 33,
                              "simulation configuration", "[1].n_paths"),
    "simulation horizon": (SimulationConfiguration.from_json, SIMULATION, "horizon", "600000Y",
                           "simulation configuration", "[1].horizon"),
    "credit recovery": (CreditCurveConfiguration.from_json, CREDIT, "recovery", 1.5, "credit curve configuration",
                        "[1].recovery"),
    "pricer grid": (PricerConfiguration.from_json, GRID, "max_steps", -1, "pricer configuration",
                    "[1].pricer.TreeBased.time_grid.max_steps"),
}


def with_value(record, key, value):
    """`record` with `value` under `key`, wherever the key stands in it."""
    if isinstance(record, dict):
        return {k: value if k == key else with_value(v, key, value) for k, v in record.items()}
    return record


@pytest.mark.parametrize("case", LIST_REFUSALS)
def test_a_configuration_file_refusal_points_at_the_refused_value(tmp_path, case):
    read, record, key, value, label, field = LIST_REFUSALS[case]
    lines = ["[", json.dumps(record) + ",", json.dumps(with_value(record, key, value)), "]"]
    path = written(tmp_path, lines)
    with pytest.raises(CorvaneError) as refused:
        read(path)
    message = str(refused.value)
    member = f'"{key}": {json.dumps(value)}'
    assert message.startswith(f"invalid {label} in '{path}': ")
    assert message.endswith(f" (field `{field}`) at line 3 column {column_of(lines, 3, member) + len(key) + 4}")


@pytest.mark.parametrize("read, document, label", [
    (CsaTerms.from_json, {**CSA, "minimum_transfer_amount": -1.0}, "csa terms"),
    (QuoteStore.from_json, {"reference_date": "2025-01-02", "quotes": [{"identifier": "OIS_USD_SOFR_300Y", "mid": 0.04}]},
     "quotes"),
], ids=["csa minimum transfer amount", "quote reach"])
def test_a_check_after_reading_names_the_file(tmp_path, read, document, label):
    path = tmp_path / "input.json"
    path.write_text(json.dumps(document))
    with pytest.raises(CorvaneError, match=rf"^invalid {label} in '{path}': Invalid value error: "):
        read(str(path))


# A value its record keeps reads from a file as written; the context or run that reads
# it refuses it (test_kept_values).
@pytest.mark.parametrize("read, document, held, value", [
    (CsaTerms.from_json, {**CSA, "recovery": 1.5}, lambda terms: terms.recovery, 1.5),
    (FxStore.from_json, [{"base": "EUR", "quote": "USD", "rate": -1.0}], lambda store: store.rate("EUR", "USD"),
     -1.0),
    (lambda path: PricerConfiguration.from_json(path)[0], [with_value(GRID, "max_steps", 0)],
     lambda made: made.to_dict()["pricer"]["TreeBased"]["time_grid"]["max_steps"], 0),
], ids=["csa recovery", "fx rate", "pricer grid"])
def test_a_value_its_record_keeps_reads_from_a_file_as_written(tmp_path, read, document, held, value):
    path = tmp_path / "input.json"
    path.write_text(json.dumps(document))
    assert held(read(str(path))) == value
