#include "foundation/text/readable_text.hpp"

namespace corvane {

namespace {

// Bytes of the well-formed UTF-8 character at `at` (no overlong form, no surrogate,
// nothing beyond U+10FFFF), or 0 when the bytes there are none.
std::size_t character_at(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size() || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if ((byte(k) & 0xC0) != 0x80) return 0;
    return length;
}

// Bytes taken by the character (or the lone byte) at `at`.
std::size_t step_at(std::string_view text, std::size_t at) {
    const std::size_t bytes = character_at(text, at);
    return bytes == 0 ? 1 : bytes;
}

void append_escaped(std::string& shown, unsigned char byte) {
    static constexpr char digits[] = "0123456789abcdef";
    shown += "\\x";
    shown += digits[byte >> 4];
    shown += digits[byte & 0xf];
}

// The character of the well-formed sequence of `bytes` bytes at `at`.
char32_t code_point_at(std::string_view text, std::size_t at, std::size_t bytes) {
    static constexpr unsigned char lead_bits[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
    char32_t point = static_cast<unsigned char>(text[at]) & lead_bits[bytes];
    for (std::size_t k = 1; k < bytes; ++k) point = (point << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3f);
    return point;
}

// Characters that break, reorder or hide part of a line where a message is shown
// without being seen: the C1 controls (U+0085 ends a line), the soft hyphen, the
// zero-width characters and joiners, the line and paragraph separators, the
// bidirectional marks, embeddings, overrides and isolates, the invisible operators,
// the variation selectors, the byte-order mark, the filler letters, the interlinear
// annotation marks and the tag characters.
bool unseen(char32_t point) {
    return (point >= 0x80 && point <= 0x9f) || point == 0xad || point == 0x34f || point == 0x61c ||
           point == 0x115f || point == 0x1160 || point == 0x17b4 || point == 0x17b5 ||
           (point >= 0x180b && point <= 0x180f) || (point >= 0x200b && point <= 0x200f) ||
           (point >= 0x2028 && point <= 0x202e) || (point >= 0x2060 && point <= 0x206f) || point == 0x3164 ||
           (point >= 0xfe00 && point <= 0xfe0f) || point == 0xfeff || point == 0xffa0 ||
           (point >= 0xfff9 && point <= 0xfffb) || (point >= 0x1d173 && point <= 0x1d17a) ||
           (point >= 0xe0000 && point <= 0xe0fff);
}

// "\u200f", or "\U000e0001" beyond the basic plane.
void append_code_point(std::string& shown, char32_t point) {
    static constexpr char digits[] = "0123456789abcdef";
    const int width = point > 0xffff ? 8 : 4;
    shown += width == 8 ? "\\U" : "\\u";
    for (int shift = 4 * (width - 1); shift >= 0; shift -= 4) shown += digits[(point >> shift) & 0xf];
}

}  // namespace

std::optional<std::size_t> invalid_utf8_at(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t bytes = character_at(text, at);
        if (bytes == 0) return at;
        at += bytes;
    }
    return std::nullopt;
}

std::size_t text_length(std::string_view text) {
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); at += step_at(text, at)) ++characters;
    return characters;
}

std::string_view readable_head(std::string_view text) {
    std::size_t at = 0;
    for (std::size_t characters = 0; at < text.size() && characters < readable_length; ++characters)
        at += step_at(text, at);
    return text.substr(0, at);
}

std::string length_said(std::size_t length) {
    if (length <= readable_length) return {};
    return "... (" + std::to_string(length) + " characters)";
}

std::string readable_text(std::string_view head, std::size_t length) {
    std::string shown;
    for (std::size_t at = 0; at < head.size();) {
        const auto byte = static_cast<unsigned char>(head[at]);
        const std::size_t bytes = character_at(head, at);
        if (bytes == 0 || (bytes == 1 && (byte < 0x20 || byte == 0x7f))) {
            append_escaped(shown, byte);
            ++at;
            continue;
        }
        if (bytes > 1 && unseen(code_point_at(head, at, bytes))) {
            append_code_point(shown, code_point_at(head, at, bytes));
        } else {
            shown.append(head.substr(at, bytes));
        }
        at += bytes;
    }
    return shown + length_said(length);
}

std::string readable_text(std::string_view text) { return readable_text(readable_head(text), text_length(text)); }

}  // namespace corvane
