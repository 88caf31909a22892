/*
 * Pins down the text helpers: LIKE matching, searching outside brackets, host and port splitting,
 * password masking, placeholders, tokens, rounding, string duplication and bounded copies. Most
 * tests run a table of inputs through one function and print the failing input. The duplicating
 * functions hand back arrays that the caller owns, so their non-null results go straight into
 * unique_ptr. For the bounded functions the sizes are chosen so that the last character just fits
 * or just fails to.
 */
#include "dbdll/textutil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>

namespace
{
std::string utf8(const SWCharString& s) { return s.toUtf8(); }

// Fixes the wildcards for the tests below: '_' stands for one character, '%' for any run including
// an empty one, and '\' makes the next character literal.
bool like(const char16_t* text, const char16_t* pattern, bool caseSensitive = true)
{
    return MatchLikePattern(text, pattern, caseSensitive, u'_', u'%', u'\\') != 0;
}
} // namespace

TEST(MatchLikePattern, WildcardsEscapesAndCase)
{
    struct Case { const char16_t* text; const char16_t* pattern; bool caseSensitive; bool match; };
    // In "mississippi" against "%iss%ppi" the first '%' takes "m" and the second "issi". Against
    // "%abd", the text "abcabd" fails at its first "ab", so the '%' has to stretch over "abc" and
    // try again. An escape at the very end of a pattern has nothing to protect and is ignored:
    // "ab\" matches "ab" but not "abc".
    const Case cases[] = {
        {u"abc", u"a_c", true, true},     {u"ac", u"a_c", true, false},      {u"a", u"a%", true, true},
        {u"", u"%", true, true},           {u"", u"", true, true},            {u"x", u"", true, false},
        {u"a%", u"a\\%", true, true},      {u"ab", u"a\\%", true, false},     {u"abc", u"A%", false, true},
        {u"abc", u"A%", true, false},      {u"ab", u"ab\\", true, true},      {u"abc", u"ab\\", true, false},
        {u"a_b", u"a\\_b", true, true},    {u"axb", u"a\\_b", true, false},   {u"a\\b", u"a\\\\b", true, true},
        {u"mississippi", u"%iss%ppi", true, true}, {u"mississippi", u"%iss%ppx", true, false},
        {u"abc", u"%%%", true, true},      {u"a", u"a%%", true, true},        {u"abcabd", u"%abd", true, true},
        {u"SALES_2024", u"sales\\_%", false, true}, {u"SALESX2024", u"sales\\_%", false, false},
        {u"\u00e9t\u00e9", u"\u00c9T%", false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(like(c.text, c.pattern, c.caseSensitive), c.match)
            << utf8(c.text) << " LIKE " << utf8(c.pattern);
}

// A pattern of many multi wildcards that cannot match took time exponential in their number when each
// wildcard tried every split of the rest; it is now one pass per wildcard.
TEST(MatchLikePattern, ManyWildcardsStayLinear)
{
    // The text has no 'b', so the final literal can never match and every wildcard is put to the
    // test before the answer is no.
    const std::u16string text(20000, u'a');
    std::u16string pattern;
    for (int i = 0; i < 200; ++i)
        pattern += u"%a";
    pattern += u"b";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(like(text.c_str(), pattern.c_str()));
    // The limit is generous so that a slow machine passes, while exponential work would still
    // overrun it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(MatchesAnyPattern, FirstMatchingPatternInListOrder)
{
    // An empty list matches nothing, whereas an empty pattern in the list matches an empty text.
    EXPECT_FALSE(MatchesAnyPattern(u"abc", {}, true, u'_', u'%', u'\\'));
    EXPECT_TRUE(MatchesAnyPattern(u"abc", {u"x%", u"%c"}, true, u'_', u'%', u'\\'));
    EXPECT_FALSE(MatchesAnyPattern(u"abc", {u"x%", u""}, true, u'_', u'%', u'\\'));
    EXPECT_TRUE(MatchesAnyPattern(u"", {u"x%", u""}, true, u'_', u'%', u'\\'));
}

TEST(TextSearch, StartsWithLastSubstringAndBrackets)
{
    EXPECT_TRUE(StartsWith(u"Orders", u"Orders", true));
    EXPECT_FALSE(StartsWith(u"Ord", u"Orders", true));
    EXPECT_TRUE(StartsWith(u"Orders", u"", true));
    EXPECT_TRUE(StartsWith(u"Orders", u"oRD", false));
    EXPECT_FALSE(StartsWith(u"Orders", u"oRD", true));

    const SWCharString aaa(u"aaa");
    // Occurrences may overlap: "aa" is found at 0 and 1, and the later one counts. No match gives
    // end().
    EXPECT_EQ(aaa.indexOf(FindLastSubstring(aaa, u"aa")), 1u);
    EXPECT_EQ(FindLastSubstring(aaa, u"b"), aaa.end());

    // An expected position of -1 stands for end(), the result when no such character lies outside
    // brackets.
    struct Case { const char16_t* text; char16_t ch; const char16_t* open; const char16_t* close; bool forward; int at; };
    // The n-th opening character pairs with the n-th closing one, and both may be the same, as
    // with quotes. In "a,(b,(c,d)),e" the commas at 4 and 7 are nested, so the backward search
    // gives 11. In "x.[a.b].y" the dot at 4 is skipped: forward gives 1, backward 7.
    const Case cases[] = {
        {u"f(a,b),c", u',', u"(", u")", true, 6},    {u"f(a,b),c", u',', u"(", u")", false, 6},
        {u"a,(b,(c,d)),e", u',', u"(", u")", false, 11}, {u"(a,b)", u',', u"(", u")", true, -1},
        {u"'a.b'.c", u'.', u"'", u"'", true, 5},     {u"a.b", u'.', u"", u"", true, 1},
        {u"x.[a.b].y", u'.', u"([", u")]", true, 1}, {u"x.[a.b].y", u'.', u"([", u")]", false, 7},
        {u"abc", u',', u"(", u")", true, -1},
    };
    for (const Case& c : cases)
    {
        // The result is an iterator into this string, so the string needs a name and must outlive
        // the search.
        const SWCharString text(c.text);
        const auto it = FindCharOutsideBrackets(text, c.ch, c.open, c.close, c.forward);
        EXPECT_EQ(it == text.end() ? -1 : static_cast<int>(text.indexOf(it)), c.at) << utf8(c.text);
    }
}

TEST(SplitHostAndPort, NamesAddressesAndBrackets)
{
    struct Case { const char16_t* text; const char16_t* host; const char16_t* port; bool ok; };
    // A port of "-1" means that none was given, while "db:" gives an empty one. Several colons
    // without brackets are taken as a bare address, so "fe80::1" is all host. An unpaired bracket
    // fails, with the whole text as host.
    const Case cases[] = {
        {u"db:1521", u"db", u"1521", true},       {u"db", u"db", u"-1", true},
        {u"db:", u"db", u"", true},               {u"[::1]:5000", u"::1", u"5000", true},
        {u"[::1]", u"::1", u"-1", true},          {u"fe80::1", u"fe80::1", u"-1", true},
        {u"[fe80::1", u"[fe80::1", u"-1", false}, {u"fe80::1]:80", u"fe80::1]:80", u"-1", false},
    };
    for (const Case& c : cases)
    {
        SWCharString host, port;
        EXPECT_EQ(SplitHostAndPort(c.text, host, port) != FALSE, c.ok) << utf8(c.text);
        EXPECT_EQ(host, c.host) << utf8(c.text);
        EXPECT_EQ(port, c.port) << utf8(c.text);
    }
}

TEST(MaskConnectionStringPasswords, OnlyPasswordValuesAreMasked)
{
    struct Case { const char16_t* in; const char16_t* out; };
    // Each masked character becomes one star, so the length is kept. The blank after '=' stays,
    // but the one after "hunter2" counts as part of the value and makes eight stars. Quotes stay
    // visible, and a semicolon between them is masked with the rest. "NEWPWD value" has no '='
    // after the keyword and is passed over.
    const Case cases[] = {
        {u"UID=sa;PWD=secret;DSN=sales", u"UID=sa;PWD=******;DSN=sales"},
        {u"uid=sa; password = hunter2 ;dsn=x", u"uid=sa; password = ********;dsn=x"},
        {u"PWD=\"a;b\";DSN=x", u"PWD=\"***\";DSN=x"},
        {u"PWD='ab'", u"PWD='**'"},
        {u"PWD=x;DSN=sales", u"PWD=***********"},
        {u"NEWPWD value;PWD=ab;x", u"NEWPWD value;PWD=**;x"},
        {u"XPWD=ab", u"XPWD=**"},
        {u"Passwd=abc", u"Passwd=***"},
        {u"UID=sa;DSN=sales", u"UID=sa;DSN=sales"},
        {u"PWD=", u"PWD="},
        {u"", u""},
    };
    for (const Case& c : cases)
    {
        SWCharString out;
        EXPECT_EQ(MaskConnectionStringPasswords(out, c.in), c.out) << utf8(c.in);
    }
    SWCharString masked;
    EXPECT_EQ(MaskText(masked, u"abc"), u"***");
    EXPECT_EQ(MaskText(masked, u""), u"");
}

// "%1" is also the start of "%10", "%11" and "%12". Replacing it first would turn "%12" into
// "<1>2", so the numbers are filled in from the highest down.
TEST(Placeholders, HighestNumberFirstAndMissingOnesSkipped)
{
    std::vector<SWCharString> items;
    for (int i = 1; i <= 12; ++i)
        items.push_back(SWCharString(u"<") + SWCharString::fromUtf8(std::to_string(i)) + u">");
    SWCharString message(u"%12 %1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11");
    ReplacePlaceholders(message, items);
    EXPECT_EQ(message, u"<12> <1> <2> <3> <4> <5> <6> <7> <8> <9> <10> <11>");

    // The text has no "%2", so the item "b" is dropped without disturbing the others.
    SWCharString gap(u"%1 and %3");
    ReplacePlaceholders(gap, {u"a", u"b", u"c"});
    EXPECT_EQ(gap, u"a and c");

    // The single form fills in the first "%1" only and leaves the second.
    SWCharString one(u"table %1 not found, %1");
    ReplacePlaceholder(one, u"T");
    EXPECT_EQ(one, u"table T not found, %1");
}

TEST(TextHelpers, TokensBlanksAndRounding)
{
    std::vector<SWCharString> list{u"first"};
    // Each character of the delimiter text separates on its own, and empty tokens are dropped.
    // Tokens are appended after what the list already holds.
    TokenizeToList(u"a, b,,c", u", ", list);
    EXPECT_EQ(list, (std::vector<SWCharString>{u"first", u"a", u"b", u"c"}));
    TokenizeToList(u"", u",", list);
    EXPECT_EQ(list.size(), 4u);

    const SWCharString text(u" \t\r\nx");
    auto it = text.begin();
    // The iterator is moved in place and stops at the given end, so text of blanks alone must not
    // be dereferenced afterwards.
    SkipBlanks(it, text.end());
    EXPECT_EQ(*it, u'x');
    const SWCharString blanks(u"  ");
    auto end = blanks.begin();
    SkipBlanks(end, blanks.end());
    EXPECT_EQ(end, blanks.end());

    // A double keeps 15 significant digits: nine before the point here leave six after it. A float
    // keeps seven, which is why 0.1f gives 0.1 and not the digits its widening to double would
    // bring in.
    EXPECT_DOUBLE_EQ(RoundToSignificantDigits(123456789.123456789), 123456789.123457);
    EXPECT_DOUBLE_EQ(RoundToSignificantDigits(2.0 / 3.0), 0.666666666666667);
    EXPECT_DOUBLE_EQ(RoundToSignificantDigits(1234.5678f), 1234.568);
    EXPECT_DOUBLE_EQ(RoundToSignificantDigits(0.1f), 0.1);
    EXPECT_EQ(RoundToSignificantDigits(-2.5), -2.5);
    EXPECT_EQ(RoundToSignificantDigits(0.0), 0.0);
    // A subnormal number has no finite scaling factor: it comes back as it is, not as NaN.
    EXPECT_EQ(RoundToSignificantDigits(4.9e-324), 4.9e-324);
}

TEST(Duplicates, WideNarrowAndMultiByte)
{
    // Null stays null, but an empty text gets an allocated array holding just the terminator.
    EXPECT_EQ(DupWideString(nullptr), nullptr);
    std::unique_ptr<char16_t[]> empty(DupWideString(u""));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], 0);
    std::unique_ptr<char[]> narrow(DupNarrowString("abc"));
    EXPECT_STREQ(narrow.get(), "abc");

    std::unique_ptr<char16_t[]> wide(DupNarrowToWideString("caf\xc3\xa9"));
    EXPECT_EQ(std::u16string(wide.get()), u"caf\u00e9");
    // Malformed UTF-8 gives an empty text, not null. The odd errno value shows that the failed
    // conversion leaves errno as the caller had it.
    errno = 77;
    std::unique_ptr<char16_t[]> broken(DupNarrowToWideString("a\xff"));
    EXPECT_EQ(std::u16string(broken.get()), u"");
    EXPECT_EQ(errno, 77);

    // Unlike the duplicates above, this conversion answers null for an empty text as well as for a
    // null one or an unknown code page.
    EXPECT_EQ(MultiByteToNewWideString(CP_UTF8, ""), nullptr);
    EXPECT_EQ(MultiByteToNewWideString(CP_UTF8, nullptr), nullptr);
    std::unique_ptr<char16_t[]> latin(NewWideStringFromMultiByte("\xe9", CP_WINDOWS_1252));
    EXPECT_EQ(std::u16string(latin.get()), u"\u00e9");
    EXPECT_EQ(MultiByteToNewWideString(12345, "abc"), nullptr);
}

TEST(BoundedNarrowCopies, WholeCharactersAndTheTerminator)
{
    char buffer[8];
    // Filled with 'x' so that a terminator found later must have been written by the call.
    std::memset(buffer, 'x', sizeof buffer);
    // The size counts the terminator, so 1 leaves room for nothing else, and 0 or a null target is
    // refused with null.
    EXPECT_EQ(CopyStringBounded(buffer, "abc", 1), buffer);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(CopyStringBounded(nullptr, "abc", 4), nullptr);
    EXPECT_EQ(CopyStringBounded(buffer, "abc", 0), nullptr);
    CopyStringBounded(buffer, nullptr, 4);
    EXPECT_STREQ(buffer, "");
    // A two-byte character that does not fit before the terminator is left out whole.
    CopyStringBounded(buffer, "ab\xc3\xa9", 4);
    EXPECT_STREQ(buffer, "ab");
    CopyStringBounded(buffer, "ab\xc3\xa9", 5);
    EXPECT_STREQ(buffer, "ab\xc3\xa9");

    char joined[6] = "ab";
    // The result points to where the appended text begins. Two characters, three more and the
    // terminator fill the six bytes, so "fg" is cut off.
    EXPECT_EQ(AppendStringBounded(joined, "cdefg", sizeof joined), joined + 2);
    EXPECT_STREQ(joined, "abcde");
    // Without a terminator inside the given size there is no end to append to, so the result is
    // null.
    char full[3] = {'a', 'b', 'c'};
    EXPECT_EQ(AppendStringBounded(full, "d", sizeof full), nullptr);
    EXPECT_EQ(AppendStringBounded(joined, nullptr, sizeof joined), joined);

    EXPECT_EQ(CompareNarrowStrings(nullptr, ""), 0);
    // Bytes compare as unsigned: 0x61 sorts before 0xe9, which would be negative as a signed char.
    EXPECT_EQ(CompareNarrowStrings("a", "\xe9"), -1);
    EXPECT_EQ(CompareNarrowStrings("ab", "a"), 1);
    EXPECT_EQ(NarrowStringLength(nullptr), 0u);
}

TEST(CompatFunctions, NeverWritePastTheirSizes)
{
    // The directory buffer holds three characters and a terminator. "\a\" fits exactly, while
    // "\abc\" reports ERANGE and keeps the first three, still terminated.
    char16_t drive[3], dir[4], name[16], ext[8];
    EXPECT_EQ(SplitPathWideCompat(u"C:\\a\\file.txt", drive, 3, dir, 4, name, 16, ext, 8), 0);
    EXPECT_EQ(std::u16string(dir), u"\\a\\");
    EXPECT_EQ(std::u16string(name), u"file");
    EXPECT_EQ(SplitPathWideCompat(u"C:\\abc\\file.txt", drive, 3, dir, 4, name, 16, ext, 8), ERANGE);
    EXPECT_EQ(std::u16string(dir), u"\\ab");
    char d[3], p[8], f[8], e[8];
    EXPECT_EQ(SplitPathCompat("/x/y.z", d, 3, p, 8, f, 8, e, 8), 0);
    EXPECT_STREQ(e, ".z");

    char small[4] = "";
    EXPECT_EQ(CopyStringCompat(small, sizeof small, "abc"), 0);
    // The four bytes are already full, so the append fails and leaves the text untouched.
    EXPECT_EQ(AppendStringCompat(small, sizeof small, "d"), ERANGE);
    EXPECT_STREQ(small, "abc");

    char16_t wide[8];
    size_t count = 0;
    EXPECT_EQ(MultiByteToWideCompat(&count, wide, 8, "abc", 8), 0);
    // The count includes the terminator: three characters and one.
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(std::u16string(wide), u"abc");
    EXPECT_EQ(MultiByteToWideCompat(&count, wide, 8, "\xff", 8), EILSEQ);
}

TEST(ByteBuffer, ClearReleasesAndZeroesAllButTheFirstMember)
{
    ByteBuffer buffer;
    buffer.reserved = 7;
    // Allocated with new[] because the buffer takes ownership and frees it, in clear() or in its
    // destructor.
    buffer.data = new BYTE[4];
    buffer.size = 4;
    buffer.capacity = 4;
    EXPECT_EQ(buffer.clear(), 0);
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.size + buffer.capacity, 0u);
    EXPECT_EQ(buffer.reserved, 7u);
    buffer.data = new BYTE[2]; // released by the destructor
}
