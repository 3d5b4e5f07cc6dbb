import corvane


def test_module_entry():
    assert corvane.__doc__ == ""
    assert corvane.CorvaneError.__qualname__ == "CorvaneError"
    assert corvane.CorvaneError.__module__ == "corvane"
    assert issubclass(corvane.CorvaneError, Exception)
    assert corvane.CorvaneError.__doc__ == "Raised when a corvane operation fails."
