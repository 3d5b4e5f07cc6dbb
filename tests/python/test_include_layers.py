"""scripts/check_includes.py keeps the native modules layered: run on a small
source tree, it passes downward includes and rejects an upward one, a circle
between top-level folders and a top-level folder spread over two layers."""
import importlib.util
import pathlib
import subprocess
import sys

import pytest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_includes.py"

# A tree that keeps the layers: quotes read dates, curves read quotes, and the
# error type beneath them is read by the dates.
LAYERED = {
    "foundation/errors/result.hpp": "",
    "time/date.hpp": '#include "foundation/errors/result.hpp"\n',
    "quotes/quote.hpp": '#include "time/date.hpp"\n',
    "rates/yieldtermstructure/curve.hpp": '#include "quotes/quote.hpp"\n#include <vector>\n',
}


def run(root):
    return subprocess.run([sys.executable, str(SCRIPT), "--root", str(root)],
                          capture_output=True, text=True)


def tree(tmp_path, extra):
    for name, text in {**LAYERED, **extra}.items():
        path = tmp_path / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    return tmp_path


def test_a_layered_tree_passes(tmp_path):
    result = run(tree(tmp_path, {}))
    assert result.returncode == 0, result.stdout


@pytest.mark.parametrize("extra, message", [
    # The dates reach up to the curves.
    ({"time/schedule.cpp": '#include "time/date.hpp"\n#include "rates/yieldtermstructure/curve.hpp"\n'},
     "time (layer 1) includes rates (layer 5): "
     'src/time/schedule.cpp:2: #include "rates/yieldtermstructure/curve.hpp"'),
    # XVA code defines a header of the quotes without saying so.
    ({"xva/quote.cpp": '#include "quotes/quote.hpp"\n'},
     'src/xva/quote.cpp:1: #include "quotes/quote.hpp" defines quotes/quote.hpp of an earlier module'),
    # A folder no layer claims.
    ({"widgets/widget.hpp": '#include "time/date.hpp"\n'}, "src/widgets belongs to no layer"),
    # Two folders of one layer include each other.
    ({"indices/currency.hpp": '#include "time/date.hpp"\n',
      "time/calendar.hpp": '#include "indices/currency.hpp"\n'},
     "folders that include each other: indices, time"),
    # A record description beside its domain rather than with the records.
    ({"records/description.hpp": "",
      "xva/records/xva_records.hpp": '#include "records/description.hpp"\n'},
     'xva (layer 15) includes records (layer 16): src/xva/records/xva_records.hpp:1'),
])
def test_a_broken_layer_is_rejected(tmp_path, extra, message):
    result = run(tree(tmp_path, extra))
    assert result.returncode == 1
    assert message in result.stdout


def test_a_part_lowered_out_of_its_folder_is_rejected(tmp_path, monkeypatch, capsys):
    # Pricer configurations lowered beneath the environment that holds them, while
    # the pricers read the environment: no include runs upwards, yet the folders
    # include each other.
    found = importlib.util.spec_from_file_location("check_includes", SCRIPT)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    monkeypatch.setitem(module.LAYERS, "pricers/configuration", 8)
    root = tree(tmp_path, {
        "pricers/configuration/pricer_configuration.hpp": "",
        "environment/environment.hpp": '#include "pricers/configuration/pricer_configuration.hpp"\n',
        "pricers/pricer.hpp": '#include "environment/environment.hpp"\n',
    })
    assert module.check(root) == 2
    out = capsys.readouterr().out
    assert ("src/pricers spreads over more than one layer: pricers (layer 11), "
            "pricers/configuration (layer 8)") in out
    assert "folders that include each other: environment, pricers" in out
