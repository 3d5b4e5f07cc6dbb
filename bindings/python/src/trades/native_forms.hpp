// The native forms of a trade object: its instrument converted with the settings
// of a Trade, for pricing (on active numbers) and for netting sets (XVA claims).
// Each is made on its first use and kept with the object, so that valuing a book
// again, in any pricing context, costs the valuation alone.
//
// A form depends on nothing but the object's terms and the Trade's settings; it
// holds no state of a context. It is built with the tape's recording paused, so it
// holds constants only and never a link into a tape, and it is shared as a
// `shared_ptr<const ...>`: never changed once made, it may be read with the
// interpreter lock released. The settings are part of the key, and the terms change
// only through `Instrument.__init__` (the identifier), which drops every form of the
// object, so a form is never served for inputs other than those it was made from.
// A failed conversion keeps nothing: the next use converts again and raises again.
#pragma once

#include <Python.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "ad/forward.hpp"
#include "extension/instrument.hpp"
#include "kit/borrow.hpp"
#include "kit/classes.hpp"
#include "kit/errors.hpp"
#include "trades/conversions.hpp"
#include "trades/trade_classes.hpp"

namespace corvane::py::trades {

template <class Terms>
using PricingForm =
    decltype(to_pricing_instrument(std::declval<const Terms&>(), std::declval<const TradeSettings&>()));

template <class Terms>
inline constexpr bool has_netting_form =
    requires(const Terms& terms, const TradeSettings& settings) { to_netting_set_instrument(terms, settings); };

// Whether a conversion reads the same settings from both: every field equal,
// numbers bit for bit.
bool same_settings(const TradeSettings& a, const TradeSettings& b);

template <class Terms>
struct NativeForm {
    TradeSettings settings;
    std::shared_ptr<const PricingForm<Terms>> pricing;
    std::shared_ptr<const Claims> claims;
};

// The forms of one object, by settings: a few, the oldest made dropped first (one
// instrument is rarely held by Trades of many settings).
template <class Terms>
class NativeForms final : public NativeFormCache {
public:
    static constexpr std::size_t capacity = 4;

    NativeForm<Terms>* find(const TradeSettings& settings) {
        for (NativeForm<Terms>& form : forms_)
            if (same_settings(form.settings, settings)) return &form;
        return nullptr;
    }
    NativeForm<Terms>& add(const TradeSettings& settings) {
        if (forms_.size() == capacity) forms_.erase(forms_.begin());
        return forms_.emplace_back(NativeForm<Terms>{settings, nullptr, nullptr});
    }

private:
    std::vector<NativeForm<Terms>> forms_;
};

// An instance of the trade class of `Terms` while it is read: its terms and its
// native forms. Made by `visit_trade_object` after the thread check and under a
// shared borrow of the object.
template <class Terms>
class TradeObject {
public:
    TradeObject(const Terms& terms, InstrumentPayload& instrument) : terms_(terms), instrument_(instrument) {}

    const Terms& terms() const { return terms_; }

    // The pricing conversion with `settings`: the terms held to their value rules
    // (ValueError), then built (a builder's error is raised as CorvaneError).
    std::shared_ptr<const PricingForm<Terms>> pricing_form(const TradeSettings& settings) {
        return form(settings, &NativeForm<Terms>::pricing, [&] {
            TradeClass<Terms>::check_terms(terms_, settings);
            RecordingPause pause;
            return to_pricing_instrument(terms_, settings);
        });
    }

    // The netting-set conversion with `settings`: the instrument's XVA claims.
    std::shared_ptr<const Claims> netting_form(const TradeSettings& settings)
        requires has_netting_form<Terms>
    {
        return form(settings, &NativeForm<Terms>::claims, [&] {
            TradeClass<Terms>::check_terms(terms_, settings);
            return to_netting_set_instrument(terms_, settings);
        });
    }

private:
    NativeForms<Terms>& forms() {
        if (!instrument_.native_forms) instrument_.native_forms = std::make_unique<NativeForms<Terms>>();
        // An object's forms are only ever made by the class of its terms.
        return static_cast<NativeForms<Terms>&>(*instrument_.native_forms);
    }

    template <class Form, class Convert>
    std::shared_ptr<const Form> form(const TradeSettings& settings, std::shared_ptr<const Form> NativeForm<Terms>::*kept,
                                     Convert convert) {
        if (NativeForm<Terms>* found = forms().find(settings); found != nullptr && found->*kept) return found->*kept;
        auto made = std::make_shared<const Form>(convert());
        NativeForm<Terms>* found = forms().find(settings);
        (found != nullptr ? *found : forms().add(settings)).*kept = made;
        return made;
    }

    const Terms& terms_;
    InstrumentPayload& instrument_;
};

// `visit(object)`, with `object` the TradeObject of the first class of the list of
// which `instrument` is an instance (a Python subclass included), read on its
// creating thread (else the thread fault) and under a shared borrow held for the
// visit. None when no class matches or the instance is exclusively borrowed.
// `visit` returns the same type for every class.
template <class Visit>
auto visit_trade_object(PyObject* instrument, Visit&& visit) {
    std::optional<std::invoke_result_t<Visit&, TradeObject<SwapTerms>&>> result;
    [&]<class... Classes>(TradeClassList<Classes...>) {
        const auto try_class = [&]<class Class>(Class*) {
            if (!Class::is_instance(instrument)) return false;
            typename Class::Payload& held = payload<typename Class::Payload>(instrument);
            const typename Class::Record& terms = held.record.get();
            std::optional<BorrowState::Shared> borrow;
            try {
                borrow.emplace(held.borrow);
            } catch (const PythonErrorSet&) {
                PyErr_Clear();
                return true;
            }
            TradeObject<typename Class::Record> object(terms, held);
            result.emplace(visit(object));
            return true;
        };
        (try_class(static_cast<Classes*>(nullptr)) || ...);
    }(TradeClasses{});
    return result;
}

}  // namespace corvane::py::trades
