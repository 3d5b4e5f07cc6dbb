/*
 * Turns the code of dated events into syntax trees, through a lexer and then a parser. A whole
 * product is first measured against the size limits, then its events are parsed in the order
 * given, stopping at the first failure, whose error names the event's date. The parse functions do
 * not call check_script_texts, which looks at the product's name and result variable and not at
 * its code.
 */
#include "scripting/parsing/scripted_product.hpp"

#include "foundation/text/readable_text.hpp"
#include "scripting/parsing/lexer.hpp"
#include "scripting/parsing/parser.hpp"

namespace corvane {

namespace {

// The position of the first NUL in characters from 1, when there is one.
std::optional<std::size_t> nul_position(std::string_view text) {
    const std::size_t at = text.find('\0');
    if (at == std::string_view::npos) return std::nullopt;
    // Counts characters, not bytes: for "é" followed by a NUL in UTF-8, two bytes but one
    // character come before it, so the position is 2 and not 3.
    return text_length(text.substr(0, at)) + 1;
}

Result<void> check_whole(std::string_view field, std::string_view text) {
    const std::optional<std::size_t> at = nul_position(text);
    if (!at) return {};
    return CoreError::invalid_value("scripted product " + std::string(field) +
                                    " holds a NUL character (U+0000) at position " + std::to_string(*at));
}

}  // namespace

Result<void> check_script_texts(const ScriptedProduct& product) {
    CORVANE_TRY(check_whole("name", product.name));
    if (product.result_variable) CORVANE_TRY(check_whole("result_variable", *product.result_variable));
    return {};
}

Result<Node> parse_script_code(std::string_view code) {
    // Needed here too, since this function can be called without the product check below.
    CORVANE_TRY(check_code_size(code));
    Lexer lexer(code);
    std::vector<Token> tokens = CORVANE_TRY(lexer.scan_all());
    Parser parser(std::move(tokens), lexer.end_position());
    return parser.parse_program();
}

Result<ParsedEvent> parse_script_event(ScriptEvent event) {
    Result<Node> node = parse_script_code(event.code);
    if (!node) {
        return CoreError::with_context(std::move(node).error(),
                                       "parsing script event dated " + event.date.to_string());
    }
    return ParsedEvent{std::move(node).take(), event.date};
}

namespace {

// An event beyond its own bound is named first, as parsing it would name it; then the
// product as a whole.
Result<void> check_product_code_size(const std::vector<ScriptEvent>& events) {
    std::size_t total = 0;
    for (const ScriptEvent& event : events) {
        if (Result<void> fits = check_code_size(event.code); !fits)
            return CoreError::with_context(std::move(fits).error(),
                                           "parsing script event dated " + event.date.to_string());
        total += event.code.size();
    }
    // The bound is inclusive: a total of exactly the limit passes.
    if (total <= max_product_code_bytes) return {};
    return CoreError::parsing("code of " + std::to_string(events.size()) + " events of " + std::to_string(total) +
                              " bytes in all is longer than the " + std::to_string(max_product_code_bytes) +
                              " bytes a product's code may hold");
}

}  // namespace

Result<ParsedScript> parse_script_events(std::vector<ScriptEvent> events) {
    // Covers all events before the first is parsed, so an oversized last event is refused without
    // parsing the ones ahead of it.
    CORVANE_TRY(check_product_code_size(events));
    ParsedScript script;
    script.events.reserve(events.size());
    for (ScriptEvent& event : events) {
        script.events.push_back(CORVANE_TRY(parse_script_event(std::move(event))));
    }
    return script;
}

}  // namespace corvane
