"""scripts/check_includes.py keeps the native modules layered: run on a small
source tree, it passes downward includes and rejects an upward one, and a folder
lowered further than its includers need."""
import importlib.util
import pathlib
import subprocess
import sys

import pytest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_includes.py"

# A tree that keeps the layers: quotes read dates, curves read quotes, and the
# error type, lowered to the layer of the dates, is read by them.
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
     "time (layer 1) includes rates/yieldtermstructure (layer 4): "
     'src/time/schedule.cpp:2: #include "rates/yieldtermstructure/curve.hpp"'),
    # XVA code defines a header of the quotes without saying so.
    ({"xva/quote.cpp": '#include "quotes/quote.hpp"\n'},
     'src/xva/quote.cpp:1: #include "quotes/quote.hpp" defines quotes/quote.hpp of an earlier module'),
    # A folder no layer claims.
    ({"widgets/widget.hpp": '#include "time/date.hpp"\n'}, "src/widgets belongs to no layer"),
    # Two modules of one layer include each other.
    ({"indices/currency.hpp": '#include "time/date.hpp"\n',
      "time/calendar.hpp": '#include "indices/currency.hpp"\n'},
     "modules that include each other: indices, time"),
    # The fixing store is lowered to the quotes, yet only the discount policies read
    # it, and they only the instruments: both need to sit no lower than layer 5.
    ({"quotes/fixings/fixing_store.hpp": "",
      "rates/policies/discount_policy.hpp": '#include "quotes/fixings/fixing_store.hpp"\n',
      "instruments/leg.hpp": '#include "rates/policies/discount_policy.hpp"\n'},
     "quotes/fixings is lowered to layer 3, lower than it needs (its lowest includer is rates/policies (layer 5): "
     'src/rates/policies/discount_policy.hpp:1: #include "quotes/fixings/fixing_store.hpp"): set it to layer 5'),
    # Payoff expressions lowered to the instruments, read by XVA code alone.
    ({"instruments/payoff/payoff.hpp": "", "xva/claim.hpp": '#include "instruments/payoff/payoff.hpp"\n'},
     "instruments/payoff is lowered to layer 5, lower than it needs (nothing below its own layer 17 includes it): "
     "set it to layer 17"),
])
def test_a_broken_layer_is_rejected(tmp_path, extra, message):
    result = run(tree(tmp_path, extra))
    assert result.returncode == 1
    assert message in result.stdout


def test_a_folder_spread_over_distant_layers_is_rejected(tmp_path, monkeypatch, capsys):
    # The results record lowered three layers beneath the requests that hold it.
    found = importlib.util.spec_from_file_location("check_includes", SCRIPT)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    monkeypatch.setitem(module.LOWERED, "requests/evaluationresults", (6, 9, "the results record"))
    root = tree(tmp_path, {"requests/request.hpp": "", "requests/evaluationresults/results.hpp": ""})
    assert module.check(root) > 0
    assert ("src/requests spreads over layers more than one apart: requests (layer 9), "
            "requests/evaluationresults (layer 6)") in capsys.readouterr().out
