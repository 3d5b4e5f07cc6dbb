import importlib
import sys

import pytest

import corvane

# Every class of the module, in registration order. A class is present once built.
CLASS_ORDER = [
    "Level", "Currency", "MarketIndex", "Side", "Compounding", "Frequency", "DayCounter", "TimeUnit",
    "BusinessDayConvention", "DateGenerationRule", "Request", "VolatilityType", "SmileType", "ScenarioType",
    "OptionType", "CapFloorType", "CapletFloorletType", "PaymentStructure", "Date", "Period", "Calendar",
    "QuoteStore", "FixingStore", "FxStore", "CurveConfiguration", "CreditCurveConfiguration",
    "VolatilitySurfaceConfiguration", "VolatilityCubeConfiguration", "PricerConfiguration",
    "SimulationConfiguration", "Scenario", "ZeroRateTermStructure", "TenorBasedZeroRateTermStructure",
    "DiscountCurve", "VolatilitySurface", "VolatilityCube", "Simulation", "SingleCurveCSADiscountPolicy",
    "FixedIncomeDiscountPolicy", "BondPricingAnchor", "PricingContext", "Instrument", "Trade", "Pricer",
    "MarketDataProvider", "Evaluator", "SwaptionType", "EquityForward", "EuropeanSwaption", "Swap",
    "CrossCurrencySwap", "BasisSwap", "FixFloatCrossCurrencySwap", "FixedRateBond", "Coupon", "CallScheduleEntry",
    "SteppedCouponBond", "FloatingRateNote", "FixedRateDeposit", "FxForward", "FxOption", "EquityOption",
    "CreditDefaultSwap", "CapFloor", "CapletFloorlet", "RateFutures", "ScriptedProduct", "EvaluationResults",
    "XvaConfig", "CsaTerms", "NettingSet", "XvaResult", "ExposureProfile",
]

ENUM_CLASSES = [
    "Level", "Currency", "Side", "Compounding", "Frequency", "DayCounter", "TimeUnit", "BusinessDayConvention",
    "DateGenerationRule", "Request", "VolatilityType", "SmileType", "ScenarioType", "OptionType", "CapFloorType",
    "CapletFloorletType", "PaymentStructure", "SwaptionType",
]

SUBCLASSABLE = {"PricingContext", "Instrument", "Trade", "Pricer", "MarketDataProvider", "EvaluationResults",
                "EquityForward", "EuropeanSwaption", "Swap", "CrossCurrencySwap", "BasisSwap",
                "FixFloatCrossCurrencySwap", "FixedRateBond", "SteppedCouponBond", "FloatingRateNote",
                "FixedRateDeposit", "FxForward", "FxOption", "EquityOption", "CreditDefaultSwap", "CapFloor",
                "CapletFloorlet", "RateFutures"}

NO_CONSTRUCTOR = set(ENUM_CLASSES) | {"MarketIndex", "QuoteStore", "CurveConfiguration",
                                      "CreditCurveConfiguration", "VolatilitySurfaceConfiguration",
                                      "VolatilityCubeConfiguration", "PricerConfiguration",
                                      "SimulationConfiguration", "DiscountCurve", "VolatilitySurface",
                                      "VolatilityCube", "Simulation", "BondPricingAnchor", "Coupon",
                                      "ScriptedProduct", "XvaConfig", "XvaResult", "ExposureProfile"}

# Classes whose objects print with Python's default form; every other class has its own.
DEFAULT_PRINTED = {"BondPricingAnchor", "FixedIncomeDiscountPolicy", "PricingContext", "Pricer",
                   "MarketDataProvider"}

BUILT = [name for name in CLASS_ORDER if hasattr(corvane, name)]


def test_module_entry():
    assert corvane.__doc__ == ""
    assert corvane.CorvaneError.__mro__ == (corvane.CorvaneError, Exception, BaseException, object)
    assert corvane.CorvaneError.__name__ == "CorvaneError"
    assert corvane.CorvaneError.__module__ == "corvane"
    assert corvane.CorvaneError.__doc__ == "Raised when a corvane operation fails."
    # A broken invariant is no refusal: its class stands apart from CorvaneError.
    assert corvane.InternalFault.__mro__ == (corvane.InternalFault, Exception, BaseException, object)
    assert corvane.InternalFault.__module__ == "corvane"


def test_all_lists_registered_classes_in_order():
    assert isinstance(corvane.__all__, list)
    assert corvane.__all__ == BUILT + ["CorvaneError", "InternalFault"]
    public = {name for name in vars(corvane) if not name.startswith("__")}
    assert public == set(corvane.__all__)
    # Besides its classes and its two exception classes the module carries only what every module has.
    assert {name for name in vars(corvane) if name.startswith("__")} <= {
        "__all__", "__doc__", "__file__", "__loader__", "__name__", "__package__", "__spec__"}
    namespace = {}
    exec("from corvane import *", namespace)
    for name in corvane.__all__:
        assert namespace[name] is getattr(corvane, name)
        assert namespace[name].__name__ == name


def test_reimport_gives_the_same_objects():
    old = sys.modules.pop("corvane")
    try:
        new = importlib.import_module("corvane")
        assert new is not old
        assert new.__all__ == old.__all__
        for name in old.__all__:
            assert getattr(new, name) is getattr(old, name)
        assert new.Level.Mid is old.Level.Mid
    finally:
        sys.modules["corvane"] = old


@pytest.mark.parametrize("name", BUILT)
def test_class_catalogue(name):
    cls = getattr(corvane, name)
    assert cls.__module__ == "corvane"
    assert cls.__name__ == cls.__qualname__ == name
    if name in NO_CONSTRUCTOR:
        assert cls.__text_signature__ is None
        assert cls.__doc__
        with pytest.raises(TypeError):
            cls()
        with pytest.raises(TypeError):
            cls.__new__(cls)
    if name not in SUBCLASSABLE:
        with pytest.raises(TypeError, match="is not an acceptable base type"):
            type("Derived", (cls,), {})
    assert (cls.__repr__ is object.__repr__) == (name in DEFAULT_PRINTED)


@pytest.mark.parametrize("name", [n for n in ENUM_CLASSES if hasattr(corvane, n)] + ["MarketIndex"])
def test_immutable_objects_refuse_attributes_and_weak_references(name):
    import gc
    import weakref

    cls = getattr(corvane, name)
    obj = next(v for k, v in vars(cls).items() if isinstance(v, cls))
    with pytest.raises(AttributeError):
        obj.anything = 1
    with pytest.raises(TypeError):
        weakref.ref(obj)
    assert not gc.is_tracked(obj)


def test_native_error_reaches_python_as_corvane_error_with_its_text():
    # A native CoreError crosses the boundary with its full text.
    with pytest.raises(corvane.CorvaneError) as info:
        corvane.MarketIndex.fx_pair("USD", "USD")
    assert str(info.value) == "Invalid value error: FxPair: base and quote must differ, got USD/USD"
    assert info.value.args == (str(info.value),)


def test_non_ascii_message_is_kept_exactly():
    with pytest.raises(corvane.CorvaneError) as info:
        corvane.Currency.parse("€")
    assert str(info.value).startswith("invalid Currency '€' (expected one of: USD, EUR,")
