// Tables that fill a builder from a described record: what they fill, and the
// compile-time checks that refuse a table missing a member of either record.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "records/description.hpp"
#include "records/field_table.hpp"

namespace corvane::records {
namespace {

struct Convention {
    int days = 0;
    char basis = 'A';
};

struct ConventionPart {
    int days = 0;
    char basis = 'A';
};

// A source record with a part of its own, as the trade terms have.
struct Terms : ConventionPart {
    std::string name;
    double amount = 0.0;
    std::optional<double> spread;
    std::vector<double> steps;
};

struct Scale {
    double factor = 1.0;
};

// A builder: every member optional or a list, some left to its defaults.
struct Builder {
    std::optional<std::string> name;
    std::optional<double> amount;
    std::optional<Convention> convention;
    std::optional<double> spread;
    std::vector<double> steps;
    std::optional<std::variant<std::monostate, Convention>> settlement;
    std::optional<bool> end_of_month;

    Builder with_name(std::string value) &&;
};

constexpr auto terms_description =
    describe<Terms>("Terms", UnknownKeys::Refuse, required("name", &Terms::name),
                    required("amount", &Terms::amount), optional("spread", &Terms::spread),
                    required("steps", &Terms::steps), required<void, Terms, int>("days", &Terms::days),
                    required<void, Terms, char>("basis", &Terms::basis));

double scaled(const Terms& terms, const Scale& scale) { return terms.amount * scale.factor; }
Convention convention_of(const Terms& terms, const Scale&) { return {terms.days, terms.basis}; }

constexpr auto complete = field_table<Terms, Builder, Scale>(
    copy(&Terms::name, &Builder::name), made(&Builder::amount, &scaled, &Terms::amount),
    made(&Builder::convention, &convention_of, &Terms::days, &Terms::basis), copy(&Terms::spread, &Builder::spread),
    copy(&Terms::steps, &Builder::steps), unset(&Builder::settlement), unset(&Builder::end_of_month));

static_assert(member_count<Builder>() == 7);
static_assert(member_count<Convention>() == 2);
static_assert(fills_every_member(complete));
static_assert(reads_every_field(complete, terms_description));

// A member of the builder left out of the table.
constexpr auto missing_member = field_table<Terms, Builder, Scale>(
    copy(&Terms::name, &Builder::name), made(&Builder::amount, &scaled, &Terms::amount),
    made(&Builder::convention, &convention_of, &Terms::days, &Terms::basis), copy(&Terms::spread, &Builder::spread),
    copy(&Terms::steps, &Builder::steps), unset(&Builder::settlement));
static_assert(!fills_every_member(missing_member));

// One member named twice in place of another: the count alone would pass.
constexpr auto named_twice = field_table<Terms, Builder, Scale>(
    copy(&Terms::name, &Builder::name), made(&Builder::amount, &scaled, &Terms::amount),
    made(&Builder::convention, &convention_of, &Terms::days, &Terms::basis), copy(&Terms::spread, &Builder::spread),
    copy(&Terms::steps, &Builder::steps), unset(&Builder::settlement), unset(&Builder::settlement));
static_assert(!fills_every_member(named_twice));

// A field of the source that no row reads (the convention's basis), and the same
// field marked as read elsewhere.
constexpr auto basis_unread = field_table<Terms, Builder, Scale>(
    copy(&Terms::name, &Builder::name), made(&Builder::amount, &scaled, &Terms::amount),
    made(&Builder::convention, &convention_of, &Terms::days), copy(&Terms::spread, &Builder::spread),
    copy(&Terms::steps, &Builder::steps), unset(&Builder::settlement), unset(&Builder::end_of_month));
static_assert(fills_every_member(basis_unread));
static_assert(!reads_every_field(basis_unread, terms_description));

constexpr auto basis_elsewhere = field_table<Terms, Builder, Scale>(
    copy(&Terms::name, &Builder::name), made(&Builder::amount, &scaled, &Terms::amount),
    made(&Builder::convention, &convention_of, &Terms::days), read_elsewhere(&Terms::basis),
    copy(&Terms::spread, &Builder::spread), copy(&Terms::steps, &Builder::steps), unset(&Builder::settlement),
    unset(&Builder::end_of_month));
static_assert(fills_every_member(basis_elsewhere));
static_assert(reads_every_field(basis_elsewhere, terms_description));

TEST(FieldTable, FillsEachRowAndLeavesUnsetMembersEmpty) {
    Terms terms;
    terms.name = "T1";
    terms.amount = 2.5;
    terms.days = 360;
    terms.basis = 'B';
    terms.steps = {1.0, 0.5};
    const Builder builder = complete.fill(terms, Scale{4.0});
    EXPECT_EQ(builder.name, "T1");
    EXPECT_EQ(builder.amount, 10.0);
    ASSERT_TRUE(builder.convention);
    EXPECT_EQ(builder.convention->days, 360);
    EXPECT_EQ(builder.convention->basis, 'B');
    EXPECT_FALSE(builder.spread);  // an absent optional stays absent
    EXPECT_EQ(builder.steps, terms.steps);
    EXPECT_FALSE(builder.settlement);
    EXPECT_FALSE(builder.end_of_month);

    terms.spread = 0.01;
    EXPECT_EQ(complete.fill(terms, Scale{1.0}).spread, 0.01);
}

}  // namespace
}  // namespace corvane::records
