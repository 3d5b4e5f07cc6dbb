import types

import pytest

import corvane
from class_inventory import INVENTORY

BUILT = [name for name in INVENTORY if hasattr(corvane, name)]

METHOD_KINDS = {"method", "static", "class"}


def own_methods(cls):
    """(kind, name) of the methods a class defines itself, in definition order."""
    result = []
    for name, value in vars(cls).items():
        if isinstance(value, staticmethod):
            result.append(("static", name))
        elif isinstance(value, (classmethod, types.ClassMethodDescriptorType)):
            result.append(("class", name))
        elif isinstance(value, types.MethodDescriptorType):
            result.append(("method", name))
    return result


def expected_signature(kind, parameters):
    inner = parameters[1:-1]
    receiver = {"method": "$self", "class": "$cls", "static": ""}[kind]
    if receiver and inner:
        return f"({receiver}, {inner})"
    return f"({receiver or inner})"


@pytest.mark.parametrize("name", BUILT)
def test_class_members_follow_the_inventory(name):
    cls = getattr(corvane, name)
    entries = INVENTORY[name]
    methods = [(kind, member) for kind, member, _ in entries if kind in METHOD_KINDS]
    assert own_methods(cls) == methods
    for kind, member, parameters in entries:
        value = getattr(cls, member)
        if kind in METHOD_KINDS:
            assert value.__text_signature__ == expected_signature(kind, parameters), member
        elif kind == "getter":
            assert isinstance(vars(cls)[member], types.GetSetDescriptorType), member
        elif kind == "attribute":
            assert isinstance(value, cls), member
        else:
            assert member in vars(cls), member
    getters = [m for k, m, _ in entries if k == "getter"]
    assert [n for n, v in vars(cls).items()
            if isinstance(v, types.GetSetDescriptorType) and not n.startswith("__")] == getters
    assert ("__new__" in vars(cls)) == (("slot", "__new__", None) in entries)
