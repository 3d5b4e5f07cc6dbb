#include "foundation/text/readable_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

std::string repeated(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

TEST(ReadableText, EscapesAndCutsByCharacters) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"SOFR", "SOFR"},
        {"", ""},
        {std::string("a\0b\n\x7f", 5), "a\\x00b\\x0a\\x7f"},
        // Bytes that are no UTF-8 (a stray continuation, a cut sequence, an encoded surrogate).
        {"a\x80z", "a\\x80z"},
        {"\xc3", "\\xc3"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {repeated("x", 400), repeated("x", 400)},
        {repeated("x", 401), repeated("x", 400) + "... (401 characters)"},
        // Characters, not bytes, are counted and cut: no character is split.
        {repeated("\u00e9", 400), repeated("\u00e9", 400)},
        {repeated("\u00e9", 1'000'000), repeated("\u00e9", 400) + "... (1000000 characters)"},
        {repeated("\U0001F600", 401), repeated("\U0001F600", 400) + "... (401 characters)"},
        // Characters that break, reorder or hide part of a shown line; their neighbours
        // are shown as they are.
        {"\u2028TARGET\u2029", "\\u2028TARGET\\u2029"},
        {"SO\u200eFR\u200f", "SO\\u200eFR\\u200f"},
        {"\u202a\u202e\u2066\u2069\u0085", "\\u202a\\u202e\\u2066\\u2069\\u0085"},
        {"\ufeffUSD\u200b\u00ad\u2060\u206a", "\\ufeffUSD\\u200b\\u00ad\\u2060\\u206a"},
        {"SOFR\U000E0001\U000E007F", "SOFR\\U000e0001\\U000e007f"},
        {"\u2027\u202f\u200a\u2070\u00a0\ufefe", "\u2027\u202f\u200a\u2070\u00a0\ufefe"},
    };
    for (const Case& c : cases) EXPECT_EQ(readable_text(c.text), c.shown) << c.shown;
}

TEST(ReadableText, HeadOfALongerTextSaysItsLength) {
    EXPECT_EQ(readable_text("abc", 3), "abc");
    EXPECT_EQ(readable_text(repeated("y", 60), 2'000'000), repeated("y", 60) + "... (2000000 characters)");
    // A head the caller escaped its own way is shown whole.
    EXPECT_EQ(readable_text("\\udcff", 1), "\\udcff");
}

}  // namespace
}  // namespace corvane
