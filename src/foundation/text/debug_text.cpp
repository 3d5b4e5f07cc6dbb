/*
 * Assembles debug text by plain concatenation. Only `debug_string` escapes anything; the other
 * builders insert their pieces verbatim, so nested forms are built from the inside out.
 */
#include "foundation/text/debug_text.hpp"

#include <cstdio>

namespace corvane {

DebugStruct& DebugStruct::field(std::string_view name, std::string_view value_debug) {
    text_ += has_fields_ ? ", " : " { ";
    text_ += name;
    text_ += ": ";
    text_ += value_debug;
    has_fields_ = true;
    return *this;
}

// The closing brace goes on a copy, so `text_` stays open for further fields. Without fields no
// brace was ever opened, and the bare name is returned.
std::string DebugStruct::finish() const { return has_fields_ ? text_ + " }" : text_; }

std::string debug_tuple(std::string_view name, std::initializer_list<std::string_view> fields_debug) {
    std::string out(name);
    out += '(';
    bool first = true;
    for (std::string_view f : fields_debug) {
        if (!first) out += ", ";
        out += f;
        first = false;
    }
    return out + ')';
}

std::string debug_optional(const std::optional<std::string>& value_debug) {
    return value_debug ? "Some(" + *value_debug + ")" : "None";
}

std::string debug_list(const std::vector<std::string>& items_debug) {
    std::string out = "[";
    for (std::size_t i = 0; i < items_debug.size(); ++i) {
        if (i > 0) out += ", ";
        out += items_debug[i];
    }
    return out + "]";
}

std::string debug_string(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

}  // namespace corvane
