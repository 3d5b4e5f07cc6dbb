#include "records/descriptions/market_index.hpp"

#include "foundation/text/readable_text.hpp"
#include "indices/index_record_form.hpp"

namespace corvane::records {

namespace {

constexpr int market_index_tag_count = 28;

}  // namespace

std::vector<std::string_view> market_index_names() {
    std::vector<std::string_view> names;
    names.reserve(market_index_tag_count);
    for (int tag = 0; tag < market_index_tag_count; ++tag)
        names.push_back(market_index_tag_name(static_cast<MarketIndex::Tag>(tag)));
    return names;
}

std::string unknown_index_name(std::string_view name) {
    const std::vector<std::string_view> names = market_index_names();
    if (variant_ignoring_case(name, names)) return unknown_variant(name, names);
    std::string forms;
    for (const MarketIndex& index : {MarketIndex::equity(std::string(name)), MarketIndex::credit(std::string(name)),
                                     MarketIndex::other(std::string(name))}) {
        const std::string text = index.tag() == MarketIndex::Tag::Other
                                     ? std::string(other_index_prefix) + readable_text(name)
                                     : readable_text(index.to_string());
        forms += std::string(forms.empty() ? "" : ", ") + "\"" + text + "\" or " + index_record_form(index);
    }
    return unknown_variant(name, names) + "; a name of one's own is written with its kind: " + forms;
}

std::optional<MarketIndex::Tag> market_index_tag(std::string_view name) {
    for (int tag = 0; tag < market_index_tag_count; ++tag) {
        const auto t = static_cast<MarketIndex::Tag>(tag);
        if (market_index_tag_name(t) == name) return t;
    }
    return std::nullopt;
}

RecordResult<void> Codec<MarketIndex>::write(const MarketIndex& index, RecordSink& sink) {
    const std::string_view name = market_index_tag_name(index.tag());
    if (index.tag() <= MarketIndex::Tag::VIX) return sink.string(name);
    CORVANE_TRY(sink.begin_object());
    CORVANE_TRY(sink.key(name));
    if (const auto pair = index.pair()) {
        CORVANE_TRY(write_record(FxPairRecord{pair->base(), pair->quote()}, sink));
    } else if (const auto currencies = index.collateral_currencies()) {
        CORVANE_TRY(sink.begin_tuple());
        CORVANE_TRY(Codec<Currency>::write(currencies->first, sink));
        CORVANE_TRY(Codec<Currency>::write(currencies->second, sink));
        CORVANE_TRY(sink.end_tuple());
    } else {
        CORVANE_TRY(sink.string(index.text()));
    }
    return sink.end_object();
}

}  // namespace corvane::records
