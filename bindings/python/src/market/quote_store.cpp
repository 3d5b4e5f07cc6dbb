/*
 * Exposes a store of market quotes to Python as a class with no constructor slot, so objects come
 * from its two static loaders or from C++ through create_quote_store. Both loaders read their
 * input into a QuoteStoreRecords, which wrap turns into a checked store. Each object pairs its
 * store with a BorrowState, and code that reads the store first takes a shared guard on it.
 * Ordered output goes through sorted_quotes and lookups by identifier through find_quote. For
 * pickling, form turns the store back into the records that from_dict accepts.
 */
#include "market/quote_store.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "conv/dataframe.hpp"
#include "kit/args.hpp"
#include "kit/borrow.hpp"
#include "kit/classes.hpp"
#include "kit/entry.hpp"
#include "kit/errors.hpp"
#include "records/class_helpers.hpp"
#include "records/descriptions/market_data.hpp"
#include "records/dict_sink.hpp"
#include "records/loading.hpp"
#include "records/pickling.hpp"
#include "values/date.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

// Passed to the loading helpers of both from_dict and from_json, so the two name their input
// alike.
constexpr std::string_view label = "quotes";

// Built by aggregate initialization as {store, {}}, so the field order matters and a new object
// starts with a fresh borrow state.
struct QuoteStorePayload {
    QuoteStore store;
    BorrowState borrow;
};

// Gives a reference into the Python object, not a copy: take the guard on borrow before reading
// store, and don't keep the reference beyond the object's life.
QuoteStorePayload& held(PyObject* self) { return payload<QuoteStorePayload>(self); }

// Consumes the records. The store is built before make_object is entered, so records that
// from_records rejects raise without leaving a half-made object.
nb::object wrap(QuoteStoreRecords&& records) {
    return make_object<QuoteStorePayload>(
        quote_store_type(), QuoteStorePayload{value_or_raise(QuoteStore::from_records(std::move(records))), {}});
}

// Raises when the identifier is unknown, so callers can use the returned quote unchecked. The
// quote is the caller's own value, not a reference into the store.
Quote find_quote(const QuoteStore& store, std::string_view identifier) {
    std::optional<Quote> quote = store.get(identifier);
    if (!quote) raise_corvane_error("quote '" + readable_text(identifier) + "' was not found");
    // The optional's content is not moved implicitly on return; without std::move the quote would
    // be copied.
    return std::move(*quote);
}

// The quotes in ascending byte order of their identifiers.
std::vector<const Quote*> sorted_quotes(const QuoteStore& store) {
    // Holds pointers, not copies, so the result is usable only while the store lives unchanged.
    // Both callers keep their shared guard for as long as they use it.
    std::vector<const Quote*> quotes;
    for (const Quote& quote : store.quotes()) quotes.push_back(&quote);
    // Byte order is not tenor order: "OIS_USD_SOFR_10Y" comes before "OIS_USD_SOFR_1Y", because
    // '0' is less than 'Y' at the first differing character.
    std::sort(quotes.begin(), quotes.end(),
              [](const Quote* a, const Quote* b) { return a->identifier() < b->identifier(); });
    return quotes;
}

PyObject* from_dict(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"QuoteStore.from_dict()", {{{"obj"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        return wrap(read_record_from_object<QuoteStoreRecords>(bound[0], label));
    });
}

PyObject* from_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"QuoteStore.from_json()", {{{"path"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        const std::string path = path_argument(bound[0], "path");
        const std::string text = read_json_file_text(path, label);
        QuoteStoreRecords records = read_json_document<QuoteStoreRecords>(text, path, label);
        // The store's own checks run only here, after parsing, and wrap is not told the path;
        // checked_in_file gets it so that a failure can be tied to the file. The lambda moves the
        // records out, so it must run at most once.
        return checked_in_file(label, path, [&] { return wrap(std::move(records)); });
    });
}

PyObject* reference_date(PyObject* self, void*) {
    return guarded_object([&] {
        // Declared before the result is made, so the shared borrow lasts until the returned object
        // has been built from the store.
        BorrowState::Shared guard(held(self).borrow);
        return DateClass::create(held(self).store.reference_date());
    });
}

// Builds a new list on each call, so a caller may change it without touching the store. An empty
// store gives an empty list.
PyObject* identifiers(PyObject* self, PyObject*) {
    return guarded_object([&] {
        BorrowState::Shared guard(held(self).borrow);
        nb::list list;
        for (const Quote* quote : sorted_quotes(held(self).store)) list.append(text_object(quote->identifier()));
        return nb::object(std::move(list));
    });
}

// Works in three steps: find the quote, choose the level by name, then unwrap it. An unknown
// identifier, an unknown level name and a level the quote lacks each raise their own message.
PyObject* value(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<2> signature{"QuoteStore.value()", {{{"identifier"}, {"level", false}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        BorrowState::Shared guard(held(self).borrow);
        const std::string identifier(text_argument(bound[0], "identifier"));
        // An omitted optional argument is a null entry in bound, which must be tested before it is
        // read as text.
        const std::string level = bound[1] != nullptr ? std::string(text_argument(bound[1], "level")) : "mid";
        // The lookup comes before the level name is checked, so when both are wrong the error is
        // about the identifier.
        const Quote quote = find_quote(held(self).store, identifier);
        // Only this copy is folded; the messages below keep the caller's spelling.
        std::string folded = level;
        // Folds ASCII letters alone, independent of locale: 'B' is 66, and 66 - 65 + 97 gives 98,
        // 'b'. So "BID" and "Bid" both match "bid", while other bytes stay as they are.
        for (char& c : folded)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // Points at one of the optionals inside the local quote, so that choosing a level stays
        // separate from asking whether it is set. It must not outlive that quote.
        const std::optional<double>* chosen = nullptr;
        if (folded == "mid") chosen = &quote.mid;
        else if (folded == "bid") chosen = &quote.bid;
        else if (folded == "ask") chosen = &quote.ask;
        else raise_corvane_error("invalid quote level '" + level + "' (expected 'mid', 'bid', or 'ask')");
        // The first dereference reaches the optional, the second its number; this test must come
        // before the double dereference below.
        if (!*chosen) raise_corvane_error("quote '" + identifier + "' has no " + level + " level");
        return nb::steal(PyFloat_FromDouble(**chosen));
    });
}

// Unlike value, this does not raise for a level the quote lacks: each optional is handed to
// optional_float, and the tuple keeps its three places. An unknown identifier still raises.
PyObject* levels(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"QuoteStore.levels()", {{{"identifier"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        BorrowState::Shared guard(held(self).borrow);
        const Quote quote = find_quote(held(self).store, text_argument(bound[0], "identifier"));
        return nb::object(nb::make_tuple(optional_float(quote.mid), optional_float(quote.bid),
                                         optional_float(quote.ask)));
    });
}

PyObject* to_dataframe(PyObject* self, PyObject*) {
    return guarded_object([&] {
        BorrowState::Shared guard(held(self).borrow);
        // Four parallel columns: each pass of the loop appends once to every list, so row i of
        // each belongs to the same quote. A missing level must still append an entry, or the rows
        // below it would shift.
        nb::list identifiers, mids, bids, asks;
        for (const Quote* quote : sorted_quotes(held(self).store)) {
            identifiers.append(text_object(quote->identifier()));
            mids.append(optional_float(quote->mid));
            bids.append(optional_float(quote->bid));
            asks.append(optional_float(quote->ask));
        }
        return columns_to_dataframe({{"identifier", identifiers}, {"mid", mids}, {"bid", bids}, {"ask", asks}});
    });
}

// The -1 is what CPython expects from a length slot when an exception is set. Python also uses the
// length for truth tests when a class has no boolean slot, which would make an empty store false.
Py_ssize_t length(PyObject* self) {
    return guarded(Py_ssize_t{-1}, [&] {
        BorrowState::Shared guard(held(self).borrow);
        return static_cast<Py_ssize_t>(held(self).store.size());
    });
}

PyObject* repr(PyObject* self) {
    return guarded_object([&] {
        BorrowState::Shared guard(held(self).borrow);
        const QuoteStore& store = held(self).store;
        return text_object("QuoteStore(reference_date='" + store.reference_date().to_string() +
                           "', quotes=" + std::to_string(store.size()) + ")");
    });
}

// The dict form from_dict reads: the reference date and every quote's levels.
nb::object form(PyObject* self) {
    BorrowState::Shared guard(held(self).borrow);
    const QuoteStore& store = held(self).store;
    QuoteStoreRecords records{store.reference_date(), {}};
    // Keeps the store's own order rather than sorting as identifiers does. The braces fill the
    // record by position, so identifier, mid, bid and ask must match its field order.
    for (const Quote& quote : store.quotes())
        records.quotes.push_back({quote.identifier(), quote.mid, quote.bid, quote.ask});
    return to_python_value(records, "cannot serialize quotes: ");
}

// CPython keeps pointers to these entries, so the table needs static storage, and the all-null
// entry must stay last to end it.
PyMethodDef methods[] = {
    reduce_def<&form>(),
    {"from_dict", as_method(&from_dict), fastcall_static, "from_dict(obj)\n--\n\nBuilds a quote store from a dict."},
    {"from_json", as_method(&from_json), fastcall_static,
     "from_json(path)\n--\n\nLoads a quote store from a JSON file."},
    {"identifiers", &identifiers, METH_NOARGS, "identifiers($self)\n--\n\nSorted quote identifiers."},
    {"value", as_method(&value), fastcall_method,
     "value($self, identifier, level=\"mid\")\n--\n\nReturns one quote level (`\"mid\"`, `\"bid\"` or `\"ask\"`) "
     "by identifier."},
    {"levels", as_method(&levels), fastcall_method,
     "levels($self, identifier)\n--\n\nReturns `(mid, bid, ask)` for one quote identifier."},
    {"to_dataframe", &to_dataframe, METH_NOARGS,
     "to_dataframe($self)\n--\n\nAll quotes as a DataFrame with columns `identifier`, `mid`, `bid`, `ask`,\nsorted "
     "by identifier."},
    {nullptr, nullptr, 0, nullptr},
};

// The null setter makes the attribute read-only: assigning to it from Python raises
// AttributeError.
PyGetSetDef getset[] = {
    {"reference_date", &reference_date, nullptr, "Reference date.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject* build() {
    static const ClassSpec class_spec{
        "QuoteStore", "corvane.QuoteStore",
        "Market quotes with a reference date.\n\nCreate from a dict of the form\n`{\"reference_date\": \"YYYY-MM-DD\", "
        "\"quotes\": [{\"identifier\": ..., \"mid\": ...}]}`.\n\n"
        "Not called: made by QuoteStore.from_dict(dict) or QuoteStore.from_json(path),\n"
        "and handed to PricingContext(quotes, curves). It never changes: a Scenario\n"
        "given to the context shifts quotes for that context alone.\n\n"
        "    quotes = QuoteStore.from_dict({\"reference_date\": \"2025-01-02\", \"quotes\": [\n"
        "        {\"identifier\": \"OIS_USD_SOFR_1Y\", \"mid\": 0.0395, \"bid\": 0.0394}]})\n\n"
        "Keys:\n"
        "    reference_date (required): Date or \"YYYY-MM-DD\". The date of the quotes,\n"
        "        and the date a context built on them values trades on.\n"
        "    quotes (required): list of quotes, each a dict of:\n"
        "        identifier (required): str. What is quoted (\"OIS_USD_SOFR_1Y\"), in the\n"
        "            grammar of docs/quotes.md, which gives each kind's value; a later\n"
        "            quote of the same identifier replaces an earlier one.\n"
        "        mid, bid, ask (optional, each): float or None. The quote's levels in its\n"
        "            kind's unit: rates, spreads and volatilities as decimals (0.0395\n"
        "            for 3.95 %), prices as quoted. The context's quote_level picks the\n"
        "            one it reads (mid unless given)."};
    // No Py_tp_new slot is given, in keeping with the class text. The slots take untyped pointers,
    // so the compiler will not catch a function whose signature doesn't fit its slot.
    return build_type<QuoteStorePayload>(class_spec, {
                                         {Py_tp_methods, methods},
                                         {Py_tp_getset, getset},
                                         {Py_sq_length, reinterpret_cast<void*>(&length)},
                                         {Py_tp_repr, reinterpret_cast<void*>(&repr)},
                                     });
}

}  // namespace

// The static cell lasts for the whole process and is handed to lazy_type on each call along with
// build, so all callers share one type object.
PyTypeObject* quote_store_type() {
    static PyTypeObject* cell = nullptr;
    return lazy_type(cell, "QuoteStore", &build);
}

}  // namespace corvane::py

namespace corvane::py {

// The copy is complete before the guard is released, so the caller can use the result without
// holding any borrow.
QuoteStore quote_store_value(PyObject* value) {
    BorrowState::Shared guard(held(value).borrow);
    return held(value).store;
}

// Takes a finished store, so the from_records step in wrap is skipped. The argument is moved in; a
// caller that passes an lvalue pays for one copy.
nb::object create_quote_store(QuoteStore store) { return make_object<QuoteStorePayload>(quote_store_type(), QuoteStorePayload{std::move(store), {}}); }

}  // namespace corvane::py
