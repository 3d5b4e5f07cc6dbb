#!/usr/bin/env python3
"""Writes the type stub of the installed `corvane` module.

The binding's classes are built from raw CPython entries, so no binding-level stub
generator sees them. This script reads the module itself: the text signatures of
classes and methods (names, kinds and defaults), getters, class constants and
bases; the types come from the tables of scripts/stub_types.py. The result is
checked in as bindings/python/corvane.pyi and installed as the `corvane-stubs`
package; tests/python/test_stubs.py fails when the two differ.

    python3 scripts/gen_stubs.py            # print the stub
    python3 scripts/gen_stubs.py --write    # rewrite bindings/python/corvane.pyi
"""
from __future__ import annotations

import inspect
import keyword
import pathlib
import sys
import types

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import stub_types  # noqa: E402

STUB_PATH = pathlib.Path(__file__).resolve().parent.parent / "bindings" / "python" / "corvane.pyi"

HEADER = '''\
# The type stub of corvane, written by scripts/gen_stubs.py from the installed
# module: do not edit by hand (add types to scripts/stub_types.py instead).
import datetime
import os
from collections.abc import Callable, Mapping, Sequence
from typing import Any, ClassVar, Self, final

# Typed with pandas-stubs installed; without them a DataFrame is Any.
import pandas  # type: ignore[import-not-found, import-untyped, unused-ignore]

from typing_extensions import disjoint_base

# The classes' own metaclass (nanobind's class type).
class _ClassType(type): ...
'''

# Special methods whose shape the slot defines; object's own are inherited.
DUNDERS = {
    "__int__": "def __int__(self) -> int: ...",
    "__len__": "def __len__(self) -> int: ...",
    "__enter__": "def __enter__(self) -> Self: ...",
    "__exit__": "def __exit__(self, _exc_type: Any = None, _exc_value: Any = None, _traceback: Any = None) -> bool: ...",
}
ARITHMETIC = {"__add__", "__radd__", "__sub__", "__rsub__"}


def member_type(cls: type, name: str) -> str:
    key = f"{cls.__name__}.{name}"
    return stub_types.MEMBERS.get(key) or stub_types.MEMBERS.get(name) or "Any"


def parameter_type(cls: type, member: str, name: str) -> str:
    key = f"{cls.__name__}.{member}.{name}"
    return stub_types.PARAMETERS.get(key) or stub_types.PARAMETERS.get(name) or "Any"


def render_default(value: object) -> str:
    if value is None or isinstance(value, (bool, int, float, str)):
        return repr(value)
    return "..."


def render_parameters(cls: type, member: str, signature: inspect.Signature, first: str | None) -> str:
    parts = [first] if first else []
    previous_kind = None
    parameters = list(signature.parameters.values())
    if parameters and parameters[0].name in ("self", "cls", "$self", "$cls"):
        parameters = parameters[1:]
    # A parameter named like a Python keyword cannot be given by keyword: it and
    # those before it are written positional-only.
    last_keyword = max((i for i, p in enumerate(parameters) if keyword.iskeyword(p.name)), default=-1)
    for i, parameter in enumerate(parameters):
        kind = parameter.kind
        if kind == inspect.Parameter.KEYWORD_ONLY and previous_kind not in (
                inspect.Parameter.KEYWORD_ONLY, inspect.Parameter.VAR_POSITIONAL):
            parts.append("*")
        name = parameter.name
        if keyword.iskeyword(name):
            name = f"{name}_"
        annotation = parameter_type(cls, member, parameter.name)
        if kind == inspect.Parameter.VAR_POSITIONAL:
            parts.append(f"*{name}: Any")
        elif kind == inspect.Parameter.VAR_KEYWORD:
            parts.append(f"**{name}: Any")
        elif parameter.default is inspect.Parameter.empty:
            parts.append(f"{name}: {annotation}")
        else:
            if parameter.default is None and annotation != "Any" and "None" not in annotation:
                annotation += " | None"
            parts.append(f"{name}: {annotation} = {render_default(parameter.default)}")
        if i == last_keyword:
            parts.append("/")
        previous_kind = kind
    return ", ".join(parts)


def text_signature(obj: object) -> inspect.Signature | None:
    if getattr(obj, "__text_signature__", None) is None:
        return None
    try:
        return inspect.signature(obj)
    except (ValueError, TypeError):
        return None


def class_lines(cls: type) -> list[str]:
    bases = [b.__name__ for b in cls.__bases__ if b is not object]
    if type(cls) is not type and type(cls) is not type(cls.__bases__[0]):
        bases.append("metaclass=_ClassType")
    head = f"class {cls.__name__}({', '.join(bases)}):" if bases else f"class {cls.__name__}:"
    # Native classes hold their state in the instance layout; some refuse subclasses.
    final = not cls.__flags__ & (1 << 10)  # no Py_TPFLAGS_BASETYPE
    decorators = ["@final"] if final else ["@disjoint_base"]
    body: list[str] = []
    own = vars(cls)
    constructor = text_signature(cls)
    if constructor is not None:
        body.append(f"def __init__({render_parameters(cls, '__init__', constructor, 'self')}) -> None: ...")
    elif "__init__" in own:
        # No text signature: the arguments are unknown (or none is accepted).
        body.append("def __init__(self, *args: Any, **kwargs: Any) -> None: ...")
    for name, value in own.items():
        if name in DUNDERS:
            body.append(DUNDERS[name])
        elif name in ARITHMETIC:
            body.append(f"def {name}(self, value: Any, /) -> Any: ...")
        elif name == "__hash__" and value is None:
            body.append("__hash__: ClassVar[None]  # type: ignore[assignment]")
        elif name.startswith("_"):
            continue
        elif isinstance(value, cls):
            body.append(f"{name}: ClassVar[{cls.__name__}]")
        elif isinstance(value, (staticmethod, classmethod)) or type(value).__name__ == "classmethod_descriptor":
            function = value.__func__ if isinstance(value, (staticmethod, classmethod)) else value
            signature = text_signature(function)
            returns = member_type(cls, name)
            if isinstance(value, staticmethod):
                returns = returns.replace("Self", cls.__name__)
            decorator = "@staticmethod" if isinstance(value, staticmethod) else "@classmethod"
            first = None if decorator == "@staticmethod" else "cls"
            if signature is None:
                body += [decorator, f"def {name}(*args: Any, **kwargs: Any) -> {returns}: ..."]
            else:
                body += [decorator, f"def {name}({render_parameters(cls, name, signature, first)}) -> {returns}: ..."]
        elif isinstance(value, (types.MethodDescriptorType, types.BuiltinFunctionType)):
            signature = text_signature(value)
            returns = member_type(cls, name)
            if signature is None:
                body.append(f"def {name}(self, *args: Any, **kwargs: Any) -> {returns}: ...")
            else:
                body.append(f"def {name}({render_parameters(cls, name, signature, 'self')}) -> {returns}: ...")
        elif isinstance(value, (types.GetSetDescriptorType, types.MemberDescriptorType, property)):
            body += ["@property", f"def {name}(self) -> {member_type(cls, name)}: ..."]
        else:
            body.append(f"{name}: ClassVar[{type(value).__name__}]")
    if not body:
        body.append("...")
    return decorators + [head] + ["    " + line for line in body]


def generate() -> str:
    import corvane

    out = [HEADER, f"__all__ = {list(corvane.__all__)!r}", ""]
    for name in corvane.__all__:
        obj = getattr(corvane, name)
        if issubclass(obj, BaseException):
            out += [f"class {name}(Exception): ...", ""]
        else:
            out += class_lines(obj) + [""]
    return "\n".join(out).rstrip("\n") + "\n"


def main() -> None:
    text = generate()
    if "--write" in sys.argv[1:]:
        STUB_PATH.write_text(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
