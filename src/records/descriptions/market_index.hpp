// MarketIndex in records: a variant without data is its name ("SOFR", or
// {"SOFR": null}); Equity, Credit and Other carry their name ({"Equity": "ACME"});
// FxPair carries a pair record ({"FxPair": {"base": "EUR", "quote": "USD"}} or
// {"FxPair": ["EUR", "USD"]}); Collateral carries two currencies
// ({"Collateral": ["USD", "EUR"]}).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "indices/market_index.hpp"
#include "indices/market_index_text.hpp"
#include "records/codecs.hpp"
#include "records/descriptions/enum_names.hpp"

namespace corvane::records {

// The content of the FxPair variant: two currencies as read, before the pair is
// built.
struct FxPairRecord {
    Currency base = Currency::USD;
    Currency quote = Currency::USD;
};

template <>
struct Described<FxPairRecord> {
    static constexpr auto description = describe<FxPairRecord>(
        "FxPair", UnknownKeys::Skip, required("base", &FxPairRecord::base), required("quote", &FxPairRecord::quote));
};

// The 28 variant names in declaration order (the order of MarketIndex::Tag).
std::vector<std::string_view> market_index_names();
// The tag named `name` exactly, or none.
std::optional<MarketIndex::Tag> market_index_tag(std::string_view name);
inline constexpr std::string_view collateral_description = "tuple variant MarketIndex::Collateral";

// The text form of an Other index where only a text can stand (an object key):
// its Display is its bare name, which may read as another index or not at all.
inline constexpr std::string_view other_index_prefix = "OTHER:";

// unknown_variant for a bare name no variant has, then the forms that make it an
// index with data: "; a name of one's own is written with its kind: \"EQ:NKY\" or
// {\"Equity\": \"NKY\"}, \"CREDIT:NKY\" or {\"Credit\": \"NKY\"}, \"OTHER:NKY\" or
// {\"Other\": \"NKY\"}".
std::string unknown_index_name(std::string_view name);

// The index given as text: the name of one of the 23 variants without data, the
// Display text of an index with data ("EQ:ACME", "CREDIT:ACME", "FX:EURUSD",
// "COLL:EUR/USD") or an Other index's "OTHER:" form, so that every index the
// library writes reads back.
template <class Source>
RecordResult<MarketIndex> market_index_from_name(Source& source, std::string_view name) {
    if (name.starts_with(other_index_prefix)) return MarketIndex::other(std::string(name.substr(other_index_prefix.size())));
    const auto tag = market_index_tag(name);
    if (!tag) {
        if (auto prefixed = market_index_from_prefixed_str(name)) {
            if (!prefixed->ok()) return source.value_error(prefixed->error().to_string());
            return **prefixed;
        }
        return source.value_error(unknown_index_name(name));
    }
    if (*tag == MarketIndex::Tag::Collateral) return source.error(invalid_type(found_unit_variant, "tuple variant"));
    if (*tag > MarketIndex::Tag::VIX) return source.error(invalid_type(found_unit_variant, "newtype variant"));
    return MarketIndex(*tag);
}

// A market index as the key of an object: its Display text, or "OTHER:" and the
// name for an Other index, so that other("SOFR") stays apart from SOFR.
template <>
struct KeyCodec<MarketIndex> {
    template <class Source>
    static RecordResult<MarketIndex> from_key(Source& source, std::string_view text) {
        return market_index_from_name(source, text);
    }
    static std::string to_key(const MarketIndex& index) {
        if (index.tag() == MarketIndex::Tag::Other) return std::string(other_index_prefix) + std::string(index.text());
        return index.to_string();
    }
};

template <>
struct Codec<MarketIndex> {
    template <class Source>
    static RecordResult<MarketIndex> read(Source& source) {
        const VariantHead head = CORVANE_TRY(source.begin_variant());
        if (!head.has_content) return market_index_from_name(source, head.name);
        const auto tag = market_index_tag(head.name);
        if (!tag) return source.value_error(unknown_variant(head.name, market_index_names()));
        CORVANE_TRY(source.begin_variant_content());
        std::optional<MarketIndex> index;
        switch (*tag) {
            case MarketIndex::Tag::Equity:
                index = MarketIndex::equity(CORVANE_TRY(source.read_string("a string")));
                break;
            case MarketIndex::Tag::Credit:
                index = MarketIndex::credit(CORVANE_TRY(source.read_string("a string")));
                break;
            case MarketIndex::Tag::Other:
                index = MarketIndex::other(CORVANE_TRY(source.read_string("a string")));
                break;
            case MarketIndex::Tag::FxPair: {
                const FxPairRecord record = CORVANE_TRY(read_record<FxPairRecord>(source));
                // The native pair holds two different currencies; an equal pair has no
                // index to stand for.
                auto pair = FxPair::validate(record.base, record.quote);
                if (!pair) return source.error(pair.error().to_string());
                index = MarketIndex::fx_pair(*pair);
                break;
            }
            case MarketIndex::Tag::Collateral: {
                CORVANE_TRY(source.begin_tuple(collateral_description));
                std::array<Currency, 2> currencies{};
                for (std::size_t i = 0; i < 2; ++i) {
                    if (!CORVANE_TRY(source.next_element())) {
                        return source.error(invalid_length(i, with_elements(collateral_description, 2)));
                    }
                    currencies[i] = CORVANE_TRY(Codec<Currency>::read(source));
                }
                CORVANE_TRY(source.close_fixed());
                index = MarketIndex::collateral(currencies[0], currencies[1]);
                break;
            }
            default:
                CORVANE_TRY(source.read_unit_content());
                index = MarketIndex(*tag);
        }
        CORVANE_TRY(source.end_variant(head));
        return *index;
    }

    static RecordResult<void> write(const MarketIndex& index, RecordSink& sink);
};

}  // namespace corvane::records
