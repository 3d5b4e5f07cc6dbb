// Tables that fill one record (the target, a builder) from another (the source,
// a described record), one row per member of the target:
//
//   copy(&Source::start_date, &Target::start_date)
//       the value as it is (either side may hold it as an optional);
//   made(&Target::notional, &notional_of, &Source::notional)
//       a named function of the source and a context, with the fields it reads;
//   unset(&Target::calendar)
//       left to the target's own default;
//   read_elsewhere(&Source::notional)
//       a source field the table does not carry (the caller reads it itself).
//
// The table is checked against both records at compile time: every member of the
// target is named by exactly one row (fills_every_member) and every field of the
// source's description is read by some row (reads_every_field). A member added to
// either record and left out of the table therefore fails the build.
#pragma once

#include <cstddef>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace corvane::records {

namespace field_table_detail {

// Converts to anything: an aggregate takes as many of these as it has members.
struct AnyMember {
    template <class V>
    operator V() const;  // never called; only named in unevaluated braces
};

template <class T, std::size_t... I>
constexpr bool takes_initialisers(std::index_sequence<I...>) {
    return requires { T{(void(I), AnyMember{})...}; };
}

template <class V>
struct unwrapped {
    using type = V;
};
template <class V>
struct unwrapped<std::optional<V>> {
    using type = V;
};

template <class Member>
struct member_value;
template <class V, class C>
struct member_value<V C::*> {
    using type = V;
};

// Whether two member pointers name the same member of `Record` (either may name
// a member of one of its bases).
template <class Record, class A, class B>
constexpr bool same_member(A a, B b) {
    using Value = typename member_value<A>::type;
    if constexpr (std::is_same_v<Value, typename member_value<B>::type>)
        return static_cast<Value Record::*>(a) == static_cast<Value Record::*>(b);
    else
        return false;
}

}  // namespace field_table_detail

// The number of members of an aggregate without bases. A member that cannot be
// brace-initialised from a converting value stops the count early, which the
// table check then reports as a mismatch rather than passing by chance.
template <class T, std::size_t N = 0>
constexpr std::size_t member_count() {
    static_assert(std::is_aggregate_v<T>, "a table fills an aggregate");
    if constexpr (field_table_detail::takes_initialisers<T>(std::make_index_sequence<N + 1>{}))
        return member_count<T, N + 1>();
    else
        return N;
}

template <class S, class From, class T, class To>
struct CopyRow {
    From S::*from;
    To T::*to;

    template <class Source, class Context>
    void fill(T& target, const Source& source, const Context&) const {
        target.*to = source.*from;
    }
};

template <class S, class Context, class T, class To, class Value, class... Reads>
struct MadeRow {
    To T::*to;
    Value (*make)(const S&, const Context&);
    std::tuple<Reads...> reads;

    void fill(T& target, const S& source, const Context& context) const { target.*to = make(source, context); }
};

template <class T, class To>
struct UnsetRow {
    To T::*to;

    template <class Source, class Context>
    void fill(T&, const Source&, const Context&) const {}
};

template <class S, class From>
struct ElsewhereRow {
    From S::*from;

    template <class Target, class Source, class Context>
    void fill(Target&, const Source&, const Context&) const {}
};

// The two members hold the same value, either of them possibly optional.
template <class S, class From, class T, class To>
constexpr CopyRow<S, From, T, To> copy(From S::*from, To T::*to) {
    using field_table_detail::unwrapped;
    static_assert(std::is_same_v<typename unwrapped<From>::type, typename unwrapped<To>::type>,
                  "a copied field holds the same value in both records");
    return {from, to};
}

template <class T, class To, class S, class Context, class Value, class... Reads>
constexpr MadeRow<S, Context, T, To, Value, Reads...> made(To T::*to, Value (*make)(const S&, const Context&),
                                                           Reads... reads) {
    static_assert(std::is_assignable_v<To&, Value>, "a made member takes the function's value");
    static_assert((std::is_member_object_pointer_v<Reads> && ...), "a made member reads fields of the source");
    return {to, make, {reads...}};
}

template <class T, class To>
constexpr UnsetRow<T, To> unset(To T::*to) {
    return {to};
}

template <class S, class From>
constexpr ElsewhereRow<S, From> read_elsewhere(From S::*from) {
    return {from};
}

template <class Source, class Target, class Context, class... Rows>
struct FieldTable {
    using source_type = Source;
    using target_type = Target;

    std::tuple<Rows...> rows;

    // The target with every row applied in table order.
    Target fill(const Source& source, const Context& context) const {
        Target target{};
        std::apply([&](const Rows&... row) { (row.fill(target, source, context), ...); }, rows);
        return target;
    }
};

template <class Source, class Target, class Context, class... Rows>
constexpr FieldTable<Source, Target, Context, Rows...> field_table(Rows... rows) {
    return {{rows...}};
}

namespace field_table_detail {

template <class Target, class Row, class Member>
constexpr bool row_fills(const Row& row, Member member) {
    if constexpr (requires { row.to; })
        return same_member<Target>(row.to, member);
    else
        return false;
}

template <class Source, class Row, class Member>
constexpr bool row_reads(const Row& row, Member field) {
    if constexpr (requires { row.from; })
        return same_member<Source>(row.from, field);
    else if constexpr (requires { row.reads; })
        return std::apply([&](const auto&... read) { return (same_member<Source>(read, field) || ...); }, row.reads);
    else
        return false;
}

// The number of rows that fill `member` of the table's target.
template <class Table, class Member>
constexpr std::size_t rows_filling(const Table& table, Member member) {
    return std::apply(
        [&](const auto&... row) {
            return (std::size_t{0} + ... + (row_fills<typename Table::target_type>(row, member) ? 1 : 0));
        },
        table.rows);
}

}  // namespace field_table_detail

// Whether every member of the target is named by exactly one row.
template <class Table>
constexpr bool fills_every_member(const Table& table) {
    std::size_t named = 0;
    bool once_each = true;
    auto count = [&](const auto& row) {
        if constexpr (requires { row.to; }) {
            ++named;
            once_each = once_each && field_table_detail::rows_filling(table, row.to) == 1;
        }
    };
    std::apply([&](const auto&... row) { (count(row), ...); }, table.rows);
    return once_each && named == member_count<typename Table::target_type>();
}

// Whether every field of `description` (a RecordDescription of the table's
// source) is read by some row.
template <class Table, class Description>
constexpr bool reads_every_field(const Table& table, const Description& description) {
    using Source = typename Table::source_type;
    static_assert(std::is_same_v<typename Description::record_type, Source>, "the description of the source");
    auto read = [&](const auto& field) {
        return std::apply(
            [&](const auto&... row) { return (field_table_detail::row_reads<Source>(row, field.member) || ...); },
            table.rows);
    };
    return std::apply([&](const auto&... field) { return (read(field) && ...); }, description.fields);
}

}  // namespace corvane::records
