/*
 * Lists the market index names, finds the tag for a name, builds the refusal of an unknown bare
 * name and writes an index as a record. The list and the lookup walk the same tag values and ask
 * market_index_tag_name for each, and write takes its name from there too, so reading and writing
 * share one spelling. The templated readers in the header call the lookup first and fall back on
 * the refusal.
 */
#include "records/descriptions/market_index.hpp"

#include "foundation/text/readable_text.hpp"
#include "indices/index_record_form.hpp"

namespace corvane::records {

namespace {

// Has to equal the number of MarketIndex::Tag values: both loops cast 0 to 27 to a tag, so a tag
// beyond that would be written but never found by name.
constexpr int market_index_tag_count = 28;

}  // namespace

std::vector<std::string_view> market_index_names() {
    std::vector<std::string_view> names;
    names.reserve(market_index_tag_count);
    for (int tag = 0; tag < market_index_tag_count; ++tag)
        names.push_back(market_index_tag_name(static_cast<MarketIndex::Tag>(tag)));
    return names;
}

namespace {

// The names longer than this are no ticker: the forms are shown with a placeholder.
constexpr std::size_t longest_shown_name = 40;

// A name that is a variant's but for blanks around it or letter case ("ESTR ", "sofr").
bool slipped_variant(std::string_view name, const std::vector<std::string_view>& names) {
    const std::size_t first = name.find_first_not_of(" \t");
    if (first == std::string_view::npos) return false;
    // For "ESTR " the first kept position is 0 and the last 3, so four characters stay. The return
    // above ensures that a last position exists.
    const std::string_view trimmed = name.substr(first, name.find_last_not_of(" \t") - first + 1);
    return variant_ignoring_case(trimmed, names).has_value();
}

}  // namespace

std::string unknown_index_name(std::string_view name) {
    const std::vector<std::string_view> names = market_index_names();
    const std::string refused = unknown_variant(name, names);
    // An empty name or a slip of a known one gets the plain refusal, as offering "EQ:sofr" would
    // lead away from SOFR.
    if (name.empty() || slipped_variant(name, names)) return refused;
    const std::string shown = name.size() > longest_shown_name ? "<name>" : std::string(name);
    std::string forms;
    for (const MarketIndex& index : {MarketIndex::equity(shown), MarketIndex::credit(shown), MarketIndex::other(shown)}) {
        const std::string text = index.tag() == MarketIndex::Tag::Other
                                     ? std::string(other_index_prefix) + readable_text(shown)
                                     : readable_text(index.to_string());
        forms += std::string(forms.empty() ? "" : ", ") + "\"" + text + "\" or " + index_record_form(index);
    }
    return refused + "; a name of one's own is written with its kind: " + forms;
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
    // Relies on the tag order: variants without data run up to VIX, and those after it become an
    // object with one key.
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
