/*
 * Checks how a worker count is derived from a CPU quota, from a cap given as text and from an
 * environment variable. The first two tests pass text straight to the parsing functions, row by
 * row, with an empty optional standing for no limit. The last one goes through the process
 * environment, so it reads the usable CPU count first and puts the variable back at the end.
 */
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "xva/worker_count.hpp"

namespace corvane {
namespace {

TEST(WorkerCount, CgroupQuotaRoundsUpToWholeCpus) {
    // 150000 over 100000 is 1.5 CPUs and gives 2, and a quota of 1 still gives 1. A missing or
    // zero period, or a quota that is negative or not a number, yields no limit rather than an
    // error.
    const struct {
        const char* text;
        std::optional<std::uint64_t> cpus;
    } rows[] = {
        {"max 100000", std::nullopt},   {"200000 100000\n", 2}, {"150000 100000", 2},
        {"50000 100000", 1},            {"1 100000", 1},        {"400000 100000", 4},
        {"", std::nullopt},             {"200000", std::nullopt}, {"abc 100000", std::nullopt},
        {"200000 0", std::nullopt},     {"-1 100000", std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(cpus_of_cpu_max(row.text), row.cpus) << row.text;
}

TEST(WorkerCount, CapAcceptsPositiveWholeNumbersOnly) {
    const struct {
        const char* text;
        std::optional<std::uint64_t> cap;
    } accepted[] = {{"", std::nullopt}, {"  ", std::nullopt}, {"1", 1}, {"3\n", 3}, {" 16 ", 16}};
    for (const auto& row : accepted) {
        const auto cap = worker_cap(row.text);
        ASSERT_TRUE(cap.ok()) << row.text;
        EXPECT_EQ(cap.value(), row.cap) << row.text;
    }
    // Blank text means no cap, but these are errors, and the message quotes the text as it was
    // given.
    for (const char* text : {"0", "-2", "two", "1.5", "4 cores"}) {
        const auto cap = worker_cap(text);
        ASSERT_FALSE(cap.ok()) << text;
        EXPECT_EQ(cap.error().message(), std::string("invalid CORVANE_XVA_WORKERS: expected a whole number of at "
                                                     "least 1, got '") + text + "'");
    }
}

// The variable caps the usable CPUs and never raises the count above them.
TEST(WorkerCount, VariableCapsTheUsableCpus) {
    const std::uint64_t cpus = usable_cpu_count();
    ASSERT_GE(cpus, 1u);
    const char* saved = std::getenv(xva_workers_variable);
    // Copied into a string because the setenv and unsetenv calls below may invalidate the pointer
    // from getenv.
    const std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
    const struct {
        std::string value;
        std::uint64_t expected;
    } rows[] = {{"", cpus}, {"1", 1}, {std::to_string(cpus + 5), cpus}};
    for (const auto& row : rows) {
        setenv(xva_workers_variable, row.value.c_str(), 1);
        const auto count = worker_count();
        ASSERT_TRUE(count.ok());
        EXPECT_EQ(count.value(), row.expected) << row.value;
    }
    setenv(xva_workers_variable, "none", 1);
    EXPECT_FALSE(worker_count().ok());
    unsetenv(xva_workers_variable);
    EXPECT_EQ(worker_count().value(), cpus);
    if (restore) setenv(xva_workers_variable, restore->c_str(), 1);
}

}  // namespace
}  // namespace corvane
