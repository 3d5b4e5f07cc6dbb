// A kept calibration's sigma chain and the store of kept calibrations are bound to
// the thread that made them and take no lock: a use on another thread is refused as
// an internal fault before anything is read or written. Built into the
// ThreadSanitizer suite, which would report any access that slipped past the check.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "environment/calibrated_models.hpp"
#include "foundation/errors/internal_fault.hpp"

namespace corvane {
namespace {

bool refused_on_another_thread(const std::function<void()>& use) {
    bool refused = false;
    std::thread other([&] {
        try {
            use();
        } catch (const InternalFault&) {
            refused = true;
        }
    });
    other.join();
    return refused;
}

TEST(KeptSigmaChain, IsRefusedOnAnotherThreadAndKeepsWhatItsOwnSet) {
    KeptSigmaChain chain;
    chain.set(SigmaChain{{0.01}, std::nullopt});
    EXPECT_TRUE(refused_on_another_thread([&] { chain.set(SigmaChain{{0.02}, std::nullopt}); }));
    EXPECT_TRUE(refused_on_another_thread([&] { (void)chain.get(); }));
    // The first chain set stays.
    ASSERT_NE(chain.get(), nullptr);
    EXPECT_EQ(chain.get()->sigmas.front(), 0.01);
}

TEST(CalibratedModels, AreRefusedOnAnotherThread) {
    const CalibratedModels models;
    EXPECT_EQ(models.size(), 0u);
    EXPECT_TRUE(refused_on_another_thread([&] { (void)models.size(); }));
}

}  // namespace
}  // namespace corvane
