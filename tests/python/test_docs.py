"""The guide stays true to the code: the Python blocks of the README and of docs/
run, and every quote identifier given as an example parses."""
import importlib.util
import os
import pathlib
import re
import subprocess
import sys

import pytest

import corvane

ROOT = pathlib.Path(__file__).resolve().parents[2]
GUIDES = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]
GENERATOR = ROOT / "scripts" / "gen_configurations_doc.py"


def python_blocks(path):
    return re.findall(r"^```python\n(.*?)^```", path.read_text(), re.S | re.M)


def run_python(code, cwd):
    environment = dict(os.environ)
    module_directory = str(pathlib.Path(corvane.__file__).resolve().parent)
    environment["PYTHONPATH"] = os.pathsep.join(filter(None, [module_directory, environment.get("PYTHONPATH")]))
    return subprocess.run([sys.executable, "-c", code], cwd=cwd, env=environment, capture_output=True, text=True,
                          timeout=300)


def printed_blocks(path):
    """The text blocks that directly follow a Python block: what that block prints."""
    return re.findall(r"^```python\n.*?^```\n\n```text\n(.*?)^```", path.read_text(), re.S | re.M)


@pytest.mark.parametrize("guide", [g for g in GUIDES if python_blocks(g)], ids=lambda g: g.name)
def test_python_blocks_run_in_order_from_the_repository_root(guide):
    completed = run_python("\n".join(python_blocks(guide)), ROOT)
    assert completed.returncode == 0, completed.stderr
    if guide.name == "conventions.md":  # its figures are quoted in the text beside the output
        assert completed.stdout == "".join(printed_blocks(guide))


def example_identifiers():
    text = (ROOT / "docs" / "quotes.md").read_text()
    lines = re.findall(r"^Examples?: (.*?)(?=\n\n|\Z)", text, re.S | re.M)
    return [identifier for line in lines for identifier in re.findall(r"`([^`]+)`", line)]


def test_every_example_quote_identifier_parses():
    identifiers = example_identifiers()
    kinds = {identifier.split("_")[0] for identifier in identifiers}
    assert kinds >= {"FixedRateDeposit", "OIS", "Swap", "BasisSwap", "Future", "ConvexityAdjustment", "FixedRateBond",
                     "FixFloatCrossCurrencySwap", "FloatFloatCrossCurrencySwap", "FxForward", "FxCall", "FxPut",
                     "EquityCall", "EquityPut", "CapFloor", "CapletFloorlet", "Swaption", "Cds"}
    store = corvane.QuoteStore.from_dict({"reference_date": "2025-01-02", "quotes": [
        {"identifier": identifier, "mid": 0.01} for identifier in identifiers]})
    assert sorted(store.identifiers()) == sorted(set(identifiers))


def table_rows(text, heading):
    """The rows of the first table after the line starting with `heading`, as lists of
    cells without their backticks."""
    rest = text[text.index(heading):]
    lines = re.findall(r"^\|(.*)\|$", rest[rest.index("\n|"):].split("\n\n")[0], re.M)
    return [[cell.strip().replace("`", "") for cell in line.split("|")] for line in lines[2:]]


def ois_conventions():
    """Per overnight index, the Swap keywords, spot days and calendar docs/conventions.md gives."""
    rows = table_rows((ROOT / "docs" / "conventions.md").read_text(), "| index | `day_counter`")
    conventions = {}
    for indices, day_counter, frequencies, days, calendar in rows:
        for index in indices.split(", "):
            conventions[index] = ({"day_counter": day_counter, "fixed_leg_frequency": frequencies,
                                   "floating_leg_frequency": frequencies}, int(days), calendar)
    return conventions


def test_the_ois_conventions_are_the_quotes():
    # The keywords are the quotes' own: the index's day counter and calendar, the settlement
    # days of an OIS quote, annual legs.
    indices = {row[0]: row for row in table_rows((ROOT / "docs" / "quotes.md").read_text(), "| Index | Currency")}
    conventions = ois_conventions()
    overnight = {index for names, row in indices.items() if row[2] == "overnight" for index in names.split(", ")}
    assert set(conventions) == overnight
    for names, (_, _, _, day_counter, calendar, _) in indices.items():
        for index in set(names.split(", ")) & overnight:
            keywords, days, own_calendar = conventions[index]
            assert (keywords["day_counter"], own_calendar) == (day_counter, calendar)
            assert keywords["fixed_leg_frequency"] == keywords["floating_leg_frequency"] == "Annual"
            assert days == {"SONIA": 0, "CORRA": 1}.get(index, 2)


@pytest.mark.parametrize("index, currency, rate", [("SONIA", "GBP", 0.0415), ("SARON", "CHF", 0.0042)])
@pytest.mark.parametrize("tenor", ["1Y", "2Y"])
def test_a_swap_on_the_documented_ois_conventions_reprices_its_quote(index, currency, rate, tenor):
    keywords, days, calendar = ois_conventions()[index]
    # The first two anniversaries of either spot are business days of its calendar.
    reference = "2025-03-03"
    quotes = {f"OIS_{currency}_{index}_{t}": rate + 0.001 * i for i, t in enumerate(["1Y", "2Y", "3Y", "5Y"])}
    store = corvane.QuoteStore.from_dict({"reference_date": reference, "quotes": [
        {"identifier": name, "mid": mid} for name, mid in quotes.items()]})
    curves = corvane.CurveConfiguration.from_dict_list([{"market_index": index, "quotes": list(quotes)}])
    quote = quotes[f"OIS_{currency}_{index}_{tenor}"]
    start = corvane.Calendar(calendar).advance(reference, f"{days}D")
    swap = corvane.Swap("OIS", start, start.add_period(tenor), 1e7, quote, currency, index, **keywords)
    with corvane.PricingContext(store, curves, csa_policy=corvane.SingleCurveCSADiscountPolicy(currency, index)) as ctx:
        results = ctx.evaluate(corvane.Trade(swap, reference), ["Value", "FairRate"])
        defaults = ctx.evaluate(corvane.Trade(corvane.Swap("S", start, start.add_period(tenor), 1e7, quote, currency,
                                                           index), reference), ["FairRate"])
    assert results.fair_rate == pytest.approx(quote, abs=1e-12)
    assert results.price == pytest.approx(0.0, abs=1e-6)
    # The Swap's defaults are another swap.
    assert abs(defaults.fair_rate - quote) > 1e-6


def script_blocks():
    return re.findall(r"^```script\n(.*?)^```", (ROOT / "docs" / "scripts.md").read_text(), re.S | re.M)


@pytest.mark.parametrize("code", script_blocks())
def test_every_script_block_parses(code):
    corvane.ScriptedProduct.from_dict({"currency": "USD", "events": [{"date": "2026-01-02", "code": code}]})


def test_the_worked_examples_are_the_example_scripts():
    example = (ROOT / "examples" / "scripted_products.py").read_text()
    codes = re.findall(r'^\w+_CODE = """\n(.*?)"""', example, re.S | re.M)
    assert len(codes) == 2
    assert set(codes) <= set(script_blocks())


def load_generator():
    found = importlib.util.spec_from_file_location("gen_configurations_doc", GENERATOR)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def test_configurations_guide_is_what_its_generator_prints():
    if load_generator().record_fields_program() is None:
        pytest.skip("the record_fields program is not built (CORVANE_BUILD_EXAMPLES=OFF): "
                    "docs/configurations.md cannot be regenerated")
    completed = run_python(f"import runpy; runpy.run_path({str(GENERATOR)!r}, run_name='__main__')", ROOT)
    assert completed.returncode == 0, completed.stderr
    assert completed.stdout == (ROOT / "docs" / "configurations.md").read_text(), (
        "docs/configurations.md is stale: python3 scripts/gen_configurations_doc.py > docs/configurations.md")
