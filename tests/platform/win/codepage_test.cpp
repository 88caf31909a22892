/*
 * Checks the Windows-style conversions between bytes in a code page and UTF-16 text, along with
 * the stepping and lead-byte functions. Two helpers follow the usual two-call pattern, first
 * asking for the size and then converting, and the tests call the functions directly where the
 * sizes, flags or errors themselves matter. A conversion that fails returns 0 and leaves the
 * reason in GetLastError.
 */
#include "win/codepage.h"
#include "win/errors.h"
#include "win/lasterror.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
// A null buffer makes the first call return the length needed, and the second must then fill
// exactly that many units. A size of 0, whether from empty or refused input, gives an empty string
// without a second call.
std::u16string toWide(UINT cp, const std::string& bytes, DWORD flags = 0)
{
    int n = MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(n), u'\0');
    if (n > 0)
    {
        EXPECT_EQ(MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), n), n);
    }
    return out;
}

// usedDefault must stay null for UTF-8, which rejects the call otherwise; only the single-byte
// pages report through it.
std::string toNarrow(UINT cp, const std::u16string& text, BOOL* usedDefault = nullptr)
{
    int n = WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, usedDefault);
    std::string out(static_cast<size_t>(n), '\0');
    if (n > 0)
    {
        EXPECT_EQ(WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                                      usedDefault),
                  n);
    }
    return out;
}
} // namespace

TEST(CodePages, RoundTrips)
{
    struct Case
    {
        UINT codePage;
        std::string bytes;
        std::u16string text;
    };
    // The UTF-8 row has sequences of one to four bytes, and the last becomes a surrogate pair, so
    // 10 bytes give 5 units. In 1252, byte 0x80 is the euro sign and 0x81 passes through as
    // U+0081, while 28591 maps each byte to the code point of the same value.
    const Case cases[] = {
        {CP_UTF8, "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", u"a\u00e9\u20ac\U0001F600"},
        {CP_ACP, "\xc3\x9f", u"\u00df"},
        {CP_THREAD_ACP, "x", u"x"},
        {1252, "\x80\x8a\x9f\xe9\x81", u"\u20ac\u0160\u0178\u00e9\u0081"},
        {28591, "\x80\xe9\xff", u"\u0080\u00e9\u00ff"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(toWide(c.codePage, c.bytes), c.text) << c.codePage;
        EXPECT_EQ(toNarrow(c.codePage, c.text), c.bytes) << c.codePage;
    }
    // 65001 is UTF-8, which is why the CP_ACP row above decodes two bytes into one character.
    EXPECT_EQ(GetACP(), 65001u);
}

TEST(CodePages, SizeQueriesCountTheTerminatorOnlyForMinusOne)
{
    // With -1 the terminator is counted: two characters and the null make 3. With an explicit
    // length of 3 bytes only the two characters count.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xc3\xa9", -1, nullptr, 0), 3);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xc3\xa9", 3, nullptr, 0), 2);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"h\u00e9", -1, nullptr, 0, nullptr, nullptr), 4);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\U0001F600", 2, nullptr, 0, nullptr, nullptr), 4);

    char16_t small[2];
    // Cleared so that the next check cannot pass on an error left over from an earlier call.
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, small, 2), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    char narrow[3];
    // The euro sign takes 3 bytes in UTF-8 and the terminator a fourth, so a buffer of 3 is one
    // too small.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20ac", -1, narrow, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    char16_t out[4];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, out, 4), 3);
    EXPECT_EQ(std::u16string(out), u"ab");
}

TEST(CodePages, InvalidInput)
{
    // Invalid UTF-8 becomes U+FFFD, one per maximal invalid sequence; with MB_ERR_INVALID_CHARS it fails.
    const std::string invalid[] = {"\xff", "\xc0\xaf", "\xe0\x80\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"};
    for (const std::string& bytes : invalid)
    {
        // The brackets show that decoding picks up again after the bad bytes and does not swallow
        // a valid neighbour.
        std::u16string decoded = toWide(CP_UTF8, "<" + bytes + ">");
        EXPECT_EQ(decoded.front(), u'<');
        EXPECT_EQ(decoded.back(), u'>');
        EXPECT_NE(decoded.find(u'\uFFFD'), std::u16string::npos);
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                      nullptr, 0),
                  0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    }
    // The first two bytes begin a three-byte sequence that x interrupts; together they become one
    // U+FFFD, and x survives.
    EXPECT_EQ(toWide(CP_UTF8, "\xe2\x82x"), u"\uFFFDx");

    // An unpaired surrogate becomes U+FFFD in UTF-8, or fails with WC_ERR_INVALID_CHARS.
    EXPECT_EQ(toNarrow(CP_UTF8, u"a\xd800z"), "a\xef\xbf\xbdz");
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, u"\xdc00", 1, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));

    // A character with no byte in a single-byte page becomes the default character.
    BOOL used = FALSE;
    EXPECT_EQ(toNarrow(1252, u"a\u0101\u20ac", &used), "a?\x80");
    EXPECT_TRUE(used);
    EXPECT_EQ(toNarrow(28591, u"\u20ac", &used), "?");
    EXPECT_TRUE(used);
    // The flag is still true from the call before, so this also shows that it is reset when no
    // default character was needed.
    toNarrow(28591, u"\u00ff", &used);
    EXPECT_FALSE(used);
    char out[4];
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"\u0101", 1, out, 4, "#", nullptr), 1);
    EXPECT_EQ(out[0], '#');

    // UTF-8 takes no default character; an unknown code page and an empty source are refused.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, out, 4, nullptr, &used), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(MultiByteToWideChar(437, 0, "a", 1, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a", 0, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(CodePages, CharNextStepsOverWholeSequences)
{
    // The characters take 1, 2 and 3 bytes, so the steps land on offsets 1, 3 and 6. At the
    // terminator the pointer stays where it is, so a loop over the text must test for the null
    // itself.
    const char* text = "a\xc3\xa9\xe2\x82\xac";
    EXPECT_EQ(CharNextA(text), text + 1);
    EXPECT_EQ(CharNextA(text + 1), text + 3);
    EXPECT_EQ(CharNextA(text + 3), text + 6);
    EXPECT_EQ(CharNextA(text + 6), text + 6);
    EXPECT_FALSE(IsDBCSLeadByte(0xC3));
    EXPECT_EQ(win::fromUtf8(win::toUtf8(u"\u00e9\U0001F600")), u"\u00e9\U0001F600");
}
