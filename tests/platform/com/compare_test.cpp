/*
 * Checks how VarBstrCmp orders texts and how VarCmp orders values of mixed types, mostly by
 * running tables of left side, right side and expected result. Texts follow dictionary order and
 * not their code units, with flags to ignore case or symbols. Null strings count as empty, whereas
 * a VT_NULL variant gives a result of its own, VARCMP_NULL.
 */
#include "com/comsupport.h"

#include <gtest/gtest.h>

TEST(VarBstrCmp, OrderOfTexts)
{
    struct Case
    {
        const char16_t* left;
        const char16_t* right;
        ULONG flags;
        HRESULT expected;
    };
    // By code units 'B' (0x42) would come before 'a' (0x61); here the letters decide first and
    // case only breaks a tie. In "Ab" against "aa" the second letters therefore outweigh the
    // capital. The hyphen in "co-op" weighs less than the letters: compared in place it would put
    // "co-op" first, since symbols sort before letters.
    const Case cases[] = {
        {u"abc", u"abc", 0, VARCMP_EQ},
        {u"abc", u"ABC", 0, VARCMP_LT}, // case counts without flags, lower first
        {u"abc", u"ABC", NORM_IGNORECASE, VARCMP_EQ},
        {u"a", u"B", 0, VARCMP_LT}, // letters before case
        {u"Ab", u"aa", 0, VARCMP_GT},
        {u"abc", u"abd", 0, VARCMP_LT},
        {u"ab", u"abc", 0, VARCMP_LT},
        {u"9", u"a", 0, VARCMP_LT}, // digits before letters
        {u"_", u"1", 0, VARCMP_LT}, // symbols before digits
        {u"Z", u"_", 0, VARCMP_GT},
        {u"coop", u"co-op", 0, VARCMP_LT},
        {u"\u00e9", u"f", 0, VARCMP_LT}, // an accented letter sorts with its base letter
        {u"\u00c9T\u00c9", u"\u00e9t\u00e9", NORM_IGNORECASE, VARCMP_EQ},
        {u"password", u"Password", 0, VARCMP_LT},
        {u"a b", u"ab", NORM_IGNORESYMBOLS, VARCMP_EQ},
    };
    for (const Case& c : cases)
    {
        _bstr_t l(c.left), r(c.right);
        EXPECT_EQ(VarBstrCmp(l, r, LOCALE_USER_DEFAULT, c.flags), c.expected)
            << static_cast<const char*>(l) << " vs " << static_cast<const char*>(r);
    }
}

TEST(VarBstrCmp, NullIsEmpty)
{
    BSTR empty = SysAllocString(u"");
    // A null pointer and an allocated string of length zero are different BSTRs but compare as
    // equal.
    EXPECT_EQ(VarBstrCmp(nullptr, empty, LOCALE_USER_DEFAULT, 0), VARCMP_EQ);
    EXPECT_EQ(VarBstrCmp(nullptr, nullptr, LOCALE_USER_DEFAULT, 0), VARCMP_EQ);
    _bstr_t a(u"a");
    EXPECT_EQ(VarBstrCmp(nullptr, a, LOCALE_USER_DEFAULT, 0), VARCMP_LT);
    SysFreeString(empty);
}

TEST(VarCmp, NumbersTextsAndNull)
{
    _variant_t nullValue;
    // VT_NULL carries no data, so setting the type alone is enough. It differs from VT_EMPTY, the
    // type of a fresh _variant_t.
    nullValue.vt = VT_NULL;
    struct Case
    {
        _variant_t left;
        _variant_t right;
        HRESULT expected;
    };
    // 18446744073709551615 and -1 have the same 64 bits, so the comparison must respect the sign
    // to find the first greater. True is stored as -1 and so equals it. An empty variant counts as
    // 0 beside a number and as "" beside a text. Number against text is settled by type: 5 is less
    // than "1".
    const Case cases[] = {
        {_variant_t(int32_t{1}), _variant_t(2.5), VARCMP_LT},
        {_variant_t(3.0), _variant_t(int64_t{3}), VARCMP_EQ},
        {_variant_t(uint64_t{18446744073709551615u}), _variant_t(int64_t{-1}), VARCMP_GT},
        {_variant_t(true), _variant_t(int32_t{-1}), VARCMP_EQ},
        {_variant_t(), _variant_t(int32_t{0}), VARCMP_EQ},
        {_variant_t(u"b"), _variant_t(u"a"), VARCMP_GT},
        {_variant_t(), _variant_t(u""), VARCMP_EQ},
        {_variant_t(int32_t{5}), _variant_t(u"1"), VARCMP_LT}, // a number is less than any text
        {_variant_t(u"1"), _variant_t(int32_t{5}), VARCMP_GT},
        {nullValue, _variant_t(int32_t{1}), VARCMP_NULL},
        {_variant_t(u"x"), nullValue, VARCMP_NULL},
    };
    for (const Case& c : cases)
    {
        _variant_t l = c.left, r = c.right;
        EXPECT_EQ(VarCmp(&l, &r, LOCALE_USER_DEFAULT, 0), c.expected);
    }
    _variant_t upper(u"ABC"), lower(u"abc");
    // The flags reach the text comparison; without this one "abc" would sort before "ABC".
    EXPECT_EQ(VarCmp(&upper, &lower, LOCALE_USER_DEFAULT, NORM_IGNORECASE), VARCMP_EQ);
}
