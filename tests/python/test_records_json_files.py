"""Reading records from JSON files: whatever the class and wherever a document nests too
deeply, the refusal names the file and says "recursion limit exceeded"."""

import os
import pathlib

import pytest

import corvane
from corvane import CorvaneError

JSON_CLASSES = [name for name in corvane.__all__ if hasattr(getattr(corvane, name), "from_json")]
CONFIGURATION_CLASSES = [name for name in JSON_CLASSES if hasattr(getattr(corvane, name), "from_dict_list")]
DEPTH = "recursion limit exceeded at line 1 column 128"


@pytest.mark.parametrize("name", JSON_CLASSES)
@pytest.mark.parametrize("document", ["[" * 200, "[" * 130 + "]" * 130], ids=["unterminated", "well-formed"])
def test_a_document_nested_too_deeply_says_so(tmp_path, name, document):
    path = tmp_path / "deep.json"
    path.write_text(document)
    with pytest.raises(CorvaneError) as info:
        getattr(corvane, name).from_json(str(path))
    assert f" in '{path}': " in str(info.value) and str(info.value).endswith(DEPTH)


@pytest.mark.parametrize("name", JSON_CLASSES)
def test_an_array_just_inside_the_limit_is_refused_for_its_type(tmp_path, name):
    path = tmp_path / "nested.json"
    path.write_text("[" * 126 + "]" * 126)
    with pytest.raises((CorvaneError, TypeError)) as info:
        getattr(corvane, name).from_json(str(path))
    assert "recursion limit" not in str(info.value)


@pytest.mark.parametrize("name", CONFIGURATION_CLASSES)
def test_a_list_of_lists_of_records_names_the_file(tmp_path, name):
    path = tmp_path / "wrapped.json"
    path.write_text('[[{"market_index": "SOFR"}]]')
    with pytest.raises(CorvaneError, match=f" in '{path}': "):
        getattr(corvane, name).from_json(str(path))


class PathOf(os.PathLike):
    """A path-like object other than pathlib's."""

    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


@pytest.mark.parametrize("name", JSON_CLASSES)
def test_a_path_like_reads_the_file_its_text_names(tmp_path, name):
    path = tmp_path / "deep.json"
    path.write_text("[" * 200)
    messages = []
    for given in (str(path), path, PathOf(str(path))):
        with pytest.raises(CorvaneError) as info:
            getattr(corvane, name).from_json(given)
        messages.append(str(info.value))
    assert messages == [messages[0]] * 3 and f" in '{path}': " in messages[0]
    for wrong, message in [(5, "expected str or os.PathLike, got int"),
                           (PathOf(b"deep.json"), "expected str or os.PathLike of str, got bytes")]:
        with pytest.raises(TypeError) as info:
            getattr(corvane, name).from_json(wrong)
        assert str(info.value) == message and info.value.__notes__ == ["while processing 'path'"]


def test_a_store_is_read_from_a_pathlib_path(tmp_path):
    path = pathlib.Path(tmp_path) / "fixings.json"
    path.write_text('{"values": {"SOFR": {"2025-01-02": 0.0433}}}')
    assert corvane.FixingStore.from_json(path).fixing("SOFR", "2025-01-02") == 0.0433
