/*
 * Pins the char16_t string functions to the results of the Windows run time, where a long has 32
 * bits and a wide character 16. The tests go from parsing and printing numbers through case
 * folding, searching and formatting to code page conversion and path splitting. Most use tables or
 * literal results, and compare or print text as UTF-8 so that a failure can be read.
 */
#include "win/codepage.h"
#include "win/wide.h"

#include <cerrno>
#include <climits>
#include <gtest/gtest.h>

using win::toUtf8;

TEST(WideNumbers, WcstolGivesThirtyTwoBitResults)
{
    struct Case
    {
        const char16_t* text;
        int base;
        LONG value;
        // Counted from the start of the text, so leading blanks and the sign are included: two
        // spaces, a tab and "-42" make 6.
        size_t consumed;
        bool range;
    };
    // Out of range values clamp to the nearest limit, yet all their digits are consumed. "0x"
    // without a hex digit parses as the single "0", leaving end at the x. With no digits at all
    // nothing is consumed, not even a lone sign.
    const Case cases[] = {
        {u"123", 10, 123, 3, false},
        {u"  \t-42xyz", 10, -42, 6, false},
        {u"+7", 10, 7, 2, false},
        {u"2147483647", 10, INT32_MAX, 10, false},
        {u"2147483648", 10, INT32_MAX, 10, true},
        {u"-2147483648", 10, INT32_MIN, 11, false},
        {u"-2147483649", 10, INT32_MIN, 11, true},
        {u"99999999999999999999999", 10, INT32_MAX, 23, true},
        {u"0x1A", 0, 26, 4, false},
        {u"0x1A", 16, 26, 4, false},
        {u"017", 0, 15, 3, false},
        {u"0x", 16, 0, 1, false},
        {u"abc", 10, 0, 0, false},
        {u"", 10, 0, 0, false},
        {u"-", 10, 0, 0, false},
        {u"\u00a012", 10, 12, 3, false},
        {u"z", 36, 35, 1, false},
    };
    for (const Case& c : cases)
    {
        // A successful call does not reset errno, so a range error from the previous case would
        // leak into this one.
        errno = 0;
        char16_t* end = nullptr;
        EXPECT_EQ(wcstol(c.text, &end, c.base), c.value) << toUtf8(c.text);
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed) << toUtf8(c.text);
        EXPECT_EQ(errno == ERANGE, c.range) << toUtf8(c.text);
    }
}

TEST(WideNumbers, UnsignedAndAtoiForms)
{
    errno = 0;
    EXPECT_EQ(wcstoul(u"4294967295", nullptr, 10), 4294967295u);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(wcstoul(u"4294967296", nullptr, 10), 4294967295u);
    EXPECT_EQ(errno, ERANGE);
    // The minus sign is accepted and the value wraps modulo 2^32, so -1 gives the largest value.
    EXPECT_EQ(wcstoul(u"-1", nullptr, 10), 4294967295u);

    EXPECT_EQ(_wtoi(u" 12ab"), 12);
    EXPECT_EQ(_wtoi(u"3000000000"), INT_MAX);
    EXPECT_EQ(_wtoi(u"-3000000000"), INT_MIN);
    EXPECT_EQ(_wtol(u"-17"), -17);
    EXPECT_EQ(_wtoi64(u"9223372036854775807"), INT64_MAX);
    EXPECT_EQ(_wtoi(u"x"), 0);
}

TEST(WideNumbers, RealsUseDotWhateverTheLocale)
{
    char16_t* end = nullptr;
    const char16_t* text = u" 2.5e3abc";
    EXPECT_DOUBLE_EQ(wcstod(text, &end), 2500.0);
    // One blank and the five characters of "2.5e3" are consumed; parsing stops at the a.
    EXPECT_EQ(end, text + 6);
    EXPECT_DOUBLE_EQ(_wtof(u"-0.125"), -0.125);
    text = u"x1";
    EXPECT_EQ(wcstod(text, &end), 0.0);
    // Without a number, end goes back to the very start of the text.
    EXPECT_EQ(end, text);
}

TEST(WideNumbers, FormatsIntegersAsThirtyTwoBitRunTime)
{
    char16_t buf[80];
    EXPECT_EQ(std::u16string(_itow(-123, buf, 10)), u"-123");
    // Only base 10 writes a minus sign; other bases show the 32-bit pattern, hence eight f digits
    // and not sixteen.
    EXPECT_EQ(std::u16string(_itow(-1, buf, 16)), u"ffffffff");
    EXPECT_EQ(std::u16string(_itow(255, buf, 2)), u"11111111");
    EXPECT_EQ(std::u16string(_ltow(INT32_MIN, buf, 10)), u"-2147483648");
    EXPECT_EQ(std::u16string(_ultow(4294967295u, buf, 10)), u"4294967295");
    EXPECT_EQ(std::u16string(_ultow(35, buf, 36)), u"z");
    EXPECT_EQ(std::u16string(_i64tow(INT64_MIN, buf, 10)), u"-9223372036854775808");
    EXPECT_EQ(std::u16string(_itow(0, buf, 10)), u"0");
}

TEST(WideCase, CompareWithoutCaseFoldsAsciiAndLatin1)
{
    struct Case
    {
        const char16_t* a;
        const char16_t* b;
        int sign;
    };
    // The underscore (0x5F) shows the direction of folding: it sorts before a (0x61) but would
    // sort after A (0x41).
    const Case cases[] = {
        {u"abc", u"ABC", 0},
        {u"\u00c9t\u00c9", u"\u00e9t\u00e9", 0},    // É / é
        {u"\u00de", u"\u00fe", 0},                  // Þ / þ
        {u"\u00d7", u"\u00f7", -1},                 // × and ÷ are not a case pair
        {u"\u0100", u"\u0101", -1},                 // beyond Latin-1: ordinal
        {u"_", u"a", -1},                           // folded to lower case, as Windows
        {u"ab", u"abc", -1},
        {u"B", u"a", 1},
        {u"", u"", 0},
    };
    for (const Case& c : cases)
    {
        int r = _wcsicmp(c.a, c.b);
        // Only the sign of the result is promised, so it is reduced to -1, 0 or 1 before
        // comparing.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << toUtf8(c.a) << " / " << toUtf8(c.b);
    }
    EXPECT_EQ(_wcsnicmp(u"HELLOx", u"helloy", 5), 0);
    EXPECT_NE(_wcsnicmp(u"HELLOx", u"helloy", 6), 0);
    EXPECT_LT(wcscmp(u"a", u"\u00e9"), 0);
    EXPECT_GT(wcscmp(u"\xd800", u"a"), 0); // unsigned code units
    // The last letter and the sharp s stay as they are, because neither has a single upper case
    // form within Latin-1.
    char16_t text[] = u"Gr\u00fc\u00dfe \u00ff";
    EXPECT_EQ(std::u16string(_wcsupr(text)), u"GR\u00dc\u00dfE \u00ff");
    EXPECT_EQ(std::u16string(_wcslwr(text)), u"gr\u00fc\u00dfe \u00ff");
    EXPECT_EQ(towupper(u'\u00e0'), u'\u00c0');
}

TEST(WideStrings, CopySearchAndTokens)
{
    char16_t buf[8];
    wcsncpy(buf, u"ab", 5);
    // wcsncpy fills up to its count with zeros, here buf[2] to buf[4].
    EXPECT_EQ(buf[2], 0);
    EXPECT_EQ(buf[4], 0);
    wcscpy(buf, u"ab");
    wcscat(buf, u"cd");
    EXPECT_EQ(std::u16string(buf), u"abcd");
    EXPECT_EQ(wcslen(buf), 4u);
    EXPECT_EQ(wcschr(buf, u'c'), buf + 2);
    EXPECT_EQ(wcschr(buf, u'\0'), buf + 4);
    EXPECT_EQ(wcsrchr(u"a\\b\\c", u'\\') - u"a\\b\\c", 3);
    const char16_t* hay = u"find the needle";
    EXPECT_EQ(wcsstr(hay, u"needle"), hay + 9);
    EXPECT_EQ(wcsstr(hay, u"pin"), nullptr);

    // wcstok writes terminators into the text, so this must be a writable array. A null first
    // argument continues after the previous token, and runs of separators yield no empty tokens.
    char16_t list[] = u";a;;b c;";
    std::u16string tokens;
    for (char16_t* t = wcstok(list, u"; "); t; t = wcstok(nullptr, u"; "))
        tokens += std::u16string(t) + u"|";
    EXPECT_EQ(tokens, u"a|b|c|");
    EXPECT_TRUE(iswspace(u'\u3000'));
    EXPECT_FALSE(iswspace(u'x'));
}

TEST(WideFormat, ConversionsOfTheWideRunTime)
{
    struct Case
    {
        std::u16string got;
        const char16_t* expected;
    };
    int n = 0;
    // In a wide format %s takes wide text, while %S and %hs take narrow text. %hd keeps the low 16
    // bits: 70000 - 65536 = 4464. A width counts the sign, so %08.2f gives -0001.50, and %p prints
    // 16 upper case digits without a prefix.
    const Case cases[] = {
        {win::format(u"%s|%ls|%S|%hs", u"w\u00e9", u"l", "n\xc3\xa9", "h"), u"w\u00e9|l|n\u00e9|h"},
        {win::format(u"%d %i %u", -5, 7, 4294967295u), u"-5 7 4294967295"},
        {win::format(u"%ld %lu", static_cast<LONG>(-1), static_cast<ULONG>(3)), u"-1 3"},
        {win::format(u"%I64d %lld %I64u", INT64_MIN, 42LL, 18446744073709551615ULL),
         u"-9223372036854775808 42 18446744073709551615"},
        {win::format(u"%x %X %#x %o %#o", 255, 255, 255, 8, 8), u"ff FF 0xff 10 010"},
        {win::format(u"[%5d][%-5d][%05d][%+d][% d]", 42, 42, -42, 3, 3), u"[   42][42   ][-0042][+3][ 3]"},
        {win::format(u"[%.3d][%8.3d][%*d][%-*d]", 7, 7, 4, 1, 3, 2), u"[007][     007][   1][2  ]"},
        {win::format(u"[%10s][%-4s][%.2s]", u"abc", u"x", u"abcdef"), u"[       abc][x   ][ab]"},
        {win::format(u"%f %.2f %e %g %g", 1.5, 2.345, 12345.678, 0.0001, 1e20),
         u"1.500000 2.35 1.234568e+04 0.0001 1e+20"},
        {win::format(u"[%8.3f][%-8.1f][%08.2f]", 3.14159, 2.0, -1.5), u"[   3.142][2.0     ][-0001.50]"},
        {win::format(u"%c%c%C%hc", u'\u00e9', u'x', 'N', 'h'), u"\u00e9xNh"},
        {win::format(u"%p", reinterpret_cast<void*>(0xABCDEF)), u"0000000000ABCDEF"},
        {win::format(u"100%% %s", static_cast<const char16_t*>(nullptr)), u"100% (null)"},
        {win::format(u"%hd %hu", 70000, 70000), u"4464 4464"},
        {win::format(u"%zu %Iu", static_cast<size_t>(5), static_cast<size_t>(6)), u"5 6"},
        {win::format(u"%d%n", 1, &n), u"1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toUtf8(c.got), toUtf8(c.expected));
}

TEST(WideFormat, BufferedFormsReportTruncationAsTheWindowsRunTime)
{
    char16_t buf[6];
    EXPECT_EQ(swprintf(buf, 6, u"%d", 12345), 5);
    EXPECT_EQ(std::u16string(buf), u"12345");
    // Six digits and a terminator need seven units, so the call reports -1 but still leaves the
    // first five digits, terminated.
    EXPECT_EQ(swprintf(buf, 6, u"%d", 123456), -1);
    EXPECT_EQ(std::u16string(buf), u"12345");

    // The filler reveals whether the next call writes past its count of five into buf[5].
    for (char16_t& c : buf)
        c = u'#';
    EXPECT_EQ(_snwprintf(buf, 5, u"%s", u"abcde"), 5); // fits exactly: no terminator
    EXPECT_EQ(buf[5], u'#');
    EXPECT_EQ(_snwprintf(buf, 5, u"%s", u"abcdef"), -1);
    EXPECT_EQ(_snwprintf(buf, 6, u"%s", u"ab"), 2);
    EXPECT_EQ(std::u16string(buf), u"ab");
    // Only measures: "abc-10" has 6 units, terminator not counted.
    EXPECT_EQ(_scwprintf(u"%s-%d", u"abc", 10), 6);
}

TEST(WideStrings, NarrowToWideAtTheProcessCodePage)
{
    char16_t buf[8];
    // Four bytes become three units, as the accented letter takes two bytes in UTF-8. The count
    // leaves out the terminator.
    EXPECT_EQ(mbstowcs(buf, "h\xc3\xa9!", 8), 3u);
    EXPECT_EQ(std::u16string(buf), u"h\u00e9!");
    // With a null destination the limit is ignored and only the needed length is returned.
    EXPECT_EQ(mbstowcs(static_cast<char16_t*>(nullptr), "h\xc3\xa9!", 0), 3u);
    errno = 0;
    // The byte 0xFF can never occur in UTF-8, so the conversion fails as a whole.
    EXPECT_EQ(mbstowcs(buf, "\xff", 8), static_cast<size_t>(-1));
    EXPECT_EQ(errno, EILSEQ);
}

TEST(WidePaths, SplitKeepsTheDirectorySeparator)
{
    char16_t drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
    // The extension starts at the last dot after the last separator, so the dot in app.v2 stays
    // with the directory.
    _wsplitpath(u"C:\\Program Files\\app.v2\\host.exe", drive, dir, fname, ext);
    EXPECT_EQ(std::u16string(drive), u"C:");
    EXPECT_EQ(std::u16string(dir), u"\\Program Files\\app.v2\\");
    EXPECT_EQ(std::u16string(fname), u"host");
    EXPECT_EQ(std::u16string(ext), u".exe");
    // Forward slashes separate too; parts that are absent come back as empty strings.
    _wsplitpath(u"/opt/ktlov/bin/lovhost", drive, dir, fname, ext);
    EXPECT_EQ(std::u16string(drive), u"");
    EXPECT_EQ(std::u16string(dir), u"/opt/ktlov/bin/");
    EXPECT_EQ(std::u16string(fname), u"lovhost");
    EXPECT_EQ(std::u16string(ext), u"");
    char d[_MAX_DIR];
    // Parts passed as null are skipped, so a caller can ask for the directory alone.
    _splitpath("a/b.c/d", nullptr, d, nullptr, nullptr);
    EXPECT_STREQ(d, "a/b.c/");
}
