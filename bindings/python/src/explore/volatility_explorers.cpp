// VolatilitySurface and VolatilityCube: the built volatility objects of a pricing
// context, read through shared handles under a read view for the length of one
// call. An expiry is a date (whole days from the reference date) or a period (the
// reference date plus the period); a cube's maturity is a period only; the key is a
// plain number on the smile axis: a strike, or strike minus forward on an object
// built from ATM and relative quotes.
#include <optional>
#include <string>
#include <utility>

#include "ad/forward.hpp"
#include "conv/date.hpp"
#include "conv/period.hpp"
#include "enums/enumerations.hpp"
#include "enums/market_index.hpp"
#include "explore/explorers.hpp"
#include "kit/args.hpp"
#include "kit/classes.hpp"
#include "kit/entry.hpp"
#include "kit/errors.hpp"
#include "kit/thread.hpp"
#include "records/class_helpers.hpp"
#include "values/date.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

// Unpacks a volatility result for Python: a failed result is raised by value_or_raise, and a good
// one is cut down to its plain value, which drops the derivative part of the DualFwd.
double volatility_value(Result<DualFwd> result) {
    return value_or_raise(std::move(result)).v();
}

// A date when the value reads as one, else none (the date error is dropped).
std::optional<Date> expiry_date(PyObject* value) {
    // Only PythonErrorSet, the sign that a Python error is pending, is turned into "not a date".
    // Any other C++ exception passes through to the caller's guard.
    try {
        return date_from_py(value);
    } catch (const PythonErrorSet&) {
        // The pending error must go before the value is tried as a period: returning a result to
        // Python with an error still set would make the interpreter raise SystemError.
        PyErr_Clear();
        return std::nullopt;
    }
}

// Compile-time description of the surface for the templates below, which serve both classes with
// one body. Element selects the payload, name appears in the repr and native_name goes to
// ThreadBound. What differs in signature, the volatility() call, is written out for each class
// instead.
struct SurfaceTraits {
    using Element = VolatilitySurfaceElement;
    static constexpr const char* name = "VolatilitySurface";
    static constexpr const char* native_name = "corvane.VolatilitySurface";
};

// The same three members as SurfaceTraits, since the shared templates use them by name.
struct CubeTraits {
    using Element = VolatilityCubeElement;
    static constexpr const char* name = "VolatilityCube";
    static constexpr const char* native_name = "corvane.VolatilityCube";
};

// Instance data of both classes. Each traits type gives a payload type of its own, so the traits
// used to read an object must be those it was built with.
template <class Traits>
struct VolatilityPayload {
    ThreadBound<typename Traits::Element> element;
};

// Reads the element out of self without naming the Python type. The method and attribute tables
// must therefore pair each class with its own traits; a CubeTraits getter in the surface table
// would read the wrong payload type.
template <class Traits>
const typename Traits::Element& held(PyObject* self) {
    return payload<VolatilityPayload<Traits>>(self).element.get();
}

// Surface look-up. The expiry is tried as a date first and as a period only when that fails, so a
// value that reads as both is taken as a date. A value that reads as neither is reported with the
// period's error, the date's having been dropped.
PyObject* surface_volatility(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        // Declared first, so it is destroyed last and covers the argument conversions and the
        // look-up alike.
        const RecordingPause pause;  // the number leaves as a plain float
        // Built on the first call and reused afterwards. The order of the names fixes the indexes
        // used below: 0 is the expiry and 1 the key.
        static const Signature<2> signature{"VolatilitySurface.volatility()", {{{"expiry"}, {"key"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        const VolatilitySurfaceElement& element = held<SurfaceTraits>(self);
        // Converted before the borrow and before the expiry, so a call with both a bad key and a
        // bad expiry reports the key.
        const double key = number_argument(bound[1], "key");
        // Kept in a local so that the read view lasts until the look-up on either return path has
        // finished.
        auto surface = element.borrow();
        if (std::optional<Date> date = expiry_date(bound[0]))
            return nb::steal(PyFloat_FromDouble(volatility_value(surface->volatility_at_date(*date, key))));
        // Reached only when the value is not a date. For a text such as "1Y" the date attempt
        // fails, and the period goes to volatility(), which takes it unresolved.
        const Period expiry = period_from_py(bound[0]);
        return nb::steal(PyFloat_FromDouble(volatility_value(surface->volatility(expiry, key))));
    });
}

// As for the surface, with a maturity between expiry and key. The maturity has no date form, so it
// is converted once, ahead of the branch on the expiry, and both branches use it.
PyObject* cube_volatility(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        const RecordingPause pause;  // the number leaves as a plain float
        static const Signature<3> signature{"VolatilityCube.volatility()", {{{"expiry"}, {"maturity"}, {"key"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        const VolatilityCubeElement& element = held<CubeTraits>(self);
        const double key = number_argument(bound[2], "key");
        auto cube = element.borrow();
        // Being converted before the expiry, a bad maturity is reported first when both are wrong;
        // a bad key still comes before either.
        const Period maturity = period_from_py(bound[1]);
        if (std::optional<Date> date = expiry_date(bound[0]))
            return nb::steal(PyFloat_FromDouble(volatility_value(cube->volatility_at_date(*date, maturity, key))));
        const Period expiry = period_from_py(bound[0]);
        return nb::steal(PyFloat_FromDouble(volatility_value(cube->volatility(expiry, maturity, key))));
    });
}

// The borrowed object is passed to the pillar_table helper that the explorers share, so both
// classes give the same two columns. The view is held while the table is filled.
template <class Traits>
PyObject* pillars(PyObject* self, PyObject*) {
    return guarded_object([&] {
        auto object = held<Traits>(self).borrow();
        return pillar_table(*object);
    });
}

// Read from the element's own copy of the index, so unlike the getters below it needs no borrow of
// the volatility object.
template <class Traits>
PyObject* market_index(PyObject* self, void*) {
    return guarded_object([&] { return MarketIndexClass::create(held<Traits>(self).market_index); });
}

// The view returned by borrow() is a temporary that lives to the end of the full expression, so it
// still stands while the Date is created from its result. Storing a reference taken from it in a
// local would outlast the view.
template <class Traits>
PyObject* reference_date(PyObject* self, void*) {
    return guarded_object([&] { return DateClass::create(held<Traits>(self).borrow()->reference_date()); });
}

template <class Traits>
PyObject* volatility_type(PyObject* self, void*) {
    return guarded_object(
        [&] { return VolatilityTypeClass::from_native(held<Traits>(self).borrow()->volatility_type()); });
}

template <class Traits>
PyObject* smile_type(PyObject* self, void*) {
    return guarded_object([&] { return SmileTypeClass::from_native(held<Traits>(self).borrow()->smile_type()); });
}

// Uses Traits::name, the bare class name, and the index; it neither borrows the volatility object
// nor evaluates it.
template <class Traits>
PyObject* repr(PyObject* self) {
    return guarded_object([&] {
        return text_object(std::string(Traits::name) + "(market_index='" +
                           held<Traits>(self).market_index.to_string() + "')");
    });
}

// Each entry instantiates a getter for SurfaceTraits, and none has a setter, so the attributes are
// read-only from Python. The array must stay static, as the type refers to it after
// build_surface() has returned.
PyGetSetDef surface_getset[] = {
    {"market_index", &market_index<SurfaceTraits>, nullptr, "Underlying market index.", nullptr},
    {"reference_date", &reference_date<SurfaceTraits>, nullptr, "Surface reference date.", nullptr},
    {"volatility_type", &volatility_type<SurfaceTraits>, nullptr, "Volatility quotation convention (Black or Normal).",
     nullptr},
    {"smile_type", &smile_type<SurfaceTraits>, nullptr, "Smile axis (Strike, Delta or LogMoneyness).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyGetSetDef cube_getset[] = {
    {"market_index", &market_index<CubeTraits>, nullptr, "Underlying market index.", nullptr},
    {"reference_date", &reference_date<CubeTraits>, nullptr, "Cube reference date.", nullptr},
    {"volatility_type", &volatility_type<CubeTraits>, nullptr, "Volatility quotation convention (Black or Normal).",
     nullptr},
    {"smile_type", &smile_type<CubeTraits>, nullptr, "Smile axis (Strike, Delta or LogMoneyness).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// volatility takes positional or keyword arguments through the fastcall convention, while pillars
// is METH_NOARGS: Python itself refuses arguments there, and the second parameter of the function
// goes unused.
PyMethodDef surface_methods[] = {
    {"volatility", as_method(&surface_volatility), fastcall_method,
     "volatility($self, expiry, key)\n--\n\nVolatility at an expiry (`Date`, ISO string, `Period` or period\n"
     "string) and smile coordinate `key`: the strike, or strike minus forward on a surface\n"
     "of ATM and relative quotes."},
    {"pillars", &pillars<SurfaceTraits>, METH_NOARGS,
     "pillars($self)\n--\n\nSurface pillars as a DataFrame with columns `label` and `value`."},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef cube_methods[] = {
    {"volatility", as_method(&cube_volatility), fastcall_method,
     "volatility($self, expiry, maturity, key)\n--\n\nVolatility at an expiry (`Date` or `Period`), underlying "
     "maturity\n(`Period`) and smile coordinate `key`: the strike, or strike minus forward on a\n"
     "cube of ATM and relative quotes."},
    {"pillars", &pillars<CubeTraits>, METH_NOARGS,
     "pillars($self)\n--\n\nCube pillars as a DataFrame with columns `label` and `value`."},
    {nullptr, nullptr, 0, nullptr},
};

// Ties the surface's tables, repr and payload together. The payload type given to build_type must
// be the one that create_volatility_surface() constructs and held() reads.
PyTypeObject* build_surface() {
    static const ClassSpec class_spec{"VolatilitySurface", "corvane.VolatilitySurface", "A constructed volatility surface."};
    return build_type<VolatilityPayload<SurfaceTraits>>(
        class_spec, {
                  {Py_tp_getset, surface_getset},
                  {Py_tp_methods, surface_methods},
                  {Py_tp_repr, reinterpret_cast<void*>(&repr<SurfaceTraits>)},
              });
}

PyTypeObject* build_cube() {
    static const ClassSpec class_spec{"VolatilityCube", "corvane.VolatilityCube",
                                "A constructed volatility cube (expiry x underlying maturity x smile)."};
    return build_type<VolatilityPayload<CubeTraits>>(class_spec, {
                                                               {Py_tp_getset, cube_getset},
                                                               {Py_tp_methods, cube_methods},
                                                               {Py_tp_repr, reinterpret_cast<void*>(&repr<CubeTraits>)},
                                                           });
}

}  // namespace

// Each type has a static pointer of its own inside its accessor; sharing one between surface and
// cube would hand out the wrong type for the second one asked for.
PyTypeObject* volatility_surface_type() {
    static PyTypeObject* cell = nullptr;
    return lazy_type(cell, "VolatilitySurface", &build_surface);
}

PyTypeObject* volatility_cube_type() {
    static PyTypeObject* cell = nullptr;
    return lazy_type(cell, "VolatilityCube", &build_cube);
}

// Copies the element into a payload bound to the calling thread. Type accessor, payload and
// native_name must all belong to the same class, here the surface.
nb::object create_volatility_surface(const VolatilitySurfaceElement& element) {
    using Payload = VolatilityPayload<SurfaceTraits>;
    return make_object<Payload>(volatility_surface_type(),
                                Payload{ThreadBound<VolatilitySurfaceElement>(element, SurfaceTraits::native_name)});
}

nb::object create_volatility_cube(const VolatilityCubeElement& element) {
    using Payload = VolatilityPayload<CubeTraits>;
    return make_object<Payload>(volatility_cube_type(),
                                Payload{ThreadBound<VolatilityCubeElement>(element, CubeTraits::native_name)});
}

}  // namespace corvane::py
