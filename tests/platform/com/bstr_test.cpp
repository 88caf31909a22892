/*
 * Checks that a BSTR's length comes from its stored byte count, that null counts as empty, and
 * that a string can be reallocated from its own text.
 */
#include "com/bstr.h"

#include <cstring>
#include <gtest/gtest.h>

TEST(Bstr, KeepsEmbeddedZerosAndOddByteLengths)
{
    const OLECHAR text[] = {u'a', 0, u'b'};
    BSTR s = SysAllocStringLen(text, 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(s[1], 0);
    // The terminator follows the three counted characters.
    EXPECT_EQ(s[3], 0);
    SysFreeString(s);

    BSTR bytes = SysAllocStringByteLen("abc", 3);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(SysStringByteLen(bytes), 3u);
    // Three bytes hold one whole character; the odd byte is dropped from the count.
    EXPECT_EQ(SysStringLen(bytes), 1u);
    EXPECT_EQ(std::memcmp(bytes, "abc", 4), 0);
    SysFreeString(bytes);
}

TEST(Bstr, NullIsEmpty)
{
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    SysFreeString(nullptr);
}

TEST(Bstr, ReallocFromItsOwnCharacters)
{
    BSTR s = SysAllocString(u"hello world");
    // The source lies inside the string being replaced, so the copy must be made before the old
    // string is freed.
    ASSERT_TRUE(SysReAllocString(&s, s + 6));
    EXPECT_EQ(std::u16string(s), u"world");
    SysFreeString(s);
}
