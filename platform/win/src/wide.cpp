// The wide run-time on char16_t. The formatter and the number conversions follow the Windows run-time's
// results; see win/wide.h for the conversions and the deliberate differences.
#include "win/wide.h"

#include "win/codepage.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

size_t wcslen(const char16_t* s)
{
    const char16_t* p = s;
    while (*p)
        ++p;
    return static_cast<size_t>(p - s);
}

// The count is tested before the unit is read, so an unterminated buffer of maxCount units will
// do.
size_t wcsnlen(const char16_t* s, size_t maxCount)
{
    size_t n = 0;
    while (n < maxCount && s[n])
        ++n;
    return n;
}

char16_t* wcscpy(char16_t* dest, const char16_t* src)
{
    char16_t* d = dest;
    while ((*d++ = *src++) != 0)
    {
    }
    return dest;
}

// Fills exactly count units: a shorter source is padded with zeros, while one of count units or
// more leaves dest without a terminator.
char16_t* wcsncpy(char16_t* dest, const char16_t* src, size_t count)
{
    size_t i = 0;
    for (; i < count && src[i]; ++i)
        dest[i] = src[i];
    for (; i < count; ++i)
        dest[i] = 0;
    return dest;
}

char16_t* wcscat(char16_t* dest, const char16_t* src)
{
    wcscpy(dest + wcslen(dest), src);
    return dest;
}

// The terminator comes on top of count, so dest needs room for its own text, up to count units and
// one more.
char16_t* wcsncat(char16_t* dest, const char16_t* src, size_t count)
{
    char16_t* d = dest + wcslen(dest);
    size_t i = 0;
    for (; i < count && src[i]; ++i)
        d[i] = src[i];
    d[i] = 0;
    return dest;
}

// The copy comes from malloc and belongs to the caller, who releases it with free.
char16_t* _wcsdup(const char16_t* s)
{
    if (!s)
        return nullptr;
    size_t bytes = (wcslen(s) + 1) * sizeof(char16_t);
    auto* copy = static_cast<char16_t*>(std::malloc(bytes));
    if (copy)
        std::memcpy(copy, s, bytes);
    return copy;
}

// Orders by the value of the code units, so surrogates sort below U+E000 to U+FFFF although they
// stand for higher code points.
int wcscmp(const char16_t* a, const char16_t* b)
{
    while (*a && *a == *b)
    {
        ++a;
        ++b;
    }
    return static_cast<int>(static_cast<uint16_t>(*a)) - static_cast<int>(static_cast<uint16_t>(*b));
}

int wcsncmp(const char16_t* a, const char16_t* b, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        if (a[i] != b[i] || !a[i])
            return static_cast<int>(static_cast<uint16_t>(a[i])) - static_cast<int>(static_cast<uint16_t>(b[i]));
    }
    return 0;
}

// Covers ASCII and Latin-1 only, where the cases lie 32 apart. 0xD7 is the multiplication sign, in
// the middle of the capitals.
char16_t towlower(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return static_cast<char16_t>(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return static_cast<char16_t>(c + 32);
    return c;
}

char16_t towupper(char16_t c)
{
    if (c >= u'a' && c <= u'z')
        return static_cast<char16_t>(c - 32);
    // 0xDF and 0xFF stay outside the range because their capitals aren't 32 below them; 0xF7 is
    // the division sign.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return static_cast<char16_t>(c - 32);
    return c;
}

// Folding goes to lower case, which decides how the units between the cases sort: an underscore
// (0x5F) comes before every letter.
int _wcsicmp(const char16_t* a, const char16_t* b)
{
    for (;; ++a, ++b)
    {
        char16_t ca = towlower(*a);
        char16_t cb = towlower(*b);
        if (ca != cb || !ca)
            return static_cast<int>(ca) - static_cast<int>(cb);
    }
}

int _wcsnicmp(const char16_t* a, const char16_t* b, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        char16_t ca = towlower(a[i]);
        char16_t cb = towlower(b[i]);
        if (ca != cb || !ca)
            return static_cast<int>(ca) - static_cast<int>(cb);
    }
    return 0;
}

// Collation takes no account of the locale; it is the plain comparison.
int wcscoll(const char16_t* a, const char16_t* b) { return wcscmp(a, b); }

int _wcsicoll(const char16_t* a, const char16_t* b) { return _wcsicmp(a, b); }

const char16_t* wcschr(const char16_t* s, char16_t c)
{
    for (;; ++s)
    {
        // The match is tested before the end, so searching for 0 finds the terminator.
        if (*s == c)
            return s;
        if (!*s)
            return nullptr;
    }
}

char16_t* wcschr(char16_t* s, char16_t c) { return const_cast<char16_t*>(wcschr(static_cast<const char16_t*>(s), c)); }

const char16_t* wcsrchr(const char16_t* s, char16_t c)
{
    const char16_t* found = nullptr;
    for (;; ++s)
    {
        if (*s == c)
            found = s;
        if (!*s)
            return found;
    }
}

char16_t* wcsrchr(char16_t* s, char16_t c)
{
    return const_cast<char16_t*>(wcsrchr(static_cast<const char16_t*>(s), c));
}

const char16_t* wcsstr(const char16_t* s, const char16_t* find)
{
    size_t n = wcslen(find);
    if (n == 0)
        return s;
    // wcsncmp stops at a terminator, so a candidate close to the end of s is never read past it.
    for (; *s; ++s)
        if (*s == *find && wcsncmp(s, find, n) == 0)
            return s;
    return nullptr;
}

char16_t* wcsstr(char16_t* s, const char16_t* find)
{
    return const_cast<char16_t*>(wcsstr(static_cast<const char16_t*>(s), find));
}

size_t wcsspn(const char16_t* s, const char16_t* set)
{
    size_t n = 0;
    // The end of s must be tested first, since wcschr would find 0 in the set as its terminator
    // and the count would run on.
    while (s[n] && wcschr(set, s[n]))
        ++n;
    return n;
}

size_t wcscspn(const char16_t* s, const char16_t* set)
{
    size_t n = 0;
    while (s[n] && !wcschr(set, s[n]))
        ++n;
    return n;
}

const char16_t* wcspbrk(const char16_t* s, const char16_t* set)
{
    s += wcscspn(s, set);
    return *s ? s : nullptr;
}

char16_t* wcspbrk(char16_t* s, const char16_t* set)
{
    return const_cast<char16_t*>(wcspbrk(static_cast<const char16_t*>(s), set));
}

// Writes zeros into s and keeps its place in context. For "a,,b" with a comma it returns "a", then
// "b", then null, since runs of delimiters are skipped and no empty token comes out.
char16_t* wcstok(char16_t* s, const char16_t* delims, char16_t** context)
{
    if (!s)
        s = *context;
    if (!s)
        return nullptr;
    s += wcsspn(s, delims);
    if (!*s)
    {
        *context = s;
        return nullptr;
    }
    char16_t* token = s;
    s += wcscspn(s, delims);
    // At the end of the text the position stays on the terminator, so the next call finds nothing
    // and returns null.
    if (*s)
        *s++ = 0;
    *context = s;
    return token;
}

char16_t* wcstok(char16_t* s, const char16_t* delims)
{
    // One position per thread, so two texts split in turns on the same thread would disturb each
    // other; the form with a context avoids that.
    thread_local char16_t* t_position = nullptr;
    return wcstok(s, delims, &t_position);
}

char16_t* _wcslwr(char16_t* s)
{
    for (char16_t* p = s; *p; ++p)
        *p = towlower(*p);
    return s;
}

char16_t* _wcsupr(char16_t* s)
{
    for (char16_t* p = s; *p; ++p)
        *p = towupper(*p);
    return s;
}

int iswspace(char16_t c)
{
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680)
        return 1;
    if ((c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000)
        return 1;
    return 0;
}

int iswdigit(char16_t c) { return c >= u'0' && c <= u'9'; }

int iswxdigit(char16_t c) { return iswdigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

// A unit is upper case if it has a lower form here, so letters beyond Latin-1 count as neither
// case.
int iswupper(char16_t c) { return towlower(c) != c; }

// 0xDF and 0xFF are small letters without a capital in Latin-1, so towupper can't reveal them.
int iswlower(char16_t c) { return towupper(c) != c || c == 0xDF || c == 0xFF; }

int iswalpha(char16_t c) { return iswupper(c) || iswlower(c) || c == 0xAA || c == 0xB5 || c == 0xBA; }

int iswalnum(char16_t c) { return iswalpha(c) || iswdigit(c); }

namespace
{
int digitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z')
        return c - u'A' + 10;
    // Above the largest base, 36, so any other unit, the terminator included, ends a run of
    // digits.
    return 99;
}

// The common parse of the integer conversions: magnitude in 64 bits (saturated at UINT64_MAX with
// overflow set), sign, and where the digits ended. A text without digits ends at its start.
struct ParsedInteger
{
    uint64_t magnitude = 0;
    bool negative = false;
    bool overflow = false;
    const char16_t* end = nullptr;
};

ParsedInteger parseInteger(const char16_t* s, int base)
{
    ParsedInteger r;
    r.end = s;
    if (!s || base < 0 || base == 1 || base > 36)
        return r;
    const char16_t* p = s;
    while (iswspace(*p))
        ++p;
    if (*p == u'-' || *p == u'+')
        r.negative = *p++ == u'-';
    // The prefix counts only if a hex digit follows. In "0xg" just the 0 is the number, and the
    // end is at the x.
    if ((base == 0 || base == 16) && p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') && digitValue(p[2]) < 16)
    {
        p += 2;
        base = 16;
    }
    else if (base == 0)
        base = (p[0] == u'0') ? 8 : 10;
    const char16_t* digits = p;
    for (int d; (d = digitValue(*p)) < base; ++p)
    {
        // Tests before multiplying, so nothing wraps. In base 10 a magnitude of
        // 1844674407370955161 still takes the digit 5, which gives UINT64_MAX, but not 6. After an
        // overflow the remaining digits are still passed over, so the end lies behind the whole
        // number.
        if (r.magnitude > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base))
        {
            r.overflow = true;
            r.magnitude = UINT64_MAX;
        }
        else if (!r.overflow)
            r.magnitude = r.magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    if (p != digits)
        r.end = p;
    return r;
}

template <class Char> void setEnd(Char** end, const char16_t* at)
{
    if (end)
        *end = const_cast<Char*>(at);
}

// Sets errno only when the value is out of range, so a caller that wants to tell must clear it
// first.
LONGLONG signedResult(const ParsedInteger& r, int64_t min, int64_t max)
{
    if (r.negative)
    {
        // The negative side reaches one further: for 32 bits, "-2147483648" has the magnitude max
        // + 1 and is still in range.
        if (r.overflow || r.magnitude > static_cast<uint64_t>(max) + 1)
        {
            errno = ERANGE;
            return min;
        }
        return static_cast<LONGLONG>(0 - r.magnitude);
    }
    if (r.overflow || r.magnitude > static_cast<uint64_t>(max))
    {
        errno = ERANGE;
        return max;
    }
    return static_cast<LONGLONG>(r.magnitude);
}

// Unsigned conversions accept a sign and negate, as C does; a magnitude beyond the range saturates.
ULONGLONG unsignedResult(const ParsedInteger& r, uint64_t max)
{
    if (r.overflow || r.magnitude > max)
    {
        errno = ERANGE;
        return max;
    }
    // The mask cuts the negated value to the width of the result: "-1" with a 32-bit max gives
    // 4294967295.
    return r.negative ? (0 - r.magnitude) & max : r.magnitude;
}
} // namespace

// The range is that of 32 bits, so "4294967295" gives 2147483647 and ERANGE.
LONG wcstol(const char16_t* s, char16_t** end, int base)
{
    ParsedInteger r = parseInteger(s, base);
    setEnd(end, r.end);
    return static_cast<LONG>(signedResult(r, INT32_MIN, INT32_MAX));
}

ULONG wcstoul(const char16_t* s, char16_t** end, int base)
{
    ParsedInteger r = parseInteger(s, base);
    setEnd(end, r.end);
    return static_cast<ULONG>(unsignedResult(r, UINT32_MAX));
}

LONGLONG _wcstoi64(const char16_t* s, char16_t** end, int base)
{
    ParsedInteger r = parseInteger(s, base);
    setEnd(end, r.end);
    return signedResult(r, INT64_MIN, INT64_MAX);
}

ULONGLONG _wcstoui64(const char16_t* s, char16_t** end, int base)
{
    ParsedInteger r = parseInteger(s, base);
    setEnd(end, r.end);
    return unsignedResult(r, UINT64_MAX);
}

// Out-of-range text saturates as in wcstol, and a null text gives 0.
int _wtoi(const char16_t* s) { return static_cast<int>(wcstol(s, nullptr, 10)); }

LONG _wtol(const char16_t* s) { return wcstol(s, nullptr, 10); }

LONGLONG _wtoi64(const char16_t* s) { return _wcstoi64(s, nullptr, 10); }

namespace
{
locale_t cLocale()
{
    // Created on first use and kept for the life of the process. With it the decimal separator is
    // a point, whatever locale the program has set.
    static locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}
} // namespace

double wcstod(const char16_t* s, char16_t** end)
{
    // Only ASCII can be part of a number: the prefix up to the first other character is converted.
    std::string narrow;
    size_t n = 0;
    while (s[n] && s[n] < 0x80)
        ++n;
    // Leading space is skipped here and left out of the copy, so each narrow char matches one unit
    // from p on. For "  1.5" followed by a non-ASCII unit, 3 chars are used and the end is s + 5.
    const char16_t* p = s;
    while (p < s + n && iswspace(*p))
        ++p;
    narrow.reserve(n);
    for (const char16_t* q = p; q < s + n; ++q)
        narrow.push_back(static_cast<char>(*q));
    char* narrowEnd = nullptr;
    double value = strtod_l(narrow.c_str(), &narrowEnd, cLocale());
    size_t used = static_cast<size_t>(narrowEnd - narrow.c_str());
    // Without a number the end is the start of the text, before any space.
    setEnd(end, used == 0 ? s : p + used);
    return value;
}

double _wtof(const char16_t* s) { return wcstod(s, nullptr); }

namespace
{
// The buffer's size isn't known here, so the caller must provide for the longest result: 64 digits
// and a terminator for a 64-bit value in radix 2. A radix outside 2 to 36 gives an empty text.
char16_t* formatUnsigned(uint64_t value, bool negative, char16_t* buffer, int radix)
{
    if (radix < 2 || radix > 36)
    {
        buffer[0] = 0;
        return buffer;
    }
    char16_t digits[72];
    int n = 0;
    // The digits come out lowest first and are reversed below. The body runs at least once, so 0
    // gives "0".
    do
    {
        int d = static_cast<int>(value % static_cast<uint64_t>(radix));
        digits[n++] = static_cast<char16_t>(d < 10 ? u'0' + d : u'a' + d - 10);
        value /= static_cast<uint64_t>(radix);
    } while (value);
    char16_t* out = buffer;
    if (negative)
        *out++ = u'-';
    while (n)
        *out++ = digits[--n];
    *out = 0;
    return buffer;
}

// Only radix 10 shows a minus sign; other radixes show the bits. The mask removes the sign
// extension from 32-bit values, so -1 in radix 16 is "ffffffff" rather than sixteen f's.
char16_t* formatSigned(int64_t value, char16_t* buffer, int radix, uint64_t unsignedMask)
{
    if (radix == 10 && value < 0)
        return formatUnsigned(0 - static_cast<uint64_t>(value), true, buffer, radix);
    return formatUnsigned(static_cast<uint64_t>(value) & unsignedMask, false, buffer, radix);
}
} // namespace

char16_t* _itow(int value, char16_t* buffer, int radix) { return formatSigned(value, buffer, radix, UINT32_MAX); }

char16_t* _ltow(LONG value, char16_t* buffer, int radix) { return formatSigned(value, buffer, radix, UINT32_MAX); }

char16_t* _ultow(ULONG value, char16_t* buffer, int radix) { return formatUnsigned(value, false, buffer, radix); }

char16_t* _i64tow(LONGLONG value, char16_t* buffer, int radix)
{
    return formatSigned(value, buffer, radix, UINT64_MAX);
}

char16_t* _ui64tow(ULONGLONG value, char16_t* buffer, int radix)
{
    return formatUnsigned(value, false, buffer, radix);
}

// The source is read as UTF-8 whatever the locale. Lengths count UTF-16 units, so a character
// beyond U+FFFF counts as two.
size_t mbstowcs(char16_t* dest, const char* src, size_t count)
{
    if (!src)
    {
        errno = EINVAL;
        return static_cast<size_t>(-1);
    }
    // This pass only checks the text and measures it, so invalid input fails before dest is
    // touched. The size includes the terminator.
    int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, src, -1, nullptr, 0);
    if (needed <= 0)
    {
        errno = EILSEQ;
        return static_cast<size_t>(-1);
    }
    size_t length = static_cast<size_t>(needed - 1);
    if (!dest)
        return length;
    std::u16string wide = win::fromUtf8(src);
    size_t n = wide.size() < count ? wide.size() : count;
    std::memcpy(dest, wide.data(), n * sizeof(char16_t));
    // As in the C function, a result that fills all count units gets no terminator.
    if (n < count)
        dest[n] = 0;
    return n;
}

namespace
{
// The run-time's split: the drive is "X:" at the start; the directory runs to the last separator
// (inclusive); the extension starts at the last '.' of the rest.
template <class Char>
void splitPath(const Char* path, Char* drive, Char* dir, Char* fname, Char* ext, size_t (*length)(const Char*))
{
    // Parts the caller doesn't want are null and skipped. One that is too long is cut to max - 1
    // units, so the output is always terminated.
    auto put = [](Char* out, const Char* from, size_t n, size_t max) {
        if (!out)
            return;
        if (n >= max)
            n = max - 1;
        for (size_t i = 0; i < n; ++i)
            out[i] = from[i];
        out[n] = 0;
    };
    size_t len = length(path);
    size_t pos = 0;
    if (len >= 2 && path[1] == ':')
    {
        put(drive, path, 2, _MAX_DRIVE);
        pos = 2;
    }
    else
        put(drive, path, 0, _MAX_DRIVE);
    size_t lastSep = static_cast<size_t>(-1);
    size_t lastDot = static_cast<size_t>(-1);
    for (size_t i = pos; i < len; ++i)
    {
        if (path[i] == '\\' || path[i] == '/')
            lastSep = i;
        else if (path[i] == '.')
            lastDot = i;
    }
    size_t nameStart = pos;
    if (lastSep != static_cast<size_t>(-1))
    {
        put(dir, path + pos, lastSep + 1 - pos, _MAX_DIR);
        nameStart = lastSep + 1;
    }
    else
        put(dir, path, 0, _MAX_DIR);
    // A dot before the last separator belongs to a directory, so "a.b/c" has no extension.
    // "C:\dir\file.tar.gz" splits into "C:", "\dir\", "file.tar" and ".gz", and ".profile" is all
    // extension with an empty name.
    if (lastDot != static_cast<size_t>(-1) && lastDot >= nameStart)
    {
        put(fname, path + nameStart, lastDot - nameStart, _MAX_FNAME);
        put(ext, path + lastDot, len - lastDot, _MAX_EXT);
    }
    else
    {
        put(fname, path + nameStart, len - nameStart, _MAX_FNAME);
        put(ext, path, 0, _MAX_EXT);
    }
}

size_t narrowLength(const char* s) { return std::strlen(s); }
size_t wideLength(const char16_t* s) { return wcslen(s); }
} // namespace

void _wsplitpath(const char16_t* path, char16_t* drive, char16_t* dir, char16_t* fname, char16_t* ext)
{
    splitPath<char16_t>(path, drive, dir, fname, ext, wideLength);
}

void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext)
{
    splitPath<char>(path, drive, dir, fname, ext, narrowLength);
}
