// CoreError: the one error value of the native library. A tagged value of 22
// variants, each shown as a fixed prefix followed by its message; Context wraps an
// inner error with a caller's description and nests to any depth. A level may name
// the trade a valuation values, led by it or quoting it; the trade is kept as data
// and written into the text only by to_string.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace corvane {

// Why a date text did not parse under a "%Y-%m-%d" style format.
enum class DateParseErrorKind : std::uint8_t {
    OutOfRange,
    Impossible,
    NotEnough,
    Invalid,
    TooShort,
    TooLong,
    BadFormat,
};

std::string_view to_text(DateParseErrorKind kind);

// Words that quote the trade they are about: `before`, the trade's identifier as
// '<identifier>' (cut and escaped as outside text), then `after`. The identifier is
// kept on the error as data and written into the text only where it is shown.
struct TradeQuote {
    std::string before;
    std::string identifier;
    std::string after;
};

// The trade leading a valuation's refusal: its identifier and, for a refusal of one
// request of it, the request's name.
struct TradeLead {
    std::string identifier;
    std::string request;

    bool operator==(const TradeLead&) const = default;
};

// The words of a trade's lead wherever one is shown: "valuing trade <identifier>",
// or "valuing trade <identifier>, request <request>" (the identifier cut and
// escaped as outside text).
std::string trade_lead_text(std::string_view identifier, std::string_view request = {});

class CoreError {
public:
    enum class Kind : std::uint8_t {
        NotFound,
        DateParsing,
        PeriodParsing,
        Parsing,
        PeriodOperation,
        MakeSchedule,
        Evaluation,
        Serialization,
        Deserialization,
        ValueNotSet,
        InvalidValue,
        Solver,
        NotImplemented,
        Interpolation,
        Node,
        Tape,
        AdReal,
        NodeNotIndexedInTape,
        Unexpected,
        QuoteParsing,
        InstrumentResolution,
        Context,
    };

    static CoreError not_found(std::string message) { return {Kind::NotFound, std::move(message)}; }
    static CoreError date_parsing(DateParseErrorKind kind);
    static CoreError period_parsing(std::string m) { return {Kind::PeriodParsing, std::move(m)}; }
    static CoreError parsing(std::string m) { return {Kind::Parsing, std::move(m)}; }
    static CoreError period_operation(std::string m) { return {Kind::PeriodOperation, std::move(m)}; }
    static CoreError make_schedule(std::string m) { return {Kind::MakeSchedule, std::move(m)}; }
    static CoreError evaluation(std::string m) { return {Kind::Evaluation, std::move(m)}; }
    static CoreError serialization(std::string m) { return {Kind::Serialization, std::move(m)}; }
    static CoreError deserialization(std::string m) { return {Kind::Deserialization, std::move(m)}; }
    static CoreError value_not_set(std::string m) { return {Kind::ValueNotSet, std::move(m)}; }
    static CoreError invalid_value(std::string m) { return {Kind::InvalidValue, std::move(m)}; }
    static CoreError solver(std::string m) { return {Kind::Solver, std::move(m)}; }
    static CoreError not_implemented(std::string m) { return {Kind::NotImplemented, std::move(m)}; }
    static CoreError interpolation(std::string m) { return {Kind::Interpolation, std::move(m)}; }
    static CoreError node(std::string m) { return {Kind::Node, std::move(m)}; }
    static CoreError tape(std::string m) { return {Kind::Tape, std::move(m)}; }
    static CoreError ad_real(std::string m) { return {Kind::AdReal, std::move(m)}; }
    static CoreError node_not_indexed_in_tape() { return {Kind::NodeNotIndexedInTape, {}}; }
    static CoreError unexpected(std::string m) { return {Kind::Unexpected, std::move(m)}; }
    static CoreError quote_parsing(std::string m) { return {Kind::QuoteParsing, std::move(m)}; }
    static CoreError instrument_resolution(std::string m) {
        return {Kind::InstrumentResolution, std::move(m)};
    }
    static CoreError invalid_value(TradeQuote words);
    // Wraps `inner` in a Context variant: shown as message + ": " + inner's text.
    static CoreError with_context(CoreError inner, std::string message);
    static CoreError with_context(CoreError inner, TradeQuote words);
    // The same error with `detail` shown after its own text as "; " + detail (after
    // the innermost error of a Context), so that the text it had stays its first words.
    static CoreError with_detail(CoreError error, std::string_view detail);
    // The same, the detail quoting a trade. A level's text quotes one trade at most:
    // a second is a broken invariant.
    static CoreError with_detail(CoreError error, TradeQuote detail);
    // `error` led by the trade a valuation values: a Context whose description is
    // the lead's words (trade_lead_text). An error led already keeps its one lead.
    static CoreError led_by_trade(CoreError error, std::string_view identifier,
                                  std::string_view request = {});

    CoreError(const CoreError& other);
    CoreError(CoreError&&) noexcept = default;
    CoreError& operator=(const CoreError& other);
    CoreError& operator=(CoreError&&) noexcept = default;
    ~CoreError() = default;

    Kind kind() const { return kind_; }
    // The variant's own message, with the trade it quotes or leads with written in
    // (for DateParsing and NodeNotIndexedInTape only the detail added with
    // with_detail, if any).
    std::string message() const;
    DateParseErrorKind date_parse_kind() const { return date_kind_; }
    // The wrapped error of a Context, null for every other variant.
    const CoreError* inner() const { return inner_.get(); }
    // The trade leading this error (a lead at its outermost level), null without one.
    const TradeLead* trade_lead() const;
    // The identifier of the trade this level's text quotes, null without one.
    const std::string* quoted_trade() const;
    // Whether this error or one it wraps quotes a trade.
    bool quotes_trade() const;
    // Whether the text names the trade it refuses already: led by it or quoting it.
    bool names_trade() const { return trade_lead() != nullptr || quotes_trade(); }

    // The shown text: prefix and message, contexts outermost first.
    std::string to_string() const;

    friend bool operator==(const CoreError& a, const CoreError& b);

private:
    CoreError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    // The trade a level names: the lead of a Context (whose message is then empty),
    // or a quote written after the level's message and followed by `after`.
    struct NamedTrade {
        bool led;
        TradeLead trade;
        std::string after;

        bool operator==(const NamedTrade&) const = default;
    };

    // Appends `words` to this level's message, their identifier kept as its trade.
    void append_quote(TradeQuote words);
    // The innermost level.
    CoreError& leaf();

    Kind kind_;
    DateParseErrorKind date_kind_ = DateParseErrorKind::Invalid;
    std::string message_;
    std::unique_ptr<NamedTrade> trade_;
    std::unique_ptr<CoreError> inner_;
};

std::ostream& operator<<(std::ostream& out, const CoreError& error);

}  // namespace corvane
