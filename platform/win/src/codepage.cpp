// Code-page conversions. Each conversion decodes the source into code points and encodes them into the
// target, counting when there is no output buffer; no state outlives a call.
#include "win/codepage.h"

#include "win/errors.h"
#include "win/lasterror.h"

#include <cstring>

namespace
{
// Windows-1252 0x80..0x9F; the five undefined bytes map to the C1 control of the same value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The conversions behind the code page numbers. Several numbers can share one, and Unknown makes
// both conversion functions refuse the call.
enum class Page
{
    Utf8,
    Cp1252,
    Latin1,
    Unknown,
};

// The ANSI, OEM and thread pages all resolve to UTF-8, which must stay in step with what GetACP
// and GetOEMCP report.
Page pageOf(UINT codePage)
{
    switch (codePage)
    {
    case CP_ACP:
    case CP_OEMCP:
    case CP_THREAD_ACP:
    case CP_UTF8:
        return Page::Utf8;
    case CP_WINDOWS_1252:
        return Page::Cp1252;
    case CP_ISO_8859_1:
        return Page::Latin1;
    default:
        return Page::Unknown;
    }
}

// Stands in for malformed UTF-8 when decoding and for an unpaired surrogate when encoding UTF-8.
constexpr char32_t kReplacement = 0xFFFD;

// One code point from UTF-8 at s (n bytes left); advances s. Sets invalid for a malformed, overlong,
// surrogate or out-of-range sequence, which is consumed as its maximal valid prefix (at least one byte).
char32_t decodeUtf8(const unsigned char*& s, size_t n, bool& invalid)
{
    invalid = false;
    // The first byte is read without a test, so n must be at least 1.
    unsigned char b = *s;
    if (b < 0x80)
    {
        ++s;
        return b;
    }
    int need;
    char32_t cp;
    // Bounds for the second byte only; the lead bytes E0, ED, F0 and F4 narrow them below, and the
    // loop widens them again after one step.
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (b >= 0xC2 && b <= 0xDF)
    {
        need = 1;
        cp = b & 0x1F;
    }
    else if (b >= 0xE0 && b <= 0xEF)
    {
        need = 2;
        cp = b & 0x0F;
        // After E0 a second byte below A0 would encode a value under 0x800, which has a shorter
        // form; after ED one above 9F would give a surrogate (ED A0 80 is U+D800).
        if (b == 0xE0)
            lo = 0xA0;
        if (b == 0xED)
            hi = 0x9F;
    }
    else if (b >= 0xF0 && b <= 0xF4)
    {
        need = 3;
        cp = b & 0x07;
        // F0 with a second byte below 90 would be overlong, and F4 with one above 8F would pass
        // U+10FFFF.
        if (b == 0xF0)
            lo = 0x90;
        if (b == 0xF4)
            hi = 0x8F;
    }
    else
    {
        // A byte that cannot lead is still consumed; otherwise the caller's loop would stand still
        // on it.
        ++s;
        invalid = true;
        return kReplacement;
    }
    size_t i = 1;
    for (; i <= static_cast<size_t>(need); ++i)
    {
        // The length test comes first, so a sequence cut off by the end of the input is reported
        // without reading beyond it.
        if (i >= n || s[i] < lo || s[i] > hi)
        {
            // The offending byte itself is not skipped and is decoded afresh: E2 82 41 gives one
            // U+FFFD and then 'A'.
            s += i;
            invalid = true;
            return kReplacement;
        }
        // Six bits join per byte: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (s[i] & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    s += i;
    return cp;
}

// The byte of a code point in a single-byte page, or -1.
int encodeSingle(Page page, char32_t cp)
{
    if (cp < 0x80 || (page == Page::Latin1 && cp < 0x100))
        return static_cast<int>(cp);
    if (page == Page::Cp1252)
    {
        // From 0xA0 up the page equals Latin-1. Below that the table is searched: U+20AC is entry
        // 0 and gives 0x80, U+0178 is entry 31 and gives 0x9F. U+0080 is not in the table and has
        // no byte.
        if (cp >= 0xA0 && cp < 0x100)
            return static_cast<int>(cp);
        for (int i = 0; i < 32; ++i)
            if (kCp1252High[i] == cp)
                return 0x80 + i;
    }
    return -1;
}

// Zero can serve as the failure result because both conversions refuse empty input, and each
// source character yields at least one unit of output.
int fail(DWORD error)
{
    SetLastError(error);
    return 0;
}
} // namespace

extern "C" UINT GetACP() { return CP_UTF8; }

extern "C" UINT GetOEMCP() { return CP_UTF8; }

extern "C" BOOL IsValidCodePage(UINT codePage)
{
    // The alias numbers are refused here although the conversions accept them.
    return codePage != CP_ACP && codePage != CP_OEMCP && codePage != CP_THREAD_ACP && pageOf(codePage) != Page::Unknown;
}

extern "C" int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                                   LPWSTR lpWideCharStr, int cchWideChar)
{
    Page page = pageOf(CodePage);
    // A length of -1 means terminated text and 0 is an error. Equal source and target are refused,
    // since writing would overwrite bytes not yet read.
    if (page == Page::Unknown || !lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
        (lpWideCharStr && reinterpret_cast<const void*>(lpWideCharStr) == reinterpret_cast<const void*>(lpMultiByteStr)))
        return fail(ERROR_INVALID_PARAMETER);
    if (dwFlags & ~static_cast<DWORD>(MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS))
        return fail(ERROR_INVALID_FLAGS);
    if (page == Page::Utf8 && (dwFlags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS)))
        return fail(ERROR_INVALID_FLAGS);
    // With -1 the terminator is part of the source, so it is converted and counted: "abc" returns
    // 4. With an explicit length no terminator is added.
    size_t n = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
    auto s = reinterpret_cast<const unsigned char*>(lpMultiByteStr);
    const unsigned char* end = s + n;
    size_t written = 0;
    // In this mode the output pointer is not touched, and the result is the size a second call
    // needs.
    bool countOnly = cchWideChar == 0;
    auto put = [&](char16_t c) {
        if (!countOnly)
        {
            if (written >= static_cast<size_t>(cchWideChar))
                return false;
            lpWideCharStr[written] = c;
        }
        ++written;
        return true;
    };
    while (s < end)
    {
        char32_t cp;
        if (page == Page::Utf8)
        {
            bool invalid;
            cp = decodeUtf8(s, static_cast<size_t>(end - s), invalid);
            // Without the flag the U+FFFD from decodeUtf8 is kept and the conversion goes on.
            if (invalid && (dwFlags & MB_ERR_INVALID_CHARS))
                return fail(ERROR_NO_UNICODE_TRANSLATION);
        }
        else
        {
            unsigned char b = *s++;
            cp = (page == Page::Cp1252 && b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : b;
        }
        bool ok;
        // Splits into a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving D83D and DE00. When
        // only one place is left, the high half is already stored before the call fails.
        if (cp >= 0x10000)
            ok = put(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10))) &&
                 put(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        else
            ok = put(static_cast<char16_t>(cp));
        if (!ok)
            return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    // The result is an int, so a larger count could not be returned.
    if (written > 0x7FFFFFFF)
        return fail(ERROR_INVALID_PARAMETER);
    return static_cast<int>(written);
}

extern "C" int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                                   LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                                   LPBOOL lpUsedDefaultChar)
{
    Page page = pageOf(CodePage);
    if (page == Page::Unknown || !lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
        (lpMultiByteStr && reinterpret_cast<const void*>(lpWideCharStr) == reinterpret_cast<const void*>(lpMultiByteStr)))
        return fail(ERROR_INVALID_PARAMETER);
    // As Windows: UTF-8 has no default character, and takes no flag but WC_ERR_INVALID_CHARS.
    if (page == Page::Utf8 && (lpDefaultChar || lpUsedDefaultChar))
        return fail(ERROR_INVALID_PARAMETER);
    if (page == Page::Utf8 && (dwFlags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)))
        return fail(ERROR_INVALID_FLAGS);
    if (page != Page::Utf8 &&
        (dwFlags & ~static_cast<DWORD>(WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR |
                                       WC_NO_BEST_FIT_CHARS)))
        return fail(ERROR_INVALID_FLAGS);
    size_t n = 0;
    if (cchWideChar == -1)
    {
        while (lpWideCharStr[n])
            ++n;
        // Counts the terminator as part of the source, as in MultiByteToWideChar.
        ++n;
    }
    else
        n = static_cast<size_t>(cchWideChar);
    char defaultChar = lpDefaultChar ? *lpDefaultChar : '?';
    // Cleared before the loop, which then only ever sets it to TRUE.
    if (lpUsedDefaultChar)
        *lpUsedDefaultChar = FALSE;
    size_t written = 0;
    bool countOnly = cbMultiByte == 0;
    // Takes all bytes of one character at once, so a full buffer never ends in part of a UTF-8
    // sequence.
    auto put = [&](const char* bytes, size_t count) {
        if (!countOnly)
        {
            if (written + count > static_cast<size_t>(cbMultiByte))
                return false;
            std::memcpy(lpMultiByteStr + written, bytes, count);
        }
        written += count;
        return true;
    };
    for (size_t i = 0; i < n; ++i)
    {
        char32_t cp = lpWideCharStr[i];
        bool invalid = false;
        // A high half counts only with a low half after it inside the length. The ++i below
        // consumes that low half: D83D DE00 becomes U+1F600 in one pass of the loop.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && lpWideCharStr[i + 1] >= 0xDC00 &&
            lpWideCharStr[i + 1] <= 0xDFFF)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lpWideCharStr[++i] - 0xDC00);
        else if (cp >= 0xD800 && cp <= 0xDFFF)
            invalid = true;
        bool ok;
        if (page == Page::Utf8)
        {
            if (invalid)
            {
                if (dwFlags & WC_ERR_INVALID_CHARS)
                    return fail(ERROR_NO_UNICODE_TRANSLATION);
                cp = kReplacement;
            }
            char b[4];
            size_t len;
            if (cp < 0x80)
            {
                b[0] = static_cast<char>(cp);
                len = 1;
            }
            else if (cp < 0x800)
            {
                b[0] = static_cast<char>(0xC0 | (cp >> 6));
                b[1] = static_cast<char>(0x80 | (cp & 0x3F));
                len = 2;
            }
            else if (cp < 0x10000)
            {
                // U+20AC becomes E2 82 AC: the top 4 bits, the middle 6 and the low 6.
                b[0] = static_cast<char>(0xE0 | (cp >> 12));
                b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                b[2] = static_cast<char>(0x80 | (cp & 0x3F));
                len = 3;
            }
            else
            {
                b[0] = static_cast<char>(0xF0 | (cp >> 18));
                b[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                b[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                b[3] = static_cast<char>(0x80 | (cp & 0x3F));
                len = 4;
            }
            ok = put(b, len);
        }
        else
        {
            // A surrogate pair has been joined by now, so it costs one default character, not two.
            int byte = invalid ? -1 : encodeSingle(page, cp);
            char c;
            if (byte < 0)
            {
                c = defaultChar;
                if (lpUsedDefaultChar)
                    *lpUsedDefaultChar = TRUE;
            }
            else
                c = static_cast<char>(byte);
            ok = put(&c, 1);
        }
        if (!ok)
            return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    if (written > 0x7FFFFFFF)
        return fail(ERROR_INVALID_PARAMETER);
    return static_cast<int>(written);
}

// No page here has two-byte characters; UTF-8 text is stepped with CharNextA.
extern "C" BOOL IsDBCSLeadByte(BYTE) { return FALSE; }

extern "C" LPSTR CharNextA(LPCSTR lpsz)
{
    auto s = reinterpret_cast<const unsigned char*>(lpsz);
    // At the terminator the pointer stays put, so a loop cannot run past the end.
    if (!*s)
        return const_cast<LPSTR>(lpsz);
    bool invalid;
    // The validity result is ignored: a malformed sequence is stepped over by the length
    // decodeUtf8 consumes.
    decodeUtf8(s, std::strlen(lpsz), invalid);
    return const_cast<LPSTR>(reinterpret_cast<const char*>(s));
}

namespace win
{
// Converts twice, first to count and then to write; both calls must have the same input and flags,
// so that n fits exactly. Empty text returns early because the conversion treats length 0 as an
// error. With no flags set, an unpaired surrogate becomes U+FFFD instead of failing.
std::string toUtf8(std::u16string_view text)
{
    if (text.empty())
        return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string toUtf8(const char16_t* text)
{
    return text ? toUtf8(std::u16string_view(text)) : std::string();
}

// The mirror of toUtf8, with the same two passes and the same early return; malformed bytes become
// U+FFFD.
std::u16string fromUtf8(std::string_view text)
{
    if (text.empty())
        return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::u16string fromUtf8(const char* text) { return text ? fromUtf8(std::string_view(text)) : std::u16string(); }
} // namespace win
