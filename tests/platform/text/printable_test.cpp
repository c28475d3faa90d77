// Text from files and arguments as the programs print it: control characters escaped, UTF-8 kept.
#include "platform/text/printable.h"

#include <gtest/gtest.h>

namespace {

TEST(PrintableText, EscapesEveryControlAndKeepsUtf8) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain name.mid", "plain name.mid"},
        {"ゲーム曲 – café", "ゲーム曲 – café"},
        {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},  // sets a terminal's title
        {"\x1b[2J", "\\x1b[2J"},                     // clears the screen
        {std::string("a\0b", 3), "a\\x00b"},
        {"\t\n\r\x7f", "\\x09\\x0a\\x0d\\x7f"},
        {"\xc2\x9b"
         "2J\xc2\x80\xc2\x9f\xc2\xa0",
         "\\x9b2J\\x80\\x9f\xc2\xa0"},  // C1; NBSP kept
        {"\x9b"
         "2J",
         "\\x9b2J"},                               // a lone byte that is no character
        {"\x83\x51\x81\x5b", "\\x83Q\\x81["},      // CP932 bytes
        {"\xe3\x81", "\\xe3\\x81"},                // a character cut short
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},       // a surrogate
        {"\xf0\x9f\x8e\xb5", "\xf0\x9f\x8e\xb5"},  // outside the BMP
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orvane::text::Printable(c.in), c.out) << c.out;
    }
}

}  // namespace
