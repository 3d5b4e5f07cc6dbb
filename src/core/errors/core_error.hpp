// CoreError: the one error value of the native library. A tagged value of 22
// variants, each shown as a fixed prefix followed by its message; Context wraps an
// inner error with a caller's description and nests to any depth.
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
    // Wraps `inner` in a Context variant: shown as message + ": " + inner's text.
    static CoreError with_context(CoreError inner, std::string message);
    // The same error with `detail` shown after its own text as "; " + detail (after
    // the innermost error of a Context), so that the text it had stays its first words.
    static CoreError with_detail(CoreError error, std::string_view detail);

    // What the text says of the trade a valuation values: nothing, its identifier
    // quoted ('<identifier>') somewhere, or a "valuing trade" lead. Marked where the
    // text is written, so a valuation leads a refusal with its trade only where the
    // text does not name it already, without searching the text.
    enum class TradeMention : std::uint8_t { None, Quoted, Led };
    // The same error marked with `mention` at its outermost level.
    static CoreError mentioning_trade(CoreError error, TradeMention mention);

    CoreError(const CoreError& other);
    CoreError(CoreError&&) noexcept = default;
    CoreError& operator=(const CoreError& other);
    CoreError& operator=(CoreError&&) noexcept = default;
    ~CoreError() = default;

    Kind kind() const { return kind_; }
    // The variant's own message (for DateParsing and NodeNotIndexedInTape only the
    // detail added with with_detail, if any).
    const std::string& message() const { return message_; }
    DateParseErrorKind date_parse_kind() const { return date_kind_; }
    // The wrapped error of a Context, null for every other variant.
    const CoreError* inner() const { return inner_.get(); }
    // The mark of the outermost level.
    TradeMention trade_mention() const { return mention_; }
    // Whether this error or one it wraps quotes the trade's identifier.
    bool quotes_trade() const;

    // The shown text: prefix and message, contexts outermost first.
    std::string to_string() const;

    friend bool operator==(const CoreError& a, const CoreError& b);

private:
    CoreError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    Kind kind_;
    DateParseErrorKind date_kind_ = DateParseErrorKind::Invalid;
    std::string message_;
    TradeMention mention_ = TradeMention::None;
    std::unique_ptr<CoreError> inner_;
};

std::ostream& operator<<(std::ostream& out, const CoreError& error);

}  // namespace corvane
