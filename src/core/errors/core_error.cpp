/*
 * Builds, copies, compares and prints the error value, which is a chain: each Context owns the
 * error it wraps through inner_, and the innermost level has none. Printing and the search for a
 * quoted trade walk the chain from the outside in, with_detail goes straight to its end, and
 * copying and comparing recurse along it. The prefixes are not stored but chosen from the kind
 * when the text is made.
 */
#include "core/errors/core_error.hpp"

#include "core/errors/internal_fault.hpp"

namespace corvane {

void raise_internal_fault(const std::string& what) { throw InternalFault(what); }

std::string_view to_text(DateParseErrorKind kind) {
    switch (kind) {
        case DateParseErrorKind::OutOfRange: return "input is out of range";
        case DateParseErrorKind::Impossible: return "no possible date and time matching input";
        case DateParseErrorKind::NotEnough: return "input is not enough for unique date and time";
        case DateParseErrorKind::Invalid: return "input contains invalid characters";
        case DateParseErrorKind::TooShort: return "premature end of input";
        case DateParseErrorKind::TooLong: return "trailing input";
        case DateParseErrorKind::BadFormat: return "bad or unsupported format string";
    }
    return "";
}

namespace {

std::string_view prefix(CoreError::Kind kind) {
    using K = CoreError::Kind;
    switch (kind) {
        case K::NotFound: return "Not found error: ";
        case K::DateParsing: return "Date parsing error: ";
        case K::PeriodParsing: return "Period parsing error: ";
        case K::Parsing: return "Parsing error: ";
        case K::PeriodOperation: return "Period operation error: ";
        case K::MakeSchedule: return "MakeSchedule error: ";
        case K::Evaluation: return "Evaluation error: ";
        case K::Serialization: return "Serialization error: ";
        case K::Deserialization: return "Deserialization error: ";
        case K::ValueNotSet: return "Value not set error: ";
        case K::InvalidValue: return "Invalid value error: ";
        case K::Solver: return "Solver error: ";
        case K::NotImplemented: return "Not implemented: ";
        case K::Interpolation: return "Interpolation error: ";
        case K::Node: return "Node error: ";
        case K::Tape: return "Tape error: ";
        case K::AdReal: return "AD Real error: ";
        // No colon here, since this kind starts with an empty message: a detail "x" makes it "Node
        // not indexed in tape; x".
        case K::NodeNotIndexedInTape: return "Node not indexed in tape";
        case K::Unexpected: return "Unexpected error: ";
        case K::QuoteParsing: return "Quote parsing error: ";
        case K::InstrumentResolution: return "Instrument resolution error: ";
        // to_string writes a Context's message and colon itself and does not ask for this prefix.
        case K::Context: return "";
    }
    return "";
}

}  // namespace

CoreError CoreError::date_parsing(DateParseErrorKind kind) {
    // The message starts empty because the reason is kept as date_kind_ and turned into words only
    // in to_string.
    CoreError error(Kind::DateParsing, {});
    error.date_kind_ = kind;
    return error;
}

CoreError CoreError::with_context(CoreError inner, std::string message) {
    CoreError error(Kind::Context, std::move(message));
    // The new outer level starts with the mark None, whatever the inner error carries:
    // trade_mention no longer shows the inner mark, while quotes_trade still finds a Quoted one.
    error.inner_ = std::make_unique<CoreError>(std::move(inner));
    return error;
}

CoreError CoreError::with_detail(CoreError error, std::string_view detail) {
    // Context "a" over a NotFound "b" with detail "c" reads "a: Not found error: b; c". Added to
    // the outer level, the detail would land before the colon instead.
    CoreError* leaf = &error;
    while (leaf->inner_) leaf = leaf->inner_.get();
    leaf->message_ += "; ";
    leaf->message_ += detail;
    return error;
}

CoreError CoreError::mentioning_trade(CoreError error, TradeMention mention) {
    // Replaces any earlier mark on this level and leaves the marks of wrapped errors alone.
    error.mention_ = mention;
    return error;
}

bool CoreError::quotes_trade() const {
    // Led does not count at any level, only Quoted.
    for (const CoreError* level = this; level != nullptr; level = level->inner_.get())
        if (level->mention_ == TradeMention::Quoted) return true;
    return false;
}

// unique_ptr cannot be copied, so the wrapped error is cloned, which calls this constructor again
// for each level. The copy shares nothing with its source.
CoreError::CoreError(const CoreError& other)
    : kind_(other.kind_),
      date_kind_(other.date_kind_),
      message_(other.message_),
      mention_(other.mention_),
      inner_(other.inner_ ? std::make_unique<CoreError>(*other.inner_) : nullptr) {}

CoreError& CoreError::operator=(const CoreError& other) {
    // The full copy is made before anything here is replaced. If copying throws, this error is
    // unchanged, and assigning an error from its own inner one works although the old chain is
    // freed on the way.
    if (this != &other) *this = CoreError(other);
    return *this;
}

std::string CoreError::to_string() const {
    std::string text;
    for (const CoreError* e = this; e != nullptr; e = e->inner_.get()) {
        switch (e->kind_) {
            case Kind::Context: text += e->message_; text += ": "; break;
            // Their messages hold only a detail, if any.
            case Kind::DateParsing:
                // TooShort with a detail "x" reads "Date parsing error: premature end of input;
                // x".
                text += prefix(e->kind_);
                text += to_text(e->date_kind_);
                text += e->message_;
                break;
            case Kind::NodeNotIndexedInTape: text += prefix(e->kind_); text += e->message_; break;
            default: text += prefix(e->kind_); text += e->message_; break;
        }
    }
    return text;
}

bool operator==(const CoreError& a, const CoreError& b) {
    // The trade mark is not compared: two errors that differ only in mention_ are equal.
    if (a.kind_ != b.kind_ || a.message_ != b.message_ || a.date_kind_ != b.date_kind_) return false;
    // With an inner error on one side only they differ; with none on either side the comparison
    // ends here as equal.
    if (!a.inner_ || !b.inner_) return !a.inner_ && !b.inner_;
    return *a.inner_ == *b.inner_;
}

std::ostream& operator<<(std::ostream& out, const CoreError& error) { return out << error.to_string(); }

}  // namespace corvane
