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
