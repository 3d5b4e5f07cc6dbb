/*
 * Builds errors as a chain of levels, each owning the one inside it, and turns the chain into
 * text. Contexts wrap around the outside, while details are added to the leaf, the innermost
 * level. A level can name one trade, either as a lead that forms its whole text or as a quote
 * between its words. The name is stored apart from the words and passes through readable_text only
 * when message() forms the text; to_string() joins the levels from the outermost inwards.
 */
#include "foundation/errors/core_error.hpp"

#include "foundation/errors/internal_fault.hpp"
#include "foundation/text/readable_text.hpp"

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
    // Stands after the switch instead of in a default case, so that a compiler which warns about
    // unhandled enumerators can point out a kind added later.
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
        // Has no colon, unlike its neighbours, so a message or detail on such an error follows
        // these words directly.
        case K::NodeNotIndexedInTape: return "Node not indexed in tape";
        case K::Unexpected: return "Unexpected error: ";
        case K::QuoteParsing: return "Quote parsing error: ";
        case K::InstrumentResolution: return "Instrument resolution error: ";
        // to_string() writes a context without asking for a prefix; its own message and a colon
        // take that place.
        case K::Context: return "";
    }
    return "";
}

}  // namespace

std::string trade_lead_text(std::string_view identifier, std::string_view request) {
    // Only the identifier goes through readable_text; the request is appended as it is, and an
    // empty one leaves no trace.
    std::string lead = "valuing trade " + readable_text(identifier);
    if (!request.empty()) lead += ", request " + std::string(request);
    return lead;
}

CoreError CoreError::date_parsing(DateParseErrorKind kind) {
    // The message stays empty because to_text supplies the words from the kind; a detail added
    // later is what fills it.
    CoreError error(Kind::DateParsing, {});
    error.date_kind_ = kind;
    return error;
}

CoreError CoreError::with_context(CoreError inner, std::string message) {
    CoreError error(Kind::Context, std::move(message));
    error.inner_ = std::make_unique<CoreError>(std::move(inner));
    return error;
}

void CoreError::append_quote(TradeQuote words) {
    // A level has room for one trade, so a caller must not quote a second one on the same level.
    CORVANE_ASSERT(trade_ == nullptr, "a second trade quoted by one level of an error's text");
    // `before` joins whatever the level already says, while `after` is kept with the trade, to be
    // written behind the identifier.
    message_ += words.before;
    trade_ = std::make_unique<NamedTrade>(
        NamedTrade{false, {std::move(words.identifier), {}}, std::move(words.after)});
}

CoreError CoreError::invalid_value(TradeQuote words) {
    CoreError error(Kind::InvalidValue, {});
    error.append_quote(std::move(words));
    return error;
}

CoreError CoreError::with_context(CoreError inner, TradeQuote words) {
    // The context starts with an empty message, so the quote's words become its whole text.
    CoreError error = with_context(std::move(inner), std::string());
    error.append_quote(std::move(words));
    return error;
}

CoreError& CoreError::leaf() {
    // Follows the inner errors to the end; an error without an inner one is its own leaf.
    CoreError* level = this;
    while (level->inner_) level = level->inner_.get();
    return *level;
}

CoreError CoreError::with_detail(CoreError error, std::string_view detail) {
    // Going to the leaf puts the detail beside the failure itself, however many contexts are
    // around it: "book: Parsing error: bad row" with detail "row 3" reads "book: Parsing error:
    // bad row; row 3".
    CoreError& leaf = error.leaf();
    // The detail follows the leaf's whole text, past a trade it quotes.
    std::string& end = leaf.trade_ ? leaf.trade_->after : leaf.message_;
    end += "; ";
    end += detail;
    return error;
}

CoreError CoreError::with_detail(CoreError error, TradeQuote detail) {
    // The separator goes into `before`, so a quoted detail reads like a plain one. The leaf must
    // not name a trade yet, as append_quote asserts.
    detail.before.insert(0, "; ");
    error.leaf().append_quote(std::move(detail));
    return error;
}

CoreError CoreError::led_by_trade(CoreError error, std::string_view identifier, std::string_view request) {
    // The lead given first wins: an outer caller that leads the error again gets it back
    // unchanged. Only the outermost level is looked at.
    if (error.trade_lead() != nullptr) return error;
    CoreError led = with_context(std::move(error), std::string());
    led.trade_ = std::make_unique<NamedTrade>(
        NamedTrade{true, {std::string(identifier), std::string(request)}, {}});
    return led;
}

const TradeLead* CoreError::trade_lead() const {
    // Points into this error, so it must not be kept beyond it. A quoted trade gives null here, as
    // a lead does in quoted_trade().
    return trade_ && trade_->led ? &trade_->trade : nullptr;
}

const std::string* CoreError::quoted_trade() const {
    return trade_ && !trade_->led ? &trade_->trade.identifier : nullptr;
}

bool CoreError::quotes_trade() const {
    // Asks every level, where quoted_trade() answers for a single one.
    for (const CoreError* level = this; level != nullptr; level = level->inner_.get())
        if (level->quoted_trade() != nullptr) return true;
    return false;
}

// Copies deeply, since each level is the sole owner of its trade and inner error: copying `inner_`
// calls this constructor again, one level at a time down to the leaf.
CoreError::CoreError(const CoreError& other)
    : kind_(other.kind_),
      date_kind_(other.date_kind_),
      message_(other.message_),
      trade_(other.trade_ ? std::make_unique<NamedTrade>(*other.trade_) : nullptr),
      inner_(other.inner_ ? std::make_unique<CoreError>(*other.inner_) : nullptr) {}

CoreError& CoreError::operator=(const CoreError& other) {
    // The full copy exists before anything here is replaced, so a failed allocation leaves this
    // error as it was, and `other` may even be one of its own inner levels.
    if (this != &other) *this = CoreError(other);
    return *this;
}

// The one place where the trade a level names is written into its text.
std::string CoreError::message() const {
    if (!trade_) return message_;
    // A lead ignores `message_` and `after`; its text comes from the identifier and request alone.
    if (trade_->led) return trade_lead_text(trade_->trade.identifier, trade_->trade.request);
    return message_ + "'" + readable_text(trade_->trade.identifier) + "'" + trade_->after;
}

std::string CoreError::to_string() const {
    std::string text;
    // A context "loading" around a NotFound "x" comes out as "loading: Not found error: x".
    for (const CoreError* e = this; e != nullptr; e = e->inner_.get()) {
        switch (e->kind_) {
            case Kind::Context: text += e->message(); text += ": "; break;
            // Its message holds only a detail, if any.
            case Kind::DateParsing:
                text += prefix(e->kind_);
                text += to_text(e->date_kind_);
                text += e->message();
                break;
            default: text += prefix(e->kind_); text += e->message(); break;
        }
    }
    return text;
}

bool operator==(const CoreError& a, const CoreError& b) {
    if (a.kind_ != b.kind_ || a.message_ != b.message_ || a.date_kind_ != b.date_kind_) return false;
    // Two trades are compared by content. If either is missing, the pointers are compared, which
    // are equal only when both are null.
    const bool same_trade = a.trade_ && b.trade_ ? *a.trade_ == *b.trade_ : a.trade_ == b.trade_;
    if (!same_trade) return false;
    // Chains of different length differ: once one ends, the other must end too.
    if (!a.inner_ || !b.inner_) return !a.inner_ && !b.inner_;
    return *a.inner_ == *b.inner_;
}

std::ostream& operator<<(std::ostream& out, const CoreError& error) { return out << error.to_string(); }

}  // namespace corvane
