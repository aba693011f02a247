// Cutting a text to a number of code points with a closing ellipsis.
#include <gtest/gtest.h>

#include "platform/utf8.h"

// Runs a table of texts and maxima through the cut and compares the exact results. The ellipsis
// itself counts as one code point: "abcd" at 3 keeps two letters, and a maximum of 0 leaves no
// room even for it.
TEST(TruncateWithEllipsis, CountsCodePointsAndEndsExactlyAtTheMaximum) {
    struct Case {
        std::string text;
        size_t max;
        std::string want;
    } cases[] = {
        {"abc", 3, "abc"},
        {"abcd", 3, "ab…"},
        {std::string(30, 'x'), 28, std::string(30, 'x').substr(0, 27) + "…"},
        {std::string(28, 'x'), 28, std::string(28, 'x')},
        {"ééééé", 4, "ééé…"},
        {"日本語テキスト", 7, "日本語テキスト"},
        {"日本語テキスト", 3, "日本…"},
        {"a😀b😀c", 4, "a😀b…"},
        {"", 5, ""},
        {"ab", 1, "…"},
        {"ab", 0, ""},
    };
    for (const Case& c : cases) {
        std::string got = truncate_with_ellipsis(c.text, c.max);
        EXPECT_EQ(got, c.want) << c.text << " / " << c.max;
        // A cut inside a multi-byte character would leave a broken sequence.
        EXPECT_TRUE(utf8_is_valid(got)) << c.text;
    }
}
