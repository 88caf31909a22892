/*
 * Runs a table of texts through EndsWith: letter case matters only with the flag set, a suffix
 * longer than its text does not match, and an empty suffix matches both a filled and an empty
 * text.
 */
#include "module/endswith.h"

#include <gtest/gtest.h>

TEST(EndsWith, SuffixWithAndWithoutCase)
{
    struct Case
    {
        const char16_t* text;
        const char16_t* suffix;
        bool caseSensitive;
        bool expected;
    };
    const Case cases[] = {
        {u"abcSERVER", u"SERVER", true, true},  {u"xyzserver", u"SERVER", true, false},
        {u"xyzserver", u"SERVER", false, true}, {u"RVER", u"SERVER", false, false},
        {u"", u"", true, true},                 {u"abc", u"", false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EndsWith(SWCharString(c.text), SWCharString(c.suffix), c.caseSensitive), c.expected)
            << SWCharString(c.text).toUtf8() << " / " << SWCharString(c.suffix).toUtf8();
}
