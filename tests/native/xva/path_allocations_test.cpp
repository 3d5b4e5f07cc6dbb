#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "xva/chunk_simulation.hpp"
#include "xva_fixture.hpp"

// The allocations of the calling thread while it counts: every operator new of this
// program comes here.
namespace {
thread_local bool counting = false;
thread_local std::uint64_t allocations = 0;

void* allocate(std::size_t size, std::size_t alignment) {
    if (counting) ++allocations;
    if (size == 0) size = 1;
    void* memory = alignment <= alignof(std::max_align_t)
                       ? std::malloc(size)
                       : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
}
}  // namespace

// Every form is replaced, so that no allocation of this program meets a deallocation of
// another allocator (a sanitizer's, for one).
void* operator new(std::size_t size) { return allocate(size, 0); }
void* operator new[](std::size_t size) { return allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return allocate(size, static_cast<std::size_t>(alignment));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept {
    return operator new(size, alignment, tag);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }

namespace corvane {
namespace {

// Allocations made by `run`, on this thread.
template <class Run>
std::uint64_t allocations_of(const Run& run) {
    allocations = 0;
    counting = true;
    run();
    counting = false;
    return allocations;
}

// A USD swap whose overnight coupons compound on the path and a EUR swap in one set
// with variation margin, a CVA and an FVA. Once a chunk has sized what its worker
// keeps, a chunk makes its own lists (its sums, its share of the set-up's adjoints)
// and its paths nothing: a chunk of many paths allocates what one of a few does.
TEST(PathExposures, APathAllocatesNothingOnceTheFirstHasSizedIt) {
    const XvaEngine engine = xva_test::usd_eur_engine(32);
    std::vector<CashflowClaim> claims = xva_test::payer_swap("U", 1e6, 0.03, 3);
    for (CashflowClaim claim : xva_test::payer_swap("E", -8e5, 0.02, 3, MarketIndex::Tag::ESTR)) {
        claim.currency = Currency::EUR;
        claims.push_back(std::move(claim));
    }
    CsaTerms terms = xva_test::plain_terms();
    terms.variation_margin = true;
    terms.counterparty_threshold = 1e4;
    NettingSet set = NettingSet::with_csa_terms(std::move(claims), terms);
    const std::unique_ptr<ExposureJob> job = xva_test::measured_job(engine, set);
    ASSERT_TRUE(job->context.csa_record);
    const std::unique_ptr<ChunkSimulation> simulation = ChunkSimulation::create(engine).take();
    ASSERT_TRUE(simulation->prepare(job->context, job->inputs.integrated_rates).ok());
    ASSERT_TRUE(simulation->run(0, 32).ok());

    const auto chunk = [&](std::uint64_t end) {
        return allocations_of([&] { ASSERT_TRUE(simulation->run(0, end).ok()); });
    };
    const std::uint64_t few = chunk(4);
    EXPECT_GT(few, 0u);
    EXPECT_EQ(chunk(32), few);
}

}  // namespace
}  // namespace corvane
