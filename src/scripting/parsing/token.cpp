/*
 * Turns token kinds and whole tokens into the text that parse errors print, and decides when two
 * tokens count as the same. to_string starts from the kind's name in a fixed table and adds a
 * payload for values, identifiers and strings, whose text goes through append_quoted so that
 * quotes, line breaks and invisible characters stay readable. Equality looks at the payload that
 * belongs to the kind and passes over the position.
 */
#include "scripting/parsing/token.hpp"

#include <array>
#include <cstdio>

#include "foundation/text/float_text.hpp"
#include "foundation/text/readable_text.hpp"
#include "scripting/parsing/unicode_classes.hpp"

namespace corvane {
namespace {

// Indexed by the numeric value of TokenKind, so names and enumerators must keep the same order:
// Value is 0, Plus is 3, Eof is 40. A kind added to the enum needs its name at the same place
// here.
constexpr std::array<std::string_view, 41> token_names = {
    "Value",          "Identifier",      "String",          "Plus",           "PlusAssign",
    "Minus",          "MinusAssign",     "Multiply",        "MultiplyAssign", "Divide",
    "DivideAssign",   "Assign",          "Equal",           "NotEqual",       "And",
    "Or",             "Not",             "Pays",            "On",             "In",
    "Superior",       "Inferior",        "SuperiorOrEqual", "InferiorOrEqual", "OpenParen",
    "CloseParen",     "OpenCurlyParen",  "CloseCurlyParen", "OpenBracket",    "CloseBracket",
    "If",             "Then",            "Else",            "End",            "Comma",
    "Dot",            "Power",           "For",             "Semicolon",      "Newline",
    "EOF",
};

// The text between double quotes with the escapes of a debug form; a long text
// cut as all outside text is, with its length said.
void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    for (char32_t c : decode_utf8(readable_head(text))) {
        switch (c) {
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            case U'\n': out += "\\n"; break;
            case U'\r': out += "\\r"; break;
            case U'\t': out += "\\t"; break;
            case U'\0': out += "\\0"; break;
            default:
                if (is_debug_escaped(c)) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
                    out += buf;
                } else {
                    append_utf8(out, c);
                }
        }
    }
    // Measured on the whole text, not on the head printed above, so a cut literal still tells its
    // full length.
    out += length_said(text_length(text));
    out += '"';
}

}  // namespace

std::string_view name(TokenKind kind) { return token_names[static_cast<std::size_t>(kind)]; }

bool operator==(const Token& a, const Token& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case TokenKind::Value:
            // Presence is compared first, so the next line dereferences either two numbers or
            // none.
            if (a.number.has_value() != b.number.has_value()) return false;
            if (a.number && !(*a.number == *b.number)) return false;
            return a.boolean == b.boolean;
        case TokenKind::Identifier:
        case TokenKind::String:
            return a.text == b.text;
        default:
            return true;
    }
}

std::string to_string(const Token& token) {
    std::string out(name(token.kind));
    switch (token.kind) {
        case TokenKind::Value:
            out += '(';
            out += token.number ? "Some(" + debug_float(*token.number) + ")" : "None";
            out += ", ";
            out += token.boolean ? (*token.boolean ? "Some(true)" : "Some(false)") : "None";
            out += ')';
            break;
        case TokenKind::Identifier:
        case TokenKind::String:
            out += '(';
            append_quoted(out, token.text);
            out += ')';
            break;
        default:
            break;
    }
    return out;
}

std::ostream& operator<<(std::ostream& out, const Token& token) { return out << to_string(token); }

}  // namespace corvane
