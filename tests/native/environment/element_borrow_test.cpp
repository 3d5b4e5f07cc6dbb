#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "environment/market_data_response.hpp"
#include "environment_test_support.hpp"
#include "rates/elements/curve_elements.hpp"

namespace corvane {
namespace {

using testing::flat_curve;
using testing::sofr;

const MarketIndex equity = MarketIndex::equity("ACME");
const MarketIndex credit = MarketIndex::credit("ACME");

// One element kind seen through a copy of its element: a borrow of either kind,
// held for as long as the returned pointer lives, and its open read borrows.
struct ElementKind {
    const char* name;
    std::function<std::shared_ptr<void>()> read;
    std::function<std::shared_ptr<void>()> write;
    std::function<int()> readers;
};

template <class Element>
ElementKind kind_of(const char* name, const Element& element, const Element& copy) {
    return {name, [copy] { return std::make_shared<decltype(copy.borrow())>(copy.borrow()); },
            [element] { return std::make_shared<decltype(element.borrow_mut())>(element.borrow_mut()); },
            [element] {
                if constexpr (requires(const Element& e) { e.curve; }) {
                    return element.curve.open_read_borrows();
                } else {
                    return element.element.open_read_borrows();
                }
            }};
}

std::vector<ElementKind> element_kinds() {
    const CurveElement discount{sofr, flat_curve()};
    const DividendCurveElement dividend{equity, flat_curve()};
    const CreditCurveElement credit_element{credit, flat_curve(), 0.4};
    const VolatilitySurfaceElement surface = testing::surface_element(sofr);
    return {kind_of("discount", discount, CurveElement(discount)),
            kind_of("dividend", dividend, DividendCurveElement(dividend)),
            kind_of("credit", credit_element, CreditCurveElement(credit_element)),
            kind_of("surface", surface, VolatilitySurfaceElement(surface))};
}

TEST(ElementBorrow, ReadsShareAndAnExclusiveBorrowExcludesEveryOther) {
    for (const ElementKind& kind : element_kinds()) {
        SCOPED_TRACE(kind.name);
        {
            const auto first = kind.read();
            const auto second = kind.read();
            EXPECT_EQ(kind.readers(), 2);
            EXPECT_THROW((void)kind.write(), InternalFault);
        }
        EXPECT_EQ(kind.readers(), 0);
        {
            const auto exclusive = kind.write();
            EXPECT_THROW((void)kind.read(), InternalFault);
            EXPECT_THROW((void)kind.write(), InternalFault);
        }
        // Every guard has gone: both kinds of borrow are open again.
        EXPECT_NO_THROW((void)kind.write());
        EXPECT_NO_THROW((void)kind.read());
    }
}

// An element is bound to the thread that made it: on another, either kind of
// borrow is a fault, and the borrow state is left as it was.
TEST(ElementBorrow, NoBorrowOnAnotherThread) {
    for (const ElementKind& kind : element_kinds()) {
        SCOPED_TRACE(kind.name);
        std::string read_refusal;
        std::string write_refusal;
        std::thread([&] {
            try {
                (void)kind.read();
            } catch (const InternalFault& fault) {
                read_refusal = fault.what();
            }
            try {
                (void)kind.write();
            } catch (const InternalFault& fault) {
                write_refusal = fault.what();
            }
        }).join();
        EXPECT_EQ(read_refusal, "a shared handle borrowed on another thread than the one that made it");
        EXPECT_EQ(write_refusal, read_refusal);
        EXPECT_EQ(kind.readers(), 0);
        EXPECT_NO_THROW((void)kind.write());
    }
}

// Threads started after the maker has ended are other threads, though the system
// commonly hands them the ended thread's std::thread::id.
TEST(ElementBorrow, NoBorrowOnAThreadStartedAfterTheMakerEnded) {
    std::optional<SharedHandle<int>> handle;
    std::thread([&] {
        handle.emplace(std::make_unique<int>(1));
        EXPECT_NO_THROW((void)handle->borrow());
    }).join();
    for (int k = 0; k < 4; ++k) {
        std::thread([&] {
            EXPECT_THROW((void)handle->borrow(), InternalFault);
            EXPECT_THROW((void)handle->borrow_mut(), InternalFault);
        }).join();
    }
    EXPECT_THROW((void)handle->borrow(), InternalFault);
}

TEST(ElementBorrow, CopiedAndKeptReadBorrowsLastAsLongAsTheirHolders) {
    const CurveElement element{sofr, flat_curve()};
    {
        const CurveReadGuard guard = element.borrow();
        CurveReadGuard copy = guard;
        const CurveReadGuard moved = std::move(copy);
        EXPECT_EQ(element.curve.open_read_borrows(), 2);
    }
    EXPECT_EQ(element.curve.open_read_borrows(), 0);

    std::shared_ptr<const ExposedYieldTermStructure> kept = element.curve.borrow_shared();
    const auto also_kept = kept;
    EXPECT_DOUBLE_EQ(kept->discount_factor(testing::reference)->v(), 1.0);
    EXPECT_EQ(element.curve.open_read_borrows(), 1);
    EXPECT_THROW((void)element.borrow_mut(), InternalFault);
    kept.reset();
    EXPECT_THROW((void)element.borrow_mut(), InternalFault);
}

// The response relinks every curve under an exclusive borrow: an open read of any
// of them, through any holder, is a fault, and the relink works once it has gone.
TEST(ElementBorrow, RelinkingWithAnOpenReadIsAFault) {
    MarketDataResponse response;
    response.elements.discount_curves.insert_or_assign(sofr, CurveElement{sofr, flat_curve()});
    response.elements.dividend_curves.insert_or_assign(equity, DividendCurveElement{equity, flat_curve()});
    response.elements.credit_curves.insert_or_assign(credit, CreditCurveElement{credit, flat_curve(), 0.4});
    const ElementMaps held = response.elements;
    MarketDataResponse::Slot slot = std::move(response);
    const std::pair<const char*, std::function<CurveReadGuard()>> reads[] = {
        {"discount", [&] { return held.discount_curves.at(sofr).borrow(); }},
        {"dividend", [&] { return held.dividend_curves.at(equity).borrow(); }},
        {"credit", [&] { return held.credit_curves.at(credit).borrow(); }},
    };
    for (const auto& [name, read] : reads) {
        SCOPED_TRACE(name);
        {
            const CurveReadGuard open = read();
            EXPECT_THROW(MarketDataResponse::borrow_elements_mut(slot), InternalFault);
        }
        EXPECT_NO_THROW(MarketDataResponse::borrow_elements_mut(slot));
        EXPECT_FALSE(held.discount_curves.at(sofr).curve.exclusively_borrowed());
    }
}

}  // namespace
}  // namespace corvane
