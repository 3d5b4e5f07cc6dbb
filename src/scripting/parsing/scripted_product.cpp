#include "scripting/parsing/scripted_product.hpp"

#include "scripting/parsing/lexer.hpp"
#include "scripting/parsing/parser.hpp"

namespace corvane {

Result<Node> parse_script_code(std::string_view code) {
    std::vector<Token> tokens = CORVANE_TRY(tokenize(code));
    Parser parser(std::move(tokens));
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

Result<ParsedScript> parse_script_events(std::vector<ScriptEvent> events) {
    ParsedScript script;
    script.events.reserve(events.size());
    for (ScriptEvent& event : events) {
        script.events.push_back(CORVANE_TRY(parse_script_event(std::move(event))));
    }
    return script;
}

}  // namespace corvane
