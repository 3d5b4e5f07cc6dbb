#include "indices/whitespace.hpp"

#include <cstddef>
#include <cstdint>

namespace corvane {
namespace {

bool is_space_code_point(std::uint32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// Decodes the code point starting at `pos`; returns its length in bytes, 0 when the
// bytes there are not a well-formed sequence (such bytes are never white space).
std::size_t decode_at(std::string_view s, std::size_t pos, std::uint32_t& out) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b0 = byte(pos);
    std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || pos + len > s.size()) return 0;
    std::uint32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t i = 1; i < len; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (byte(pos + i) & 0x3F);
    }
    out = c;
    return len;
}

// Start of the code point that ends just before `end`, or `end` when none does.
std::size_t start_before(std::string_view s, std::size_t end) {
    std::size_t start = end;
    while (start > 0 && end - start < 4) {
        --start;
        if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) return start;
    }
    return end;
}

}  // namespace

std::string_view trim_whitespace(std::string_view text) {
    // Printable ASCII at both ends (a currency code, an index name): nothing to trim.
    const auto printable = [](char c) { return c > 0x20 && c < 0x7F; };
    if (!text.empty() && printable(text.front()) && printable(text.back())) return text;
    std::size_t begin = 0;
    std::uint32_t c = 0;
    while (begin < text.size()) {
        std::size_t len = decode_at(text, begin, c);
        if (len == 0 || !is_space_code_point(c)) break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = start_before(text, end);
        if (start == end || start < begin) break;
        std::size_t len = decode_at(text, start, c);
        if (len != end - start || !is_space_code_point(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace corvane
