"""Reading records from JSON files: whatever the class and wherever a document nests too
deeply, the refusal names the file and says "recursion limit exceeded"."""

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
