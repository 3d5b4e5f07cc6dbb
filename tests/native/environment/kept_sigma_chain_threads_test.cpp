// A kept calibration's sigma chain is shared by the copies of an environment: one
// thread sets it while another reads it, under the chain's own lock. Built into the
// ThreadSanitizer suite, which reports any unguarded access.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "environment/calibrated_models.hpp"

namespace corvane {
namespace {

TEST(KeptSigmaChain, IsSetAndReadOnTwoThreadsAtOnce) {
    KeptSigmaChain chain;
    std::shared_ptr<const SigmaChain> seen;
    std::thread setter([&] {
        for (int i = 0; i < 200; ++i) chain.set(SigmaChain{{0.01 * (i + 1)}, std::nullopt});
    });
    std::thread reader([&] {
        for (int i = 0; i < 200; ++i) {
            if (std::shared_ptr<const SigmaChain> got = chain.get()) seen = got;
        }
    });
    setter.join();
    reader.join();
    // The first chain set stays.
    ASSERT_NE(chain.get(), nullptr);
    EXPECT_EQ(chain.get()->sigmas.front(), 0.01);
    if (seen) EXPECT_EQ(seen, chain.get());
}

}  // namespace
}  // namespace corvane
